#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "engine/ray_kernels.h"

namespace {

const SimdPath kPaths[] = {SimdPath::kPlain, SimdPath::kSse2, SimdPath::kAvx2};

// Hit points and normals of a tile's rays, as the normals walk keeps them.
struct Rays {
    std::vector<NormalRay> rays;
    std::vector<double> x, y, z;
    std::vector<float> nx, ny, nz;

    explicit Rays(size_t n) : x(n), y(n), z(n), nx(n), ny(n), nz(n) {}
    // The arrays the kernels take, from the fields above; back with take().
    NormalRay* arrays() {
        rays.assign(x.size(), NormalRay{});
        for (size_t i = 0; i < x.size(); ++i) rays[i] = {x[i], y[i], z[i], nx[i], ny[i], nz[i], 0.0f};
        return rays.data();
    }
    void take() {
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = rays[i].x;
            y[i] = rays[i].y;
            z[i] = rays[i].z;
            nx[i] = rays[i].nx;
            ny[i] = rays[i].ny;
            nz[i] = rays[i].nz;
        }
    }
    bool sameBits(const Rays& o) const {
        auto same = [](const auto& a, const auto& b) {
            return std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
        };
        return same(x, o.x) && same(y, o.y) && same(z, o.z) && same(nx, o.nx) && same(ny, o.ny) &&
               same(nz, o.nz);
    }
};

// One kernel call of path on rays.
size_t pull(SimdPath path, const CubicPull& piece, Rays& rays, const uint32_t* list, size_t n, uint8_t* near) {
    const size_t nearCount = cubicPullKernel(path)(piece, rays.arrays(), list, n, near);
    rays.take();
    return nearCount;
}

TEST(CubicPullKernel, EveryPathPullsAFarPointAndPassesANearOne) {
    // A unit mass at the origin, near within a squared distance of 1: the
    // point (0, 2, 0) feels 1/4³ · (0, 2, 0); (0.5, 0, 0) and the centre
    // are near. With no near zone the centre is far but gets no direction.
    const CubicPull piece = {0, 0, 0, 1.0, 1.0};
    for (SimdPath path : kPaths) {
        if (!simdPathAvailable(path)) continue;
        SCOPED_TRACE(simdPathName(path));
        Rays rays(8);
        const double points[5][3] = {{0, 2, 0}, {0.5, 0, 0}, {0, 0, 0}, {-4, 0, 0}, {0, 0, 1}};
        for (int i = 0; i < 5; ++i) {
            rays.x[i] = points[i][0];
            rays.y[i] = points[i][1];
            rays.z[i] = points[i][2];
            rays.nx[i] = rays.ny[i] = rays.nz[i] = 0.0f;
        }
        rays.nx[5] = 7.0f;  // not on the list: untouched
        const uint32_t list[5] = {0, 1, 2, 3, 4};
        uint8_t near[5];
        EXPECT_EQ(pull(path, piece, rays, list, 5, near), 2u);
        EXPECT_EQ(std::vector<uint8_t>(near, near + 5), (std::vector<uint8_t>{0, 1, 1, 0, 0}));
        EXPECT_EQ(rays.ny[0], 2.0f / 64);
        EXPECT_EQ(rays.nx[1], 0.0f);
        const CubicPull noZone = {0, 0, 0, 0.0, 1.0};
        const uint32_t centre[1] = {2};
        EXPECT_EQ(pull(path, noZone, rays, centre, 1, near), 0u);
        EXPECT_EQ(near[0], 0);
        EXPECT_EQ(rays.nx[2], 0.0f);
        EXPECT_EQ(rays.ny[2], 0.0f);
        EXPECT_EQ(rays.nz[2], 0.0f);
        EXPECT_EQ(rays.nx[3], -4.0f / 4096);
        // On the boundary a point is far: 1 > 1 does not hold.
        EXPECT_EQ(rays.nz[4], 1.0f);
        EXPECT_EQ(rays.nx[5], 7.0f);
    }
}

// Random hit points around random pieces, met in list orders of every
// length, with values at the edges (points on the centre and on the near
// boundary, overflowing and vanishing pulls, not-a-number points): every
// path gives the plain path's flags and normals bit for bit.
TEST(CubicPullKernel, EveryPathGivesThePlainBits) {
    std::mt19937_64 random(38);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const size_t kRays = 300;
    Rays start(kRays);
    for (size_t i = 0; i < kRays; ++i) {
        const double scale = std::pow(10.0, static_cast<int>(random() % 9) - 4);
        start.x[i] = unit(random) * scale;
        start.y[i] = unit(random) * scale;
        start.z[i] = unit(random) * scale;
        start.nx[i] = static_cast<float>(unit(random));
        start.ny[i] = static_cast<float>(unit(random));
        start.nz[i] = static_cast<float>(unit(random));
    }
    start.x[7] = std::numeric_limits<double>::quiet_NaN();
    start.y[11] = 1e200;
    start.z[12] = 1e-300;
    for (int i = 13; i < 16; ++i) start.x[i] = start.y[i] = start.z[i] = 0.25;  // a centre below

    std::vector<CubicPull> pieces;
    for (int p = 0; p < 40; ++p) {
        const double size = std::pow(10.0, static_cast<int>(random() % 7) - 4);
        pieces.push_back({unit(random) * 0.5, unit(random) * 0.5, unit(random) * 0.5,
                          size * size * 6.25, std::fabs(unit(random)) * size});
    }
    pieces.push_back({0.25, 0.25, 0.25, 0.0, 1.0});  // points on its centre
    pieces.push_back({0.25, 0.25, 0.25, 1e-30, 1e300});
    // Near boundaries through points, with o summed as the scalar walk
    // sums it: a kernel that rounds o otherwise puts some of them on the
    // other side.
    for (size_t i = 20; i < 120; ++i) {
        const double c[3] = {unit(random) * 0.5, unit(random) * 0.5, unit(random) * 0.5};
        const double d = start.x[i] - c[0];
        const double e = start.y[i] - c[1];
        const double f = start.z[i] - c[2];
        pieces.push_back({c[0], c[1], c[2], d * d + e * e + f * f, 1.0});
    }

    // Lists of every length up to 19 and a long one, in shuffled order.
    std::vector<std::vector<uint32_t>> lists;
    std::vector<uint32_t> all(kRays);
    std::iota(all.begin(), all.end(), 0u);
    for (size_t n = 0; n < 20; ++n) {
        std::shuffle(all.begin(), all.end(), random);
        lists.emplace_back(all.begin(), all.begin() + n);
    }
    std::shuffle(all.begin(), all.end(), random);
    lists.push_back(all);

    std::vector<Rays> results;
    std::vector<std::vector<uint8_t>> flags;
    for (SimdPath path : kPaths) {
        if (!simdPathAvailable(path)) continue;
        Rays rays = start;
        std::vector<uint8_t> near;
        for (const CubicPull& piece : pieces) {
            for (const std::vector<uint32_t>& list : lists) {
                std::vector<uint8_t> got(list.size() + 1, 9);
                const size_t nearCount = pull(path, piece, rays, list.data(), list.size(), got.data());
                EXPECT_EQ(got.back(), 9) << "a flag past the list";
                EXPECT_EQ(nearCount, static_cast<size_t>(std::count(got.begin(), got.end() - 1, 1)));
                near.insert(near.end(), got.begin(), got.end() - 1);
            }
        }
        results.push_back(rays);
        flags.push_back(near);
    }
    ASSERT_GE(results.size(), 1u);
    // The pulls changed the normals, and some points were near.
    EXPECT_FALSE(results[0].sameBits(start));
    EXPECT_NE(std::count(flags[0].begin(), flags[0].end(), 1), 0);
    EXPECT_NE(std::count(flags[0].begin(), flags[0].end(), 0), 0);
    for (size_t p = 1; p < results.size(); ++p) {
        SCOPED_TRACE(simdPathName(kPaths[p]));
        EXPECT_TRUE(results[p].sameBits(results[0]));
        EXPECT_EQ(flags[p], flags[0]);
    }
}

TEST(SimdPath, TheChosenPathRunsHere) {
    EXPECT_TRUE(simdPathAvailable(simdPath()));
    EXPECT_TRUE(simdPathAvailable(SimdPath::kPlain));
#if defined(__x86_64__)
    EXPECT_TRUE(simdPathAvailable(SimdPath::kSse2));
#endif
}

}  // namespace
