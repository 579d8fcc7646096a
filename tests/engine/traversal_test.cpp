#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/affine.h"
#include "tests/engine/scene_fixture.h"

namespace {

using namespace enginetest;

const std::vector<Point3> kTriangle = {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}};

std::vector<Scene::State*> activeList(const Scene& scene) {
    std::vector<Scene::State*> list;
    for (Scene::State* s = scene.pool().head(); s; s = s->next) list.push_back(s);
    return list;
}

int freeCount(const Scene& scene) {
    int n = 0;
    for (Scene::State* s = scene.pool().freeStates; s; s = s->next) ++n;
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
        scene.prepare();
        // From here on, a is the copy the pieces are made from.
        if (Set* prepared = this->prepared(a)) a = prepared;
    }

    Affine::AffineState* pushPiece(const RandomState& random = RandomState{5, 6, 7}) {
        Affine::AffineState* s = static_cast<Affine::AffineState*>(scene.pool().push());
        s->reset();
        s->set = a;
        s->centre = a->boundCentre;
        s->radius2 = a->boundRadius2;
        s->random = random;
        return s;
    }
};

TEST(StatePool, RecyclesAndStopsAtTheLimit) {
    Affine scene;
    for (int i = 0; i <= StatePool::kStateLimit; ++i) ASSERT_NE(scene.pool().push(), nullptr) << i;
    EXPECT_EQ(scene.pool().stateCount, StatePool::kStateLimit + 1);
    EXPECT_EQ(scene.pool().push(), nullptr);

    // Recycled states serve later pushes without creating new ones.
    Scene::State* second = scene.pool().head()->next;
    EXPECT_TRUE(scene.pool().discard(scene.pool().head()));
    EXPECT_EQ(scene.pool().freeStates, second);
    EXPECT_EQ(scene.pool().push(), second);
    // Without a build root there is no root piece: every state is free.
    EXPECT_FALSE(scene.pool().resetStates());
    EXPECT_EQ(scene.pool().stateCount, StatePool::kStateLimit + 1);
    EXPECT_EQ(scene.pool().head(), nullptr);
    EXPECT_EQ(freeCount(scene), StatePool::kStateLimit + 1);
}

TEST(StatePool, ResetStatesLeavesTheRootPieceAlone) {
    TrianglePieces fixture;
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    for (int i = 0; i < 4; ++i) fixture.pushPiece();
    const int created = fixture.scene.pool().stateCount;
    ASSERT_TRUE(fixture.scene.pool().resetStates());
    ASSERT_EQ(activeList(fixture.scene).size(), 1u);
    EXPECT_EQ(fixture.scene.pool().stateCount, created);
    const auto* root = static_cast<const Affine::AffineState*>(fixture.scene.pool().head());
    const Set* buildRoot = fixture.scene.prepared()->root();
    EXPECT_EQ(root->set, buildRoot);
    EXPECT_EQ(root->centre.x, buildRoot->boundCentre.x);
    EXPECT_EQ(root->radius2, buildRoot->boundRadius2);
    EXPECT_EQ(root->share, 1.0);
    EXPECT_EQ(root->random.r0, fixture.scene.random.r0);
    EXPECT_EQ(root->worldFromSet.l[0], 1.0);
}

TEST(StatePool, DiscardTakesTheStateAfterTheOneGiven) {
    Affine scene;
    Scene::State* c = scene.pool().push();
    Scene::State* b = scene.pool().push();
    Scene::State* a = scene.pool().push();
    EXPECT_TRUE(scene.pool().discard(a));
    EXPECT_EQ(activeList(scene), (std::vector<Scene::State*>{a, c}));
    EXPECT_TRUE(scene.pool().discard(nullptr));
    EXPECT_EQ(activeList(scene), (std::vector<Scene::State*>{c}));
    EXPECT_FALSE(scene.pool().discard(c));
    EXPECT_EQ(scene.pool().freeStates, a);
    EXPECT_EQ(scene.pool().freeStates->next, b);
}

TEST(Expand, SharesMaterialsAndRandomStatesOfChildren) {
    TrianglePieces fixture;
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    auto subsets = subsetsOf(fixture.a);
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
        fixture.scene.pool().resetStates();
        Scene::State* stop = fixture.scene.pool().head();
        Affine::AffineState* parent = fixture.pushPiece(RandomState{5, 0, 0});
        parent->share = 2;
        fixture.scene.pool().popHead();
        ASSERT_TRUE(fixture.scene.expand(parent));
        // Children come in reverse Subset order in front of what followed.
        std::vector<Affine::AffineState*> children;
        for (Scene::State* s = fixture.scene.pool().head(); s != stop; s = s->next)
            children.push_back(static_cast<Affine::AffineState*>(s));
        ASSERT_EQ(children.size(), 3u) << c.name;
        for (int i = 0; i < 3; ++i) {
            Affine::AffineState* child = children[2 - i];
            EXPECT_DOUBLE_EQ(child->share, c.shares[i]) << c.name << " subset " << i;
            EXPECT_EQ(child->set, fixture.a);
            EXPECT_DOUBLE_EQ(child->radius2, fixture.a->boundRadius2 / 4);
        }
        EXPECT_EQ(children[2]->material, nullptr);
        EXPECT_EQ(children[1]->material, &own);
        EXPECT_EQ(children[2]->random.r0, 5u);
        EXPECT_EQ(children[0]->random.r0, 15u) << "grouped subsets multiply the parent's state";
        fixture.scene.pool().recycle(parent);
    }

    // A parent's own material wins over the Subsets'.
    Material inherited;
    fixture.scene.pool().resetStates();
    Affine::AffineState* parent = fixture.pushPiece();
    parent->material = &inherited;
    fixture.scene.pool().popHead();
    ASSERT_TRUE(fixture.scene.expand(parent));
    for (int i = 0; i < 3; ++i, fixture.scene.pool().discard(nullptr))
        EXPECT_EQ(fixture.scene.pool().head()->material, &inherited);
    fixture.scene.pool().recycle(parent);
}

TEST(Expand, AnOnlyChildTakesTheParentsShare) {
    // One of three unweighted Subsets is chosen: the child would have no
    // share (-1) but, being alone, takes its parent's.
    TrianglePieces fixture(1);
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    fixture.scene.pool().resetStates();
    Scene::State* stop = fixture.scene.pool().head();
    Affine::AffineState* parent = fixture.pushPiece();
    parent->share = 0.25;
    fixture.scene.pool().popHead();
    const bool expanded = fixture.scene.expand(parent);
    fixture.scene.pool().recycle(parent);
    ASSERT_TRUE(expanded);
    ASSERT_EQ(fixture.scene.pool().head()->next, stop);
    EXPECT_DOUBLE_EQ(fixture.scene.pool().head()->share, 0.25);
    EXPECT_DOUBLE_EQ(fixture.scene.pool().head()->radius2, fixture.a->boundRadius2 / 4);
}

// The centres of the children expand() pushes for a parent with this random
// state, in list order.
std::vector<double> chosenCentres(TrianglePieces& fixture, const RandomState& random) {
    fixture.scene.pool().resetStates();
    Scene::State* stop = fixture.scene.pool().head();
    Affine::AffineState* parent = fixture.pushPiece(random);
    fixture.scene.pool().popHead();
    EXPECT_TRUE(fixture.scene.expand(parent));
    fixture.scene.pool().recycle(parent);
    EXPECT_EQ(parent->random.r0, random.r0) << "the parent's state is not advanced";
    std::vector<double> centres;
    for (Scene::State* s = fixture.scene.pool().head(); s != stop; s = s->next)
        centres.push_back(s->centre.x + 10 * s->centre.y);
    return centres;
}

TEST(Expand, RandomChoiceDependsOnlyOnTheParentsState) {
    TrianglePieces fixture(1);
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    const unsigned seed = 42;
    std::mt19937 rng(seed);
    std::set<double> seen;
    for (int trial = 0; trial < 300; ++trial) {
        const RandomState r{uint32_t(rng() & 0x3fff), uint32_t(rng() & 0x3fff), uint32_t(rng() & 0xfff)};
        const std::vector<double> first = chosenCentres(fixture, r);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(chosenCentres(fixture, r), first) << "seed " << seed << " trial " << trial;
        seen.insert(first[0]);
    }
    EXPECT_EQ(seen.size(), 3u) << "every subset is picked for some parent";

    // A zero state never steps away from zero: the first Subset is taken.
    Point3 first;
    subsetsOf(fixture.a)[0]->applyToPoint(first, fixture.a->boundCentre);
    EXPECT_EQ(chosenCentres(fixture, RandomState{}), std::vector<double>{first.x + 10 * first.y});
}

TEST(Expand, ChoosingTwoOfThreeGivesTwoDifferentPieces) {
    TrianglePieces fixture(2);
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    std::mt19937 rng(3);
    for (int trial = 0; trial < 100; ++trial) {
        const RandomState r{uint32_t(rng() & 0x3fff), uint32_t(rng() & 0x3fff), uint32_t(rng() & 0xfff)};
        const std::vector<double> centres = chosenCentres(fixture, r);
        ASSERT_EQ(centres.size(), 2u);
        EXPECT_NE(centres[0], centres[1]) << trial;
    }
}

// The centres a refinement of piece must leave, in order, worked out one
// expansion at a time: a piece below the threshold stays, a larger one gives
// way to its children's, in the order expand makes them.
void refinedCentres(Scene& scene, Scene::State* piece, double threshold, std::vector<Point3>& out) {
    if (piece->radius2 < threshold) {
        out.push_back(piece->centre);
        return;
    }
    Scene::State* const rest = scene.pool().head();
    ASSERT_TRUE(scene.expand(piece));
    std::vector<Scene::State*> children;
    for (Scene::State* s = scene.pool().head(); s != rest; s = s->next) children.push_back(s);
    for (size_t i = 0; i < children.size(); ++i) scene.pool().popHead();
    for (Scene::State* child : children) {
        refinedCentres(scene, child, threshold, out);
        scene.pool().recycle(child);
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
        TrianglePieces fixture;
        ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
        fixture.scene.pool().resetStates();
        Scene::State* below = fixture.scene.pool().head();
        fixture.pushPiece();
        ASSERT_TRUE(fixture.scene.pool().refine(c.factor));
        std::vector<Scene::State*> list = activeList(fixture.scene);
        ASSERT_EQ(list.size(), c.pieces + 1) << c.factor;
        EXPECT_EQ(list.back(), below);
        for (size_t i = 0; i < c.pieces; ++i)
            EXPECT_DOUBLE_EQ(list[i]->radius2, c.shrink * fixture.a->boundRadius2) << c.factor;
        // In the order of expansion, depth first.
        TrianglePieces reference;
        reference.scene.pool().resetStates();
        Scene::State* piece = reference.pushPiece();
        reference.scene.pool().popHead();
        std::vector<Point3> expected;
        refinedCentres(reference.scene, piece, c.factor * piece->radius2, expected);
        reference.scene.pool().recycle(piece);
        ASSERT_EQ(expected.size(), c.pieces) << c.factor;
        for (size_t i = 0; i < c.pieces; ++i) {
            EXPECT_EQ(list[i]->centre.x, expected[i].x) << c.factor << " piece " << i;
            EXPECT_EQ(list[i]->centre.y, expected[i].y) << c.factor << " piece " << i;
        }
        EXPECT_EQ(activeList(fixture.scene).size() + freeCount(fixture.scene),
                  static_cast<size_t>(fixture.scene.pool().stateCount));
    }
}

TEST(Refine, KeepsEveryStateWhenThePoolRunsOut) {
    TrianglePieces fixture;
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    fixture.scene.pool().resetStates();
    Scene::State* below = fixture.scene.pool().head();
    fixture.pushPiece();
    // Use up the pool except for a few states, then hand those back.
    std::vector<Scene::State*> held;
    while (Scene::State* s = fixture.scene.pool().push()) held.push_back(s);
    for (int i = 0; i < 5; ++i) fixture.scene.pool().discard(nullptr);
    held.resize(held.size() - 5);
    // Move the piece back to the head, above the held states.
    Scene::State* piece = nullptr;
    for (Scene::State *s = fixture.scene.pool().head(), *before = nullptr; s; before = s, s = s->next) {
        if (s->next == below) {
            piece = s;
            before->next = below;
            break;
        }
    }
    ASSERT_NE(piece, nullptr);
    fixture.scene.pool().pushFront(piece);

    EXPECT_FALSE(fixture.scene.pool().refine(0.01));
    EXPECT_EQ(activeList(fixture.scene).size() + freeCount(fixture.scene),
              static_cast<size_t>(fixture.scene.pool().stateCount));
    EXPECT_EQ(activeList(fixture.scene).back(), below);
}

// Short lists are sorted in arrays starting from the order of the last sort
// of the same length, long ones on the list: either way, several sorts in a
// row on one pool each give distances in order and ties in list order.
TEST(SortByDistance, OrdersTheStatesBetweenTheEndsStably) {
    const unsigned seed = 8;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coordinate(-3, 3);  // many equal distances
    Affine scene;
    for (int count : {20, 20, 20, 64, 65, 200}) {
        while (Scene::State* s = scene.pool().popHead()) scene.pool().recycle(s);
        for (int i = 0; i < count + 2; ++i) {
            Scene::State* s = scene.pool().push();
            s->centre = Point3{double(coordinate(rng)), double(coordinate(rng)), 0};
            s->share = i;  // creation order, to check stability
        }
        Scene::State* pre = scene.pool().head();
        std::vector<Scene::State*> before = activeList(scene);
        Scene::State* stop = before.back();
        const Point3 reference{0.5, -0.25, 1};
        scene.pool().sortByDistance(reference, stop, pre);

        std::vector<Scene::State*> after = activeList(scene);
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
    Affine scene;
    Scene::State* after = scene.pool().push();
    after->radius2 = 100.0;
    after->share = 7.0;
    const double xs[] = {3, -1, 2, -1};
    for (double x : xs) {
        Scene::State* s = scene.pool().push();
        s->centre = Point3{x, 0, 0};
        s->radius2 = x * x;
    }
    // Pushed in order, so the list holds them reversed.
    scene.pool().reverseChildren(after);
    std::vector<Scene::State*> list = activeList(scene);
    ASSERT_EQ(list.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]->centre.x, xs[i]) << i;
    EXPECT_EQ(list[4], after);

    // Sorted from the head, with no state before it; ties keep their order.
    Scene::State* const firstTie = list[1];
    scene.pool().sortChildren(Point3{-2, 0, 0}, after);
    list = activeList(scene);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], firstTie);
    const double sorted[] = {-1, -1, 2, 3};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]->centre.x, sorted[i]) << i;
    EXPECT_EQ(list[4], after);

    // Shares by squared radius (1 + 1 + 4 + 9 = 15), adding up to the parent's.
    scene.pool().splitShare(3.0, after);
    const double shares[] = {0.2, 0.2, 0.8, 1.8};
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[i]->share, shares[i]) << i;
    EXPECT_EQ(after->share, 7.0);
    // Children of no extent share evenly.
    for (size_t i = 0; i < 4; ++i) list[i]->radius2 = 0.0;
    scene.pool().splitShare(3.0, after);
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[i]->share, 0.75) << i;
}

}  // namespace
