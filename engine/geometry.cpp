/*
 * Holds the out-of-line geometry routines. The compose overloads copy their operands so the result
 * may alias one, then run the restrict-qualified composeDistinct. largestGramEigenvalue solves the
 * characteristic cubic of a symmetric 3x3 matrix in closed form. applyToSphere maps a ball through
 * its five sphere coordinates.
 */
#include "engine/geometry.h"

#include <algorithm>
#include <cmath>

bool normalize(Point3& v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero or near-zero vector leaves v untouched and reports false, so callers must check
    // before using it as a direction.
    if (length < 1e-15) return false;
    v.x /= length;
    v.y /= length;
    v.z /= length;
    return true;
}

void compose(AffineMatrix& result, const AffineMatrix& a, const AffineMatrix& b) {
    // Copies first: result may be a or b.
    const AffineMatrix x = a;
    const AffineMatrix y = b;
    // composeDistinct's __restrict parameters forbid result from sharing storage with its inputs,
    // which the local copies ensure.
    composeDistinct(result, x, y);
}

double largestGramEigenvalue(double g00, double g11, double g22, double g01, double g02, double g12) {
    const double tr = g00 + g11 + g22;
    const double c1 = g00 * (g11 + g22) + g11 * g22 - g01 * g01 - g02 * g02 - g12 * g12;
    // tr is the trace, c1 the sum of the principal 2x2 minors, and e the negated determinant.
    const double e = g12 * g12 * g00 + g02 * g02 * g11 + g01 * g01 * g22 - g00 * g11 * g22 -
                     2.0 * g01 * g02 * g12;

    if (std::fabs(e) < 1e-15) {
        // One eigenvalue is 0; the other two solve l^2 - tr*l + c1 = 0.
        const double h = tr / 2.0;
        const double disc = h * h - c1;
        // A symmetric matrix has real eigenvalues, so a negative disc comes only from rounding.
        // Example: g00=g11=g01=1 gives tr=2, c1=0, disc=1, result 2.
        if (disc < 0.0) return std::max(h, 0.0);
        return std::max(h + std::sqrt(disc), 0.0);
    }

    // The characteristic cubic l^3 - tr*l^2 + c1*l + e = 0, depressed by
    // l = mu - s.
    const double s = -tr / 3.0;
    const double q = e + 2.0 * s * s * s - s * c1;
    // Gives mu^3 + p*mu + q = 0.
    const double p = c1 - 3.0 * s * s;
    double mu[3] = {0.0, 0.0, 0.0};
    if (std::fabs(q) < 1e-15) {
        if (p < 0.0) {
            mu[1] = std::sqrt(-p);
            mu[2] = -mu[1];
        }
    } else if (std::fabs(p) >= 1e-15) {
        double rho = std::sqrt(std::fabs(p) / 3.0);
        if (q < 0.0) rho = -rho;
        // rho takes q's sign so k stays in range. k >= 1 means a repeated root.
        const double k = q / (2.0 * rho * rho * rho);
        if (k >= 1.0) {
            mu[0] = -2.0 * rho;
            mu[1] = rho;
            mu[2] = rho;
        } else {
            // atan2 gives acos(k) without acos's loss of accuracy near k = ±1.
            const double theta = std::atan2(std::sqrt(1.0 - k * k), k) / 3.0;
            const double c = rho * std::cos(theta);
            const double sn = std::sqrt(3.0) * rho * std::sin(theta);
            mu[0] = -2.0 * c;
            mu[1] = c + sn;
            mu[2] = c - sn;
        }
    }
    return std::max(mu[0], std::max(mu[1], mu[2])) - s;
}

void compose(SphereMatrix& result, const SphereMatrix& q, const SphereMatrix& r) {
    const SphereMatrix x = q;
    const SphereMatrix y = r;
    composeDistinct(result, x, y);
}

bool applyToSphere(const SphereMatrix& m, Point3& centre, double& radius2) {
    const double v[5] = {centre.x, centre.y, centre.z, 1.0,
                         centre.x * centre.x + centre.y * centre.y + centre.z * centre.z - radius2};
    double w[5];
    for (int i = 0; i < 5; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 5; ++k) sum += m.m[5 * i + k] * v[k];
        w[i] = sum;
    }
    centre.x = w[0] / w[3];
    centre.y = w[1] / w[3];
    centre.z = w[2] / w[3];
    radius2 = centre.x * centre.x + centre.y * centre.y + centre.z * centre.z - w[4] / w[3];
    // A negative homogeneous coordinate marks an image that is the outside of a sphere.
    return w[3] >= 0.0;
}
