// The walks of shading: the shadows of the lights traced through the
// pieces (the normals walk is in engine/normals_walk.cpp).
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
