#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/affine.h"
#include "tests/engine/scene_fixture.h"

namespace {

using namespace enginetest;

const std::vector<Point3> kTriangle = {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}};

std::vector<Scene::State*> activeList(const Scene& b) {
    std::vector<Scene::State*> list;
    for (Scene::State* s = b.pool().head(); s; s = s->next) list.push_back(s);
    return list;
}

int freeCount(const Scene& b) {
    int n = 0;
    for (Scene::State* s = b.pool().freeStates; s; s = s->next) ++n;
    return n;
}

// A prepared Sierpinski triangle with a piece of it pushed as the head,
// above the root state.
struct TrianglePieces : SceneFixture {
    Set* a;

    explicit TrianglePieces(int chooseCount = 0) {
        a = attractor(halfwayTowards(kTriangle));
        a->chooseCount = chooseCount;
        build(a);
        graph.prepare();
    }

    Affine::AffineState* pushPiece(const RandomState& random = RandomState{5, 6, 7}) {
        Affine::AffineState* s = static_cast<Affine::AffineState*>(graph.pool().push());
        s->reset();
        s->set = a;
        s->centre = a->boundCentre;
        s->radius2 = a->boundRadius2;
        s->random = random;
        return s;
    }
};

TEST(StatePool, RecyclesAndStopsAtTheLimit) {
    Affine graph;
    for (int i = 0; i <= StatePool::kStateLimit; ++i) ASSERT_NE(graph.pool().push(), nullptr) << i;
    EXPECT_EQ(graph.pool().stateCount, StatePool::kStateLimit + 1);
    EXPECT_EQ(graph.pool().push(), nullptr);

    // Recycled states serve later pushes without creating new ones.
    Scene::State* second = graph.pool().head()->next;
    EXPECT_TRUE(graph.pool().discard(graph.pool().head()));
    EXPECT_EQ(graph.pool().freeStates, second);
    EXPECT_EQ(graph.pool().push(), second);
    // Without a build root there is no root piece: every state is free.
    EXPECT_FALSE(graph.pool().resetStates());
    EXPECT_EQ(graph.pool().stateCount, StatePool::kStateLimit + 1);
    EXPECT_EQ(graph.pool().head(), nullptr);
    EXPECT_EQ(freeCount(graph), StatePool::kStateLimit + 1);
}

TEST(StatePool, ResetStatesLeavesTheRootPieceAlone) {
    TrianglePieces scene;
    ASSERT_FALSE(scene.graph.stop) << scene.graph.errorMessage;
    for (int i = 0; i < 4; ++i) scene.pushPiece();
    const int created = scene.graph.pool().stateCount;
    ASSERT_TRUE(scene.graph.pool().resetStates());
    ASSERT_EQ(activeList(scene.graph).size(), 1u);
    EXPECT_EQ(scene.graph.pool().stateCount, created);
    const auto* root = static_cast<const Affine::AffineState*>(scene.graph.pool().head());
    const Set* buildRoot = scene.graph.buildRoot();
    EXPECT_EQ(root->set, buildRoot);
    EXPECT_EQ(root->centre.x, buildRoot->boundCentre.x);
    EXPECT_EQ(root->radius2, buildRoot->boundRadius2);
    EXPECT_EQ(root->share, 1.0);
    EXPECT_EQ(root->random.r0, scene.graph.random.r0);
    EXPECT_EQ(root->worldFromSet.l[0], 1.0);
}

TEST(StatePool, DiscardTakesTheStateAfterTheOneGiven) {
    Affine graph;
    Scene::State* c = graph.pool().push();
    Scene::State* b = graph.pool().push();
    Scene::State* a = graph.pool().push();
    EXPECT_TRUE(graph.pool().discard(a));
    EXPECT_EQ(activeList(graph), (std::vector<Scene::State*>{a, c}));
    EXPECT_TRUE(graph.pool().discard(nullptr));
    EXPECT_EQ(activeList(graph), (std::vector<Scene::State*>{c}));
    EXPECT_FALSE(graph.pool().discard(c));
    EXPECT_EQ(graph.pool().freeStates, a);
    EXPECT_EQ(graph.pool().freeStates->next, b);
}

TEST(Expand, SharesMaterialsAndRandomStatesOfChildren) {
    TrianglePieces scene;
    ASSERT_FALSE(scene.graph.stop) << scene.graph.errorMessage;
    auto subsets = subsetsOf(scene.a);
    ASSERT_EQ(subsets.size(), 3u);
    Material own;
    subsets[1]->material = &own;
    subsets[2]->randomGroup = 3;
    subsets[2]->random = RandomState{3, 0, 0};

    struct Case {
        const char* name;
        double weights[3];
        double shares[3];  // of a parent share of 2
    };
    const Case cases[] = {
        {"weighted", {1, 2, 1}, {0.5, 1.0, 0.5}},
        {"unweighted", {-1, -1, -1}, {-1, -1, -1}},
        {"one negative weight cancels all", {1, -1, 1}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) subsets[i]->weight = c.weights[i];
        scene.graph.pool().resetStates();
        Scene::State* stop = scene.graph.pool().head();
        Affine::AffineState* parent = scene.pushPiece(RandomState{5, 0, 0});
        parent->share = 2;
        scene.graph.pool().popHead();
        ASSERT_TRUE(scene.graph.expand(parent));
        // Children come in reverse Subset order in front of what followed.
        std::vector<Affine::AffineState*> children;
        for (Scene::State* s = scene.graph.pool().head(); s != stop; s = s->next)
            children.push_back(static_cast<Affine::AffineState*>(s));
        ASSERT_EQ(children.size(), 3u) << c.name;
        for (int i = 0; i < 3; ++i) {
            Affine::AffineState* child = children[2 - i];
            EXPECT_DOUBLE_EQ(child->share, c.shares[i]) << c.name << " subset " << i;
            EXPECT_EQ(child->set, scene.a);
            EXPECT_DOUBLE_EQ(child->radius2, scene.a->boundRadius2 / 4);
        }
        EXPECT_EQ(children[2]->material, nullptr);
        EXPECT_EQ(children[1]->material, &own);
        EXPECT_EQ(children[2]->random.r0, 5u);
        EXPECT_EQ(children[0]->random.r0, 15u) << "grouped subsets multiply the parent's state";
        scene.graph.pool().recycle(parent);
    }

    // A parent's own material wins over the Subsets'.
    Material inherited;
    scene.graph.pool().resetStates();
    Affine::AffineState* parent = scene.pushPiece();
    parent->material = &inherited;
    scene.graph.pool().popHead();
    ASSERT_TRUE(scene.graph.expand(parent));
    for (int i = 0; i < 3; ++i, scene.graph.pool().discard(nullptr))
        EXPECT_EQ(scene.graph.pool().head()->material, &inherited);
    scene.graph.pool().recycle(parent);
}

TEST(Expand, AnOnlyChildTakesTheParentsShare) {
    // One of three unweighted Subsets is chosen: the child would have no
    // share (-1) but, being alone, takes its parent's.
    TrianglePieces scene(1);
    ASSERT_FALSE(scene.graph.stop) << scene.graph.errorMessage;
    scene.graph.pool().resetStates();
    Scene::State* stop = scene.graph.pool().head();
    Affine::AffineState* parent = scene.pushPiece();
    parent->share = 0.25;
    scene.graph.pool().popHead();
    const bool expanded = scene.graph.expand(parent);
    scene.graph.pool().recycle(parent);
    ASSERT_TRUE(expanded);
    ASSERT_EQ(scene.graph.pool().head()->next, stop);
    EXPECT_DOUBLE_EQ(scene.graph.pool().head()->share, 0.25);
    EXPECT_DOUBLE_EQ(scene.graph.pool().head()->radius2, scene.a->boundRadius2 / 4);
}

// The centres of the children expand() pushes for a parent with this random
// state, in list order.
std::vector<double> chosenCentres(TrianglePieces& scene, const RandomState& random) {
    scene.graph.pool().resetStates();
    Scene::State* stop = scene.graph.pool().head();
    Affine::AffineState* parent = scene.pushPiece(random);
    scene.graph.pool().popHead();
    EXPECT_TRUE(scene.graph.expand(parent));
    scene.graph.pool().recycle(parent);
    EXPECT_EQ(parent->random.r0, random.r0) << "the parent's state is not advanced";
    std::vector<double> centres;
    for (Scene::State* s = scene.graph.pool().head(); s != stop; s = s->next)
        centres.push_back(s->centre.x + 10 * s->centre.y);
    return centres;
}

TEST(Expand, RandomChoiceDependsOnlyOnTheParentsState) {
    TrianglePieces scene(1);
    ASSERT_FALSE(scene.graph.stop) << scene.graph.errorMessage;
    const unsigned seed = 42;
    std::mt19937 rng(seed);
    std::set<double> seen;
    for (int trial = 0; trial < 300; ++trial) {
        const RandomState r{uint32_t(rng() & 0x3fff), uint32_t(rng() & 0x3fff), uint32_t(rng() & 0xfff)};
        const std::vector<double> first = chosenCentres(scene, r);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(chosenCentres(scene, r), first) << "seed " << seed << " trial " << trial;
        seen.insert(first[0]);
    }
    EXPECT_EQ(seen.size(), 3u) << "every subset is picked for some parent";

    // A zero state never steps away from zero: the first Subset is taken.
    Point3 first;
    subsetsOf(scene.a)[0]->applyToPoint(first, scene.a->boundCentre);
    EXPECT_EQ(chosenCentres(scene, RandomState{}), std::vector<double>{first.x + 10 * first.y});
}

TEST(Expand, ChoosingTwoOfThreeGivesTwoDifferentPieces) {
    TrianglePieces scene(2);
    ASSERT_FALSE(scene.graph.stop) << scene.graph.errorMessage;
    std::mt19937 rng(3);
    for (int trial = 0; trial < 100; ++trial) {
        const RandomState r{uint32_t(rng() & 0x3fff), uint32_t(rng() & 0x3fff), uint32_t(rng() & 0xfff)};
        const std::vector<double> centres = chosenCentres(scene, r);
        ASSERT_EQ(centres.size(), 2u);
        EXPECT_NE(centres[0], centres[1]) << trial;
    }
}

// The centres a refinement of piece must leave, in order, worked out one
// expansion at a time: a piece below the threshold stays, a larger one gives
// way to its children's, in the order expand makes them.
void refinedCentres(Scene& graph, Scene::State* piece, double threshold, std::vector<Point3>& out) {
    if (piece->radius2 < threshold) {
        out.push_back(piece->centre);
        return;
    }
    Scene::State* const rest = graph.pool().head();
    ASSERT_TRUE(graph.expand(piece));
    std::vector<Scene::State*> children;
    for (Scene::State* s = graph.pool().head(); s != rest; s = s->next) children.push_back(s);
    for (size_t i = 0; i < children.size(); ++i) graph.pool().popHead();
    for (Scene::State* child : children) {
        refinedCentres(graph, child, threshold, out);
        graph.pool().recycle(child);
    }
}

TEST(Refine, ReplacesTheHeadByItsFirstSmallerDescendants) {
    struct Case {
        double factor;
        size_t pieces;
        double shrink;
    };
    const Case cases[] = {{1.0, 3, 0.25}, {0.25, 9, 0.0625}, {0.2, 9, 0.0625}, {0.0625, 27, 0.015625}};
    for (const Case& c : cases) {
        TrianglePieces scene;
        ASSERT_FALSE(scene.graph.stop) << scene.graph.errorMessage;
        scene.graph.pool().resetStates();
        Scene::State* below = scene.graph.pool().head();
        scene.pushPiece();
        ASSERT_TRUE(scene.graph.pool().refine(c.factor));
        std::vector<Scene::State*> list = activeList(scene.graph);
        ASSERT_EQ(list.size(), c.pieces + 1) << c.factor;
        EXPECT_EQ(list.back(), below);
        for (size_t i = 0; i < c.pieces; ++i)
            EXPECT_DOUBLE_EQ(list[i]->radius2, c.shrink * scene.a->boundRadius2) << c.factor;
        // In the order of expansion, depth first.
        TrianglePieces reference;
        reference.graph.pool().resetStates();
        Scene::State* piece = reference.pushPiece();
        reference.graph.pool().popHead();
        std::vector<Point3> expected;
        refinedCentres(reference.graph, piece, c.factor * piece->radius2, expected);
        reference.graph.pool().recycle(piece);
        ASSERT_EQ(expected.size(), c.pieces) << c.factor;
        for (size_t i = 0; i < c.pieces; ++i) {
            EXPECT_EQ(list[i]->centre.x, expected[i].x) << c.factor << " piece " << i;
            EXPECT_EQ(list[i]->centre.y, expected[i].y) << c.factor << " piece " << i;
        }
        EXPECT_EQ(activeList(scene.graph).size() + freeCount(scene.graph),
                  static_cast<size_t>(scene.graph.pool().stateCount));
    }
}

TEST(Refine, KeepsEveryStateWhenThePoolRunsOut) {
    TrianglePieces scene;
    ASSERT_FALSE(scene.graph.stop) << scene.graph.errorMessage;
    scene.graph.pool().resetStates();
    Scene::State* below = scene.graph.pool().head();
    scene.pushPiece();
    // Use up the pool except for a few states, then hand those back.
    std::vector<Scene::State*> held;
    while (Scene::State* s = scene.graph.pool().push()) held.push_back(s);
    for (int i = 0; i < 5; ++i) scene.graph.pool().discard(nullptr);
    held.resize(held.size() - 5);
    // Move the piece back to the head, above the held states.
    Scene::State* piece = nullptr;
    for (Scene::State *s = scene.graph.pool().head(), *before = nullptr; s; before = s, s = s->next) {
        if (s->next == below) {
            piece = s;
            before->next = below;
            break;
        }
    }
    ASSERT_NE(piece, nullptr);
    scene.graph.pool().pushFront(piece);

    EXPECT_FALSE(scene.graph.pool().refine(0.01));
    EXPECT_EQ(activeList(scene.graph).size() + freeCount(scene.graph),
              static_cast<size_t>(scene.graph.pool().stateCount));
    EXPECT_EQ(activeList(scene.graph).back(), below);
}

// Short lists are sorted in arrays starting from the order of the last sort
// of the same length, long ones on the list: either way, several sorts in a
// row on one pool each give distances in order and ties in list order.
TEST(SortByDistance, OrdersTheStatesBetweenTheEndsStably) {
    const unsigned seed = 8;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coordinate(-3, 3);  // many equal distances
    Affine graph;
    for (int count : {20, 20, 20, 64, 65, 200}) {
        while (Scene::State* s = graph.pool().popHead()) graph.pool().recycle(s);
        for (int i = 0; i < count + 2; ++i) {
            Scene::State* s = graph.pool().push();
            s->centre = Point3{double(coordinate(rng)), double(coordinate(rng)), 0};
            s->share = i;  // creation order, to check stability
        }
        Scene::State* pre = graph.pool().head();
        std::vector<Scene::State*> before = activeList(graph);
        Scene::State* stop = before.back();
        const Point3 reference{0.5, -0.25, 1};
        graph.pool().sortByDistance(reference, stop, pre);

        std::vector<Scene::State*> after = activeList(graph);
        ASSERT_EQ(after.size(), before.size()) << count;
        EXPECT_EQ(after.front(), pre) << count;
        EXPECT_EQ(after.back(), stop) << count;
        EXPECT_EQ(std::multiset<Scene::State*>(after.begin(), after.end()),
                  std::multiset<Scene::State*>(before.begin(), before.end()))
            << count;
        auto d2 = [&reference](const Scene::State* s) {
            const double dx = s->centre.x - reference.x, dy = s->centre.y - reference.y,
                         dz = s->centre.z - reference.z;
            return dx * dx + dy * dy + dz * dz;
        };
        for (size_t i = 1; i + 2 < after.size(); ++i) {
            const double a = d2(after[i]), b = d2(after[i + 1]);
            EXPECT_LE(a, b) << "seed " << seed << " count " << count << " position " << i;
            // Pushed later means nearer the head: equal distances keep list order.
            if (a == b) {
                EXPECT_GT(after[i]->share, after[i + 1]->share) << count << " position " << i;
            }
        }
    }
}

// The operations a pass applies to the children of a refined piece: the
// states from the head up to the parent's former successor, which none of
// them touches.
TEST(ChildOperations, ReorderAndShareOnlyTheChildren) {
    Affine graph;
    Scene::State* after = graph.pool().push();
    after->radius2 = 100.0;
    after->share = 7.0;
    const double xs[] = {3, -1, 2, -1};
    for (double x : xs) {
        Scene::State* s = graph.pool().push();
        s->centre = Point3{x, 0, 0};
        s->radius2 = x * x;
    }
    // Pushed in order, so the list holds them reversed.
    graph.pool().reverseChildren(after);
    std::vector<Scene::State*> list = activeList(graph);
    ASSERT_EQ(list.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]->centre.x, xs[i]) << i;
    EXPECT_EQ(list[4], after);

    // Sorted from the head, with no state before it; ties keep their order.
    Scene::State* const firstTie = list[1];
    graph.pool().sortChildren(Point3{-2, 0, 0}, after);
    list = activeList(graph);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], firstTie);
    const double sorted[] = {-1, -1, 2, 3};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]->centre.x, sorted[i]) << i;
    EXPECT_EQ(list[4], after);

    // Shares by squared radius (1 + 1 + 4 + 9 = 15), adding up to the parent's.
    graph.pool().splitShare(3.0, after);
    const double shares[] = {0.2, 0.2, 0.8, 1.8};
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[i]->share, shares[i]) << i;
    EXPECT_EQ(after->share, 7.0);
    // Children of no extent share evenly.
    for (size_t i = 0; i < 4; ++i) list[i]->radius2 = 0.0;
    graph.pool().splitShare(3.0, after);
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[i]->share, 0.75) << i;
}

}  // namespace
