#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

using PixelSet = std::set<std::pair<int, int>>;

Point3 cross(const Point3& a, const Point3& b) {
    return Point3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Point3& a, const Point3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Point3 unit(const Point3& v) {
    const double n = std::sqrt(dot(v, v));
    return Point3{v.x / n, v.y / n, v.z / n};
}

// The pixels whose grid points lie nearest to the perspective images of
// points of the attractor, found by the chaos game: a pinhole camera at
// position looking along direction, vertical fov, picture columns along
// up x forward, row 0 at the bottom.
PixelSet cloudPixels(const std::vector<Similarity>& maps, unsigned seed, int count, const Point3& position,
                     const Point3& direction, double fovDegrees, int width, int height) {
    const Point3 forward = unit(direction);
    const Point3 vertical{0, 1, 0};
    const double along = dot(vertical, forward);
    const Point3 up = unit(Point3{vertical.x - along * forward.x, vertical.y - along * forward.y,
                                  vertical.z - along * forward.z});
    const Point3 right = cross(up, forward);
    const double pixel = 2 * std::tan(fovDegrees * M_PI / 360) / height;

    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, maps.size() - 1);
    Point3 p = fixedPoint(maps[0]);
    PixelSet pixels;
    for (int i = 0; i < count; ++i) {
        p = apply(maps[pick(rng)], p);
        const Point3 v{p.x - position.x, p.y - position.y, p.z - position.z};
        const double depth = dot(v, forward);
        const int x = static_cast<int>(std::lround(dot(v, right) / (depth * pixel) + width / 2.0));
        const int y = static_cast<int>(std::lround(dot(v, up) / (depth * pixel) + height / 2.0));
        if (x >= 0 && x < width && y >= 0 && y < height) pixels.insert({x, y});
    }
    return pixels;
}

// True when some pixel of set lies within one pixel (in both directions) of (x, y).
bool hasNeighbour(const PixelSet& set, int x, int y) {
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (set.count({x + dx, y + dy})) return true;
    return false;
}

TEST(Silhouette, SierpinskiTetrahedronCoversTheChaosGamePixels) {
    const int width = 64, height = 48;
    struct View {
        Point3 position;
        Point3 direction;
        double fov;
    };
    const View views[] = {
        {{3, 2, -6}, {-3, -2, 6}, 40},
        {{0, 0, -4}, {0, 0, 1}, 60},     // close, the tetrahedron fills the picture
        {{-5, -1, 1}, {5, 1.2, -1}, 35}, // from the side, slightly off the centre
    };
    const unsigned seed = 20240611;
    for (const View& view : views) {
        RenderScene scene(sierpinskiTetrahedron(), width, height);
        scene.camera(view.position, view.direction, view.fov);
        scene.graph.background = Colour{0, 0, 1};
        scene.graph.ambient = Colour{0.5, 0.5, 0.5};
        ASSERT_TRUE(scene.graph.buildFrame()) << scene.graph.errorMessage;

        // The background has no red; every hit has the ambient red.
        PixelSet hits;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (scene.pixel(x, y).r > 0) hits.insert({x, y});
        const PixelSet cloud =
            cloudPixels(sierpinskiTetrahedron(), seed, 300000, view.position, view.direction, view.fov, width, height);

        SCOPED_TRACE(testing::Message() << "camera at (" << view.position.x << ", " << view.position.y << ", "
                                        << view.position.z << "), chaos game seed " << seed);
        ASSERT_GT(cloud.size(), 150u);
        ASSERT_LT(cloud.size(), static_cast<size_t>(width * height));
        for (const auto& h : hits)
            EXPECT_TRUE(hasNeighbour(cloud, h.first, h.second))
                << "hit at (" << h.first << ", " << h.second << ") far from the attractor";
        for (const auto& c : cloud)
            EXPECT_TRUE(hasNeighbour(hits, c.first, c.second))
                << "attractor pixel (" << c.first << ", " << c.second << ") not drawn";
    }
}

}  // namespace
