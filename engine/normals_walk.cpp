// The normals walk: normals estimated from the attractor's measure. Pieces
// act as masses of a field that falls off with distance, and the normal is
// the direction of the steepest fall.
//
// The walk meets a piece's rays all at once, from the hit points and normals
// kept in arrays (engine/ray_kernels.h), so that the default power's pull is
// summed four or two rays an instruction where the processor can.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/passes.h"
#include "engine/piece_walk.h"
#include "engine/ray_kernels.h"

namespace {

static_assert(static_cast<uint8_t>(RayFate::kDone) == 0 && static_cast<uint8_t>(RayFate::kRefine) == 1,
              "the pull kernels write near flags as fates");

// The normals pass: every piece acts as a mass that pulls with a power of
// the distance; far hit points feel it as a point mass, near ones feel its
// children instead. The normal is the direction of the summed pull.
class NormalsPass {
public:
    NormalsPass(TileContext& tile, double reach2, NormalRay* arrays)
        : tile(tile),
          scene(tile.scene),
          reach2(reach2),
          arrays(arrays),
          cubicPull(cubicPullKernel(simdPath())) {}

    bool skips(const StatePool::State&) const { return false; }

    void begin(const StatePool::State& piece) {
        c = piece.centre;
        radius2 = piece.radius2;
        measure = piece.share;
        const Material* material = piece.material ? piece.material : scene.defaultMaterial();
        power = material->power;
        cubic = std::fabs(power - 3.0) < 1e-5;
    }

    // Far points feel the piece as a point mass; near points go on to its
    // children. The rays come in reverse list order; the near points' sums
    // are taken in list order.
    size_t meetAll(const StatePool::State&, const uint32_t* rays, size_t n, RayFate* fates) {
        uint8_t* const near = reinterpret_cast<uint8_t*>(fates);
        size_t nearCount = 0;
        if (cubic) {
            const CubicPull piece = {c.x, c.y, c.z, reach2 * radius2, measure};
            nearCount = cubicPull(piece, arrays, rays, n, near);
        } else {
            for (size_t i = 0; i < n; ++i) nearCount += near[i] = meetPower(rays[i]);
        }
        sum = Point3{};
        sumSquares = 0.0;
        count = 0;
        if (nearCount == 0) return 0;
        for (size_t i = n; i-- > 0;) {
            if (!near[i]) continue;
            const Point3 x = point(rays[i]);
            sum += x;
            sumSquares += dot(x, x);
            ++count;
        }
        return nearCount;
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
    Point3 point(uint32_t ray) const { return Point3{arrays[ray].x, arrays[ray].y, arrays[ray].z}; }

    // One ray under a power other than the cube: 1 when it is near.
    uint8_t meetPower(uint32_t ray) const {
        const Point3 v = point(ray) - c;
        const double o = dot(v, v);
        if (reach2 * radius2 > o) return 1;
        // A point exactly at a piece of no extent gets no direction from it.
        if (o > 0.0) {
            const double k = measure * std::exp(-power * std::log(o));
            arrays[ray].nx += static_cast<float>(k * v.x);
            arrays[ray].ny += static_cast<float>(k * v.y);
            arrays[ray].nz += static_cast<float>(k * v.z);
        }
        return 0;
    }

    TileContext& tile;
    const Scene& scene;
    const double reach2;  // pieces nearer than this many squared radii are refined
    NormalRay* const arrays;
    const CubicPullKernel cubicPull;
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
    // The hit points and normals of the active records side by side for
    // the walk, and the normals back into the records after it.
    std::vector<NormalRay>& arrays = tile.normalRays;
    if (arrays.size() < tile.rayRecords.size()) arrays.resize(tile.rayRecords.size());
    RayRecord* const base = tile.rayRecords.data();
    tile.forActiveRecords([&](RayRecord& r) {
        NormalRay& a = arrays[static_cast<size_t>(&r - base)];
        a.x = r.origin.x;
        a.y = r.origin.y;
        a.z = r.origin.z;
        a.nx = r.normal[0];
        a.ny = r.normal[1];
        a.nz = r.normal[2];
    });
    NormalsPass pass(tile, reach2, arrays.data());
    const bool finished = tile.walkPieces(tile.activeList(), pass);
    tile.forActiveRecords([&](RayRecord& r) {
        const NormalRay& a = arrays[static_cast<size_t>(&r - base)];
        r.normal[0] = a.nx;
        r.normal[1] = a.ny;
        r.normal[2] = a.nz;
    });
    return finished;
}
