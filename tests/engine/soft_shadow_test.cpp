// Lights with a size: the shadow of a cube's edge on a floor fades over a
// penumbra whose width similar triangles give from the light's size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

// The flat square [-4, 4] x {0} x [-4, 4].
std::vector<Similarity> floorSquare() {
    std::vector<Similarity> maps;
    for (int i : {-1, 1})
        for (int k : {-1, 1}) maps.push_back({0.5, Point3{2.0 * i, 0.0, 2.0 * k}});
    return maps;
}

const int kWidth = 200;
const int kHeight = 60;
const double kHeightAbove = 2.0;  // the camera over the floor
const double kFov = 30.0;         // vertical, degrees
const Point3 kLight{-2, 5, 0.5};
const double kCentreX = 1.75;     // where a point light puts the top edge's shadow

// The unit cube [0, 1]^3 on the floor and a light up to its left: the
// shadow of the cube's top edge x = 1, y = 1 falls across the floor to
// the right, seen from straight above that shadow edge.
class EdgeShadow : public RenderScene {
public:
    explicit EdgeShadow(double radius, int rays = 1, int antialiasing = 4)
        : RenderScene(floorSquare(), kWidth, kHeight) {
        build(attractor(solidCube()));
        scene.antialiasing = antialiasing;
        scene.cameraPosition = Point3{kCentreX, kHeightAbove, 0.5};
        scene.cameraDirection = Point3{0, -1, 0};
        scene.cameraVertical = Point3{0, 0, 1};
        scene.autoDirection = false;
        scene.fieldOfView = kFov * 0.017453292519943295;
        // Dim enough that the lit floor stays below white: a clipped
        // level would read the outer penumbra as fully lit.
        Light& light = pointLight(kLight, 0.3);
        light.attenuation[0] = 0.0;
        light.attenuation[2] = 1.0;
        light.radius = radius;
        light.shadowRays = rays;
    }

    // The floor's x under picture column c (columns run along x).
    static double floorX(double c) {
        const double half = kHeightAbove * std::tan(kFov * 0.017453292519943295 / 2);
        return kCentreX + (c + 0.5 - kWidth / 2.0) / (kHeight / 2.0) * half;
    }

    // The mean green of each column over the middle rows.
    std::vector<double> columns() {
        EXPECT_TRUE(scene.buildFrame()) << scene.errorMessage;
        std::vector<double> level(kWidth, 0.0);
        for (int y = kHeight / 2 - 10; y < kHeight / 2 + 10; ++y)
            for (int x = 0; x < kWidth; ++x) level[x] += pixel(x, y).g / 20.0;
        return level;
    }

    // The width on the floor over which the shadow goes from a tenth to nine
    // tenths of the light the floor has without shadows.
    double penumbra() {
        const std::vector<double> shadowed = columns();
        scene.lights[0].shadows = 0.0;
        const std::vector<double> open = columns();
        // From the right, the first column below nine tenths and the first
        // below a tenth.
        int high = -1, low = -1;
        for (int x = kWidth - 1; x >= 0 && low < 0; --x) {
            EXPECT_GT(open[x], 50);
            EXPECT_LT(open[x], 250);
            const double share = shadowed[x] / open[x];
            if (high < 0 && share < 0.9) high = x;
            if (low < 0 && share < 0.1) low = x;
        }
        EXPECT_GE(low, 0);
        return floorX(high) - floorX(low);
    }
};

// Similar triangles: the light's disc, seen from the edge, projected
// through the edge onto the floor. A disc light takes 0.69 of that width to
// go from a tenth to nine tenths.
double predictedWidth(double radius) {
    const Point3 edge{1, 1, 0.5};
    Point3 d = edge - kLight;
    d = d / std::sqrt(dot(d, d));
    const Point3 across{-d.y, d.x, 0};  // in the plane of the light, the edge's normal and the floor
    auto onFloor = [&](const Point3& l) {
        const double k = edge.y / (l.y - edge.y);
        return edge.x + (edge.x - l.x) * k;
    };
    return 0.69 * std::fabs(onFloor(kLight + radius * across) - onFloor(kLight - radius * across));
}

// The penumbra grows with the radius and has the width similar triangles
// give, within a quarter.
TEST(SoftShadows, ThePenumbraWidensWithTheLightsRadiusAsSimilarTrianglesSay) {
    const double sharp = EdgeShadow(0.0).penumbra();
    const double small = EdgeShadow(0.4).penumbra();
    const double large = EdgeShadow(0.8).penumbra();
    // A point light's edge is as sharp as the pixels.
    EXPECT_LT(sharp, 0.3 * predictedWidth(0.4));
    EXPECT_GT(small, sharp);
    EXPECT_NEAR(large / small, predictedWidth(0.8) / predictedWidth(0.4),
                0.25 * predictedWidth(0.8) / predictedWidth(0.4));
    EXPECT_NEAR(small, predictedWidth(0.4), 0.25 * predictedWidth(0.4));
    EXPECT_NEAR(large, predictedWidth(0.8), 0.25 * predictedWidth(0.8));
}

// The green of every pixel of a render.
std::vector<int> greens(EdgeShadow& fixture) {
    EXPECT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
    std::vector<int> levels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) levels.push_back(fixture.pixel(x, y).g);
    return levels;
}

// The root mean square of the differences between two pictures.
double rmsDifference(const std::vector<int>& a, const std::vector<int>& b) {
    double squares = 0.0;
    for (size_t i = 0; i < a.size(); ++i) squares += double(a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(squares / a.size());
}

// With one subpixel to a pixel, one shadow ray makes a grainy penumbra;
// more rays from each subpixel, spread over the disc, bring it close to a
// render of many rays.
TEST(SoftShadows, MoreRaysPerSubpixelLowerTheNoise) {
    auto render = [](int rays) {
        EdgeShadow fixture(0.8, rays, 1);
        return greens(fixture);
    };
    const std::vector<int> reference = render(256);
    const double one = rmsDifference(render(1), reference);
    const double four = rmsDifference(render(4), reference);
    const double sixteen = rmsDifference(render(16), reference);
    // The penumbra is a few dozen columns wide: one ray leaves levels tens
    // apart there.
    EXPECT_GT(one, 5.0);
    EXPECT_LT(four, 0.6 * one);
    EXPECT_LT(sixteen, 0.3 * one);
}

// The points of the disc depend on the subpixel alone: any thread count
// and tile size give the same bytes, for a count of rays that is not a
// square as well.
TEST(SoftShadows, ThreadsAndTilesChangeNoByte) {
    auto render = [](int rays, unsigned threads) {
        EdgeShadow fixture(0.8, rays, 2);
        fixture.frame.threads = threads;
        if (threads > 1) fixture.tileCap(100 * sizeof(RayRecord));
        return greens(fixture);
    };
    for (int rays : {1, 3}) {
        SCOPED_TRACE(std::to_string(rays) + " rays");
        EXPECT_EQ(render(rays, 1), render(rays, 3));
    }
}

}  // namespace
