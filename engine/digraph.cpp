#include "engine/digraph.h"

#include <cstdio>

#include "engine/downcast.h"
#include "engine/messages.h"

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

std::string setDescription(const Set* set) {
    if (set->name.empty()) return "a set of a build";
    return "set '" + set->name + "'";
}

std::string Digraph::neverShrinks(const State& piece) const {
    const std::string words = std::string(engine_messages::kSetIsUnbounded) + ": ";
    std::vector<Set*> all;
    for (Set* s = sets; s; s = s->next) all.push_back(s);
    Set* owner = nullptr;
    double factor = 0.0;
    if (findGrowingCycle(all, owner, factor)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", factor);
        return words + setDescription(owner) + " has a map that does not shrink (factor " + text + ")";
    }
    return words + setDescription(downcast<const DigraphState>(piece).set) +
           " has pieces that never shrink: give it a bound that its maps send into itself";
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
    focusDistance = 0.0;
    apertureRadius = 0.0;
    fogDistance = 0.0;
    fogHasColour = false;
    fogColour = Colour();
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
