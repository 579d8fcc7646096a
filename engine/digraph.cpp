#include "engine/digraph.h"

Set::~Set() {
    while (subsets) {
        Digraph::Subset* next = subsets->next;
        delete subsets;
        subsets = next;
    }
}

Digraph::Digraph() = default;

Digraph::~Digraph() {
    clearSets();
}

void Digraph::clearSets() {
    while (sets) {
        Set* next = sets->next;
        delete sets;
        sets = next;
    }
}

bool Digraph::childGeometry(const State& parent, const Subset& subset, State& child) const {
    return false;
}

void Digraph::resetScene() {
    lights.clear();
    ambient = Colour();
    background = Colour();
    smoothing = true;
    antialiasing = 1;
    tracingDepth = 1;
    radianAngles = false;
    stereo = false;
    pieceDetail = 2.0;
    normalReach = 2.0;
    shadowDetail = 2.0;
    coneFactor = 0.7;
    shadowCone = 1.0;
    clearSets();
    mapOps.clear();
}

Set* Digraph::newSet() {
    if (!sets) sets = new Set();
    Set* set = new Set();
    set->next = sets->next;
    sets->next = set;
    return set;
}

Digraph::Subset* Digraph::addSubset(Set* owner, Set* target) {
    owner->subsets = newSubset(target, owner->subsets);
    return owner->subsets;
}
