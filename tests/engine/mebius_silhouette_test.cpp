#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/mebius.h"
#include "io/workspace.h"
#include "tests/engine/scene_fixture.h"

namespace {

using enginetest::mapOp;
using enginetest::scaleOp;
using enginetest::translateOp;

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

// Inversion in the sphere about c of radius r, written out for points.
Point3 invert(const Point3& x, const Point3& c, double r) {
    const Point3 v{x.x - c.x, x.y - c.y, x.z - c.z};
    const double k = r * r / dot(v, v);
    return Point3{c.x + k * v.x, c.y + k * v.y, c.z + k * v.z};
}

const std::vector<Point3> kCorners = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

// A Moebius scene filled through the model, with its own workspace.
class MebiusRender {
public:
    Mebius graph;
    Workspace ws;

    MebiusRender(int width, int height) {
        graph.workspace = &ws;
        graph.resetScene();
        ws.width = width;
        ws.height = height;
        ws.memoryBudget = 0xffffffffu;
        graph.background = Colour{0, 0, 1};
        graph.ambient = Colour{0.5, 0.5, 0.5};
    }

    void chain(Set* from, std::initializer_list<MapOp> ops, Set* to) {
        Set* at = from;
        for (const MapOp& op : ops) {
            Set* next = graph.newSet();
            graph.addSubset(at, next)->mapIndex = graph.addMapOp(op);
            at = next;
        }
        graph.addSubset(at, to);
    }

    void build(Set* set) {
        Set* q = graph.newSet();
        graph.addSubset(graph.buildRoot(), q)->material = graph.defaultMaterial();
        graph.addSubset(q, set);
    }

    void camera(const Point3& position, const Point3& direction, double fovDegrees) {
        graph.cameraPosition = position;
        graph.cameraDirection = direction;
        graph.cameraVertical = Point3{0, 1, 0};
        graph.autoDirection = false;
        graph.fieldOfView = fovDegrees * 0.017453292519943295;
    }

    // Pixels that show the attractor: the background has no red, every hit
    // has the ambient red.
    PixelSet hits() const {
        PixelSet pixels;
        for (int y = 0; y < ws.height; ++y)
            for (int x = 0; x < ws.width; ++x)
                if (ws.pixels[static_cast<size_t>(y) * ws.rowStride + 3 * static_cast<size_t>(x) + 2] > 0)
                    pixels.insert({x, y});
        return pixels;
    }
};

// The Sierpinski tetrahedron of kCorners seen through the inversion about
// (3,0,0) of radius 2; its pole lies outside the tetrahedron's ball.
const Point3 kPole{3, 0, 0};
const double kRadius = 2;

void invertedTetrahedron(MebiusRender& scene) {
    Set* b = scene.graph.newSet();
    Set* a = scene.graph.newSet();
    for (const Point3& c : kCorners) scene.chain(a, {translateOp(c.x / 2, c.y / 2, c.z / 2), scaleOp(0.5)}, a);
    scene.chain(b, {mapOp(kOpInverse, {kPole.x, kPole.y, kPole.z, kRadius})}, a);
    scene.build(b);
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

void fourSphereLimitSet(MebiusRender& scene) {
    Set* all = scene.graph.newSet();
    std::vector<Set*> parts;
    for (size_t i = 0; i < kCorners.size(); ++i) parts.push_back(scene.graph.newSet());
    for (size_t i = 0; i < parts.size(); ++i) {
        const Point3& c = kCorners[i];
        Set* inner = scene.graph.newSet();
        scene.chain(parts[i], {mapOp(kOpBound, {c.x, c.y, c.z, kSphereRadius})}, inner);
        for (size_t j = 0; j < parts.size(); ++j)
            if (j != i) scene.chain(inner, {mapOp(kOpInverse, {c.x, c.y, c.z, kSphereRadius})}, parts[j]);
        scene.chain(all, {}, parts[i]);
    }
    scene.build(all);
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

// The pixels nearest to the perspective images of the points: a pinhole
// camera at position looking along direction, vertical fov, picture
// columns along up x forward, row 0 at the bottom.
PixelSet projectedPixels(const std::vector<Point3>& points, const Point3& position, const Point3& direction,
                         double fovDegrees, int width, int height) {
    const Point3 forward = unit(direction);
    const double along = forward.y;
    const Point3 up = unit(Point3{-along * forward.x, 1 - along * forward.y, -along * forward.z});
    const Point3 right = cross(up, forward);
    const double pixel = 2 * std::tan(fovDegrees * M_PI / 360) / height;
    PixelSet pixels;
    for (const Point3& p : points) {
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

TEST(MebiusSilhouette, InversiveScenesCoverTheChaosGamePixels) {
    const int width = 64, height = 48;
    struct Case {
        const char* name;
        std::function<void(MebiusRender&)> fill;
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
        MebiusRender scene(width, height);
        c.fill(scene);
        scene.camera(c.position, c.direction, c.fov);
        ASSERT_TRUE(scene.graph.buildFrame()) << scene.graph.errorMessage;

        const PixelSet hits = scene.hits();
        std::mt19937 rng(seed);
        const PixelSet cloud = projectedPixels(c.cloud(rng, 300000), c.position, c.direction, c.fov, width, height);
        ASSERT_GT(cloud.size(), 100u);
        ASSERT_LT(cloud.size(), static_cast<size_t>(width * height));
        for (const auto& h : hits)
            EXPECT_TRUE(hasNeighbour(cloud, h.first, h.second))
                << "hit at (" << h.first << ", " << h.second << ") far from the attractor";
        for (const auto& p : cloud)
            EXPECT_TRUE(hasNeighbour(hits, p.first, p.second))
                << "attractor pixel (" << p.first << ", " << p.second << ") not drawn";
    }
}

}  // namespace
