/*
 * Handles the lifetime of the written graph: the Set list and each Set's Subset chain are singly
 * linked and freed node by node. The prepared graph is dropped before the Sets it refers to. The
 * file also restores the script's starting settings and adds Sets and Subsets. It names the cause
 * when a piece never shrinks.
 */
#include "engine/digraph.h"

#include <cstdio>

#include "engine/downcast.h"
#include "engine/messages.h"

Set::~Set() {
    // The next link is read before each delete, because the node that holds it is freed.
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
    // The prepared Subsets point at the materials, which go with the Sets.
    frameGraph.reset();
    while (sets) {
        Set* next = sets->next;
        delete sets;
        sets = next;
    }
}

std::string setDescription(const Set* set) {
    return engine_messages::setDescription(set->name);
}

std::string Digraph::neverShrinks(const State& piece) const {
    using namespace engine_messages;
    Set* owner = nullptr;
    double factor = 0.0;
    // With a prepared graph, a growing cycle lets the message name the map that stretches most.
    // Otherwise the piece's own Set is named.
    if (frameGraph && findGrowingCycle(frameGraph->sets(), owner, factor))
        return setFailure(kSetIsUnbounded, mapDoesNotShrink(setDescription(owner), factor));
    return setFailure(kSetIsUnbounded, setDescription(downcast<const DigraphState>(piece).set) + kNeverShrinks);
}

// The base digraph cannot place a child, so it always reports failure; Affine overrides it.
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
    occlusionStrength = 0.0;
    occlusionDistance = 0.0;
    occlusionRays = kDefaultOcclusionRays;
    lensSamples = 0;
    clearSets();
    mapOps.clear();
}

Set* Digraph::newSet() {
    // On an empty graph the first call makes the build root, then a second Set after it. So the
    // root is never returned here; with root->A, a call gives root->B->A.
    if (!sets) sets = new Set();
    Set* set = new Set();
    set->next = sets->next;
    sets->next = set;
    return set;
}

Digraph::Subset* Digraph::addSubset(Set* owner, Set* target) {
    // newSubset receives the old head as its next, so the new Subset is pushed onto the front.
    owner->subsets = newSubset(target, owner->subsets);
    return owner->subsets;
}
