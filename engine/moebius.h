// A digraph whose maps are Moebius maps of space: similarities, reflections,
// inversions in spheres and their products. They send balls to balls (or to
// the outsides of spheres), so each acts linearly on sphere coordinates and
// is held as a SphereMatrix.
#pragma once

#include "engine/digraph.h"
#include "engine/geometry.h"

class Moebius : public Digraph {
public:
    class MoebiusSubset : public Subset {
    public:
        void composeWith(const Subset& other) override;
        void applyToPoint(Point3& out, const Point3& in) const override;
        // matrix, affine2d and rotate_v have no Moebius form and fail, as do
        // stretches by 1 or more and inversions in spheres of no radius.
        bool setFromOp(const MapOp& op) override;
        bool applyToBall(Point3& centre, double& radius2) const override;
        bool finite() const override;
        double stretchFactor() const override;

        SphereMatrix transform;

    private:
        // This map becomes this map after the elementary map (code, params).
        void composeOp(uint32_t code, double p0, double p1, double p2, double p3);
        // This map becomes this map after the inversion in the unit sphere.
        void composeUnitInversion();
    };

    struct MoebiusState : DigraphState {
        void reset() override;

        SphereMatrix worldFromSet;  // world from the target Set's coordinates
    };

    Moebius();
    ~Moebius() override;

    State* newState() const override;
    Subset* newSubset(Set* target, Subset* next) const override;
    Subset* copySubset(const Subset& subset) const override;
    // The exact image of the target's ball; false when the piece's map sends
    // a point of that ball to infinity, so the image is no ball at all.
    bool childGeometry(const State& parent, const Subset& subset, State& child) const override;
};
