#include "engine/affine.h"

#include <algorithm>
#include <cmath>

#include "engine/downcast.h"
#include "engine/map_op.h"

void rotationLinearPart(double l[9], const Point3& n, double cosAngle, double sinAngle,
                        double axial, double radial) {
    const double v[3] = {n.x, n.y, n.z};
    // Rows of the cross-product matrix [n]x, so that [n]x * w = n x w.
    const double cross[9] = {0.0, -n.z, n.y, n.z, 0.0, -n.x, -n.y, n.x, 0.0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double outer = v[i] * v[j];
            const double identity = i == j ? 1.0 : 0.0;
            l[3 * i + j] = axial * outer +
                           radial * (cosAngle * (identity - outer) + sinAngle * cross[3 * i + j]);
        }
    }
}

namespace {

// Zero for a finite x, not a number otherwise.
double finiteZero(double x) { return x - x; }

// Whether the map is finite and only scales along the axes and moves:
// nothing but zeros off the diagonal of its linear part. One sum of the
// magnitudes off the diagonal and the finite zeros of the rest, which is
// zero only when all are, since an infinity or a NaN makes it not a number.
bool scalesAlongAxes(const AffineMatrix& m) {
    const double* l = m.l;
    const double offDiagonal = std::fabs(l[1]) + std::fabs(l[2]) + std::fabs(l[3]) + std::fabs(l[5]) +
                               std::fabs(l[6]) + std::fabs(l[7]);
    const double rest = finiteZero(l[0]) + finiteZero(l[4]) + finiteZero(l[8]) + finiteZero(m.t[0]) +
                        finiteZero(m.t[1]) + finiteZero(m.t[2]);
    return offDiagonal + rest == 0.0;
}

}  // namespace

// The child's map as the full product, out of line so that the short way of
// childGeometry sets up none of its registers.
void Affine::composeInFull(AffineState& child, const AffineState& from, const AffineSubset& subset,
                           const Set& target) {
    // The child's map is a state of its own, never the parent's or the Subset's.
    AffineMatrix& m = child.worldFromSet;
    const AffineMatrix& a = from.worldFromSet;
    const AffineMatrix& b = subset.transform;
    if (subset.alongAxes && from.linearFinite) {
        // A Subset that scales along the axes (a build turned by a rotation
        // over a set of scalings and moves): each entry of the linear part is
        // one product, and the terms the full product adds to it are finite
        // numbers times zero, which leave it as it is (at most the sign of a
        // zero result may differ, which nothing downstream can tell).
        for (int i = 0; i < 9; ++i) m.l[i] = a.l[i] * b.l[4 * (i % 3)];
        for (int i = 0; i < 3; ++i)
            m.t[i] = a.l[3 * i] * b.t[0] + a.l[3 * i + 1] * b.t[1] + a.l[3 * i + 2] * b.t[2] + a.t[i];
    } else {
        composeDistinct(m, a, b);
    }
    child.centre = ::applyToPoint(m, target.boundCentre);
    child.radius2 = squaredNorm(m) * target.boundRadius2;
    child.alongAxes = false;
    // A sum of finite numbers that overflows only sends the children the
    // full way, which gives the same.
    const double* l = m.l;
    child.linearFinite = std::isfinite(l[0] + l[1] + l[2] + l[3] + l[4] + l[5] + l[6] + l[7] + l[8]);
}

void Affine::AffineSubset::composeWith(const Subset& other) {
    compose(transform, transform, downcast<const AffineSubset>(other).transform);
    alongAxes = scalesAlongAxes(transform);
}

void Affine::AffineSubset::applyToPoint(Point3& out, const Point3& in) const {
    out = ::applyToPoint(transform, in);
}

bool Affine::AffineSubset::applyToBall(Point3& centre, double& radius2) const {
    centre = ::applyToPoint(transform, centre);
    radius2 *= squaredNorm(transform);
    return true;
}

bool Affine::AffineSubset::finite() const {
    for (double v : transform.l)
        if (!std::isfinite(v)) return false;
    for (double v : transform.t)
        if (!std::isfinite(v)) return false;
    return true;
}

double Affine::AffineSubset::stretchFactor() const { return std::sqrt(squaredNorm(transform)); }

bool Affine::AffineSubset::setFromOp(const MapOp& op) {
    const bool set = setMatrix(op);
    alongAxes = set && scalesAlongAxes(transform);
    return set;
}

bool Affine::AffineSubset::setMatrix(const MapOp& op) {
    transform = AffineMatrix();
    const double* p = op.params;
    double* l = transform.l;
    switch (op.code) {
    case kOpId:
    case kOpEmpty:
        return true;
    case kOpScale:
        l[0] = p[0];
        l[4] = p[1];
        l[8] = p[2];
        return true;
    case kOpTranslate:
        transform.t[0] = p[0];
        transform.t[1] = p[1];
        transform.t[2] = p[2];
        return true;
    case kOpRotate: {
        Point3 axis{p[0], p[1], p[2]};
        if (!normalize(axis)) return false;
        rotationLinearPart(l, axis, std::cos(p[3]), std::sin(p[3]), p[4], p[5]);
        return true;
    }
    case kOpReflect: {
        Point3 n{p[0], p[1], p[2]};
        if (!normalize(n)) return false;
        const double v[3] = {n.x, n.y, n.z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) l[3 * i + j] = (i == j ? 1.0 : 0.0) - 2.0 * v[i] * v[j];
        return true;
    }
    case kOpMatrix:
        for (int k = 0; k < 9; ++k) l[k] = p[k];
        return true;
    case kOpAffine2d:
        l[0] = p[0];
        l[1] = p[1];
        l[3] = p[2];
        l[4] = p[3];
        l[8] = 0.0;
        transform.t[0] = p[4];
        transform.t[1] = p[5];
        return true;
    case kOpRotateV: {
        // The rotation about a x b by the angle between a and b.
        Point3 a{p[0], p[1], p[2]};
        Point3 b{p[3], p[4], p[5]};
        if (!normalize(a) || !normalize(b)) return false;
        Point3 axis{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        if (!normalize(axis)) return false;
        const double c = a.x * b.x + a.y * b.y + a.z * b.z;
        const double s = std::sqrt(std::fmax(0.0, 1.0 - c * c));
        rotationLinearPart(l, axis, c, s, 1.0, 1.0);
        return true;
    }
    default:
        // stretch and inverse are not affine; weight and bound never reach here.
        return false;
    }
}

void Affine::AffineState::reset() {
    State::reset();
    worldFromSet = AffineMatrix();
    alongAxes = true;
    linearFinite = true;
}

Affine::Affine() = default;
Affine::~Affine() = default;

Scene::State* Affine::newState() const {
    return new AffineState();
}

Digraph::Subset* Affine::newSubset(Set* target, Subset* next) const {
    AffineSubset* subset = new AffineSubset();
    subset->target = target;
    subset->next = next;
    return subset;
}

Digraph::Subset* Affine::copySubset(const Subset& subset) const {
    return new AffineSubset(downcast<const AffineSubset>(subset));
}

bool Affine::childGeometry(const State& parent, const Subset& subset, State& piece) const {
    AffineState& child = downcast<AffineState>(piece);
    const AffineState& from = downcast<const AffineState>(parent);
    const AffineMatrix& transform = downcast<const AffineSubset>(subset).transform;
    const Set& target = *subset.target;
    const Point3& c = target.boundCentre;
    AffineMatrix& m = child.worldFromSet;
    if (from.alongAxes && downcast<const AffineSubset>(subset).alongAxes &&
        finiteZero(c.x) + finiteZero(c.y) + finiteZero(c.z) == 0.0) {
        // Maps that scale along the axes compose into another. Every term
        // that the full product below adds besides these is a zero, and a
        // zero added to a number leaves it as it is (at most the sign of a
        // zero result may differ, which nothing downstream can tell), so the
        // map, centre and radius are those of the full product.
        const AffineMatrix& a = from.worldFromSet;
        m = AffineMatrix();
        for (int i = 0; i < 3; ++i) {
            m.l[4 * i] = a.l[4 * i] * transform.l[4 * i];
            m.t[i] = a.l[4 * i] * transform.t[i] + a.t[i];
        }
        child.centre = Point3{m.l[0] * c.x + m.t[0], m.l[4] * c.y + m.t[1], m.l[8] * c.z + m.t[2]};
        const double g00 = m.l[0] * m.l[0], g11 = m.l[4] * m.l[4], g22 = m.l[8] * m.l[8];
        child.radius2 = std::max(g00, std::max(g11, g22)) * target.boundRadius2;
        // Off the diagonal there are only the zeros set above, so the map
        // scales along the axes while it is finite. A product may overflow:
        // then the next generation takes the full way. So does it when the
        // sum alone overflows, which costs time and changes nothing.
        child.alongAxes = std::isfinite(m.l[0] + m.l[4] + m.l[8] + m.t[0] + m.t[1] + m.t[2]);
        child.linearFinite = child.alongAxes;
        return true;
    }
    composeInFull(child, from, downcast<const AffineSubset>(subset), target);
    return true;
}
