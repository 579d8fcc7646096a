#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/affine.h"
#include "tests/engine/scene_fixture.h"

namespace {

using namespace enginetest;

// A graph-directed IFS described independently of the engine: Set `from`
// contains the image of Set `to` under `map`.
struct Edge {
    int from;
    int to;
    Similarity map;
};

struct GraphScene {
    SceneFixture fixture;
    std::vector<Set*> sets;

    // Set i is named "Si", and so are the Sets of its maps' chains, as the
    // parser names the sets a definition makes.
    GraphScene(int count, const std::vector<Edge>& edges) {
        for (int i = 0; i < count; ++i) {
            sets.push_back(fixture.newSet());
            sets.back()->name = "S" + std::to_string(i);
        }
        for (const Edge& e : edges) {
            const Similarity& m = e.map;
            Digraph::Subset* u = fixture.chain(sets[e.from], {translateOp(m.offset.x, m.offset.y, m.offset.z),
                                                              scaleOp(m.scale)},
                                               sets[e.to]);
            for (Set* t = u->target; t != sets[e.to]; t = t->subsets->target) t->name = sets[e.from]->name;
        }
        fixture.build(sets[0]);
    }

    // Set i as the last preparation left it; a test failure when it was
    // folded away.
    const Set* prepared(int i) const {
        const Set* set = fixture.prepared(sets[i]);
        EXPECT_NE(set, nullptr) << "set " << i << " is not in the prepared graph";
        static const Set none;
        return set ? set : &none;
    }
    const Set* root() const { return fixture.scene.prepared()->root(); }
};

// Points of Set `set`'s attractor: random paths of depth 40 through the
// graph from an arbitrary start point (the contraction makes the start
// irrelevant), plus the given points known to lie on it.
std::vector<Point3> cloud(const std::vector<Edge>& edges, int set, unsigned seed, int count,
                          const std::vector<Point3>& known = {}) {
    std::mt19937 rng(seed);
    std::vector<Point3> points = known;
    std::vector<const Edge*> path;
    for (int n = 0; n < count; ++n) {
        path.clear();
        int at = set;
        for (int depth = 0; depth < 40; ++depth) {
            std::vector<const Edge*> out;
            for (const Edge& e : edges)
                if (e.from == at) out.push_back(&e);
            const Edge* e = out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng)];
            path.push_back(e);
            at = e->to;
        }
        Point3 p{0.3, -0.2, 0.1};
        for (auto it = path.rbegin(); it != path.rend(); ++it) p = apply((*it)->map, p);
        points.push_back(p);
    }
    return points;
}

std::vector<Edge> selfMaps(const std::vector<Similarity>& maps) {
    std::vector<Edge> edges;
    for (const Similarity& m : maps) edges.push_back({0, 0, m});
    return edges;
}

std::vector<Point3> fixedPoints(const std::vector<Similarity>& maps) {
    std::vector<Point3> points;
    for (const Similarity& m : maps) points.push_back(fixedPoint(m));
    return points;
}

TEST(Bounds, SierpinskiTriangleGetsCentroidAndCircumradius) {
    // An equilateral triangle of circumradius 1 about (2, 1, 0).
    const double h = std::sqrt(3.0) / 2;
    const std::vector<Point3> corners = {{3, 1, 0}, {1.5, 1 + h, 0}, {1.5, 1 - h, 0}};
    GraphScene g(1, selfMaps(halfwayTowards(corners)));
    g.fixture.scene.prepare();
    ASSERT_FALSE(g.fixture.scene.stop) << g.fixture.scene.errorMessage;

    const Set* a = g.prepared(0);
    EXPECT_NEAR(a->boundCentre.x, 2, 2e-3);
    EXPECT_NEAR(a->boundCentre.y, 1, 2e-3);
    EXPECT_NEAR(a->boundCentre.z, 0, 2e-3);
    const double radius = std::sqrt(a->boundRadius2);
    EXPECT_GE(radius, 1 - 2e-3);
    EXPECT_LE(radius, 1.02);
    expectTightSphere(a, corners, "triangle corners");
}

std::vector<Similarity> tetrahedron() {
    return halfwayTowards({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}});
}

std::vector<Similarity> mengerSponge(const Point3& centre) {
    // Twenty thirds of the cube [-1, 1]^3 about centre: every sub-cube
    // except the middle one and the six face middles.
    std::vector<Similarity> maps;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                if ((i == 0) + (j == 0) + (k == 0) >= 2) continue;
                maps.push_back({1.0 / 3, Point3{centre.x * 2 / 3 + 2.0 * i / 3, centre.y * 2 / 3 + 2.0 * j / 3,
                                                centre.z * 2 / 3 + 2.0 * k / 3}});
            }
    return maps;
}

TEST(Bounds, SpheresHoldEveryPointOfTheAttractorAndLittleMore) {
    struct Case {
        const char* name;
        std::vector<Similarity> maps;
    };
    const Case cases[] = {
        {"Sierpinski tetrahedron", tetrahedron()},
        {"Menger sponge", mengerSponge(Point3{1, -2, 0.5})},
    };
    for (const Case& c : cases) {
        const std::vector<Edge> edges = selfMaps(c.maps);
        GraphScene g(1, edges);
        g.fixture.scene.prepare();
        ASSERT_FALSE(g.fixture.scene.stop) << c.name << ": " << g.fixture.scene.errorMessage;
        const unsigned seed = 1234;
        expectTightSphere(g.prepared(0), cloud(edges, 0, seed, 20000, fixedPoints(c.maps)),
                          std::string(c.name) + " seed " + std::to_string(seed));
        // The root's sphere holds the whole picture too.
        expectTightSphere(g.root(), cloud(edges, 0, seed + 1, 2000, fixedPoints(c.maps)),
                          std::string(c.name) + " root");
    }
}

TEST(Bounds, SetsOnACycleAreBoundedTogether) {
    // x = 0.5 y + 0.5 y shifted, y = 0.4 x + 0.4 x shifted + 0.3 y moved.
    const std::vector<Edge> edges = {
        {0, 1, {0.5, {0, 0, 0}}},
        {0, 1, {0.5, {2, 0, 0}}},
        {1, 0, {0.4, {0, 3, 0}}},
        {1, 0, {0.4, {0, 3, 2}}},
        {1, 1, {0.3, {-1, -1, -1}}},
    };
    GraphScene g(2, edges);
    g.fixture.scene.prepare();
    ASSERT_FALSE(g.fixture.scene.stop) << g.fixture.scene.errorMessage;
    EXPECT_EQ(g.prepared(0)->level, g.prepared(1)->level);
    for (int s = 0; s < 2; ++s) {
        const unsigned seed = 77 + s;
        expectTightSphere(g.prepared(s), cloud(edges, s, seed, 20000),
                          "set " + std::to_string(s) + " seed " + std::to_string(seed));
    }
}

TEST(Bounds, RandomGraphsGetOrderedLevelsAndSpheresHoldingTheirAttractors) {
    const unsigned seed = 2026;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> offset(-2.0, 2.0);
    std::uniform_real_distribution<double> scale(0.3, 0.5);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
        const int count = 2 + trial % 5;
        std::vector<Edge> edges;
        for (int s = 0; s < count; ++s) {
            for (int k = 0; k < 2; ++k) {
                const int to = std::uniform_int_distribution<int>(0, count - 1)(rng);
                edges.push_back({s, to, {scale(rng), {offset(rng), offset(rng), offset(rng)}}});
            }
        }
        GraphScene g(count, edges);
        g.fixture.scene.prepare();
        ASSERT_FALSE(g.fixture.scene.stop) << g.fixture.scene.errorMessage;

        const std::vector<Set*>& prepared = g.fixture.scene.prepared()->sets();
        for (size_t i = 0; i < prepared.size(); ++i) {
            const Set* s = prepared[i];
            if (i > 0 && i + 1 < prepared.size()) {
                EXPECT_GE(s->level, prepared[i + 1]->level);
            }
            for (const Digraph::Subset* u : s->edges()) EXPECT_GE(s->level, u->target->level);
        }
        for (int s = 0; s < count; ++s) {
            if (!g.fixture.contains(g.sets[s])) continue;
            const Set* set = g.prepared(s);
            const double radius = std::sqrt(set->boundRadius2);
            for (const Point3& p : cloud(edges, s, seed + trial, 500))
                ASSERT_LE(distance(p, set->boundCentre), radius * (1 + 1e-9)) << "set " << s;
        }
    }
}

// A Set of more Subsets than the estimation's usual cap on pieces, all of
// whose pieces hold its centre (as 12,000 builds of one segment, each moved
// a little, make of the build root): the first expansion alone passes the
// cap, and the Set was once taken for a single point.
TEST(Bounds, ASetOfVeryManyOverlappingPiecesGetsItsSphere) {
    SceneFixture fixture;
    // The segment from 0 to 2 on the x axis.
    Set* segment = fixture.attractor({{0.5, Point3{0, 0, 0}}, {0.5, Point3{1, 0, 0}}});
    const int builds = 12000;
    for (int i = 0; i < builds; ++i) {
        Set* q = fixture.build(segment);
        q->subsets->mapIndex = fixture.scene.addMapOp(translateOp(double(i) / builds, 0, 0));
    }
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    const Set* root = fixture.scene.prepared()->root();
    EXPECT_NEAR(root->boundCentre.x, 1.5, 0.01);
    expectTightSphere(root, {{0, 0, 0}, {3.0 - 1.0 / builds, 0, 0}, {1.5, 0, 0}}, "the moved segments");
}

TEST(Bounds, SinglePointAttractorAtItsCentreIsVoid) {
    // Contractions towards the origin, where the centre iteration lands
    // exactly: no piece ever lies away from the centre.
    const Similarity cases[] = {{0.5, {0, 0, 0}}, {-0.9, {0, 0, 0}}};
    for (const Similarity& m : cases) {
        GraphScene g(1, {{0, 0, m}});
        g.fixture.scene.prepare();
        EXPECT_TRUE(g.fixture.scene.stop) << m.scale;
        EXPECT_EQ(g.fixture.scene.errorMessage, "Set is void: set 'S0' is a single point") << m.scale;
    }
}

// A failed bounding pass keeps the words "Set is void" and adds the set and
// the cause found. Maps that do not shrink used to make the pass run for
// ever (2 A) or fail without saying why.
TEST(Bounds, FailuresNameTheSetAndTheCause) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<Edge> edges;
        std::string message;
    };
    const Case cases[] = {
        {"a map that doubles", {{0, 0, {2, {0, 0, 0}}}},
         "Set is void: set 'S0' has a map that does not shrink (factor 2)"},
        {"an isometry beside a contraction", {{0, 0, {-1, {1, 0, 0}}}, {0, 0, {0.5, {0, 0, 0}}}},
         "Set is void: set 'S0' has a map that does not shrink (factor 1)"},
        {"a growing map beside a contraction", {{0, 0, {2.5, {0, 0, 0}}}, {0, 0, {0.5, {1, 0, 0}}}},
         "Set is void: set 'S0' has a map that does not shrink (factor 2.5)"},
        {"a cycle through two sets that does not shrink",
         {{0, 1, {2, {0, 0, 0}}}, {0, 0, {0.5, {0, 0, 1}}}, {1, 0, {0.75, {0, 0, 0}}}, {1, 1, {0.5, {0, 1, 0}}}},
         "Set is void: set 'S0' has a map that does not shrink (factor 2)"},
        {"a map of numbers that are not finite", {{0, 0, {nan, {0, 0, 0}}}, {0, 0, {0.5, {1, 0, 0}}}},
         "Set is void: set 'S0' has a map with numbers that are not finite"},
    };
    for (const Case& c : cases) {
        int count = 0;
        for (const Edge& e : c.edges) count = std::max({count, e.from + 1, e.to + 1});
        GraphScene g(count, c.edges);
        g.fixture.scene.prepare();
        EXPECT_TRUE(g.fixture.scene.stop) << c.name;
        EXPECT_EQ(g.fixture.scene.errorMessage, c.message) << c.name;
    }

    // A map that stretches on a cycle that shrinks as a whole is no fault.
    GraphScene fine(2, {{0, 1, {2, {0, 0, 0}}}, {1, 0, {0.25, {0, 0, 0}}}, {1, 0, {0.25, {1, 0, 0}}}});
    fine.fixture.scene.prepare();
    EXPECT_FALSE(fine.fixture.scene.stop) << fine.fixture.scene.errorMessage;
}

TEST(Bounds, ExplicitBoundKeepsItsCentreAndOnlyShrinks) {
    const std::vector<Point3> corners = {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}};
    const std::vector<Edge> edges = selfMaps(halfwayTowards(corners));
    for (double given : {20.0, 3.0}) {
        SceneFixture fixture;
        Set* a = fixture.attractor(halfwayTowards(corners));
        Set* bounded = fixture.newSet();
        // bounded = bound(2.5, 1, 0, given) a: the bound belongs to the
        // anonymous Set after the bound element.
        Digraph::Subset* u = fixture.chain(bounded, {mapOp(kOpBound, {2.5, 1, 0, given})}, a);
        fixture.build(bounded);
        fixture.scene.prepare();
        ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

        ASSERT_TRUE(fixture.contains(u->target)) << "a Set with a bound is not folded away";
        const Set* holder = fixture.prepared(u->target);
        EXPECT_EQ(holder->boundCentre.x, 2.5);
        EXPECT_EQ(holder->boundCentre.y, 1.0);
        EXPECT_EQ(holder->boundCentre.z, 0.0);
        EXPECT_LE(holder->boundRadius2, given * given);
        expectTightSphere(holder, cloud(edges, 0, 5, 5000, corners), "given " + std::to_string(given));
    }
}

}  // namespace
