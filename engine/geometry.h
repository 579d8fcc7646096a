// Points, affine transforms and the 5x5 sphere matrices of Moebius maps.
// All geometry is in double precision; a vector shorter than 1e-15 counts as zero.
#pragma once

#include <algorithm>
#include <cmath>

struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Point3& operator+=(const Point3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
};

// Vector arithmetic, component by component, each operation in the order it
// is written: the renderer's pictures depend on the exact rounding.
inline Point3 operator+(const Point3& a, const Point3& b) { return Point3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 operator-(const Point3& a, const Point3& b) { return Point3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 operator*(double s, const Point3& v) { return Point3{s * v.x, s * v.y, s * v.z}; }
inline Point3 operator*(const Point3& v, double s) { return Point3{v.x * s, v.y * s, v.z * s}; }
inline Point3 operator/(const Point3& v, double s) { return Point3{v.x / s, v.y / s, v.z / s}; }
inline double dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 cross(const Point3& a, const Point3& b) {
    return Point3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Point3& v) { return std::sqrt(dot(v, v)); }
// The squared distance between two points.
inline double distance2(const Point3& a, const Point3& b) {
    const Point3 d = a - b;
    return dot(d, d);
}
// A float triple (a stored normal) as a vector; exact.
inline Point3 toPoint3(const float v[3]) { return Point3{v[0], v[1], v[2]}; }

// p -> L*p + t; l is the linear part in row-major order.
struct AffineMatrix {
    double l[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0, 0, 0};
};

// Acts on the sphere coordinates (cx, cy, cz, 1, |c|^2 - radius^2) of a ball;
// row-major 5x5.
struct SphereMatrix {
    double m[25] = {1, 0, 0, 0, 0,
                    0, 1, 0, 0, 0,
                    0, 0, 1, 0, 0,
                    0, 0, 0, 1, 0,
                    0, 0, 0, 0, 1};
};

// Scales v to unit length; false (v unchanged) when it is shorter than 1e-15.
bool normalize(Point3& v);
// result = a after b (b applied first); result may alias a or b.
void compose(AffineMatrix& result, const AffineMatrix& a, const AffineMatrix& b);
// The same without copies, for a result that is neither a nor b (a new
// piece's map from its parent's and its Subset's): the same products in the
// same order.
inline void composeDistinct(AffineMatrix& __restrict result, const AffineMatrix& __restrict a,
                            const AffineMatrix& __restrict b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            result.l[3 * i + j] = a.l[3 * i] * b.l[j] + a.l[3 * i + 1] * b.l[3 + j] + a.l[3 * i + 2] * b.l[6 + j];
        result.t[i] = a.l[3 * i] * b.t[0] + a.l[3 * i + 1] * b.t[1] + a.l[3 * i + 2] * b.t[2] + a.t[i];
    }
}
inline Point3 applyToPoint(const AffineMatrix& m, const Point3& p) {
    Point3 out;
    out.x = m.l[0] * p.x + m.l[1] * p.y + m.l[2] * p.z + m.t[0];
    out.y = m.l[3] * p.x + m.l[4] * p.y + m.l[5] * p.z + m.t[1];
    out.z = m.l[6] * p.x + m.l[7] * p.y + m.l[8] * p.z + m.t[2];
    return out;
}
// The largest eigenvalue of the symmetric Gram matrix with these entries,
// whose off-diagonal entries are not all zero.
double largestGramEigenvalue(double g00, double g11, double g22, double g01, double g02, double g12);
// The square of the largest factor by which the linear part stretches a
// vector: the largest eigenvalue of the Gram matrix G = L * L^T, built from
// the rows of L. Rows at right angles (every piece of a scene of scalings)
// need no more than the longest row.
inline double squaredNorm(const AffineMatrix& m) {
    const double* r0 = m.l;
    const double* r1 = m.l + 3;
    const double* r2 = m.l + 6;
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double g00 = dot(r0, r0), g11 = dot(r1, r1), g22 = dot(r2, r2);
    const double g01 = dot(r0, r1), g02 = dot(r0, r2), g12 = dot(r1, r2);
    if (std::fabs(g01) < 1e-15 && std::fabs(g02) < 1e-15 && std::fabs(g12) < 1e-15)
        return std::max(g00, std::max(g11, g22));
    return largestGramEigenvalue(g00, g11, g22, g01, g02, g12);
}
// result = q * r (r applied first); result may alias q or r.
void compose(SphereMatrix& result, const SphereMatrix& q, const SphereMatrix& r);
// The same without copies, for a result that is neither q nor r.
inline void composeDistinct(SphereMatrix& __restrict result, const SphereMatrix& __restrict q,
                            const SphereMatrix& __restrict r) {
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 5; ++k) sum += q.m[5 * i + k] * r.m[5 * k + j];
            result.m[5 * i + j] = sum;
        }
    }
}
// Maps the ball (centre, radius2) in place; false when the image is the
// outside of a sphere.
bool applyToSphere(const SphereMatrix& m, Point3& centre, double& radius2);
