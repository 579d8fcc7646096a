// The scene as a graph-directed IFS: Sets are vertices, Subsets are edges
// carrying one elementary map each. The first Set, the build root, is what a
// frame shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene.h"
#include "engine/geometry.h"
#include "engine/map_op.h"
#include "engine/random_state.h"

class Set;
class WrittenGraph;

// How messages name a Set: "set 'NAME'", or "a set of a build" for the
// unnamed sets of set expressions.
std::string setDescription(const Set* set);

// A cycle of the group along which the maps together stretch by 1 or more,
// so that its pieces never get smaller; owner is the Set of the map that
// stretches most on it, by factor.
bool findGrowingCycle(const std::vector<Set*>& group, Set*& owner, double& factor);

class Digraph;
// Gives balls to Sets of the graph as written (before folding) such that
// every map sends the ball of its target into the ball of its source, the
// maps between the Sets with balls taken as the products along the chains
// that join them; Sets with a bound of their own keep it. False, changing
// nothing, when no candidate verifies (engine/joint_bounds.cpp). Without
// mapBalls only the chaos game's candidates are tried. gaveUpAfter, when
// given, gets the number of products of maps the search gave up at for
// their number (0 when it did not give up for that).
bool findJointBalls(Digraph& scene, bool mapBalls = true, size_t* gaveUpAfter = nullptr);

class Digraph : public Scene {
public:
    // An edge: the image of `target`'s attractor under this Subset's map is
    // part of the owning Set's attractor.
    class Subset {
    public:
        virtual ~Subset() = default;
        // This map becomes this map after other's (other applied first).
        virtual void composeWith(const Subset& other) = 0;
        virtual void applyToPoint(Point3& out, const Point3& in) const = 0;
        // Sets the map from an interned record; false when this kind of
        // digraph cannot apply it.
        virtual bool setFromOp(const MapOp& op) = 0;
        // The image of the ball (centre, squared radius), in place: exact for
        // Moebius maps, a ball that holds it for affine maps. False when the
        // image is no ball (a Moebius map sends a point of it to infinity).
        virtual bool applyToBall(Point3& centre, double& radius2) const = 0;
        // Every number of the map is finite.
        virtual bool finite() const = 0;
        // The most the map stretches a length: the same for every length
        // for a Moebius map without a pole; negative for one with a pole,
        // whose stretch depends on where it acts.
        virtual double stretchFactor() const = 0;

        RandomState random;         // multiplier for the pieces' random states
        int32_t randomGroup = 0;    // > 0: Subsets of one group share a state
        double choiceWeight = 1.0;  // relative odds in a random choice
        int32_t mapIndex = 0;       // into the MapOp table; 0 = identity
        const Material* material = nullptr;
        double weight = 0.0;        // measure weight; negative = none
        Set* target = nullptr;
        Subset* next = nullptr;     // next Subset of the same Set
    };

    struct DigraphState : State {
        RandomState random;
        Set* set = nullptr;  // this piece is an image of set's attractor
    };

    Digraph();
    ~Digraph() override;

    // Scene slots overridden here.
    bool resetRoot(StatePool& pool) const override;
    void prepare() override;
    bool expand(State* state, StatePool& pool) const override;
    using Scene::expand;
    std::string neverShrinks(const State& piece) const override;

    // Slots appended by Digraph, in order.
    virtual Subset* newSubset(Set* target, Subset* next) = 0;
    virtual Subset* copySubset(const Subset& subset) = 0;
    // Deletes every Set with its Subsets (the graph as written and as
    // prepared).
    virtual void clearSets();
    // Gives every Set a bounding sphere; "Set is void" when one has no extent.
    virtual void computeBounds();
    // Fills child as the image of parent through subset; false when the
    // image is not a ball.
    virtual bool childGeometry(const State& parent, const Subset& subset, State& child) const;

    // The end of prepare: folding, level order and bounding spheres; the
    // Sets the folding leaves unreachable go to pruned.
    void foldAndBound(std::vector<Set*>& pruned);

    // Back to the settings a script starts from: no lights, black ambient
    // and background, smoothing on, degrees, no sets and an empty MapOp
    // table.
    void resetScene();

    // Creates an empty Set linked right after the build root (creating the
    // root first when there is none). Like addSubset, it first brings back
    // the graph as written when a preparation changed it.
    Set* newSet();
    Set* buildRoot() const { return sets; }
    // A new identity Subset owner -> target, first in owner's list.
    Subset* addSubset(Set* owner, Set* target);
    // Interns a map record; returns its index in the MapOp table.
    int addMapOp(const MapOp& op) { return mapOps.add(op); }

    RandomState random{6771, 13047, 1286};  // random groups and random choice
    bool selection = true;   // random choice is on; off while bounds are computed
    // The last bounding pass failed for want of a ball that the maps send
    // into itself (not for a map that grows or has numbers not finite).
    bool ballMissing = false;
    Set* sets = nullptr;     // the build root first; as prepared after a preparation
    MapOpTable mapOps;       // as written: preparation converts angles as it applies them

private:
    // The graph as the script wrote it, while sets holds it as prepared;
    // null before the first preparation and after a change.
    std::unique_ptr<WrittenGraph> asWritten;
    // Brings back the graph as written and forgets the prepared one.
    void backToWritten();
};

class Set {
public:
    Set() = default;
    ~Set();
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    int32_t chooseCount = 0;              // Subsets chosen at random per visit; 0 = all
    Set* next = nullptr;                  // the digraph's list
    Digraph::Subset* subsets = nullptr;   // newest first
    bool visited = false;
    bool done = false;
    int32_t level = 0;
    Point3 boundCentre;
    double boundRadius2 = 0.0;            // negative = not known yet
    bool boundGiven = false;              // the script gave the bound
    bool boundFound = false;              // the search for joint balls gave it
    double ballRadius2 = 0.0;             // the squared radius given or found, before any tightening
    std::string name;                     // the script's name; empty for the sets of set expressions
};
