// The walks of shading: normals estimated from the attractor's measure
// (pieces act as masses of a field that falls off with distance, the normal
// is the direction of the steepest fall), and the shadows of the lights
// traced through the pieces.
//
// Like the intersection walk, nothing here allocates: rays are linked
// through their records, pieces come from the pool of traversal states.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/detail.h"
#include "engine/passes.h"
#include "engine/piece_walk.h"

namespace {

double dotNormal(const Point3& a, const float n[3]) {
    return dot(a, toPoint3(n));
}

// The sine of the lowest elevation of a light over a lit surface that the
// shadow margin is widened for; lower lights barely light the surface.
const double kLowestElevation = 1e-3;

// Two unit vectors that make a right-handed frame with the unit vector n.
void tangents(const Point3& n, Point3& t, Point3& b) {
    const Point3 other = std::fabs(n.x) < 0.6 ? Point3{1, 0, 0} : Point3{0, 1, 0};
    t = other - dot(other, n) * n;
    t = t / std::sqrt(dot(t, t));
    b = Point3{n.y * t.z - n.z * t.y, n.z * t.x - n.x * t.z, n.x * t.y - n.y * t.x};
}

}  // namespace

bool refineWithMeasures(StatePool& pool) {
    using State = StatePool::State;
    State* const head = pool.head();
    if (!head) return true;
    const double radius2 = head->radius2;
    const double measure = head->share;
    const double dimension = head->dimension;
    State* const after = head->next;
    if (!pool.refine(0.7)) return false;

    // Weighted Subsets gave their pieces measures already.
    bool unweighted = false;
    for (State* s = pool.head(); s != after; s = s->next)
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
    for (State* s = pool.head(); s != after; s = s->next) {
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
        for (State* s = pool.head(); s != after; s = s->next) {
            if (s->radius2 == 0.0) continue;
            if (s->radius2 != lastRadius2) {
                lastRadius2 = s->radius2;
                weight = std::exp(std::log(s->radius2) * next / 2);
            }
            s->share = weight;
            smallest = std::min(smallest, s->share);
        }
        for (State* s = pool.head(); s != after; s = s->next)
            if (s->radius2 == 0.0) s->share = smallest / 10;
    } else {
        for (State* s = pool.head(); s != after; s = s->next) s->share = 1.0;
    }
    double sumW = 0.0;
    int count = 0;
    for (State* s = pool.head(); s != after; s = s->next) {
        sumW += s->share;
        ++count;
    }
    // Weights that underflowed all to zero split the measure evenly.
    const bool even = !(sumW > 0.0) || !std::isfinite(sumW);
    for (State* s = pool.head(); s != after; s = s->next) {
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
    static constexpr bool kShadesHits = false;

    NormalsPass(TileContext& tile, double reach2) : tile(tile), scene(tile.scene), reach2(reach2) {}

    bool skips(const StatePool::State&) const { return false; }

    void begin(const StatePool::State& piece) {
        c = piece.centre;
        radius2 = piece.radius2;
        measure = piece.share;
        const Material* material = piece.material ? piece.material : scene.defaultMaterial();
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
        if (!refineWithMeasures(tile.pool)) return Split::kEndWalk;

        // Children that are small next to the spread of the near points are
        // used as they are; the others are refined further.
        const Point3 g = sum / count;
        const double spread2 = std::max(0.0, 4 * (sumSquares / count - dot(g, g)));
        StatePool::SetAside accepted;
        bool failed = false;
        while (tile.pool.head() != after && !scene.stop) {
            const StatePool::State* const child = tile.pool.head();
            const Point3 d = child->centre - g;
            const double q = dot(d, d);
            if (reach2 * child->radius2 < spread2 + q + 2 * std::sqrt(spread2 * q)) {
                tile.pool.setAside(accepted);
            } else if (!refineWithMeasures(tile.pool)) {
                failed = true;
                break;
            }
        }
        const bool anyAccepted = accepted.newest != nullptr;
        tile.pool.putBack(accepted, StatePool::Order::kNewestFirst);
        // The pool ran out, which has stopped the frame: normals summed
        // without some pieces would be wrong.
        if (failed || scene.stop) return Split::kEndWalk;
        return anyAccepted ? Split::kChildren : Split::kNoChildren;
    }

private:
    TileContext& tile;
    const Scene& scene;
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

bool sumNormals(TileContext& tile, double reach2) {
    NormalsPass pass(tile, reach2);
    return tile.walkPieces(tile.activeList(), pass);
}

namespace {

// The shadow pass of one light: each lit ray is the segment from the light
// to its hit point, of length u, with a cone that widens from the light to
// the hit point's footprint. A small piece inside the cone blocks it.
// With kSpread, every ray has a point of a light with a size of its own,
// held in its direction field; p is the light's centre.
template <bool kSpread>
class ShadowPass {
public:
    static constexpr bool kShadesHits = false;

    ShadowPass(TileContext& tile, const Point3& light) : tile(tile), scene(tile.scene), p(light) {}

    bool skips(const StatePool::State&) const { return false; }

    void begin(const StatePool::State& piece) {
        centre = piece.centre;
        toCentre = piece.centre - p;
        l = dot(toCentre, toCentre);
        rho = std::sqrt(std::max(piece.radius2, 0.0));
    }

    RayFate meet(const StatePool::State&, RayRecord& ray) {
        if (kSpread) {
            toCentre = centre - ray.direction;
            l = dot(toCentre, toCentre);
            return meetFrom(ray.direction, ray);
        }
        return meetFrom(p, ray);
    }

    // The segment from the light's point `from` to the ray's hit point.
    RayFate meetFrom(const Point3& from, RayRecord& ray) const {
        const double u = ray.distance;
        const double t = ray.footprint * ray.pathLength * engine_detail::kShadowCone;
        // v: how far along the segment the centre lies; w: the cone radius there.
        const double v = dot(ray.origin - from, toCentre) / u;
        const double w = t * v / u;
        if (w > rho * engine_detail::kShadowDetail) {
            const double disc = v * v + w * w - l;
            if (disc >= 0.0) {
                const double f = std::sqrt(disc);
                // Blocked, unless the ball ends near the hit point: the
                // surface the segment leaves lies within t of it for
                // t / sin(elevation) of its length, so a light low over a
                // surface must not count the surface's own pieces there. A
                // light straight above keeps the margin t.
                if (v + f >= 0.0 && v + f <= u - t) {
                    const double rise = dotNormal(from - ray.origin, ray.normal) / u;
                    if (v + f <= u - t / std::max(rise, kLowestElevation)) return RayFate::kLeaves;
                }
            }
            return RayFate::kDone;
        }
        return segmentMeetsBall(v, l, rho + w, u) ? RayFate::kRefine : RayFate::kDone;
    }

    Split split(StatePool::State* after) {
        const double share = tile.pool.head()->share;
        // A pool that runs out stops the frame with the reason.
        if (!tile.pool.refine(1.0) || scene.stop) return Split::kEndWalk;

        // Pieces around the light itself are split until none holds it.
        StatePool::SetAside accepted;
        while (tile.pool.head() != after) {
            const StatePool::State* const child = tile.pool.head();
            const Point3 d = child->centre - p;
            if (dot(d, d) <= child->radius2) {
                // A pool that runs out stops the frame: reading it as a
                // light shut in by pieces would switch the light off. The
                // accepted pieces go back to the pool's lists.
                if (!tile.pool.refine(1.0)) {
                    tile.pool.recycle(accepted);
                    return Split::kEndWalk;
                }
            } else {
                tile.pool.setAside(accepted);
            }
        }
        if (!accepted.newest) return Split::kNoChildren;
        tile.pool.putBack(accepted, StatePool::Order::kAsTaken);
        // Near pieces first, so that blocked rays leave the walk early.
        tile.pool.sortChildren(p, after);
        tile.pool.splitShare(share, after);
        return Split::kChildren;
    }

private:
    TileContext& tile;
    const Scene& scene;
    const Point3 p;  // the light
    // The current piece.
    Point3 centre;
    Point3 toCentre;
    double l = 0.0;    // squared distance from the light to its centre
    double rho = 0.0;  // its radius
};

}  // namespace

bool blockShadows(TileContext& tile, const Point3& light) {
    ShadowPass<false> pass(tile, light);
    RayRecord* reached = nullptr;
    if (!tile.walkPieces(tile.litRays, pass, &reached)) return false;
    tile.litRays = reached;
    return true;
}

bool blockSoftShadows(TileContext& tile, const Light& light, uint32_t salt) {
    const Point3& lp = light.position;
    const int rays = std::max(1, int(light.shadowRays));
    const int batch = std::min(rays, engine_detail::kShadowBatch);
    const size_t count = tile.rayRecords.size();
    if (tile.hitRays.size() < count * batch) tile.hitRays.resize(count * batch);
    if (rays > 1) tile.litShares.assign(count, 0.0f);
    const int columns = tile.tileX1 - tile.tileX0;
    const int n = tile.view.subpixelsPerSide;
    // The records facing the light; the walks below leave their links alone.
    RayRecord* const facing = tile.litRays;
    const double increment = tile.passIncrement;
    tile.passIncrement = increment / ((rays + batch - 1) / batch);
    bool finished = true;
    for (int first = 0; first < rays && finished; first += batch) {
        const int last = std::min(rays, first + batch);
        RayRecord* list = nullptr;
        size_t used = 0;
        for (RayRecord* r = facing; r; r = r->next) {
            const size_t index = static_cast<size_t>(r - tile.rayRecords.data());
            const int x = tile.tileX0 + int(index % columns);
            const int y = tile.tileY0 + int(index / columns);
            // The light's disc as seen from the hit, and this subpixel's
            // cells of it: the rays of the subpixels of a pixel share the
            // disc out between them.
            const Point3 towards = (r->origin - lp) / r->distance;
            Point3 a, b;
            tangents(towards, a, b);
            for (int k = first; k < last; ++k) {
                const Point3 cell = discSample(x, y, n, k, rays, salt);
                const Point3 q = lp + light.radius * cell.x * a + light.radius * cell.y * b;
                RayRecord& e = tile.hitRays[used++];
                e.origin = r->origin;
                e.direction = q;
                for (int c = 0; c < 3; ++c) e.normal[c] = r->normal[c];
                e.footprint = r->footprint;
                e.pathLength = r->pathLength;
                const Point3 fromLight = r->origin - q;
                e.distance = std::sqrt(dot(fromLight, fromLight));
                e.flags = static_cast<uint32_t>(index);
                e.next = list;
                list = &e;
            }
        }
        ShadowPass<true> pass(tile, lp);
        RayRecord* reached = nullptr;
        finished = tile.walkPieces(list, pass, &reached);
        if (rays == 1) {
            tile.litRays = nullptr;
            for (RayRecord* e = reached; e; e = e->next) {
                RayRecord& r = tile.rayRecords[e->flags];
                r.next = tile.litRays;
                tile.litRays = &r;
            }
        } else {
            for (RayRecord* e = reached; e; e = e->next) tile.litShares[e->flags] += 1.0f;
        }
    }
    tile.passIncrement = increment;
    if (!finished) return false;
    if (rays > 1) {
        tile.litRays = nullptr;
        RayRecord* r = facing;
        while (r) {
            RayRecord* const following = r->next;
            float& share = tile.litShares[static_cast<size_t>(r - tile.rayRecords.data())];
            if (share > 0.0f) {
                share /= static_cast<float>(rays);
                r->next = tile.litRays;
                tile.litRays = r;
            }
            r = following;
        }
    }
    return true;
}

namespace {

// The occlusion pass: rays from hit points into the hemisphere over them,
// each the axis of a cone that starts as wide as the hit's own ray cone and
// widens by spread per unit of length, so that far pieces are met coarse.
// A piece above the hit's tangent plane whose centre lies in a cone within
// the distance blocks it. A ray's record holds: origin the hit point,
// direction the axis, normal the hit's normal, distance the length,
// pathLength the cone's radius at the start.
class OcclusionPass {
public:
    static constexpr bool kShadesHits = false;

    OcclusionPass(TileContext& tile, double spread) : tile(tile), scene(tile.scene), spread(spread) {}

    bool skips(const StatePool::State&) const { return false; }

    void begin(const StatePool::State& piece) {
        c = piece.centre;
        rho = std::sqrt(std::max(piece.radius2, 0.0));
    }

    RayFate meet(const StatePool::State&, RayRecord& ray) const {
        const Point3 toCentre = c - ray.origin;
        const double start = ray.pathLength;
        // Pieces wholly under the tangent plane (with the start's margin)
        // block nothing, and neither do their children.
        const double height = dotNormal(toCentre, ray.normal);
        if (height + rho < start) return RayFate::kDone;
        const double v = dot(toCentre, ray.direction);
        const double q = dot(toCentre, toCentre);
        const double u = ray.distance;
        const double w = start + std::max(v, 0.0) * spread;
        if (w > rho * engine_detail::kOcclusionDetail) {
            // Small: its centre in the cone, ahead within the length, and
            // above the plane by more than its own size blocks the ray.
            if (v > 0.0 && v <= u && q - v * v <= w * w && height > rho + start) return RayFate::kLeaves;
            return RayFate::kDone;
        }
        const double reach = start + std::min(std::max(v + rho, 0.0), u) * spread;
        return segmentMeetsBall(v, q, rho + reach, u) ? RayFate::kRefine : RayFate::kDone;
    }

    Split split(StatePool::State* after) {
        const double share = tile.pool.head()->share;
        if (!tile.pool.refine(1.0) || scene.stop) return Split::kEndWalk;
        if (tile.pool.head() == after) return Split::kNoChildren;
        tile.pool.splitShare(share, after);
        return Split::kChildren;
    }

private:
    TileContext& tile;
    const Scene& scene;
    const double spread;
    Point3 c;
    double rho = 0.0;
};

}  // namespace

bool estimateOcclusion(TileContext& tile) {
    const Scene& scene = tile.scene;
    const int rays = std::max(1, scene.occlusionRays);
    // Cones that together cover the hemisphere: the fewer the wider.
    const double spread = std::sqrt(2.0 / rays);
    const int batch = std::min(rays, engine_detail::kOcclusionBatch);
    const size_t count = tile.rayRecords.size();
    if (tile.hitRays.size() < count * batch) tile.hitRays.resize(count * batch);
    tile.hitShares.assign(count, 0.0f);
    const int columns = tile.tileX1 - tile.tileX0;
    const double coneFactor = tile.view.coneFactor;
    const double length = scene.occlusionDistance;
    const double increment = tile.passIncrement;
    const int walks = (rays + batch - 1) / batch;
    tile.passIncrement = increment / walks;
    bool finished = true;
    for (int first = 0; first < rays && finished; first += batch) {
        const int last = std::min(rays, first + batch);
        RayRecord* list = nullptr;
        size_t used = 0;
        tile.forActiveRecords([&](RayRecord& r) {
            const Point3 n = toPoint3(r.normal);
            if (dot(n, n) == 0.0) return;
            const size_t index = static_cast<size_t>(&r - tile.rayRecords.data());
            const uint32_t x = uint32_t(tile.tileX0 + int(index % columns));
            const uint32_t y = uint32_t(tile.tileY0 + int(index / columns));
            // The same turn and offset of the pattern for every ray of a subpixel.
            const double turn = 6.283185307179586 * hashUnit(x, y, uint32_t(7919 + 2 * tile.bounce));
            const double offset = hashUnit(x, y, uint32_t(7920 + 2 * tile.bounce));
            Point3 t, b;
            tangents(n, t, b);
            // Directions spread evenly over the disc under the hemisphere
            // (a spiral of equal areas), lifted onto it: each cone stands for
            // an equal share of the light that reaches a lit surface.
            for (int k = first; k < last; ++k) {
                const double r2 = (k + offset) / rays;
                const double phi = turn + 2.399963229728653 * k;
                const double radial = std::sqrt(r2);
                RayRecord& e = tile.hitRays[used++];
                e.origin = r.origin;
                e.direction = radial * std::cos(phi) * t + radial * std::sin(phi) * b + std::sqrt(1.0 - r2) * n;
                for (int c = 0; c < 3; ++c) e.normal[c] = r.normal[c];
                e.distance = length;
                e.pathLength = engine_detail::kOcclusionStart * r.footprint * r.pathLength * coneFactor;
                e.flags = static_cast<uint32_t>(index);
                e.next = list;
                list = &e;
                tile.hitShares[index] += 1.0f;
            }
        });
        OcclusionPass pass(tile, spread);
        RayRecord* open = nullptr;
        finished = tile.walkPieces(list, pass, &open);
        for (RayRecord* e = open; e; e = e->next) tile.hitShares[e->flags] -= 1.0f;
    }
    tile.passIncrement = increment;
    for (float& share : tile.hitShares) share /= static_cast<float>(rays);
    return finished;
}

// Shading, step by step: what the segment to each hit crossed (fog), the
// ambient light, each light with its shadows, and the reflection that
// starts the next segment. Each step works on the tile's active records.
namespace {

// Fog over the segment that led to each hit: the fog's colour for what the
// segment's length hides, and less weight for what the hit and its
// reflections add.
void addFog(TileContext& tile) {
    const Scene& scene = tile.scene;
    const Colour& fog = scene.fogHasColour ? scene.fogColour : scene.background;
    tile.forActiveRecords([&](RayRecord& r) {
        const double kept = std::exp(-r.distance / scene.fogDistance);
        const double hidden = (1.0 - kept) * r.weight;
        r.colour[0] += static_cast<float>(fog.red * hidden);
        r.colour[1] += static_cast<float>(fog.green * hidden);
        r.colour[2] += static_cast<float>(fog.blue * hidden);
        r.weight = static_cast<float>(r.weight * kept);
    });
}

const Material& materialOf(const TileContext& tile, const RayRecord& r) {
    return r.material ? *r.material : *tile.scene.defaultMaterial();
}

// The tints of the records' hits; null when the scene has none.
const RayTint* tintsOf(const TileContext& tile) {
    return tile.scene.tinted ? tile.rayTints.data() : nullptr;
}

// A colour of the material at a record's hit, mixed with the hit piece's tint.
Colour tinted(const Colour& own, const RayTint* tints, const TileContext& tile, const RayRecord& r) {
    if (!tints) return own;
    const RayTint& t = tints[&r - tile.rayRecords.data()];
    return Colour{t.colour[0] + t.keep * own.red, t.colour[1] + t.keep * own.green,
                  t.colour[2] + t.keep * own.blue};
}

// The ambient light, less where the occlusion pass found the hemisphere
// over a hit blocked.
void addAmbient(TileContext& tile) {
    const Colour& ambient = tile.scene.ambient;
    const RayTint* tints = tintsOf(tile);
    const double strength = tile.scene.occlusionStrength;
    tile.forActiveRecords([&](RayRecord& r) {
        const Colour a = tinted(materialOf(tile, r).ambient, tints, tile, r);
        double weight = r.weight;
        if (strength > 0.0) weight *= 1.0 - strength * tile.hitShares[&r - tile.rayRecords.data()];
        r.colour[0] += static_cast<float>(ambient.red * a.red * weight);
        r.colour[1] += static_cast<float>(ambient.green * a.green * weight);
        r.colour[2] += static_cast<float>(ambient.blue * a.blue * weight);
    });
}

// The records on the side of the normal that the light is on, in
// tile.litRays, each with its distance from the light.
void gatherLitRays(TileContext& tile, const Point3& lp) {
    tile.litRays = nullptr;
    tile.forActiveRecords([&](RayRecord& r) {
        const Point3 fromLight = r.origin - lp;
        if (dot(fromLight, toPoint3(r.normal)) < 0.0) {
            r.distance = std::sqrt(dot(fromLight, fromLight));
            r.next = tile.litRays;
            tile.litRays = &r;
        }
    });
}

// The light's strength at a point a distance dist away in the unit direction
// l from it: the attenuation, and a spot light's cone.
double lightStrength(const Light& light, const Point3& l, double dist, double weight) {
    double w = weight / (dist * (dist * light.attenuation[0] + light.attenuation[1]) + light.attenuation[2]);
    if (light.kind == kSpotLight) {
        const double s = dot(l, light.direction);
        if (s <= light.spotCos2) {
            w = 0.0;
        } else {
            w *= std::pow(s, light.beamDistribution);
            if (s < light.spotCos1) w *= (s - light.spotCos2) / (light.spotCos1 - light.spotCos2);
        }
    }
    return w;
}

// The highlight: the light seen along the ray's mirror direction, sharpened
// by the shininess; w is the light's strength at the point.
double specularFactor(const RayRecord& r, const Point3& l, double shininess, double w) {
    const double dn = dot(r.direction, toPoint3(r.normal));
    const Point3 mirror = r.direction - 2 * dn * toPoint3(r.normal);
    const double k = -dot(l, mirror);
    return k > 0.0 ? std::pow(k, shininess) * w : 0.0;
}

// Diffuse and specular light of one light on each record it reaches; shares,
// when given, holds the share of each record's shadow rays that reached it.
void addLight(TileContext& tile, const Light& light, const float* shares) {
    const Point3& lp = light.position;
    const RayTint* tints = tintsOf(tile);
    for (RayRecord* r = tile.litRays; r; r = r->next) {
        const Material& m = materialOf(tile, *r);
        const Colour diffuse = tinted(m.diffuse, tints, tile, *r);
        const double dist = r->distance;
        // Unit vector from the light towards the point.
        const Point3 l = (r->origin - lp) / dist;
        double w = lightStrength(light, l, dist, r->weight);
        if (shares) w *= shares[r - tile.rayRecords.data()];
        const double fd = -dot(l, toPoint3(r->normal)) * w;
        const double fs = specularFactor(*r, l, m.shininess, w);
        r->colour[0] += static_cast<float>(fd * light.diffuse.red * diffuse.red +
                                           fs * light.specular.red * m.specular.red);
        r->colour[1] += static_cast<float>(fd * light.diffuse.green * diffuse.green +
                                           fs * light.specular.green * m.specular.green);
        r->colour[2] += static_cast<float>(fd * light.diffuse.blue * diffuse.blue +
                                           fs * light.specular.blue * m.specular.blue);
    }
}

// The next segment leaves in the mirror direction, one ray-cone radius off
// the surface, with the material's share of the weight.
void reflect(TileContext& tile) {
    const double coneFactor = tile.view.coneFactor;
    tile.forActiveRecords([&](RayRecord& r) {
        const Material& m = materialOf(tile, r);
        r.weight *= static_cast<float>(m.reflection);
        const double dn = dot(r.direction, toPoint3(r.normal));
        const Point3 d = r.direction - 2 * dn * toPoint3(r.normal);
        const double offset = r.footprint * r.pathLength * coneFactor;
        r.direction = d;
        r.origin += d * offset;
    });
}

}  // namespace

bool TileContext::shade() {
    if (scene.fogDistance > 0.0) addFog(*this);
    if (scene.occlusionStrength > 0.0 && !estimateOcclusion(*this)) return false;
    addAmbient(*this);
    for (size_t i = 0; i < view.lights.size(); ++i) {
        const Light& light = view.lights[i];
        gatherLitRays(*this, light.position);
        const float* shares = nullptr;
        if (light.shadows > 0 && light.shadowSwitch != 0) {
            const bool soft = light.radius > 0.0;
            const int rays = soft ? std::max(1, int(light.shadowRays)) : 1;
            for (const RayRecord* r = litRays; r; r = r->next) shadowRaysTraced += rays;
            // Each light and bounce spreads its rays over the disc its own way.
            const uint32_t salt = uint32_t(100000 + 65536 * bounce + 4096 * i);
            if (!(soft ? blockSoftShadows(*this, light, salt) : blockShadows(*this, light.position))) return false;
            if (rays > 1) shares = litShares.data();
        }
        addLight(*this, light, shares);
    }
    reflect(*this);
    return true;
}
