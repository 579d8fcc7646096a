// The search for joint balls on its own, from the chaos game's candidates
// alone: the limit set of inversions in four spheres well apart, each part
// A_i the inversion in sphere i of the other parts, written without bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/moebius.h"
#include "tests/engine/scene_fixture.h"

namespace {

using namespace enginetest;

const std::vector<Point3> kCorners = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
const double kRadius = 1.0;  // the spheres are 2.83 apart

Point3 invert(const Point3& x, const Point3& c, double r) {
    const Point3 v = x - c;
    return c + (r * r / dot(v, v)) * v;
}

TEST(JointBalls, TheChaosGameFindsABallForEveryPart) {
    BasicSceneFixture<Moebius> fixture;
    Set* all = fixture.newSet();
    std::vector<Set*> parts;
    for (size_t i = 0; i < kCorners.size(); ++i) parts.push_back(fixture.newSet());
    for (size_t i = 0; i < parts.size(); ++i) {
        const Point3& c = kCorners[i];
        Set* inner = fixture.newSet();
        fixture.chain(parts[i], {mapOp(kOpInverse, {c.x, c.y, c.z, kRadius})}, inner);
        for (size_t j = 0; j < parts.size(); ++j)
            if (j != i) fixture.chain(inner, {}, parts[j]);
        fixture.chain(all, {}, parts[i]);
    }
    fixture.build(all);
    // The graph as preparation hands it over: maps set, no bounds.
    PreparedGraph graph(fixture.scene);
    for (Set* s : graph.sets()) {
        s->boundRadius2 = -1.0;
        for (Digraph::Subset* u : s->edges()) ASSERT_TRUE(u->setFromOp(fixture.scene.mapOps[u->mapIndex]));
    }

    ASSERT_TRUE(findJointBalls(fixture.scene, graph, false));

    // Every part has a ball, and every point of the limit set that an
    // inversion in sphere k gave lies in the ball of part k.
    for (Set*& part : parts) {
        part = graph.preparedOf(part);
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(part->boundFound);
        EXPECT_GT(part->boundRadius2, 0.0);
    }
    std::mt19937 rng(2612);
    Point3 p{0, 0, 0};
    size_t last = 0;
    for (int step = 0; step < 20000; ++step) {
        last = (last + 1 + rng() % 3) % 4;
        p = invert(p, kCorners[last], kRadius);
        if (step < 20) continue;
        const Set& part = *parts[last];
        ASSERT_LE(distance2(p, part.boundCentre), part.boundRadius2 * (1 + 1e-9)) << "step " << step;
    }
    // The chaos game's balls are smaller than the spheres that hold the
    // parts: they were not taken from the maps.
    for (const Set* part : parts) EXPECT_LT(part->boundRadius2, kRadius * kRadius);
}

}  // namespace
