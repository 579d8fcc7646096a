// The intersection pass: the walk that intersects all rays of a tile with
// the attractor at once. A piece is refined while
// it is large compared with a ray's cone; a smaller piece counts as a ball of
// the cone's radius around its centre, and the nearest such ball is the hit.
//
// Nothing is allocated here: rays are linked through their records and the
// pieces come from the worker's pool of traversal states.
#include <algorithm>
#include <cmath>

#include "engine/detail.h"
#include "engine/passes.h"
#include "engine/piece_walk.h"

namespace {

// The intersection pass: a piece is refined while it is large next to a
// ray's cone; a smaller piece counts as a ball of the cone's radius around
// its centre, and the nearest such ball is the ray's hit.
class IntersectPass {
public:
    // A hit's colour is the tint of its piece.
    static constexpr bool kShadesHits = true;

    explicit IntersectPass(TileContext& tile)
        : tile(tile),
          scene(tile.scene),
          view(tile.view),
          primary(tile.bounce == 0),
          sharedStart(primary && !view.depthOfField()),
          eye(tile.currentEye),
          records(tile.rayRecords.data()),
          tints(scene.tinted ? tile.rayTints.data() : nullptr),
          firstHits(primary && !tile.firstHits.empty() ? tile.firstHits.data() : nullptr) {}

    // Pieces away from the section plane cannot hold a hit.
    bool skips(const StatePool::State& piece) const {
        if (!scene.section) return false;
        const double r = std::sqrt(std::max(piece.radius2, 0.0));
        return std::fabs(dot(view.sectionNormal, piece.centre) - view.sectionOffset) > r;
    }

    void begin(const StatePool::State& piece) {
        c = piece.centre;
        r = std::sqrt(std::max(piece.radius2, 0.0));
        material = piece.material ? piece.material : scene.defaultMaterial();
        current = &piece;
        // From the ray's start to the centre: for rays from the eye (not
        // from points of a lens), the same for every ray.
        toCentre = c - eye;
        q = dot(toCentre, toCentre);
    }

    RayFate meet(const StatePool::State&, RayRecord& ray) {
        if (!sharedStart) {
            toCentre = c - ray.origin;
            q = dot(toCentre, toCentre);
        }
        // t0: distance along the ray to the point nearest the centre.
        const double t0 = dot(toCentre, ray.direction);
        const double cone = (ray.pathLength + t0) * ray.footprint * view.coneFactor;
        if (r * engine_detail::kPieceDetail < cone) {
            // Small piece: a ball of the cone's radius around its centre.
            const double disc = t0 * t0 + cone * cone - q;
            if (disc >= 0.0) {
                const double t = t0 - std::sqrt(disc);
                if (t > 0.0 && t < ray.distance) {
                    ray.distance = t;
                    ray.flags &= ~kRayNoHit;
                    ray.material = material;
                    if (tints) {
                        RayTint& tint = tints[&ray - records];
                        for (int i = 0; i < 3; ++i) tint.colour[i] = current->tint[i];
                        tint.keep = current->tintKeep;
                    }
                    if (firstHits) firstHits[&ray - records].build = current->build;
                    // With a section the first hit found is kept.
                    if (scene.section) return RayFate::kLeaves;
                }
            }
            return RayFate::kDone;
        }
        // Large piece: worth refining when its ball, enlarged by the cone,
        // meets the ray in front of the eye and before a known hit.
        return segmentMeetsBall(t0, q, r + cone, ray.distance) ? RayFate::kRefine : RayFate::kDone;
    }

    Split split(StatePool::State* after) {
        const double share = tile.pool.head()->share;
        // Pieces the pool could not make end the frame (with the reason):
        // the walk never goes on without them.
        if (!tile.pool.refine(1.0) || scene.stop) return Split::kEndWalk;
        if (tile.pool.head() == after) return Split::kNoChildren;

        // The children in Subset order, then front to back for rays from the eye.
        tile.pool.reverseChildren(after);
        if (primary && !scene.section) tile.pool.sortChildren(eye, after);
        // The parent's share of the pass is split by the children's sizes.
        tile.pool.splitShare(share, after);
        return Split::kChildren;
    }

private:
    TileContext& tile;
    const Scene& scene;
    const FrameView& view;
    const bool primary;
    const bool sharedStart;  // every ray starts at the eye
    const Point3 eye;
    RayRecord* const records;
    RayTint* const tints;  // null when the scene has no tints
    RayFirstHit* const firstHits;  // null unless the frame keeps first hits and these rays are from the eye
    const StatePool::State* current = nullptr;
    // The current piece.
    Point3 c;
    double r = 0.0;
    const Material* material = nullptr;
    Point3 toCentre;
    double q = 0.0;
};

}  // namespace

bool intersectPieces(TileContext& tile) {
    IntersectPass pass(tile);
    return tile.walkPieces(tile.activeRays, pass);
}
