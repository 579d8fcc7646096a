// A digraph whose maps are all affine: each Subset carries an AffineMatrix and
// each piece the map composed from the root down to it.
#pragma once

#include "engine/digraph.h"
#include "engine/geometry.h"

class Affine : public Digraph {
public:
    class AffineSubset : public Subset {
    public:
        void composeWith(const Subset& other) override;
        void applyToPoint(Point3& out, const Point3& in) const override;
        bool setFromOp(const MapOp& op) override;
        bool applyToBall(Point3& centre, double& radius2) const override;
        bool finite() const override;
        double stretchFactor() const override;

        AffineMatrix transform;
        // The map is finite and has nothing but zeros off the diagonal of its
        // linear part. setFromOp and composeWith, which set the map, keep it;
        // false only means that pieces take the full product.
        bool alongAxes = false;

    private:
        // The map of op; false when op is not affine or its axes are zero.
        bool setMatrix(const MapOp& op);
    };

    struct AffineState : DigraphState {
        void reset() override;

        AffineMatrix worldFromSet;  // world from the target Set's coordinates
        // Likewise for the map of the piece.
        bool alongAxes = true;
        // The linear part of the map is finite; false only means that
        // children take the full product.
        bool linearFinite = true;
    };

    Affine();
    ~Affine() override;

    State* newState() const override;
    Subset* newSubset(Set* target, Subset* next) const override;
    Subset* copySubset(const Subset& subset) const override;
    bool childGeometry(const State& parent, const Subset& subset, State& child) const override;

private:
    [[gnu::noinline]] static void composeInFull(AffineState& child, const AffineState& from,
                                                const AffineSubset& subset, const Set& target);
};

// The linear part p4*n*n^T + p5*(cos*(I - n*n^T) + sin*[n]x) of a rotation
// about the unit axis n, scaled by `axial` along the axis and by `radial`
// across it; row-major into l. Moebius rotations use it with both factors 1.
void rotationLinearPart(double l[9], const Point3& axis, double cosAngle, double sinAngle,
                        double axial, double radial);
