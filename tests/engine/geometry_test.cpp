/*
 * Checks the geometry routines against independent reference computations: normalize, affine
 * composition and application, the squared norm of an affine matrix's linear part, and composition
 * and sphere mapping with 5x5 sphere matrices. An affine matrix holds a row-major 3x3 linear part
 * l and a translation t. The composition tests also pass the output as one of the inputs, to check
 * aliasing. Random cases come from mt19937 with fixed seeds, and failure messages report the seed
 * and trial so a case can be replayed.
 */
#include "engine/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Fills all twelve entries uniformly from [-2, 2]. Successive calls share the rng stream, so the
// seed and the call order together fix every matrix.
AffineMatrix randomAffine(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    AffineMatrix m;
    for (double& v : m.l) v = u(rng);
    for (double& v : m.t) v = u(rng);
    return m;
}

void expectSameAffine(const AffineMatrix& a, const AffineMatrix& b) {
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(a.l[i], b.l[i]) << "linear element " << i;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(a.t[i], b.t[i]) << "translation " << i;
}

// The largest eigenvalue of L * L^T by power iteration with a Rayleigh
// quotient: independent of the closed-form solution under test.
double largestGramEigenvalue(const AffineMatrix& m) {
    // g is L times L transposed, stored row-major: entry (i, j) is the dot product of rows i and j
    // of l.
    double g[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            g[3 * i + j] = m.l[3 * i] * m.l[3 * j] + m.l[3 * i + 1] * m.l[3 * j + 1] +
                           m.l[3 * i + 2] * m.l[3 * j + 2];
    // Fixed start vector; each step multiplies it by g and renormalizes it, so v turns toward the
    // eigenvector of the largest eigenvalue.
    double v[3] = {0.6, 0.7, 0.4};
    double lambda = 0.0;
    for (int k = 0; k < 5000; ++k) {
        double w[3];
        for (int i = 0; i < 3; ++i) w[i] = g[3 * i] * v[0] + g[3 * i + 1] * v[1] + g[3 * i + 2] * v[2];
        const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // For the all-zero matrix, g is zero and w vanishes, so the eigenvalue is 0 rather than a
        // division by zero.
        if (n == 0.0) return 0.0;
        // Rayleigh quotient of the current v. After the first step v has unit length, so the
        // denominator is 1.
        lambda = (v[0] * w[0] + v[1] * w[1] + v[2] * w[2]) / (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] = w[i] / n;
    }
    return lambda;
}

TEST(Normalize, ScalesToUnitLengthOrRefusesTinyVectors) {
    Point3 v{3, 0, 4};
    EXPECT_TRUE(normalize(v));
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.z, 0.8);

    Point3 tiny{1e-16, 0, 0};
    EXPECT_FALSE(normalize(tiny));
    // A refused vector is left unchanged, not scaled.
    EXPECT_EQ(tiny.x, 1e-16);
}

TEST(AffineCompose, AppliesTheSecondOperandFirstAndAllowsAliasing) {
    const unsigned seed = 20261216;
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
        const AffineMatrix a = randomAffine(rng);
        const AffineMatrix b = randomAffine(rng);
        AffineMatrix ab;
        // ab must act like applying b first and then a, as the next lines check on one point.
        compose(ab, a, b);
        const Point3 p{0.3, -1.1, 2.0};
        const Point3 expected = applyToPoint(a, applyToPoint(b, p));
        const Point3 got = applyToPoint(ab, p);
        EXPECT_NEAR(got.x, expected.x, 1e-12);
        EXPECT_NEAR(got.y, expected.y, 1e-12);
        EXPECT_NEAR(got.z, expected.z, 1e-12);

        AffineMatrix first = a;
        // The output is aliased first with the left operand and then with the right. Both must
        // give exactly the entries of the unaliased ab.
        compose(first, first, b);
        expectSameAffine(first, ab);
        AffineMatrix second = b;
        compose(second, a, second);
        expectSameAffine(second, ab);
    }
}

TEST(ApplyToPoint, AddsTheTranslationToTheLinearImage) {
    AffineMatrix m;
    const double l[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 9; ++i) m.l[i] = l[i];
    m.t[0] = 10;
    m.t[1] = 20;
    m.t[2] = 30;
    // l is row-major: x = 1*1 + 2*0 + 3*(-1) + 10 = 8, and y and z follow the same way from rows 1
    // and 2.
    const Point3 p = applyToPoint(m, Point3{1, 0, -1});
    EXPECT_DOUBLE_EQ(p.x, 1 - 3 + 10);
    EXPECT_DOUBLE_EQ(p.y, 4 - 6 + 20);
    EXPECT_DOUBLE_EQ(p.z, 7 - 9 + 30);
}

TEST(SquaredNorm, KnownMatrices) {
    const double c = std::cos(0.7), s = std::sin(0.7);
    struct Case {
        const char* name;
        double l[9];
        double expected;
    };
    // The planar map [[1 2 0][3 4 0][0 0 0]] has Gram matrix [[5 11][11 25]]
    // whose larger eigenvalue is 15 + sqrt(221).
    const Case cases[] = {
        {"uniform half scale", {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, 0.25},
        {"rotation about z", {c, -s, 0, s, c, 0, 0, 0, 1}, 1.0},
        {"diagonal", {0.2, 0, 0, 0, -3, 0, 0, 0, 1}, 9.0},
        {"planar map", {1, 2, 0, 3, 4, 0, 0, 0, 0}, 15 + std::sqrt(221.0)},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"rank one", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9.0},
        {"repeated eigenvalue", {1, 1, 0, -1, 1, 0, 0, 0, 1}, 2.0},
    };
    for (const Case& k : cases) {
        AffineMatrix m;
        for (int i = 0; i < 9; ++i) m.l[i] = k.l[i];
        // The tolerance is relative, with an absolute floor. For the all-zero case it is 1e-9; for
        // the planar map it is about 1e-9 * 30.87.
        EXPECT_NEAR(squaredNorm(m), k.expected, 1e-9 * (1 + k.expected)) << k.name;
    }
}

TEST(SquaredNorm, MatchesPowerIterationOnRandomMatrices) {
    const unsigned seed = 7;
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 200; ++trial) {
        const AffineMatrix m = randomAffine(rng);
        const double expected = largestGramEigenvalue(m);
        EXPECT_NEAR(squaredNorm(m), expected, 1e-8 * expected) << "seed " << seed << " trial " << trial;
    }
}

// Rows 0 to 2 of column 3 get the offset. Row 4, columns 0 to 3, gets twice the offset and then
// its squared length; the other entries keep their default values. The test below expects this
// matrix to move a centre by (x, y, z) and keep the radius.
SphereMatrix translation(double x, double y, double z) {
    SphereMatrix m;
    m.m[3] = x;
    m.m[8] = y;
    m.m[13] = z;
    m.m[20] = 2 * x;
    m.m[21] = 2 * y;
    m.m[22] = 2 * z;
    m.m[23] = x * x + y * y + z * z;
    return m;
}

TEST(SphereCompose, MultipliesAndAllowsAliasing) {
    const unsigned seed = 11;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    SphereMatrix q, r;
    for (double& v : q.m) v = u(rng);
    for (double& v : r.m) v = u(rng);
    SphereMatrix qr;
    compose(qr, q, r);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            double sum = 0;
            // Reference product, row-major: entry (i, j) is row i of q times column j of r.
            // DOUBLE_EQ needs compose to land within a few ulps of this order of summation.
            for (int k = 0; k < 5; ++k) sum += q.m[5 * i + k] * r.m[5 * k + j];
            EXPECT_DOUBLE_EQ(qr.m[5 * i + j], sum);
        }
    }
    SphereMatrix left = q, right = r;
    compose(left, left, r);
    compose(right, q, right);
    for (int i = 0; i < 25; ++i) {
        EXPECT_DOUBLE_EQ(left.m[i], qr.m[i]);
        EXPECT_DOUBLE_EQ(right.m[i], qr.m[i]);
    }
}

TEST(ApplyToSphere, MapsBallsAndReportsInsideOut) {
    Point3 centre{1, 2, 3};
    double radius2 = 4;
    // A default-constructed matrix is expected to leave the centre and the squared radius as they
    // were, and to return true.
    EXPECT_TRUE(applyToSphere(SphereMatrix(), centre, radius2));
    EXPECT_DOUBLE_EQ(centre.x, 1);
    EXPECT_DOUBLE_EQ(centre.y, 2);
    EXPECT_DOUBLE_EQ(centre.z, 3);
    EXPECT_NEAR(radius2, 4, 1e-12);

    EXPECT_TRUE(applyToSphere(translation(1, -1, 2), centre, radius2));
    EXPECT_NEAR(centre.x, 2, 1e-12);
    EXPECT_NEAR(centre.y, 1, 1e-12);
    EXPECT_NEAR(centre.z, 5, 1e-12);
    EXPECT_NEAR(radius2, 4, 1e-9);

    // Inversion in the unit sphere turns the unit ball about the origin
    // inside out.
    SphereMatrix inversion;
    // Clears entries (3,3) and (4,4) and sets (3,4) and (4,3) to 1; every other entry keeps its
    // default value.
    inversion.m[18] = 0;
    inversion.m[24] = 0;
    inversion.m[19] = 1;
    inversion.m[23] = 1;
    Point3 origin;
    double one = 1;
    // The false return is the only check here; the centre and radius left afterwards are not
    // examined.
    EXPECT_FALSE(applyToSphere(inversion, origin, one));
}

}  // namespace
