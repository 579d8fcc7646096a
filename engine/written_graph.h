// The scene graph as the script wrote it, kept aside while preparation
// changes the graph (binds maps, prunes, folds chains, bounds).
#pragma once

#include <vector>

#include "engine/digraph.h"

// The Sets in list order with their bounds and copies of their Subsets, and
// the digraph's random state. The Sets themselves stay the same objects
// (the script's names refer to them), so the preparation keeps the Sets it
// prunes until the graph is restored.
class WrittenGraph {
public:
    explicit WrittenGraph(Digraph& scene);
    ~WrittenGraph();
    WrittenGraph(const WrittenGraph&) = delete;
    WrittenGraph& operator=(const WrittenGraph&) = delete;

    // Puts every Set back into the list with its Subsets as written; the
    // copies go into the graph, so a graph is restored once.
    void restore();
    // Every Set as written, pruned ones included.
    std::vector<Set*> allSets() const;

private:
    struct Kept {
        Set* set;
        Point3 boundCentre;
        double boundRadius2;
        double ballRadius2;
        bool boundGiven;
        std::vector<Digraph::Subset*> subsets;  // copies, targets as written
    };
    Digraph& scene;
    RandomState random;
    std::vector<Kept> sets;
};
