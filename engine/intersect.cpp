// Tracing a tile: the passes of every bounce, and the walk that intersects
// all rays of the tile with the attractor at once. A piece is refined while
// it is large compared with a ray's cone; a smaller piece counts as a ball of
// the cone's radius around its centre, and the nearest such ball is the hit.
//
// Nothing is allocated here: rays are linked through their records and the
// pieces come from the builder's pool of traversal states.
#include <algorithm>
#include <cmath>

#include "engine/piece_walk.h"
#include "engine/tile_context.h"

bool TileContext::renderTile() {
    // Primary rays for every active record.
    for (int x = tileX0; x < tileX1; ++x) {
        for (int y = tileY0; y < tileY1; ++y) {
            RayRecord& r = tileRecord(x, y);
            if (!(r.flags & kRayActive)) continue;
            frame.primaryRay(x, y, currentEye, r);
            r.weight = 1.0f;
            r.distance = 0.0;
            r.pathLength = 0.0;
        }
    }

    // A tracing depth below 1 traces the primary rays only.
    const int depth = std::max(1, static_cast<int>(frame.tracingDepth));
    int passes = 1;
    if (frame.smoothing && !frame.section) ++passes;
    for (const Light& light : frame.lights)
        if (light.shadows > 0 && light.shadowSwitch != 0) ++passes;
    // In floating point: a tracing depth near the largest int times the
    // passes would overflow.
    passIncrement = tileIncrement / (static_cast<double>(passes) * depth);

    const float backgroundColour[3] = {static_cast<float>(frame.background.red),
                                       static_cast<float>(frame.background.green),
                                       static_cast<float>(frame.background.blue)};
    for (bounce = 0; bounce < depth; ++bounce) {
        // The list runs in reverse scan order: columns outer, rows inner.
        activeRays = nullptr;
        forActiveRecords([&](RayRecord& r) {
            r.normal[0] = r.normal[1] = r.normal[2] = 0.0f;
            r.distance = 1e30;
            r.material = nullptr;
            r.next = activeRays;
            activeRays = &r;
            ++segmentsTraced;
        });
        // Once every path has ended, the bounces left have nothing to
        // trace, however deep the tracing goes: their share of the
        // progress is done at once.
        if (!activeRays) {
            addProgress(passIncrement * passes * (static_cast<double>(depth) - bounce));
            break;
        }
        intersect();
        // A stopped walk leaves rays without their hits: the tile has failed.
        if (frame.stop) return false;

        // Hits move to the hit point; misses end their path.
        forActiveRecords([&](RayRecord& r) {
            if (r.material) {
                r.origin += r.distance * r.direction;
                r.pathLength += r.distance;
            } else {
                r.flags &= ~kRayActive;
                if (bounce >= 1 && frame.reflectBackground)
                    for (int c = 0; c < 3; ++c) r.colour[c] += backgroundColour[c] * r.weight;
            }
        });

        if (frame.smoothing && !normalsPass()) return false;

        forActiveRecords([&](RayRecord& r) {
            const float len = static_cast<float>(
                std::sqrt(static_cast<double>(r.normal[0]) * r.normal[0] +
                          static_cast<double>(r.normal[1]) * r.normal[1] +
                          static_cast<double>(r.normal[2]) * r.normal[2]));
            // A normal that sums to zero stays zero: no light faces it and
            // the reflected ray goes straight on.
            if (len > 0.0f)
                for (int c = 0; c < 3; ++c) r.normal[c] /= len;
        });

        if (!shade()) return false;
    }
    return true;
}

namespace {

// The intersection pass: a piece is refined while it is large next to a
// ray's cone; a smaller piece counts as a ball of the cone's radius around
// its centre, and the nearest such ball is the ray's hit.
class IntersectPass {
public:
    explicit IntersectPass(TileContext& tile)
        : tile(tile),
          frame(tile.frame),
          primary(tile.bounce == 0),
          sharedStart(primary && !frame.depthOfField()),
          eye(tile.currentEye) {}

    // Pieces away from the section plane cannot hold a hit.
    bool skips(const StatePool::State& piece) const {
        if (!frame.section) return false;
        const double r = std::sqrt(std::max(piece.radius2, 0.0));
        return std::fabs(dot(frame.sectionNormal, piece.centre) - frame.sectionOffset) > r;
    }

    void begin(const StatePool::State& piece) {
        c = piece.centre;
        r = std::sqrt(std::max(piece.radius2, 0.0));
        material = piece.material ? piece.material : frame.defaultMaterial();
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
        const double cone = (ray.pathLength + t0) * ray.footprint * frame.coneFactor;
        if (r * frame.pieceDetail < cone) {
            // Small piece: a ball of the cone's radius around its centre.
            const double disc = t0 * t0 + cone * cone - q;
            if (disc >= 0.0) {
                const double t = t0 - std::sqrt(disc);
                if (t > 0.0 && t < ray.distance) {
                    ray.distance = t;
                    ray.flags &= ~kRayNoHit;
                    ray.material = material;
                    // With a section the first hit found is kept.
                    if (frame.section) return RayFate::kLeaves;
                }
            }
            return RayFate::kDone;
        }
        // Large piece: worth refining when its ball, enlarged by the cone,
        // meets the ray in front of the eye and before a known hit.
        return segmentMeetsBall(t0, q, r + cone, ray.distance) ? RayFate::kRefine : RayFate::kDone;
    }

    Split split(StatePool::State* after) {
        const double share = tile.head()->share;
        // Pieces the pool could not make end the frame (with the reason):
        // the walk never goes on without them.
        if (!tile.refine(1.0) || frame.stop) return Split::kEndWalk;
        if (tile.head() == after) return Split::kNoChildren;

        // The children in Subset order, then front to back for rays from the eye.
        tile.reverseChildren(after);
        if (primary && !frame.section) tile.sortChildren(eye, after);
        // The parent's share of the pass is split by the children's sizes.
        tile.splitShare(share, after);
        return Split::kChildren;
    }

private:
    TileContext& tile;
    const Builder& frame;
    const bool primary;
    const bool sharedStart;  // every ray starts at the eye
    const Point3 eye;
    // The current piece.
    Point3 c;
    double r = 0.0;
    const Material* material = nullptr;
    Point3 toCentre;
    double q = 0.0;
};

}  // namespace

bool TileContext::intersect() {
    IntersectPass pass(*this);
    return walkPieces(activeRays, pass);
}
