// Shading the hits of a bounce: normals estimated from the attractor's
// measure (pieces act as masses of a field that falls off with distance, the
// normal is the direction of the steepest fall), ambient light, the lights
// with their shadows traced through the pieces, and the reflected rays of
// the next bounce.
//
// Like the intersection walk, nothing here allocates: rays are linked
// through their records, pieces come from the pool of traversal states.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/piece_walk.h"
#include "engine/tile_context.h"

namespace {

double dotNormal(const Point3& a, const float n[3]) {
    return dot(a, toPoint3(n));
}

// The sine of the lowest elevation of a light over a lit surface that the
// shadow margin is widened for; lower lights barely light the surface.
const double kLowestElevation = 1e-3;

}  // namespace

bool TileContext::refineWithMeasures() {
    State* const head = this->head();
    if (!head) return true;
    const double radius2 = head->radius2;
    const double measure = head->share;
    const double dimension = head->dimension;
    State* const after = head->next;
    if (!refine(0.7)) return false;

    // Weighted Subsets gave their pieces measures already.
    bool unweighted = false;
    for (State* s = this->head(); s != after; s = s->next)
        if (s->share < 0.0) unweighted = true;
    if (!unweighted) return true;

    // One Newton step towards the dimension D' with sum (ri/r)^D' = 1; each
    // piece then weighs ri^D'. Shares hold log(ri/r), then the weights.
    // Pieces of one parent are often all of a size: the logarithm and the
    // power of a size are only worked out again when the size changes.
    double sumT = 0.0;
    double sumTRho = 0.0;
    double lastRadius2 = std::numeric_limits<double>::quiet_NaN();
    double rho = 0.0;
    double t = 0.0;
    for (State* s = this->head(); s != after; s = s->next) {
        if (s->radius2 <= 0.0) continue;
        if (s->radius2 != lastRadius2) {
            lastRadius2 = s->radius2;
            rho = std::log(s->radius2 / radius2) / 2;
            t = std::exp(rho * dimension);
        }
        s->share = rho;
        sumT += t;
        sumTRho += t * rho;
    }
    double next = 0.0;
    if (sumTRho != 0.0) {
        next = dimension - (sumT - 1) / sumTRho;
        if (next < 0.0) next = 2.0;
        double smallest = 100000.0;
        lastRadius2 = std::numeric_limits<double>::quiet_NaN();
        double weight = 0.0;
        for (State* s = this->head(); s != after; s = s->next) {
            if (s->radius2 == 0.0) continue;
            if (s->radius2 != lastRadius2) {
                lastRadius2 = s->radius2;
                weight = std::exp(std::log(s->radius2) * next / 2);
            }
            s->share = weight;
            smallest = std::min(smallest, s->share);
        }
        for (State* s = this->head(); s != after; s = s->next)
            if (s->radius2 == 0.0) s->share = smallest / 10;
    } else {
        for (State* s = this->head(); s != after; s = s->next) s->share = 1.0;
    }
    double sumW = 0.0;
    int count = 0;
    for (State* s = this->head(); s != after; s = s->next) {
        sumW += s->share;
        ++count;
    }
    // Weights that underflowed all to zero split the measure evenly.
    const bool even = !(sumW > 0.0) || !std::isfinite(sumW);
    for (State* s = this->head(); s != after; s = s->next) {
        s->share = even ? measure / count : s->share * measure / sumW;
        s->dimension = next;
    }
    return true;
}

namespace {

// The normals pass: every piece acts as a mass that pulls with a power of
// the distance; far hit points feel it as a point mass, near ones feel its
// children instead. The normal is the direction of the summed pull.
class NormalsPass {
public:
    NormalsPass(TileContext& tile, double reach2) : tile(tile), frame(tile.frame), reach2(reach2) {}

    bool skips(const StatePool::State&) const { return false; }

    void begin(const StatePool::State& piece) {
        c = piece.centre;
        radius2 = piece.radius2;
        measure = piece.share;
        const Material* material = piece.material ? piece.material : frame.defaultMaterial();
        power = material->power;
        cubic = std::fabs(power - 3.0) < 1e-5;
        sum = Point3{};
        sumSquares = 0.0;
        count = 0;
    }

    // Far points feel the piece as a point mass; near points go on to its children.
    RayFate meet(const StatePool::State&, RayRecord& ray) {
        const Point3& x = ray.origin;
        const Point3 v = x - c;
        const double o = dot(v, v);
        if (reach2 * radius2 > o) {
            sum += x;
            sumSquares += dot(x, x);
            ++count;
            return RayFate::kRefine;
        }
        // A point exactly at a piece of no extent gets no direction from it.
        if (o > 0.0) {
            const double k = cubic ? measure / (o * o * o) : measure * std::exp(-power * std::log(o));
            ray.normal[0] += static_cast<float>(k * v.x);
            ray.normal[1] += static_cast<float>(k * v.y);
            ray.normal[2] += static_cast<float>(k * v.z);
        }
        return RayFate::kDone;
    }

    Split split(StatePool::State* after) {
        if (!tile.refineWithMeasures()) return Split::kEndWalk;

        // Children that are small next to the spread of the near points are
        // used as they are; the others are refined further.
        const Point3 g = sum / count;
        const double spread2 = std::max(0.0, 4 * (sumSquares / count - dot(g, g)));
        StatePool::State* accepted = nullptr;
        StatePool::State* lastAccepted = nullptr;
        bool failed = false;
        while (tile.head() != after && !frame.stop) {
            StatePool::State* const child = tile.head();
            const Point3 d = child->centre - g;
            const double q = dot(d, d);
            if (reach2 * child->radius2 < spread2 + q + 2 * std::sqrt(spread2 * q)) {
                tile.popHead();
                if (!accepted) lastAccepted = child;
                child->next = accepted;
                accepted = child;
            } else if (!tile.refineWithMeasures()) {
                failed = true;
                break;
            }
        }
        if (accepted) tile.pushFront(accepted, lastAccepted);
        // The pool ran out, which has stopped the frame: normals summed
        // without some pieces would be wrong.
        if (failed || frame.stop) return Split::kEndWalk;
        return accepted ? Split::kChildren : Split::kNoChildren;
    }

private:
    TileContext& tile;
    const Builder& frame;
    const double reach2;  // pieces nearer than this many squared radii are refined
    // The current piece, and the near points it has met.
    Point3 c;
    double radius2 = 0.0;
    double measure = 0.0;
    double power = 0.0;
    bool cubic = false;
    Point3 sum;
    double sumSquares = 0.0;
    int count = 0;
};

}  // namespace

bool TileContext::normalsPass() {
    // A section shows the plane itself, seen from the camera's side.
    if (frame.section) {
        const double side = dot(frame.cameraPosition, frame.sectionNormal) - frame.sectionOffset > 0.0 ? 1.0 : -1.0;
        const float n[3] = {static_cast<float>(side * frame.sectionNormal.x),
                            static_cast<float>(side * frame.sectionNormal.y),
                            static_cast<float>(side * frame.sectionNormal.z)};
        forActiveRecords([&n](RayRecord& r) {
            for (int c = 0; c < 3; ++c) r.normal[c] = n[c];
        });
        return true;
    }

    // Pieces nearer than reach radii are refined rather than summed.
    // Frames that trace reflections sum the pull of pieces from farther
    // away, unless a reach was given from outside.
    double reach2;
    if (frame.tracingDepth > 1 && frame.normalReachGiven <= 0.0) {
        reach2 = 16.0;
    } else {
        reach2 = std::max(1.0, frame.normalReach * frame.normalReach);
    }

    NormalsPass pass(*this, reach2);
    return walkPieces(activeList(), pass);
}

namespace {

// The shadow pass of one light: each lit ray is the segment from the light
// to its hit point, of length u, with a cone that widens from the light to
// the hit point's footprint. A small piece inside the cone blocks it.
class ShadowPass {
public:
    ShadowPass(TileContext& tile, const Point3& light) : tile(tile), frame(tile.frame), p(light) {}

    bool skips(const StatePool::State&) const { return false; }

    void begin(const StatePool::State& piece) {
        toCentre = piece.centre - p;
        l = dot(toCentre, toCentre);
        rho = std::sqrt(std::max(piece.radius2, 0.0));
    }

    RayFate meet(const StatePool::State&, RayRecord& ray) const {
        const double u = ray.distance;
        const double t = ray.footprint * ray.pathLength * frame.shadowCone;
        // v: how far along the segment the centre lies; w: the cone radius there.
        const double v = dot(ray.origin - p, toCentre) / u;
        const double w = t * v / u;
        if (w > rho * frame.shadowDetail) {
            const double disc = v * v + w * w - l;
            if (disc >= 0.0) {
                const double f = std::sqrt(disc);
                // Blocked, unless the ball ends near the hit point: the
                // surface the segment leaves lies within t of it for
                // t / sin(elevation) of its length, so a light low over a
                // surface must not count the surface's own pieces there. A
                // light straight above keeps the margin t.
                if (v + f >= 0.0 && v + f <= u - t) {
                    const double rise = dotNormal(p - ray.origin, ray.normal) / u;
                    if (v + f <= u - t / std::max(rise, kLowestElevation)) return RayFate::kLeaves;
                }
            }
            return RayFate::kDone;
        }
        return segmentMeetsBall(v, l, rho + w, u) ? RayFate::kRefine : RayFate::kDone;
    }

    Split split(StatePool::State* after) {
        const double share = tile.head()->share;
        // A pool that runs out stops the frame with the reason.
        if (!tile.refine(1.0) || frame.stop) return Split::kEndWalk;

        // Pieces around the light itself are split until none holds it.
        StatePool::State* accepted = nullptr;
        while (tile.head() != after) {
            StatePool::State* const child = tile.head();
            const Point3 d = child->centre - p;
            if (dot(d, d) <= child->radius2) {
                // A pool that runs out stops the frame: reading it as a
                // light shut in by pieces would switch the light off. The
                // accepted pieces go back to the pool's lists.
                if (!tile.refine(1.0)) {
                    while (StatePool::State* s = accepted) {
                        accepted = s->next;
                        tile.recycle(s);
                    }
                    return Split::kEndWalk;
                }
            } else {
                tile.popHead();
                child->next = accepted;
                accepted = child;
            }
        }
        if (!accepted) return Split::kNoChildren;

        while (StatePool::State* s = accepted) {
            accepted = s->next;
            tile.pushFront(s);
        }
        // Near pieces first, so that blocked rays leave the walk early.
        tile.sortChildren(p, after);
        tile.splitShare(share, after);
        return Split::kChildren;
    }

private:
    TileContext& tile;
    const Builder& frame;
    const Point3 p;  // the light
    // The current piece.
    Point3 toCentre;
    double l = 0.0;    // squared distance from the light to its centre
    double rho = 0.0;  // its radius
};

}  // namespace

bool TileContext::shadowPass(int lightIndex) {
    ShadowPass pass(*this, frame.lights[lightIndex].position);
    RayRecord* reached = nullptr;
    if (!walkPieces(litRays, pass, &reached)) return false;
    litRays = reached;
    return true;
}

bool TileContext::shade() {
    // Fog over the segment that led to each hit: the fog's colour for what
    // the segment's length hides, and less weight for what the hit and its
    // reflections add.
    if (frame.fogDistance > 0.0) {
        const Colour& fog = frame.fogHasColour ? frame.fogColour : frame.background;
        forActiveRecords([&](RayRecord& r) {
            const double kept = std::exp(-r.distance / frame.fogDistance);
            const double hidden = (1.0 - kept) * r.weight;
            r.colour[0] += static_cast<float>(fog.red * hidden);
            r.colour[1] += static_cast<float>(fog.green * hidden);
            r.colour[2] += static_cast<float>(fog.blue * hidden);
            r.weight = static_cast<float>(r.weight * kept);
        });
    }

    // Ambient light.
    forActiveRecords([&](RayRecord& r) {
        const Material& m = r.material ? *r.material : *frame.defaultMaterial();
        r.colour[0] += static_cast<float>(frame.ambient.red * m.ambient.red * r.weight);
        r.colour[1] += static_cast<float>(frame.ambient.green * m.ambient.green * r.weight);
        r.colour[2] += static_cast<float>(frame.ambient.blue * m.ambient.blue * r.weight);
    });

    for (size_t i = 0; i < frame.lights.size(); ++i) {
        const Light& light = frame.lights[i];
        const Point3& lp = light.position;

        // The records on the side the light is on.
        litRays = nullptr;
        forActiveRecords([&](RayRecord& r) {
            const Point3 fromLight = r.origin - lp;
            if (dotNormal(fromLight, r.normal) < 0.0) {
                r.distance = std::sqrt(dot(fromLight, fromLight));
                r.next = litRays;
                litRays = &r;
            }
        });

        if (light.shadows > 0 && light.shadowSwitch != 0) {
            for (const RayRecord* r = litRays; r; r = r->next) ++shadowRaysTraced;
            if (!shadowPass(static_cast<int>(i))) return false;
        }

        for (RayRecord* r = litRays; r; r = r->next) {
            const Material& m = r->material ? *r->material : *frame.defaultMaterial();
            double w = r->weight;
            const double dist = r->distance;
            // Unit vector from the light towards the point.
            const Point3 l = (r->origin - lp) / dist;
            w = w / (dist * (dist * light.attenuation[0] + light.attenuation[1]) + light.attenuation[2]);
            if (light.kind == kSpotLight) {
                const double s = dot(l, light.direction);
                if (s <= light.spotCos2) {
                    w = 0.0;
                } else {
                    w *= std::pow(s, light.beamDistribution);
                    if (s < light.spotCos1) w *= (s - light.spotCos2) / (light.spotCos1 - light.spotCos2);
                }
            }
            const double fd = -dotNormal(l, r->normal) * w;
            // Mirror direction of the ray about the normal.
            const double dn = dotNormal(r->direction, r->normal);
            const Point3 mirror = r->direction - 2 * dn * toPoint3(r->normal);
            const double k = -dot(l, mirror);
            const double fs = k > 0.0 ? std::pow(k, m.shininess) * w : 0.0;
            r->colour[0] += static_cast<float>(fd * light.diffuse.red * m.diffuse.red +
                                               fs * light.specular.red * m.specular.red);
            r->colour[1] += static_cast<float>(fd * light.diffuse.green * m.diffuse.green +
                                               fs * light.specular.green * m.specular.green);
            r->colour[2] += static_cast<float>(fd * light.diffuse.blue * m.diffuse.blue +
                                               fs * light.specular.blue * m.specular.blue);
        }
    }

    // Reflection: the next segment leaves one ray-cone radius off the surface.
    forActiveRecords([&](RayRecord& r) {
        const Material& m = r.material ? *r.material : *frame.defaultMaterial();
        r.weight *= static_cast<float>(m.reflection);
        const double dn = dotNormal(r.direction, r.normal);
        const Point3 d = r.direction - 2 * dn * toPoint3(r.normal);
        const double offset = r.footprint * r.pathLength * frame.coneFactor;
        r.direction = d;
        r.origin += d * offset;
    });
    return true;
}
