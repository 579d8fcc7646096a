#include "engine/moebius.h"

#include <cmath>

#include "engine/affine.h"
#include "engine/downcast.h"
#include "engine/map_op.h"

namespace {

// Element (row, column) of a row-major 5x5 sphere matrix.
double& at(SphereMatrix& m, int row, int column) {
    return m.m[5 * row + column];
}

// Writes a 3x3 row-major linear part into the upper-left corner of m.
void setLinearPart(SphereMatrix& m, const double l[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) at(m, i, j) = l[3 * i + j];
}

}  // namespace

void Moebius::MoebiusSubset::composeWith(const Subset& other) {
    compose(transform, transform, downcast<const MoebiusSubset>(other).transform);
}

void Moebius::MoebiusSubset::applyToPoint(Point3& out, const Point3& in) const {
    // A point is a ball of radius 0; a point sent to infinity gives
    // infinities, which the callers treat as any other far point.
    out = in;
    double radius2 = 0.0;
    applyToSphere(transform, out, radius2);
}

bool Moebius::MoebiusSubset::applyToBall(Point3& centre, double& radius2) const {
    return applyToSphere(transform, centre, radius2);
}

bool Moebius::MoebiusSubset::finite() const {
    for (double v : transform.m)
        if (!std::isfinite(v)) return false;
    return true;
}

double Moebius::MoebiusSubset::stretchFactor() const {
    // Without a pole the fourth sphere coordinate of every image is the same
    // multiple of 1: the map is a similarity, and the unit ball's image
    // shows its factor.
    const double* m = transform.m;
    for (int j : {0, 1, 2, 4})
        if (m[15 + j] != 0.0) return -1.0;
    Point3 centre;
    double radius2 = 1.0;
    if (!applyToSphere(transform, centre, radius2)) return -1.0;
    return std::sqrt(radius2);
}

void Moebius::MoebiusSubset::composeOp(uint32_t code, double p0, double p1, double p2, double p3) {
    MapOp op;
    op.code = code;
    op.params[0] = p0;
    op.params[1] = p1;
    op.params[2] = p2;
    op.params[3] = p3;
    MoebiusSubset step;
    step.setFromOp(op);
    composeWith(step);
}

void Moebius::MoebiusSubset::composeUnitInversion() {
    // x -> x/|x|^2 exchanges the last two sphere coordinates.
    MoebiusSubset step;
    SphereMatrix& m = step.transform;
    at(m, 3, 3) = 0.0;
    at(m, 4, 4) = 0.0;
    at(m, 3, 4) = 1.0;
    at(m, 4, 3) = 1.0;
    composeWith(step);
}

bool Moebius::MoebiusSubset::setFromOp(const MapOp& op) {
    transform = SphereMatrix();
    const double* p = op.params;
    SphereMatrix& m = transform;
    switch (op.code) {
    case kOpId:
    case kOpEmpty:
        return true;
    case kOpScale:
        // Uniform only: the centre scales by p0, the radius with it.
        if (p[0] > 0.0) {
            at(m, 3, 3) = 1.0 / p[0];
            at(m, 4, 4) = p[0];
        } else {
            // The same map times p0, so that the fourth coordinate keeps its
            // sign: a point reflection turns no ball inside out, and a
            // factor 0 collapses every ball to the origin without dividing.
            for (int i = 0; i < 3; ++i) at(m, i, i) = p[0];
            at(m, 4, 4) = p[0] * p[0];
        }
        return true;
    case kOpTranslate:
        // |c + t|^2 - r^2 = (|c|^2 - r^2) + 2 t.c + |t|^2.
        for (int i = 0; i < 3; ++i) {
            at(m, i, 3) = p[i];
            at(m, 4, i) = 2.0 * p[i];
        }
        at(m, 4, 3) = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        return true;
    case kOpRotate: {
        Point3 axis{p[0], p[1], p[2]};
        if (!normalize(axis)) return false;
        double l[9];
        rotationLinearPart(l, axis, std::cos(p[3]), std::sin(p[3]), 1.0, 1.0);
        setLinearPart(m, l);
        return true;
    }
    case kOpReflect: {
        Point3 n{p[0], p[1], p[2]};
        if (!normalize(n)) return false;
        const double v[3] = {n.x, n.y, n.z};
        double l[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) l[3 * i + j] = (i == j ? 1.0 : 0.0) - 2.0 * v[i] * v[j];
        setLinearPart(m, l);
        return true;
    }
    case kOpInverse: {
        // x -> c + r^2 (x - c)/|x - c|^2; the step composed last acts first.
        const double r = p[3];
        if (std::fabs(r) < 1e-15) return false;
        composeOp(kOpTranslate, p[0], p[1], p[2], 0.0);
        composeOp(kOpScale, r * r, r * r, r * r, 0.0);
        composeUnitInversion();
        composeOp(kOpTranslate, -p[0], -p[1], -p[2], 0.0);
        return true;
    }
    case kOpStretch: {
        // A hyperbolic translation of the unit ball along d: it maps the unit
        // sphere onto itself, fixes +d and -d and sends the origin to k d.
        const double k = p[3];
        if (std::fabs(k) >= 1.0) return false;
        if (std::fabs(k) < 1e-5) return true;
        Point3 d{p[0], p[1], p[2]};
        if (!normalize(d)) return false;
        const Point3 pole{d.x / k, d.y / k, d.z / k};
        const double s = 1.0 / (k * k) - 1.0;
        composeOp(kOpReflect, pole.x, pole.y, pole.z, 0.0);
        composeOp(kOpTranslate, -pole.x, -pole.y, -pole.z, 0.0);
        composeOp(kOpScale, s, s, s, 0.0);
        composeUnitInversion();
        composeOp(kOpTranslate, pole.x, pole.y, pole.z, 0.0);
        return true;
    }
    default:
        // matrix, affine2d and rotate_v are not Moebius maps; weight and
        // bound never reach here, preparation replaces them by the identity.
        return false;
    }
}

void Moebius::MoebiusState::reset() {
    State::reset();
    worldFromSet = SphereMatrix();
}

Moebius::Moebius() = default;
Moebius::~Moebius() = default;

Scene::State* Moebius::newState() const {
    return new MoebiusState();
}

Digraph::Subset* Moebius::newSubset(Set* target, Subset* next) const {
    MoebiusSubset* subset = new MoebiusSubset();
    subset->target = target;
    subset->next = next;
    return subset;
}

Digraph::Subset* Moebius::copySubset(const Subset& subset) const {
    return new MoebiusSubset(downcast<const MoebiusSubset>(subset));
}

bool Moebius::childGeometry(const State& parent, const Subset& subset, State& piece) const {
    MoebiusState& child = downcast<MoebiusState>(piece);
    const Set& target = *subset.target;
    // The child's map is a state of its own, never the parent's or the Subset's.
    composeDistinct(child.worldFromSet, downcast<const MoebiusState>(parent).worldFromSet,
                    downcast<const MoebiusSubset>(subset).transform);
    child.centre = target.boundCentre;
    child.radius2 = target.boundRadius2;
    const bool ball = applyToSphere(child.worldFromSet, child.centre, child.radius2);
    // A pole on the ball's boundary sends it onto a half-space: the sphere
    // arithmetic then divides by zero and leaves infinities or NaN, which no
    // traversal can order. Such a piece is unbounded like an inside-out one.
    if (!std::isfinite(child.radius2) || !std::isfinite(child.centre.x) ||
        !std::isfinite(child.centre.y) || !std::isfinite(child.centre.z))
        return false;
    return ball;
}
