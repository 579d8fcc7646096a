/*
 * Tests the affine map pieces of the engine. setFromOp turns one MapOp into an affine transform or
 * refuses it, and applyToPoint maps points through that transform. composeWith chains two maps,
 * and Affine::childGeometry builds a child state from a parent state and a Subset. The child state
 * holds the world map, bound centre and squared radius, and it must match a plain full product bit
 * for bit, even on the shorter path for maps that only scale along the axes.
 */
#include "engine/affine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/scene_fixture.h"

namespace {

using enginetest::mapOp;

// π/2, a quarter turn: about the z axis it carries (1,0,0) to (0,1,0).
const double kHalfPi = 1.5707963267948966;

// One op, a point to map, and its image worked out by hand, compared to within 1e-12.
struct MapCase {
    const char* name;
    MapOp op;
    Point3 in;
    Point3 expected;
};

TEST(AffineSubset, SetFromOpMapsPointsAsHandComputed) {
    // Worked images: "matrix rows" multiplies the rows (1,2,3), (4,5,6), (7,8,9) by (1,0,-1),
    // giving -2 each. "affine2d" (1,2,3,4,5,6) sends (1,1,7) to (1·1+2·1+5, 3·1+4·1+6, 0) =
    // (8,13,0). "reflect diagonal" takes (1,0,5) minus 2·(1/2)·(1,1,0), giving (0,-1,5). The axis
    // lengths 2 and 3 show that only an axis's direction counts.
    const MapCase cases[] = {
        {"id", mapOp(kOpId), {1, 2, 3}, {1, 2, 3}},
        {"empty", mapOp(kOpEmpty), {1, 2, 3}, {1, 2, 3}},
        {"scale", mapOp(kOpScale, {2, 3, 4}), {1, 1, -1}, {2, 3, -4}},
        {"translate", mapOp(kOpTranslate, {1, 2, 3}), {1, 1, 1}, {2, 3, 4}},
        {"rotate about (0,0,2)", mapOp(kOpRotate, {0, 0, 2, kHalfPi, 1, 1}), {1, 0, 0}, {0, 1, 0}},
        {"rotate about x", mapOp(kOpRotate, {3, 0, 0, kHalfPi, 1, 1}), {0, 1, 0}, {0, 0, 1}},
        {"radial factor halves distance from the axis", mapOp(kOpRotate, {0, 0, 1, kHalfPi, 1, 0.5}),
         {2, 0, 3}, {0, 1, 3}},
        {"axial factor scales along the axis", mapOp(kOpRotate, {0, 0, 1, 0, 2, 1}), {1, 1, 1}, {1, 1, 2}},
        {"reflect", mapOp(kOpReflect, {0, 0, 3}), {1, 2, 3}, {1, 2, -3}},
        {"reflect diagonal", mapOp(kOpReflect, {1, 1, 0}), {1, 0, 5}, {0, -1, 5}},
        {"matrix rows", mapOp(kOpMatrix, {1, 2, 3, 4, 5, 6, 7, 8, 9}), {1, 0, -1}, {-2, -2, -2}},
        {"affine2d flattens", mapOp(kOpAffine2d, {1, 0, 0, 1, 0, 0}), {3, 4, 5}, {3, 4, 0}},
        {"affine2d", mapOp(kOpAffine2d, {1, 2, 3, 4, 5, 6}), {1, 1, 7}, {8, 13, 0}},
        {"rotate_v x to z", mapOp(kOpRotateV, {1, 0, 0, 0, 0, 1}), {1, 0, 0}, {0, 0, 1}},
        {"rotate_v keeps the axis", mapOp(kOpRotateV, {1, 0, 0, 0, 0, 1}), {0, 1, 0}, {0, 1, 0}},
        {"rotate_v ignores lengths", mapOp(kOpRotateV, {2, 0, 0, 0, 3, 0}), {1, 0, 0}, {0, 1, 0}},
    };
    for (const MapCase& c : cases) {
        Affine::AffineSubset subset;
        // A stale translation: any case with no translation of its own fails unless setFromOp
        // overwrites every field.
        subset.transform.t[0] = 99;  // must be reset by setFromOp
        ASSERT_TRUE(subset.setFromOp(c.op)) << c.name;
        Point3 out;
        subset.applyToPoint(out, c.in);
        EXPECT_NEAR(out.x, c.expected.x, 1e-12) << c.name;
        EXPECT_NEAR(out.y, c.expected.y, 1e-12) << c.name;
        EXPECT_NEAR(out.z, c.expected.z, 1e-12) << c.name;
    }
}

// Ops that are no affine map, an unknown code, and maps with no usable direction must all return
// false. The direction cases are an axis of length 1e-16, a zero normal, and rotate_v from or to a
// zero vector or between parallel or opposite vectors.
TEST(AffineSubset, SetFromOpRefusesWhatIsNotAnAffineMap) {
    struct Case {
        const char* name;
        MapOp op;
    };
    const Case cases[] = {
        {"stretch", mapOp(kOpStretch, {1, 0, 0, 0.5})},
        {"inverse", mapOp(kOpInverse, {0, 0, 0, 1})},
        {"weight", mapOp(kOpWeight, {0.5})},
        {"bound", mapOp(kOpBound, {0, 0, 0, 1})},
        {"unknown code", mapOp(13)},
        {"rotate without axis", mapOp(kOpRotate, {0, 0, 1e-16, 1, 1, 1})},
        {"reflect without normal", mapOp(kOpReflect, {0, 0, 0})},
        {"rotate_v from nothing", mapOp(kOpRotateV, {0, 0, 0, 0, 0, 1})},
        {"rotate_v to nothing", mapOp(kOpRotateV, {1, 0, 0, 0, 0, 0})},
        {"rotate_v parallel", mapOp(kOpRotateV, {1, 0, 0, 2, 0, 0})},
        {"rotate_v opposite", mapOp(kOpRotateV, {1, 0, 0, -1, 0, 0})},
    };
    for (const Case& c : cases) {
        Affine::AffineSubset subset;
        EXPECT_FALSE(subset.setFromOp(c.op)) << c.name;
    }
}

// squaredNorm(transform) is the factor the bound radius squared is multiplied by, as the radius2
// check further down uses it, so a rotation must give 1.
TEST(AffineSubset, RotateVIsARotation) {
    Affine::AffineSubset subset;
    ASSERT_TRUE(subset.setFromOp(mapOp(kOpRotateV, {1, 2, 3, -2, 0.5, 1})));
    EXPECT_NEAR(squaredNorm(subset.transform), 1.0, 1e-12);
    // a is carried onto the direction of b.
    Point3 a{1, 2, 3}, out;
    // A rotation keeps lengths, so only the directions are compared after normalizing both.
    subset.applyToPoint(out, a);
    Point3 b{-2, 0.5, 1};
    normalize(b);
    normalize(out);
    EXPECT_NEAR(out.x, b.x, 1e-12);
    EXPECT_NEAR(out.y, b.y, 1e-12);
    EXPECT_NEAR(out.z, b.z, 1e-12);
}

// With g applied first, (1,1,1) scales to (2,2,2) and then moves to x = 3, y = 2. Applying f first
// would give x = 4.
TEST(AffineSubset, ComposeWithAppliesTheOtherMapFirst) {
    Affine::AffineSubset f, g;
    ASSERT_TRUE(f.setFromOp(enginetest::translateOp(1, 0, 0)));
    ASSERT_TRUE(g.setFromOp(enginetest::scaleOp(2)));
    f.composeWith(g);
    Point3 out;
    f.applyToPoint(out, Point3{1, 1, 1});
    EXPECT_DOUBLE_EQ(out.x, 3);
    EXPECT_DOUBLE_EQ(out.y, 2);
}

// Parent world map translates by 10 in x and the subset scales by 0.5. The child map is the parent
// after the subset: l[0] = 0.5, t[0] = 10. The centre (2,0,0) goes to (1,0,0) and then to
// (11,0,0), and radius2 = 4 · 0.25 = 1.
TEST(Affine, ChildGeometryComposesParentAfterSubset) {
    Affine scene;
    Set target;
    target.boundCentre = Point3{2, 0, 0};
    target.boundRadius2 = 4;
    Affine::AffineSubset subset;
    subset.target = &target;
    ASSERT_TRUE(subset.setFromOp(enginetest::scaleOp(0.5)));

    // The pool hands out raw state storage: the parent is reset before use, while the child is
    // left for childGeometry to fill.
    Affine::AffineState* parent = static_cast<Affine::AffineState*>(scene.pool().push());
    parent->reset();
    parent->worldFromSet.t[0] = 10;
    Affine::AffineState* child = static_cast<Affine::AffineState*>(scene.pool().push());
    EXPECT_TRUE(scene.childGeometry(*parent, subset, *child));
    EXPECT_DOUBLE_EQ(child->radius2, 1.0);
    EXPECT_DOUBLE_EQ(child->centre.x, 11.0);
    EXPECT_DOUBLE_EQ(child->worldFromSet.l[0], 0.5);
    EXPECT_DOUBLE_EQ(child->worldFromSet.t[0], 10.0);
}

// Pieces of maps that only scale along the axes take a shorter way, and so
// do Subsets that scale along the axes under any finite map: they must give
// exactly the map, centre and radius of the full product, generation after
// generation, and hand over to the full product when a map is not such a map
// or a product overflows.
TEST(Affine, ScalingAlongTheAxesGivesTheFullProductBitForBit) {
    struct Case {
        const char* name;
        // Each op becomes one Subset, one generation deeper than the last.
        std::vector<MapOp> ops;  // one Subset each, applied in turn down the generations
        Point3 centre;
        // Whether the last generation's state still has alongAxes set.
        bool shortWayAtEnd;      // the last piece may still take the short way
    };
    const Case cases[] = {
        {"thirds and corners", {enginetest::translateOp(-2.0 / 3, 2.0 / 3, 0), enginetest::scaleOp(1.0 / 3),
                                enginetest::translateOp(2.0 / 3, -2.0 / 3, 2.0 / 3)}, {0.1, -0.3, 0.7}, true},
        {"mirror and uneven scales", {mapOp(kOpScale, {-0.5, 0.25, -0.7}), enginetest::translateOp(1e-3, -5, 0),
                                      mapOp(kOpScale, {-3, 0.1, 1e-5})}, {-1, 0, 2}, true},
        {"a flattening scale", {mapOp(kOpScale, {1, 0, 0.5}), enginetest::translateOp(0, -1, 0),
                                mapOp(kOpScale, {-2, 3, 0})}, {0, 4, -4}, true},
        {"a rotation between", {enginetest::scaleOp(0.5), mapOp(kOpRotate, {0, 0, 1, 0.3, 1, 1}),
                                enginetest::translateOp(1, 2, 3)}, {1, 1, 1}, false},
        {"an overflowing product", {mapOp(kOpScale, {1e300, 1, 1}), mapOp(kOpScale, {1e300, 1, 1}),
                                    enginetest::scaleOp(0.5)}, {1, 1, 1}, false},
        // A turned build over scalings and moves: the pieces take the full
        // way, each entry of the linear part one product.
        {"a turned build", {mapOp(kOpRotate, {1, 1, 1, 0.7, 1, 1}), enginetest::scaleOp(0.5),
                            enginetest::translateOp(0.5, -0.5, 0.5), mapOp(kOpScale, {-0.5, 0.25, 2})},
         {0.3, -0.2, 0.9}, false},
        {"an overflow under a turn", {mapOp(kOpRotate, {0, 1, 0, 0.4, 1, 1}), mapOp(kOpScale, {1e300, 1, 1}),
                                      mapOp(kOpScale, {1e300, 1, 1}), enginetest::scaleOp(0.5)},
         {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        Affine scene;
        Set target;
        target.boundCentre = c.centre;
        target.boundRadius2 = 2.5;
        Affine::AffineState* parent = static_cast<Affine::AffineState*>(scene.pool().push());
        parent->reset();
        // full follows the product built the long way with composeDistinct, as the reference for
        // each generation.
        AffineMatrix full;  // the map the full product gives
        for (const MapOp& op : c.ops) {
            Affine::AffineSubset subset;
            subset.target = &target;
            ASSERT_TRUE(subset.setFromOp(op)) << c.name;
            Affine::AffineState* child = static_cast<Affine::AffineState*>(scene.pool().push());
            ASSERT_TRUE(scene.childGeometry(*parent, subset, *child)) << c.name;
            AffineMatrix next;
            composeDistinct(next, full, subset.transform);
            full = next;
            const Point3 centre = applyToPoint(full, c.centre);
            // The expected radius is the target's radius2 scaled by the full map's squared norm.
            const double radius2 = squaredNorm(full) * target.boundRadius2;
            // Equal, or both not a number (an overflow's infinities meet zeros).
            auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            for (int i = 0; i < 9; ++i) EXPECT_PRED2(same, child->worldFromSet.l[i], full.l[i]) << c.name << " l" << i;
            for (int i = 0; i < 3; ++i) EXPECT_PRED2(same, child->worldFromSet.t[i], full.t[i]) << c.name << " t" << i;
            EXPECT_PRED2(same, child->centre.x, centre.x) << c.name;
            EXPECT_PRED2(same, child->centre.y, centre.y) << c.name;
            EXPECT_PRED2(same, child->centre.z, centre.z) << c.name;
            EXPECT_PRED2(same, child->radius2, radius2) << c.name;
            // The child becomes the next parent, so each generation builds on the previous one's
            // map.
            parent = child;
        }
        EXPECT_EQ(parent->alongAxes, c.shortWayAtEnd) << c.name;
    }
}

// newSubset starts with map index 0, weight 1, random group 0 and no material. copySubset keeps
// next, the random group and the map set by setFromOp.
TEST(Affine, NewAndCopiedSubsetsCarryTheirFields) {
    Affine scene;
    Set target;
    Digraph::Subset* next = scene.newSubset(&target, nullptr);
    Digraph::Subset* subset = scene.newSubset(&target, next);
    EXPECT_EQ(subset->target, &target);
    EXPECT_EQ(subset->next, next);
    EXPECT_EQ(subset->mapIndex, 0);
    EXPECT_EQ(subset->choiceWeight, 1.0);
    EXPECT_EQ(subset->randomGroup, 0);
    EXPECT_EQ(subset->material, nullptr);

    subset->randomGroup = 4;
    subset->setFromOp(enginetest::translateOp(0, 5, 0));
    Digraph::Subset* copy = scene.copySubset(*subset);
    EXPECT_EQ(copy->randomGroup, 4);
    EXPECT_EQ(copy->next, next);
    Point3 out;
    copy->applyToPoint(out, Point3{});
    EXPECT_EQ(out.y, 5);
    // The test owns every Subset that newSubset and copySubset return, so it deletes each one
    // itself.
    delete copy;
    delete subset;
    delete next;
}

}  // namespace
