// The scene as a graph-directed IFS: Sets are vertices, Subsets are edges
// carrying one elementary map each. The first Set, the build root, is what a
// frame shows. The script writes the graph (Digraph::sets); each frame
// renders a PreparedGraph made from it, which preparation folds, prunes and
// bounds without touching the written one.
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
class PreparedGraph;

// The nodes of a singly linked list (Subsets of a Set, Sets of the graph as
// written) as a range, in list order: `for (Set* s : scene.writtenSets())`.
template <class Node>
class LinkedRange {
public:
    class iterator {
    public:
        explicit iterator(Node* at) : at(at) {}
        Node* operator*() const { return at; }
        iterator& operator++() {
            at = at->next;
            return *this;
        }
        bool operator!=(const iterator& other) const { return at != other.at; }
        bool operator==(const iterator& other) const { return at == other.at; }

    private:
        Node* at;
    };

    explicit LinkedRange(Node* first) : first(first) {}
    iterator begin() const { return iterator(first); }
    iterator end() const { return iterator(nullptr); }
    bool empty() const { return first == nullptr; }
    Node* front() const { return first; }
    int size() const {
        int count = 0;
        for (Node* node = first; node; node = node->next) ++count;
        return count;
    }

private:
    Node* first;
};

// How messages name a Set: "set 'NAME'", or "a set of a build" for the
// unnamed sets of set expressions.
std::string setDescription(const Set* set);

// A cycle of the group along which the maps together stretch by 1 or more,
// so that its pieces never get smaller; owner is the Set of the map that
// stretches most on it, by factor.
bool findGrowingCycle(const std::vector<Set*>& group, Set*& owner, double& factor);

class Digraph;
// Gives balls to Sets of a prepared graph not yet folded such that every
// map sends the ball of its target into the ball of its source, the maps
// between the Sets with balls taken as the products along the chains that
// join them; Sets with a bound of their own keep it. False, changing
// nothing, when no candidate verifies (engine/joint_bounds.cpp). Without
// mapBalls only the chaos game's candidates are tried. gaveUpAfter, when
// given, gets the number of products of maps the search gave up at for
// their number (0 when it did not give up for that).
bool findJointBalls(const Digraph& scene, PreparedGraph& graph, bool mapBalls = true,
                    size_t* gaveUpAfter = nullptr);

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
        Colour tint;                // the colour of the pieces it leads to, when tinted
        bool tinted = false;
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
    // Gives child its parent's colour and the tint of the Subset it came through.
    void tintChild(const State& parent, const Subset& subset, State& child) const;

    // Slots appended by Digraph, in order.
    virtual Subset* newSubset(Set* target, Subset* next) const = 0;
    virtual Subset* copySubset(const Subset& subset) const = 0;
    // Deletes every Set with its Subsets, and the prepared graph with them.
    virtual void clearSets();
    // Gives every Set of graph a bounding sphere; "Set is void" when one has
    // no extent.
    virtual void computeBounds(PreparedGraph& graph);
    // Fills child as the image of parent through subset; false when the
    // image is not a ball.
    virtual bool childGeometry(const State& parent, const Subset& subset, State& child) const;

    // The end of the preparation: folding, level order and bounding spheres
    // of graph.
    void foldAndBound(PreparedGraph& graph);

    // Back to the settings a script starts from: no lights, black ambient
    // and background, smoothing on, degrees, no sets and an empty MapOp
    // table.
    void resetScene();

    // Creates an empty Set linked right after the build root (creating the
    // root first when there is none).
    Set* newSet();
    Set* buildRoot() const { return sets; }
    // The Sets as the script wrote them, the build root first.
    LinkedRange<Set> writtenSets() const { return LinkedRange<Set>(sets); }
    // A new identity Subset owner -> target, first in owner's list.
    Subset* addSubset(Set* owner, Set* target);
    // Interns a map record; returns its index in the MapOp table.
    int addMapOp(const MapOp& op) { return mapOps.add(op); }

    // The graph the last preparation made, which the frame renders; null
    // before the first preparation, after clearSets and when there was no
    // map or no Set to copy. A failed preparation leaves it as far as it got.
    const PreparedGraph* prepared() const { return frameGraph.get(); }

    // Random groups draw from it; each preparation's draws carry over to
    // the next frame.
    RandomState random{6771, 13047, 1286};
    bool selection = true;   // random choice is on; off while bounds are computed
    // The last bounding pass failed for want of a ball that the maps send
    // into itself (not for a map that grows or has numbers not finite).
    bool ballMissing = false;
    Set* sets = nullptr;     // as the script wrote them, the build root first
    MapOpTable mapOps;       // as written: preparation converts angles as it applies them

private:
    // Owned by the frame being built (or the last one): the scene's graph
    // folded, pruned and bounded. Preparation never changes the Sets above.
    std::unique_ptr<PreparedGraph> frameGraph;
};

class Set {
public:
    Set() = default;
    ~Set();
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    // The Subsets in list order (newest first).
    LinkedRange<Digraph::Subset> edges() { return LinkedRange<Digraph::Subset>(subsets); }
    LinkedRange<const Digraph::Subset> edges() const { return LinkedRange<const Digraph::Subset>(subsets); }

    int32_t chooseCount = 0;              // Subsets chosen at random per visit; 0 = all
    Set* next = nullptr;                  // the written graph's list; unused in a prepared graph
    Digraph::Subset* subsets = nullptr;   // newest first
    std::string name;                     // the script's name; empty for the sets of set expressions

    // Set by preparation, in a prepared graph only.
    const Set* written = nullptr;         // the Set of the script this one was copied from
    int32_t id = 0;                       // the copy's own number, below PreparedGraph::idLimit()
    int32_t level = 0;
    Point3 boundCentre;
    double boundRadius2 = 0.0;            // negative = not known yet
    bool boundGiven = false;              // the script gave the bound
    bool boundFound = false;              // the search for joint balls gave it
    double ballRadius2 = 0.0;             // the squared radius given or found, before any tightening
};

// The scene's graph as one frame renders it: copies of the written Sets
// with their Subsets, pruned to what the build root reaches, chains folded
// into composite maps, ordered by level (the build root first) and bounded.
// Made by Digraph::prepare; the written graph stays as the script left it.
class PreparedGraph {
public:
    // A copy of every Set of the scene's written graph, in list order.
    explicit PreparedGraph(const Digraph& scene);
    // A copy of other, for a second try from the same point.
    PreparedGraph(const Digraph& scene, const PreparedGraph& other);
    ~PreparedGraph();
    PreparedGraph(const PreparedGraph&) = delete;
    PreparedGraph& operator=(const PreparedGraph&) = delete;

    Set* root() const { return order.empty() ? nullptr : order.front(); }
    // The Sets, the build root first.
    const std::vector<Set*>& sets() const { return order; }
    // The copy of a Set of the written graph; null when it was pruned or
    // folded away.
    Set* preparedOf(const Set* written) const;
    // Every Set's id is below this.
    int idLimit() const { return ids; }

    // The Sets the build root reaches, in depth-first order from the root.
    std::vector<Set*> reachable() const;
    // Deletes the Sets the build root does not reach.
    void prune();
    // Puts the Sets in this order (the same Sets, the build root first).
    void reorder(std::vector<Set*> sets) { order = std::move(sets); }

    // Random groups drew from it; the root piece starts from it.
    RandomState random;

private:
    void copySets(const Digraph& scene, const std::vector<Set*>& from);
    std::vector<Set*> order;  // owned
    int ids = 0;
};
