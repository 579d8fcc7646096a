/*
 * Unit tests for the Moebius scene kind. They check that MoebiusSubset either turns a map
 * operation into a Moebius transform or refuses it, and that points and balls map as hand-worked
 * formulas predict. They also check that composeWith applies its argument first. Later tests drive
 * the scene itself: newSubset, copySubset and the state pool must yield Moebius types, and
 * childGeometry and expand must place each child's ball under the parent's map after the subset's
 * map. Prepare must either stop with a set-naming message or give bounds that hold point clouds
 * sampled from the same sets. Random trials use fixed seeds and report them in their failure
 * messages, so a failing trial can be rerun.
 */
#include "engine/moebius.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/messages.h"
#include "tests/engine/scene_fixture.h"

namespace {

using enginetest::distance;
using enginetest::expectTightSphere;
using enginetest::mapOp;
using enginetest::scaleOp;
using enginetest::translateOp;

// Quarter turn in radians, so the rotate cases turn the x axis exactly onto the y axis.
const double kHalfPi = 1.5707963267948966;

Point3 scaled(const Point3& p, double s) {
    return Point3{p.x * s, p.y * s, p.z * s};
}
Point3 plus(const Point3& a, const Point3& b) {
    return Point3{a.x + b.x, a.y + b.y, a.z + b.z};
}
// The orientation-preserving map of the unit ball onto itself that sends
// the origin to a (|a| < 1), in its textbook closed form.
Point3 ballTranslation(const Point3& x, const Point3& a) {
    // Worked check against the stretch table case: a = (0.5,0,0), x = (0,1,0) gives ax = 0, xx =
    // 1, aa = 0.25, denominator 1.25, numerator (1,0.75,0), so the image is (0.8,0.6,0). At x = 0
    // the result is a itself.
    const double ax = dot(a, x), xx = dot(x, x), aa = dot(a, a);
    const double denominator = 1 + 2 * ax + aa * xx;
    return scaled(plus(scaled(a, 1 + 2 * ax + xx), scaled(x, 1 - aa)), 1 / denominator);
}

// EXPECT_TRUE does not abort, so a refused op still returns a subset; the failure names the op
// code so the caller's later checks can be traced back.
Moebius::MoebiusSubset subsetFor(const MapOp& op) {
    Moebius::MoebiusSubset subset;
    EXPECT_TRUE(subset.setFromOp(op)) << "op code " << op.code;
    return subset;
}

// Wraps the out-parameter form of applyToPoint so a mapped point can be used inline in
// expectations.
Point3 mapPoint(const Moebius::MoebiusSubset& subset, const Point3& in) {
    Point3 out;
    subset.applyToPoint(out, in);
    return out;
}

// The actual expression is evaluated once per coordinate, so a mapPoint call passed here runs
// three times and must give the same point each time; do/while(0) makes the macro a single
// statement after if/else.
#define EXPECT_POINT_NEAR(actual, expected, tolerance, label) \
    do {                                                      \
        EXPECT_NEAR((actual).x, (expected).x, tolerance) << label; \
        EXPECT_NEAR((actual).y, (expected).y, tolerance) << label; \
        EXPECT_NEAR((actual).z, (expected).z, tolerance) << label; \
    } while (0)

TEST(MoebiusSubset, SetFromOpMapsPointsAsHandComputed) {
    struct Case {
        const char* name;
        MapOp op;
        Point3 in;
        Point3 expected;
    };
    // Worked inversions: radius 2 about the origin sends 1 to 4/1 = 4; radius -2 squares to 4 and
    // sends 0.5 to 4/0.5 = 8; radius 3 about (1,1,1) sends the offset (0,0,1) to (0,0,9), giving
    // (1,1,10). Stretch takes its direction normalised, so (0,3,0) with 0.25 moves the origin to
    // (0,0.25,0).
    const Case cases[] = {
        {"id", mapOp(kOpId), {1, 2, 3}, {1, 2, 3}},
        {"empty", mapOp(kOpEmpty), {1, 2, 3}, {1, 2, 3}},
        {"scale", scaleOp(2), {1, 2, -3}, {2, 4, -6}},
        {"scale is uniform by its first factor", mapOp(kOpScale, {2, 5, 7}), {1, 1, 1}, {2, 2, 2}},
        {"translate", translateOp(1, 2, 3), {1, 1, 1}, {2, 3, 4}},
        {"rotate about (0,0,2)", mapOp(kOpRotate, {0, 0, 2, kHalfPi, 1, 1}), {1, 0, 0}, {0, 1, 0}},
        {"rotate ignores its scale factors", mapOp(kOpRotate, {0, 0, 1, kHalfPi, 3, 0.5}), {2, 0, 3},
         {0, 2, 3}},
        {"reflect", mapOp(kOpReflect, {0, 0, 3}), {1, 2, 3}, {1, 2, -3}},
        {"inverse about the origin", mapOp(kOpInverse, {0, 0, 0, 2}), {1, 0, 0}, {4, 0, 0}},
        {"inverse of negative radius", mapOp(kOpInverse, {0, 0, 0, -2}), {0, 0.5, 0}, {0, 8, 0}},
        {"inverse about (1,1,1)", mapOp(kOpInverse, {1, 1, 1, 3}), {1, 1, 2}, {1, 1, 10}},
        {"inverse fixes its sphere", mapOp(kOpInverse, {1, 1, 1, 3}), {1, 4, 1}, {1, 4, 1}},
        {"stretch sends the origin along d", mapOp(kOpStretch, {1, 0, 0, 0.5}), {0, 0, 0}, {0.5, 0, 0}},
        {"stretch fixes -d", mapOp(kOpStretch, {1, 0, 0, 0.5}), {-1, 0, 0}, {-1, 0, 0}},
        {"stretch fixes +d", mapOp(kOpStretch, {1, 0, 0, 0.5}), {1, 0, 0}, {1, 0, 0}},
        {"stretch keeps the unit sphere", mapOp(kOpStretch, {1, 0, 0, 0.5}), {0, 1, 0}, {0.8, 0.6, 0}},
        {"stretch normalises d", mapOp(kOpStretch, {0, 3, 0, 0.25}), {0, 0, 0}, {0, 0.25, 0}},
        {"stretch backwards", mapOp(kOpStretch, {0, 0, 1, -0.5}), {0, 0, 0}, {0, 0, -0.5}},
        {"tiny stretch is the identity", mapOp(kOpStretch, {1, 0, 0, 0.000001}), {1, 2, 3}, {1, 2, 3}},
        {"tiny stretch needs no direction", mapOp(kOpStretch, {0, 0, 0, 0.000001}), {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Moebius::MoebiusSubset subset;
        subset.transform.m[3] = 99;  // must be reset by setFromOp
        // ASSERT ends the whole test at the first refused case, so the cases after it go unchecked
        // until it passes.
        ASSERT_TRUE(subset.setFromOp(c.op)) << c.name;
        EXPECT_POINT_NEAR(mapPoint(subset, c.in), c.expected, 1e-12, c.name);
    }
}

TEST(MoebiusSubset, SetFromOpRefusesWhatIsNotAMoebiusMap) {
    struct Case {
        const char* name;
        MapOp op;
    };
    // Stretch needs its amount strictly inside (-1,1): 1.5, 1 and -1 are all refused. A direction
    // of length 1e-16 counts as none, as does a zero rotation axis or reflection normal.
    const Case cases[] = {
        {"matrix", mapOp(kOpMatrix, {1, 0, 0, 0, 1, 0, 0, 0, 1})},
        {"affine2d", mapOp(kOpAffine2d, {1, 0, 0, 1, 0, 0})},
        {"rotate_v", mapOp(kOpRotateV, {1, 0, 0, 0, 0, 1})},
        {"weight", mapOp(kOpWeight, {0.5})},
        {"bound", mapOp(kOpBound, {0, 0, 0, 1})},
        {"unknown code", mapOp(13)},
        {"stretch by 1.5", mapOp(kOpStretch, {1, 0, 0, 1.5})},
        {"stretch by exactly 1", mapOp(kOpStretch, {1, 0, 0, 1})},
        {"stretch by -1", mapOp(kOpStretch, {1, 0, 0, -1})},
        {"stretch without direction", mapOp(kOpStretch, {0, 0, 1e-16, 0.5})},
        {"inverse of radius 0", mapOp(kOpInverse, {1, 2, 3, 0})},
        {"rotate without axis", mapOp(kOpRotate, {0, 0, 1e-16, 1, 1, 1})},
        {"reflect without normal", mapOp(kOpReflect, {0, 0, 0})},
    };
    for (const Case& c : cases) {
        Moebius::MoebiusSubset subset;
        EXPECT_FALSE(subset.setFromOp(c.op)) << c.name;
    }
}

TEST(MoebiusSubset, StretchIsTheHyperbolicTranslationOfTheUnitBall) {
    const unsigned seed = 4711;
    std::mt19937 rng(seed);
    // Coordinates up to 1.5 put some trial points outside the unit ball, so the formula is tested
    // on both sides of the sphere it keeps.
    std::uniform_real_distribution<double> coordinate(-1.5, 1.5);
    // Amounts stay within 0.95, so setFromOp never refuses a trial for |k| >= 1.
    std::uniform_real_distribution<double> amount(-0.95, 0.95);
    for (int trial = 0; trial < 200; ++trial) {
        Point3 d{coordinate(rng), coordinate(rng), coordinate(rng)};
        const double k = amount(rng);
        // normalize works in place and reports failure for a zero vector. Amounts under 1e-3 are
        // skipped to stay clear of the tiny stretches the table shows becoming the identity.
        if (!normalize(d) || std::fabs(k) < 1e-3) continue;
        const Moebius::MoebiusSubset stretch = subsetFor(mapOp(kOpStretch, {d.x, d.y, d.z, k}));
        const Point3 x{coordinate(rng), coordinate(rng), coordinate(rng)};
        const Point3 expected = ballTranslation(x, scaled(d, k));
        const Point3 actual = mapPoint(stretch, x);
        // Relative tolerance for images far from the origin (near the pole), never below 1e-9
        // absolute.
        const double tolerance = 1e-9 * std::max(1.0, std::sqrt(dot(expected, expected)));
        EXPECT_POINT_NEAR(actual, expected, tolerance, "seed " << seed << " trial " << trial);
    }
}

TEST(MoebiusSubset, BallsMapToTheirExactImages) {
    struct Case {
        const char* name;
        MapOp op;
        Point3 centre;
        double radius2;
        Point3 expectedCentre;
        double expectedRadius2;
    };
    // applyToSphere rewrites centre and squared radius in place. For the inversion case the ball's
    // ends 2 and 4 go to 2 and 1, so the centre is 1.5 and the radius is 0.5, squared 0.25. A
    // negative scale still returns true, with the centre at -2 and the radius 2.
    const Case cases[] = {
        {"inverse", mapOp(kOpInverse, {0, 0, 0, 2}), {3, 0, 0}, 1, {1.5, 0, 0}, 0.25},
        {"scale", scaleOp(2), {1, 0, 0}, 1, {2, 0, 0}, 4},
        {"negative scale is no inversion", scaleOp(-2), {1, 0, 0}, 1, {-2, 0, 0}, 4},
        {"scale 0 collapses to the origin", scaleOp(0), {1, 2, 3}, 1, {0, 0, 0}, 0},
        {"translate", translateOp(1, 2, 3), {1, 0, 0}, 4, {2, 2, 3}, 4},
        {"rotate", mapOp(kOpRotate, {0, 0, 1, kHalfPi, 1, 1}), {2, 0, 1}, 0.5, {0, 2, 1}, 0.5},
        {"stretch keeps the unit ball", mapOp(kOpStretch, {0.3, -1, 2, 0.7}), {0, 0, 0}, 1, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        const Moebius::MoebiusSubset subset = subsetFor(c.op);
        Point3 centre = c.centre;
        double radius2 = c.radius2;
        EXPECT_TRUE(applyToSphere(subset.transform, centre, radius2)) << c.name;
        EXPECT_POINT_NEAR(centre, c.expectedCentre, 1e-12, c.name);
        EXPECT_NEAR(radius2, c.expectedRadius2, 1e-12) << c.name;
    }
}

// A random product of the elementary Moebius maps of moderate size.
Moebius::MoebiusSubset randomProduct(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Moebius::MoebiusSubset product;
    // One to five factors per product.
    const int steps = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < steps; ++i) {
        MapOp op;
        switch (rng() % 6) {
        case 0: op = translateOp(u(rng), u(rng), u(rng)); break;
        // The factor 0.5 + u*u lies in (-0.5, 1.5), so negative and shrinking scales are both
        // drawn.
        case 1: op = scaleOp(0.5 + u(rng) * u(rng)); break;
        // Axis z and reflection normal y are fixed at 1, and the stretch direction's z is fixed at
        // 1, so none of them can be refused for lacking a direction.
        case 2: op = mapOp(kOpRotate, {u(rng), u(rng), 1, 3 * u(rng), 1, 1}); break;
        case 3: op = mapOp(kOpReflect, {u(rng), 1, u(rng)}); break;
        case 4: op = mapOp(kOpInverse, {u(rng), u(rng), u(rng), 0.5 + u(rng) * u(rng)}); break;
        default: op = mapOp(kOpStretch, {u(rng), u(rng), 1, 0.9 * u(rng)}); break;
        }
        // composeWith applies its argument first, so each new factor acts before those already in
        // the product.
        product.composeWith(subsetFor(op));
    }
    return product;
}

TEST(MoebiusSubset, ImagesOfBallsAgreeWithImagesOfTheirPoints) {
    // The sphere arithmetic must agree with mapping the boundary point by
    // point, and a ball whose interior holds the pole must come out inside out.
    const unsigned seed = 99;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> gauss;
    int insideOut = 0, proper = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
        const Moebius::MoebiusSubset map = randomProduct(rng);
        const Point3 centre{u(rng), u(rng), u(rng)};
        // Radius drawn uniformly from [0.1, 1.0].
        const double radius = 0.1 + 0.9 * (u(rng) + 1) / 2;
        Point3 imageCentre = centre;
        double imageRadius2 = radius * radius;
        // True when the image is an ordinary ball, false when it comes out inside out because the
        // pole lay inside.
        const bool ball = applyToSphere(map.transform, imageCentre, imageRadius2);
        const double imageRadius = std::sqrt(imageRadius2);
        if (!std::isfinite(imageRadius) || imageRadius > 1e6) continue;  // pole too near the sphere
        // Counts each kind so the closing checks can require that both branches were exercised.
        ++(ball ? proper : insideOut);
        for (int k = 0; k < 16; ++k) {
            // A normalised Gaussian vector is a direction uniform over the sphere, so the 16
            // samples cover the boundary evenly.
            Point3 v{gauss(rng), gauss(rng), gauss(rng)};
            normalize(v);
            const Point3 image = mapPoint(map, plus(centre, scaled(v, radius)));
            EXPECT_NEAR(distance(image, imageCentre), imageRadius, 1e-7 * std::max(1.0, imageRadius));
        }
        // The ball's own centre lies inside the image exactly when it is a ball.
        const Point3 inner = mapPoint(map, centre);
        // The centre itself may be the pole; a non-finite image is skipped rather than compared.
        if (std::isfinite(inner.x)) {
            EXPECT_EQ(distance(inner, imageCentre) < imageRadius, ball);
        }
    }
    // Minimum counts guard against a change to the random products that would leave one branch
    // almost untested.
    EXPECT_GT(proper, 50);
    EXPECT_GT(insideOut, 5);
}

TEST(MoebiusSubset, ComposeWithAppliesTheOtherMapFirst) {
    Moebius::MoebiusSubset f = subsetFor(translateOp(1, 0, 0));
    f.composeWith(subsetFor(scaleOp(2)));
    // Scale first sends (1,1,1) to (2,2,2); the translation then gives (3,2,2).
    EXPECT_POINT_NEAR(mapPoint(f, Point3{1, 1, 1}), (Point3{3, 2, 2}), 1e-12, "translate after scale");

    Moebius::MoebiusSubset g = subsetFor(mapOp(kOpInverse, {0, 0, 0, 1}));
    g.composeWith(subsetFor(translateOp(1, 0, 0)));
    // Translate first sends (1,0,0) to (2,0,0); the unit inversion then gives 1/2 along x.
    EXPECT_POINT_NEAR(mapPoint(g, Point3{1, 0, 0}), (Point3{0.5, 0, 0}), 1e-12, "inverse after translate");
}

TEST(Moebius, NewAndCopiedSubsetsAndStatesAreMoebius) {
    Moebius scene;
    Set target;
    Digraph::Subset* subset = scene.newSubset(&target, nullptr);
    ASSERT_NE(dynamic_cast<Moebius::MoebiusSubset*>(subset), nullptr);
    EXPECT_EQ(subset->target, &target);
    EXPECT_EQ(subset->choiceWeight, 1.0);
    // The subset is reached through its Digraph::Subset base, so setFromOp is checked through that
    // base.
    ASSERT_TRUE(subset->setFromOp(mapOp(kOpInverse, {0, 0, 0, 2})));
    subset->randomGroup = 3;
    // The copy must keep randomGroup and the map: the inversion of radius 2 sends (0,0,4) to 4/4 =
    // 1 along z.
    Digraph::Subset* copy = scene.copySubset(*subset);
    EXPECT_EQ(copy->randomGroup, 3);
    EXPECT_POINT_NEAR(mapPoint(*static_cast<Moebius::MoebiusSubset*>(copy), Point3{0, 0, 4}),
                      (Point3{0, 0, 1}), 1e-12, "copied inverse");
    // newSubset and copySubset hand ownership to the caller here, so both are deleted by hand.
    delete copy;
    delete subset;

    // The pool must hand out MoebiusState objects; reset must then restore the values that were
    // overwritten just before it.
    auto* state = dynamic_cast<Moebius::MoebiusState*>(scene.pool().push());
    ASSERT_NE(state, nullptr);
    state->worldFromSet.m[0] = 7;
    state->share = 0.25;
    state->reset();
    EXPECT_EQ(state->worldFromSet.m[0], 1.0);
    EXPECT_EQ(state->share, 1.0);
    EXPECT_EQ(state->dimension, 2.0);
}

TEST(Moebius, ChildGeometryComposesParentAfterSubset) {
    Moebius scene;
    Set target;
    target.boundCentre = Point3{2, 0, 0};
    target.boundRadius2 = 4;
    Moebius::MoebiusSubset subset = subsetFor(scaleOp(0.5));
    subset.target = &target;

    auto* parent = static_cast<Moebius::MoebiusState*>(scene.pool().push());
    parent->reset();
    // Inversion about (10,0,0) of radius 4, so r squared is 16 in the numbers below.
    parent->worldFromSet = subsetFor(mapOp(kOpInverse, {10, 0, 0, 4})).transform;
    // The child is not reset; childGeometry must fill its ball and transform itself.
    auto* child = static_cast<Moebius::MoebiusState*>(scene.pool().push());
    EXPECT_TRUE(scene.childGeometry(*parent, subset, *child));
    // scale(0.5) gives the ball of radius 1 about (1,0,0); the inversion about
    // (10,0,0) sends 0 to 10 - 16/10 and 2 to 10 - 16/8.
    const double near = 8.4, far = 8.0;
    EXPECT_NEAR(child->centre.x, (near + far) / 2, 1e-12);
    EXPECT_NEAR(child->radius2, (near - far) * (near - far) / 4, 1e-12);
    // Wrapping the child's stored transform in a subset checks that worldFromSet holds the
    // composition and not only the ball.
    Point3 origin{};
    Moebius::MoebiusSubset composed;
    composed.transform = child->worldFromSet;
    EXPECT_NEAR(mapPoint(composed, origin).x, 10 - 1.6, 1e-12);
}

TEST(Moebius, ChildrenOfBallsHoldingThePoleAreUnbounded) {
    struct Case {
        const char* name;
        MapOp op;
        Point3 centre;  // of the target's ball
        double radius2;
        double childRadius2;
    };
    // Pole outside: the ends 2 and 4 invert to 0.5 and 0.25, giving radius 0.125. The stretch by
    // 0.5 along x has its pole at (-2,0,0), inside the ball of radius 0.1 there. A radius2 of 1e10
    // is what expand gives a child whose ball holds or touches the pole.
    const Case cases[] = {
        {"pole outside", mapOp(kOpInverse, {0, 0, 0, 1}), {3, 0, 0}, 1, 0.125 * 0.125},
        {"pole inside", mapOp(kOpInverse, {0, 0, 0, 1}), {0.5, 0, 0}, 1, 1e10},
        {"pole on the sphere", mapOp(kOpInverse, {0, 0, 0, 1}), {1, 0, 0}, 1, 1e10},
        {"stretch pole inside", mapOp(kOpStretch, {1, 0, 0, 0.5}), {-2, 0, 0}, 0.01, 1e10},
        {"stretch pole outside", mapOp(kOpStretch, {1, 0, 0, 0.5}), {0, 0, 0}, 1, 1},
    };
    for (const Case& c : cases) {
        Moebius scene;
        Set* owner = scene.newSet();
        Set* target = scene.newSet();
        // addSubset links owner to target through a new subset that the scene keeps.
        Digraph::Subset* subset = scene.addSubset(owner, target);
        ASSERT_TRUE(subset->setFromOp(c.op)) << c.name;
        target->boundCentre = c.centre;
        target->boundRadius2 = c.radius2;

        auto* parent = static_cast<Moebius::MoebiusState*>(scene.pool().push());
        parent->reset();
        parent->set = owner;
        // The parent is taken off the head before expand, so the head read afterwards is the child
        // that expand pushed.
        scene.pool().popHead();
        ASSERT_TRUE(scene.expand(parent)) << c.name;
        const auto* child = static_cast<const Moebius::MoebiusState*>(scene.pool().head());
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->set, target) << c.name;
        EXPECT_NEAR(child->radius2, c.childRadius2, 1e-12) << c.name;
        // The parent was popped, so it goes back to the pool here.
        scene.pool().recycle(parent);
    }
}

TEST(Moebius, PreparationRefusesMapsWithoutAMoebiusForm) {
    struct Case {
        const char* name;
        MapOp op;
        bool valid;
    };
    const Case cases[] = {
        {"scale", scaleOp(0.5), true},
        {"matrix", mapOp(kOpMatrix, {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}), false},
        {"affine2d", mapOp(kOpAffine2d, {0.5, 0, 0, 0.5, 0, 0}), false},
        {"rotate_v", mapOp(kOpRotateV, {1, 0, 0, 0, 1, 0}), false},
        {"stretch by 1.5", mapOp(kOpStretch, {1, 0, 0, 1.5}), false},
        {"inverse of radius 0", mapOp(kOpInverse, {0, 0, 0, 0}), false},
    };
    for (const Case& c : cases) {
        // root -> A; A = op A + translate(1,0,0) scale(0.5) A.
        Moebius scene;
        Set* a = scene.newSet();
        scene.addSubset(scene.buildRoot(), a);
        Set* viaOp = scene.newSet();
        // Each map op is stored in the scene and referred to by the index addMapOp returns.
        scene.addSubset(a, viaOp)->mapIndex = scene.addMapOp(c.op);
        scene.addSubset(viaOp, a);
        Set* viaTranslate = scene.newSet();
        Set* viaScale = scene.newSet();
        // The second branch is a translation followed by a half scale, giving the cycle a
        // shrinking path whatever the op under test does.
        scene.addSubset(a, viaTranslate)->mapIndex = scene.addMapOp(translateOp(1, 0, 0));
        scene.addSubset(viaTranslate, viaScale)->mapIndex = scene.addMapOp(scaleOp(0.5));
        scene.addSubset(viaScale, a);

        scene.prepare();
        if (c.valid) {
            EXPECT_FALSE(scene.stop) << c.name << ": " << scene.errorMessage;
        } else {
            EXPECT_TRUE(scene.stop) << c.name;
            // An invalid op must both stop the build and set exactly the invalid-map message.
            EXPECT_EQ(scene.errorMessage, engine_messages::kInvalidMap) << c.name;
        }
    }
}

// A Moebius scene built through the model as the set statements build it: a
// map product is a chain of anonymous Sets with one map element each.
using MoebiusScene = enginetest::BasicSceneFixture<Moebius>;

// Inversion in the sphere about c of radius r, written out for points.
Point3 invert(const Point3& x, const Point3& c, double r) {
    const Point3 v{x.x - c.x, x.y - c.y, x.z - c.z};
    // v must not be zero. For c = (3,0,0) and r = 2, x = (1,0,0) gives v = (-2,0,0) and factor 4/4
    // = 1, so points on the sphere stay fixed.
    return plus(c, scaled(v, r * r / dot(v, v)));
}

// Alternate corners of the cube [-1,1]^3; each pair is 2 times the square root of 2 apart.
const std::vector<Point3> kTetrahedron = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

TEST(MoebiusBounds, InvertedTetrahedronLiesInItsSphere) {
    // A = the Sierpinski tetrahedron; the picture is its image under the
    // inversion about (3,0,0) of radius 2, whose pole lies outside A's ball.
    const Point3 c{3, 0, 0};
    const double r = 2;
    MoebiusScene fixture;
    Set* b = fixture.newSet();
    Set* a = fixture.newSet();
    for (const Point3& corner : kTetrahedron)
        fixture.chain(a, {translateOp(corner.x / 2, corner.y / 2, corner.z / 2), scaleOp(0.5)}, a);
    fixture.chain(b, {mapOp(kOpInverse, {c.x, c.y, c.z, r})}, a);
    fixture.build(b);
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

    const unsigned seed = 31;
    std::mt19937 rng(seed);
    // The corners themselves belong to the attractor and its extremes, so they are included in the
    // cloud.
    std::vector<Point3> tetrahedron = kTetrahedron;
    for (int n = 0; n < 20000; ++n) {
        Point3 p{0.1, 0.2, 0.3};
        // Forty halvings toward random corners, x to (x + corner)/2, shrink the start point's
        // offset by 2^-40, leaving each sample within about 1e-12 of the attractor.
        for (int depth = 0; depth < 40; ++depth) {
            const Point3& corner = kTetrahedron[rng() % 4];
            p = plus(scaled(p, 0.5), scaled(corner, 0.5));
        }
        tetrahedron.push_back(p);
    }
    std::vector<Point3> inverted;
    for (const Point3& p : tetrahedron) inverted.push_back(invert(p, c, r));

    const std::string label = "seed " + std::to_string(seed);
    expectTightSphere(fixture.prepared(a), tetrahedron, "tetrahedron " + label);
    // The root is b, the inversion of the tetrahedron.
    expectTightSphere(fixture.scene.prepared()->root(), inverted, "inverted " + label);
}

TEST(MoebiusBounds, LimitSetOfFourInversionsLiesInItsSpheres) {
    // Four disjoint spheres about the corners of a tetrahedron; A_i is the
    // part of the limit set inside sphere i: A_i = union over j != i of the
    // inversion in sphere i applied to A_j, written A_i = bound(sphere i) (...).
    // Without the bounds the cycle would start from huge balls holding every
    // pole, whose images are no balls; with them, the union under each bound
    // gets its own tight sphere.
    const double r = 1.2;
    MoebiusScene fixture;
    Set* all = fixture.newSet();
    std::vector<Set*> parts, inner;  // A_i, and the union its bound encloses
    for (size_t i = 0; i < kTetrahedron.size(); ++i) {
        parts.push_back(fixture.newSet());
        inner.push_back(fixture.newSet());
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const Point3& c = kTetrahedron[i];
        // Each part is its bound applied to the union held by inner[i].
        fixture.chain(parts[i], {mapOp(kOpBound, {c.x, c.y, c.z, r})}, inner[i]);
        for (size_t j = 0; j < parts.size(); ++j)
            if (j != i) fixture.chain(inner[i], {mapOp(kOpInverse, {c.x, c.y, c.z, r})}, parts[j]);
        fixture.chain(all, {}, parts[i]);
    }
    fixture.build(all);
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

    // Random words i0 i1 ... with no letter twice in a row, applied to the
    // centre of the last sphere (outside the sphere of the last letter).
    const unsigned seed = 8;
    std::mt19937 rng(seed);
    std::vector<std::vector<Point3>> clouds(parts.size());
    std::vector<Point3> everything;
    for (int n = 0; n < 20000; ++n) {
        std::vector<size_t> word{rng() % 4};
        while (word.size() < 30) word.push_back((word.back() + 1 + rng() % 3) % 4);
        // The sphere after the last letter's is a different sphere, so its centre lies outside the
        // sphere of the last letter.
        Point3 p = kTetrahedron[(word.back() + 1) % 4];
        // Inversions run from the last letter to the first, so the first letter acts last and puts
        // the point inside sphere word.front().
        for (auto it = word.rbegin(); it != word.rend(); ++it) p = invert(p, kTetrahedron[*it], r);
        // Points are grouped by their first letter, the part whose bound must hold them.
        clouds[word.front()].push_back(p);
        everything.push_back(p);
    }
    for (size_t i = 0; i < parts.size(); ++i)
        expectTightSphere(fixture.prepared(inner[i]), clouds[i], "part " + std::to_string(i) + " seed " + std::to_string(seed));
    expectTightSphere(fixture.scene.prepared()->root(), everything, "whole seed " + std::to_string(seed));
}

}  // namespace

TEST(MoebiusBounds, ACycleThroughAnInversionWithoutABoundGetsABallItsMapsKeep) {
    // A = inverse(3,0,0,2) 0.5 A + translate(1,0,0) 0.5 A: the pole of the
    // inversion lies inside the ball the radius estimation starts from, so
    // the pieces under it never shrink from there. A smaller ball about the
    // set's centre is sent into itself by both maps, and the estimation
    // starts from it.
    MoebiusScene fixture;
    Set* a = fixture.newSet();
    fixture.chain(a, {mapOp(kOpInverse, {3, 0, 0, 2}), scaleOp(0.5)}, a);
    fixture.chain(a, {translateOp(1, 0, 0), scaleOp(0.5)}, a);
    fixture.build(a);
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    ASSERT_TRUE(fixture.contains(a));

    const unsigned seed = 77;
    std::mt19937 rng(seed);
    std::vector<Point3> points;
    Point3 p{1, 0, 0};
    for (int i = 0; i < 20000; ++i) {
        // Both branches halve first; the inversion uses r squared = 4 about (3,0,0), and the other
        // branch shifts x by 1.
        p = Point3{p.x / 2, p.y / 2, p.z / 2};
        if (rng() % 2) {
            const Point3 v{p.x - 3, p.y, p.z};
            const double k = 4 / (v.x * v.x + v.y * v.y + v.z * v.z);
            p = Point3{3 + k * v.x, k * v.y, k * v.z};
        } else {
            p.x += 1;
        }
        // The first 21 iterates are dropped so the start point's transient does not count as part
        // of the set.
        if (i > 20) points.push_back(p);
    }
    expectTightSphere(fixture.prepared(a), points, "seed " + std::to_string(seed));
}

// Where no ball is kept by the maps, the build stops with a message that
// names the set and asks for a bound, instead of refining without end.
TEST(MoebiusBounds, SetsWithoutABallTheirMapsKeepNameTheSetAndAskForABound) {
    struct Case {
        const char* name;
        std::vector<MapOp> first;
        std::string message;
    };
    // Each case pairs the shrinking translate-and-halve branch with a first branch that never
    // shrinks, and expects the exact message, naming set A, that prepare must stop with.
    const Case cases[] = {
        {"an inversion that does not shrink", {mapOp(kOpInverse, {3, 0, 0, 2})},
         "Set is unbounded: set 'A' has pieces that never shrink and no ball its maps send into itself: give it a "
         "bound"},
        {"an inversion about the set's own centre", {mapOp(kOpInverse, {0, 0, 0, 1})},
         "Set is void: set 'A' has pieces that never shrink and no ball its maps send into itself: give it a "
         "bound"},
        {"a scale that grows", {scaleOp(3)}, "Set is void: set 'A' has a map that does not shrink (factor 3)"},
    };
    for (const Case& c : cases) {
        MoebiusScene fixture;
        Set* a = fixture.newSet();
        a->name = "A";
        // c.first is the case's own cycle from A back to A; the next chain is the same in every
        // case.
        fixture.chain(a, c.first, a);
        fixture.chain(a, {translateOp(1, 0, 0), scaleOp(0.5)}, a);
        fixture.build(a);
        fixture.scene.prepare();
        EXPECT_TRUE(fixture.scene.stop) << c.name;
        EXPECT_EQ(fixture.scene.errorMessage, c.message) << c.name;
    }
}
