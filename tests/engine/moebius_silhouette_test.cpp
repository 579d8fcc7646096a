#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/moebius.h"
#include "tests/engine/render_fixture.h"
#include "tests/engine/silhouette_fixture.h"

namespace {

using namespace enginetest;

// Inversion in the sphere about c of radius r, written out for points.
Point3 invert(const Point3& x, const Point3& c, double r) {
    const Point3 v{x.x - c.x, x.y - c.y, x.z - c.z};
    const double k = r * r / dot(v, v);
    return Point3{c.x + k * v.x, c.y + k * v.y, c.z + k * v.z};
}

const std::vector<Point3> kCorners = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

// A Moebius scene on a background without red, with a red ambient light.
class MoebiusRender : public BasicRenderScene<Moebius> {
public:
    MoebiusRender(int width, int height) : BasicRenderScene(width, height) {
        scene.background = Colour{0, 0, 1};
        scene.ambient = Colour{0.5, 0.5, 0.5};
    }
};

// The Sierpinski tetrahedron of kCorners seen through the inversion about
// (3,0,0) of radius 2; its pole lies outside the tetrahedron's ball.
const Point3 kPole{3, 0, 0};
const double kRadius = 2;

void invertedTetrahedron(MoebiusRender& fixture) {
    Set* b = fixture.scene.newSet();
    Set* a = fixture.scene.newSet();
    for (const Point3& c : kCorners) fixture.chain(a, {translateOp(c.x / 2, c.y / 2, c.z / 2), scaleOp(0.5)}, a);
    fixture.chain(b, {mapOp(kOpInverse, {kPole.x, kPole.y, kPole.z, kRadius})}, a);
    fixture.build(b);
}

std::vector<Point3> invertedTetrahedronCloud(std::mt19937& rng, int count) {
    std::vector<Point3> points;
    Point3 p = kCorners[0];
    for (int i = 0; i < count; ++i) {
        const Point3& c = kCorners[rng() % 4];
        p = Point3{(p.x + c.x) / 2, (p.y + c.y) / 2, (p.z + c.z) / 2};
        points.push_back(invert(p, kPole, kRadius));
    }
    return points;
}

// The limit set of the inversions in four disjoint spheres of radius 1.38
// about kCorners: A_i = bound(sphere i) (the inversion in sphere i of every
// A_j with j != i).
const double kSphereRadius = 1.38;

void fourSphereLimitSet(MoebiusRender& fixture) {
    Set* all = fixture.scene.newSet();
    std::vector<Set*> parts;
    for (size_t i = 0; i < kCorners.size(); ++i) parts.push_back(fixture.scene.newSet());
    for (size_t i = 0; i < parts.size(); ++i) {
        const Point3& c = kCorners[i];
        Set* inner = fixture.scene.newSet();
        fixture.chain(parts[i], {mapOp(kOpBound, {c.x, c.y, c.z, kSphereRadius})}, inner);
        for (size_t j = 0; j < parts.size(); ++j)
            if (j != i) fixture.chain(inner, {mapOp(kOpInverse, {c.x, c.y, c.z, kSphereRadius})}, parts[j]);
        fixture.chain(all, {}, parts[i]);
    }
    fixture.build(all);
}

std::vector<Point3> fourSphereCloud(std::mt19937& rng, int count) {
    // A random walk that never inverts twice in the same sphere in a row;
    // the contraction makes the start point irrelevant after a few steps.
    std::vector<Point3> points;
    Point3 p{0, 0, 0};
    size_t last = 0;
    for (int i = 0; i < count; ++i) {
        last = (last + 1 + rng() % 3) % 4;
        p = invert(p, kCorners[last], kSphereRadius);
        if (i > 20) points.push_back(p);
    }
    return points;
}

TEST(MoebiusSilhouette, InversiveScenesCoverTheChaosGamePixels) {
    const int width = 64, height = 48;
    struct Case {
        const char* name;
        std::function<void(MoebiusRender&)> fill;
        std::function<std::vector<Point3>(std::mt19937&, int)> cloud;
        Point3 position;
        Point3 direction;
        double fov;
    };
    const Case cases[] = {
        {"inverted tetrahedron, front", invertedTetrahedron, invertedTetrahedronCloud, {1.8, 0, -4}, {0, 0, 1}, 40},
        {"inverted tetrahedron, from the pole's side", invertedTetrahedron, invertedTetrahedronCloud,
         {5, 1, -2}, {-3, -1, 2}, 45},
        {"four-sphere limit set", fourSphereLimitSet, fourSphereCloud, {2, 3, -6}, {-2, -3, 6}, 40},
        {"four-sphere limit set, close", fourSphereLimitSet, fourSphereCloud, {0.2, 0, -3}, {0, 0, 1}, 70},
    };
    const unsigned seed = 424242;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", chaos game seed " << seed);
        MoebiusRender fixture(width, height);
        c.fill(fixture);
        fixture.camera(c.position, c.direction, c.fov);
        ASSERT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;

        const PixelSet hits = redPixels(fixture.frame);
        std::mt19937 rng(seed);
        const PixelSet cloud = projectedPixels(c.cloud(rng, 300000), c.position, c.direction, c.fov, width, height);
        ASSERT_GT(cloud.size(), 100u);
        ASSERT_LT(cloud.size(), static_cast<size_t>(width * height));
        expectSameSilhouette(hits, cloud);
    }
}

// Four stretches towards the axes, each after a scale by 0.45: every map
// sends the unit ball into itself. Without a bound the set used to fail
// with "Set is void" (the first ball, of radius 1e5, holds the stretches'
// poles); it must now look as it does with bound(0, 0, 0, 1).
void stretchSet(MoebiusRender& fixture, bool bounded) {
    const std::vector<Point3> axes = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    Set* s = fixture.scene.newSet();
    Set* maps = s;
    if (bounded) {
        maps = fixture.scene.newSet();
        fixture.chain(s, {mapOp(kOpBound, {0, 0, 0, 1})}, maps);
    }
    for (const Point3& a : axes) fixture.chain(maps, {mapOp(kOpStretch, {a.x, a.y, a.z, 0.5}), scaleOp(0.45)}, s);
    fixture.build(s);
}

TEST(MoebiusSilhouette, StretchesWithoutABoundLookAsTheyDoWithTheUnitBallAsBound) {
    const int width = 64, height = 48;
    const Point3 position{0.4, 0.6, -3};
    const Point3 direction{-0.4, -0.6, 3};
    PixelSet pictures[2];
    for (int bounded = 0; bounded < 2; ++bounded) {
        SCOPED_TRACE(bounded ? "with bound(0, 0, 0, 1)" : "without a bound");
        MoebiusRender fixture(width, height);
        stretchSet(fixture, bounded != 0);
        fixture.camera(position, direction, 45);
        ASSERT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
        pictures[bounded] = redPixels(fixture.frame);
    }
    ASSERT_GT(pictures[1].size(), 100u);
    ASSERT_LT(pictures[1].size(), static_cast<size_t>(width * height));
    expectSameSilhouette(pictures[0], pictures[1]);
}

}  // namespace
