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

}  // namespace

namespace {

// The normals pass: every piece acts as a mass that pulls with a power of
// the distance; far hit points feel it as a point mass, near ones feel its
// children instead. The normal is the direction of the summed pull.
class NormalsPass {
public:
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
        if (!tile.refineWithMeasures()) return Split::kEndWalk;

        // Children that are small next to the spread of the near points are
        // used as they are; the others are refined further.
        const Point3 g = sum / count;
        const double spread2 = std::max(0.0, 4 * (sumSquares / count - dot(g, g)));
        StatePool::State* accepted = nullptr;
        StatePool::State* lastAccepted = nullptr;
        bool failed = false;
        while (tile.head() != after && !scene.stop) {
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
        if (failed || scene.stop) return Split::kEndWalk;
        return accepted ? Split::kChildren : Split::kNoChildren;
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
class ShadowPass {
public:
    ShadowPass(TileContext& tile, const Point3& light) : tile(tile), scene(tile.scene), p(light) {}

    bool skips(const StatePool::State&) const { return false; }

    void begin(const StatePool::State& piece) {
        toCentre = piece.centre - p;
        l = dot(toCentre, toCentre);
        rho = std::sqrt(std::max(piece.radius2, 0.0));
    }

    RayFate meet(const StatePool::State&, RayRecord& ray) const {
        const double u = ray.distance;
        const double t = ray.footprint * ray.pathLength * engine_detail::kShadowCone;
        // v: how far along the segment the centre lies; w: the cone radius there.
        const double v = dot(ray.origin - p, toCentre) / u;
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
        if (!tile.refine(1.0) || scene.stop) return Split::kEndWalk;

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
    const Scene& scene;
    const Point3 p;  // the light
    // The current piece.
    Point3 toCentre;
    double l = 0.0;    // squared distance from the light to its centre
    double rho = 0.0;  // its radius
};

}  // namespace

bool blockShadows(TileContext& tile, const Point3& light) {
    ShadowPass pass(tile, light);
    RayRecord* reached = nullptr;
    if (!tile.walkPieces(tile.litRays, pass, &reached)) return false;
    tile.litRays = reached;
    return true;
}
