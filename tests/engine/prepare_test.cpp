#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/affine.h"
#include "tests/engine/scene_fixture.h"

namespace {

using namespace enginetest;

const std::vector<Point3> kTriangle = {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}};

TEST(Prepare, FailsWithoutAnyMap) {
    SceneFixture fixture;
    Set* a = fixture.newSet();
    fixture.scene.addSubset(a, a);
    fixture.build(a);
    fixture.scene.prepare();
    EXPECT_TRUE(fixture.scene.stop);
    EXPECT_EQ(fixture.scene.errorMessage, "No maps found");
}

TEST(Prepare, RejectsSetsWithoutSubsetsAndMapsItCannotApply) {
    struct Case {
        const char* name;
        bool emptySet;
        MapOp op;
        const char* message;
    };
    const Case cases[] = {
        {"used set without subsets", true, scaleOp(0.5), "Invalid set"},
        {"stretch", false, mapOp(kOpStretch, {1, 0, 0, 0.5}), "Invalid map"},
        {"inverse", false, mapOp(kOpInverse, {0, 0, 0, 1}), "Invalid map"},
        {"rotate without axis", false, mapOp(kOpRotate, {0, 0, 0, 30, 1, 1}), "Invalid map"},
    };
    for (const Case& c : cases) {
        SceneFixture fixture;
        Set* a = fixture.attractor(halfwayTowards(kTriangle));
        Set* b = fixture.newSet();
        fixture.chain(a, {c.op}, b);
        if (!c.emptySet) fixture.chain(b, {scaleOp(0.5)}, a);
        fixture.build(a);
        fixture.scene.prepare();
        EXPECT_TRUE(fixture.scene.stop) << c.name;
        EXPECT_EQ(fixture.scene.errorMessage, c.message) << c.name;
    }
}

TEST(Prepare, FoldsASingleSubsetChainIntoOneMap) {
    SceneFixture fixture;
    Set* c = fixture.attractor(halfwayTowards(kTriangle));
    Set* a = fixture.newSet();
    // a = translate(1,0,0) scale(2) c: scale first, then translate.
    fixture.chain(a, {translateOp(1, 0, 0), scaleOp(2)}, c);
    Set* q = fixture.build(a);
    const int before = fixture.writtenCount();

    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

    // The root's one Subset now leads straight to c through the whole chain.
    Set* root = fixture.prepared(fixture.scene.buildRoot());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(fixture.scene.prepared()->root(), root);
    auto rootSubsets = subsetsOf(root);
    ASSERT_EQ(rootSubsets.size(), 1u);
    EXPECT_EQ(rootSubsets[0]->target, fixture.prepared(c));
    Point3 out;
    rootSubsets[0]->applyToPoint(out, Point3{1, 1, 1});
    EXPECT_DOUBLE_EQ(out.x, 3);
    EXPECT_DOUBLE_EQ(out.y, 2);
    // The build set, a and the chain's anonymous sets are gone; c keeps its
    // three chains folded into three Subsets.
    EXPECT_FALSE(fixture.contains(q));
    EXPECT_FALSE(fixture.contains(a));
    EXPECT_EQ(fixture.setCount(), 2);
    EXPECT_LT(fixture.setCount(), before);
    ASSERT_TRUE(fixture.contains(c));
    EXPECT_EQ(subsetsOf(fixture.prepared(c)).size(), 3u);
    for (Digraph::Subset* u : subsetsOf(fixture.prepared(c))) EXPECT_EQ(u->target, fixture.prepared(c));
    // The graph as written is as the script left it.
    EXPECT_EQ(fixture.writtenCount(), before);
    EXPECT_EQ(subsetsOf(fixture.scene.buildRoot())[0]->target, q);
    EXPECT_NE(subsetsOf(a)[0]->target, c) << "a's chain stays unfolded";
}

TEST(Prepare, LeavesSelfLoopsAlone) {
    // a's only Subset maps a into itself: neither the root's Subset into a
    // nor the loop is folded, and the attractor is the single fixed point.
    SceneFixture fixture;
    Set* a = fixture.newSet();
    fixture.scene.addSubset(a, a)->mapIndex = fixture.scene.addMapOp(scaleOp(0.5));
    Set* q = fixture.build(a);
    fixture.scene.prepare();

    Set* prepared = fixture.prepared(a);
    ASSERT_NE(prepared, nullptr);
    auto rootSubsets = subsetsOf(fixture.prepared(fixture.scene.buildRoot()));
    ASSERT_EQ(rootSubsets.size(), 1u);
    EXPECT_EQ(rootSubsets[0]->target, prepared);
    EXPECT_FALSE(fixture.contains(q));
    ASSERT_EQ(subsetsOf(prepared).size(), 1u);
    EXPECT_EQ(subsetsOf(prepared)[0]->target, prepared);
    EXPECT_TRUE(fixture.scene.stop);
    EXPECT_EQ(fixture.scene.errorMessage, "Set is void: a set of a build is a single point");
}

TEST(Prepare, WeightsTravelUpFoldedChainsAndTheOuterOneWins) {
    SceneFixture fixture;
    Set* a = fixture.newSet();
    // a = weight(0.3) translate(1,0,0) scale(0.5) a
    //   + weight(0.7) weight(0.2) translate(-1,0,0) scale(0.5) a
    //   + scale(0.5) a
    fixture.chain(a, {mapOp(kOpWeight, {0.3}), translateOp(1, 0, 0), scaleOp(0.5)}, a);
    fixture.chain(a, {mapOp(kOpWeight, {0.7}), mapOp(kOpWeight, {0.2}), translateOp(-1, 0, 0), scaleOp(0.5)}, a);
    fixture.chain(a, {scaleOp(0.5), translateOp(0, 1, 0)}, a);
    fixture.build(a);
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

    // Newest first: the third chain, the second, the first.
    ASSERT_TRUE(fixture.contains(a));
    const auto folded = subsetsOf(fixture.prepared(a));
    ASSERT_EQ(folded.size(), 3u);
    Digraph::Subset* first = folded[2];
    Digraph::Subset* second = folded[1];
    Digraph::Subset* third = folded[0];
    EXPECT_EQ(first->target, fixture.prepared(a));
    EXPECT_DOUBLE_EQ(first->weight, 0.3);
    EXPECT_DOUBLE_EQ(second->weight, 0.7);
    EXPECT_DOUBLE_EQ(third->weight, -1.0);
    // The weight elements became identities inside the folded maps.
    Point3 out;
    first->applyToPoint(out, Point3{2, 2, 2});
    EXPECT_DOUBLE_EQ(out.x, 2);
    EXPECT_DOUBLE_EQ(out.y, 1);
}

TEST(Prepare, ChooseCountAboveTheSubsetsStopsWithoutMessage) {
    SceneFixture fixture;
    Set* a = fixture.attractor(halfwayTowards(kTriangle));
    Set* pair = fixture.newSet();
    pair->chooseCount = 3;
    fixture.chain(pair, {}, a);
    fixture.chain(pair, {scaleOp(0.5)}, a);
    fixture.build(pair);
    fixture.scene.prepare();
    EXPECT_TRUE(fixture.scene.stop);
    EXPECT_EQ(fixture.scene.errorMessage, "");
}

TEST(Prepare, RandomGroupsShareOneDrawAndGroupZeroDrawsNothing) {
    SceneFixture fixture;
    const RandomState start = fixture.scene.random;
    Set* a = fixture.attractor(halfwayTowards({{0, 0, 0}, {4, 0, 0}, {1, 3, 0}, {1, 1, 3}, {2, 2, 2}}));
    fixture.build(a);
    // In list order (newest first): groups 5, 0, 5, 7, 0.
    auto subsets = subsetsOf(a);
    ASSERT_EQ(subsets.size(), 5u);
    const RandomState kept{1, 2, 3};
    const int groups[] = {5, 0, 5, 7, 0};
    for (int i = 0; i < 5; ++i) {
        subsets[i]->randomGroup = groups[i];
        subsets[i]->random = kept;
    }
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    ASSERT_TRUE(fixture.contains(a));
    const auto written = subsets;
    subsets = subsetsOf(fixture.prepared(a));
    ASSERT_EQ(subsets.size(), 5u);

    RandomState second = start;
    step(second);
    RandomState third = second;
    step(third);
    auto same = [](const RandomState& x, const RandomState& y) {
        return x.r0 == y.r0 && x.r1 == y.r1 && x.r2 == y.r2;
    };
    EXPECT_TRUE(same(subsets[0]->random, start));
    EXPECT_TRUE(same(subsets[2]->random, start));
    EXPECT_TRUE(same(subsets[3]->random, second));
    EXPECT_TRUE(same(subsets[1]->random, kept));
    EXPECT_TRUE(same(subsets[4]->random, kept));
    // The draws carry over to the next frame; the written Subsets keep
    // their states.
    EXPECT_TRUE(same(fixture.scene.random, third));
    EXPECT_TRUE(same(fixture.scene.prepared()->random, third));
    for (const Digraph::Subset* u : written) EXPECT_TRUE(same(u->random, kept));
}

// a's grouped Subset absorbs the grouped Subset after it (product of both
// states); then the root's ungrouped Subset absorbs the result and takes its
// state as it is, rather than multiplying it by its own zero state.
TEST(Prepare, FoldingCarriesTheRandomStatesOfGroupedChains) {
    SceneFixture fixture;
    Set* c = fixture.attractor(halfwayTowards(kTriangle));
    Set* a = fixture.newSet();
    Digraph::Subset* outer = fixture.chain(a, {translateOp(1, 0, 0)}, c);
    Digraph::Subset* inner = subsetsOf(outer->target)[0];
    outer->randomGroup = 1;
    inner->randomGroup = 2;
    fixture.build(a);
    const RandomState start = fixture.scene.random;
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

    RandomState expected = start;
    RandomState secondDraw = start;
    step(secondDraw);
    multiply(expected, secondDraw);
    auto rootSubsets = subsetsOf(fixture.scene.prepared()->root());
    ASSERT_EQ(rootSubsets.size(), 1u);
    EXPECT_EQ(rootSubsets[0]->target, fixture.prepared(c));
    EXPECT_EQ(rootSubsets[0]->randomGroup, 2);
    RandomState folded = rootSubsets[0]->random;
    EXPECT_EQ(folded.r0, expected.r0);
    EXPECT_EQ(folded.r1, expected.r1);
    EXPECT_EQ(folded.r2, expected.r2);
}

TEST(Prepare, ConvertsRotationAnglesUnlessRadiansAreSet) {
    for (bool radians : {false, true}) {
        SceneFixture fixture;
        Set* c = fixture.attractor(halfwayTowards(kTriangle));
        Set* a = fixture.newSet();
        fixture.chain(a, {mapOp(kOpRotate, {0, 0, 1, 90, 1, 1})}, c);
        fixture.build(a);
        // The angle setting is read at preparation, after the maps exist.
        fixture.scene.radianAngles = radians;
        fixture.scene.prepare();
        ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

        const double angle = radians ? 90.0 : 1.5707963267948966;
        Point3 out;
        subsetsOf(fixture.scene.prepared()->root())[0]->applyToPoint(out, Point3{1, 0, 0});
        EXPECT_NEAR(out.x, std::cos(angle), 1e-12) << radians;
        EXPECT_NEAR(out.y, std::sin(angle), 1e-12) << radians;
    }
}

// Preparation only reads the graph as written: a second preparation, after
// more of the script, starts from the same graph and sees what was added.
TEST(Prepare, LeavesTheGraphAsWrittenAlone) {
    SceneFixture fixture;
    Set* a = fixture.attractor(halfwayTowards(kTriangle));
    Set* unused = fixture.attractor(halfwayTowards(kTriangle));
    fixture.build(a);
    const int written = fixture.writtenCount();
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    ASSERT_FALSE(fixture.contains(unused));
    ASSERT_LT(fixture.setCount(), written);
    EXPECT_EQ(fixture.writtenCount(), written);
    EXPECT_EQ(subsetsOf(a).size(), 3u);
    EXPECT_NE(subsetsOf(a)[0]->target->subsets, nullptr);
    EXPECT_EQ(subsetsOf(a)[0]->target->subsets->next, nullptr) << "the chains stay unfolded";
    EXPECT_NE(subsetsOf(a)[0]->target, a);

    // unused becomes part of the picture.
    Set* added = fixture.newSet();
    fixture.scene.addSubset(fixture.scene.buildRoot(), added);
    fixture.scene.addSubset(added, unused);
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    EXPECT_TRUE(fixture.contains(unused));
    EXPECT_EQ(fixture.writtenCount(), written + 1);
    EXPECT_EQ(subsetsOf(fixture.scene.prepared()->root()).size(), 2u);
}

TEST(Prepare, OrdersSetsByDescendingLevelWithTheRootFirst) {
    // root -> q -> b (two subsets) -> a (a Sierpinski triangle); a cycle
    // c <-> d of two-subset Sets hangs off b too.
    SceneFixture fixture;
    Set* a = fixture.attractor(halfwayTowards(kTriangle));
    Set* b = fixture.newSet();
    fixture.chain(b, {scaleOp(0.5)}, a);
    fixture.chain(b, {translateOp(1, 1, 0)}, a);
    Set* c = fixture.newSet();
    Set* d = fixture.newSet();
    fixture.chain(b, {translateOp(0, 5, 0)}, c);
    fixture.chain(c, {scaleOp(0.4)}, d);
    fixture.chain(c, {translateOp(0, 0, 1), scaleOp(0.4)}, d);
    fixture.chain(d, {scaleOp(0.5)}, c);
    fixture.chain(d, {translateOp(1, 0, 0), scaleOp(0.5)}, c);
    fixture.build(b);
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

    ASSERT_TRUE(fixture.contains(c) && fixture.contains(d));
    EXPECT_EQ(fixture.prepared(c)->level, fixture.prepared(d)->level);
    const std::vector<Set*>& sets = fixture.scene.prepared()->sets();
    EXPECT_EQ(sets.front()->written, fixture.scene.buildRoot());
    for (size_t i = 0; i < sets.size(); ++i) {
        const Set* s = sets[i];
        if (i > 0 && i + 1 < sets.size()) {
            EXPECT_GE(s->level, sets[i + 1]->level);
        }
        for (const Digraph::Subset* u : s->edges()) EXPECT_GE(s->level, u->target->level);
        EXPECT_GT(s->boundRadius2, 0.0);
    }
    EXPECT_TRUE(fixture.scene.selection);
}

}  // namespace
