/*
 * Renders the Sierpinski tetrahedron from three cameras and checks that its red pixels have the
 * same silhouette as a chaos-game cloud of its own maps, projected through the same camera.
 * chaosGame applies a randomly picked map at each step, and the fixed seed makes the cloud the
 * same on every run.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/engine/render_fixture.h"
#include "tests/engine/silhouette_fixture.h"

namespace {

using namespace enginetest;

// Points of the attractor of maps by the chaos game.
std::vector<Point3> chaosGame(const std::vector<Similarity>& maps, unsigned seed, int count) {
    std::mt19937 rng(seed);
    // maps must not be empty, since maps[0] is read and the range's top is size() - 1.
    std::uniform_int_distribution<size_t> pick(0, maps.size() - 1);
    // When the maps contract, the fixed point of one of them lies on the attractor, so every point
    // pushed is already on it.
    Point3 p = fixedPoint(maps[0]);
    std::vector<Point3> points;
    for (int i = 0; i < count; ++i) {
        p = apply(maps[pick(rng)], p);
        points.push_back(p);
    }
    return points;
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
        RenderScene fixture(sierpinskiTetrahedron(), width, height);
        fixture.camera(view.position, view.direction, view.fov);
        fixture.scene.background = Colour{0, 0, 1};
        fixture.scene.ambient = Colour{0.5, 0.5, 0.5};
        ASSERT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;

        const PixelSet hits = redPixels(fixture.frame);
        const PixelSet cloud = projectedPixels(chaosGame(sierpinskiTetrahedron(), seed, 300000), view.position,
                                               view.direction, view.fov, width, height);

        SCOPED_TRACE(testing::Message() << "camera at (" << view.position.x << ", " << view.position.y << ", "
                                        << view.position.z << "), chaos game seed " << seed);
        // Bounds on the cloud: more than 150 pixels, and fewer than all 64 x 48 = 3072, so that
        // the comparison covers both shape and background.
        ASSERT_GT(cloud.size(), 150u);
        ASSERT_LT(cloud.size(), static_cast<size_t>(width * height));
        expectSameSilhouette(hits, cloud);
    }
}

}  // namespace
