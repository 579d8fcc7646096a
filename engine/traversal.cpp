// Expanding a piece of the attractor into its children through the Subsets
// of its Set, with the random choice of Subsets where the Set asks for one.
#include <algorithm>

#include "engine/digraph.h"
#include "engine/downcast.h"

bool Digraph::resetRoot(StatePool& pool) const {
    if (!Scene::resetRoot(pool)) return false;
    Set* const rootSet = frameGraph ? frameGraph->root() : nullptr;
    if (!rootSet) {  // nothing to traverse
        pool.discard(nullptr);
        return false;
    }
    DigraphState* root = &downcast<DigraphState>(*pool.head());
    root->reset();
    root->set = rootSet;
    root->centre = rootSet->boundCentre;
    root->radius2 = rootSet->boundRadius2;
    root->random = frameGraph->random;
    return true;
}

// A tinted Subset gives its child the share tintMix of what its tint has
// left undecided: the big pieces take their own colour, the small ones vary
// within it.
void Digraph::tintChild(const State& parent, const Subset& subset, State& child) const {
    for (int c = 0; c < 3; ++c) child.tint[c] = parent.tint[c];
    child.tintKeep = parent.tintKeep;
    if (!subset.tinted) return;
    const Material& material = child.material ? *child.material : *defaultMaterial();
    const double m = material.tintMix;
    const double add = m * parent.tintKeep;
    child.tint[0] = static_cast<float>(parent.tint[0] + add * subset.tint.red);
    child.tint[1] = static_cast<float>(parent.tint[1] + add * subset.tint.green);
    child.tint[2] = static_cast<float>(parent.tint[2] + add * subset.tint.blue);
    child.tintKeep = static_cast<float>(parent.tintKeep * (1.0 - m));
}

bool Digraph::expand(State* state, StatePool& pool) const {
    const DigraphState& parent = downcast<DigraphState>(*state);
    Set& set = *parent.set;

    // Random choice depends only on the parent's random state, so the same
    // piece always gets the same children.
    const bool choose = selection && set.chooseCount > 0;
    std::vector<char>& chosen = pool.chosen;
    if (choose) {
        chosen.assign(static_cast<size_t>(set.edges().size()), 0);
        RandomState generator = parent.random;
        for (int draw = 0; draw < set.chooseCount; ++draw) {
            step(generator);
            if (generator.r0 == 0 && generator.r1 == 0 && generator.r2 == 0) {
                // The first one not chosen yet.
                auto first = std::find(chosen.begin(), chosen.end(), 0);
                if (first != chosen.end()) *first = 1;
                continue;
            }
            double total = 0.0;
            int i = 0;
            for (const Subset* u : set.edges()) {
                if (!chosen[i]) total += u->choiceWeight;
                ++i;
            }
            const double threshold = total * fraction(generator);
            double sum = 0.0;
            i = 0;
            for (const Subset* u : set.edges()) {
                if (!chosen[i]) sum += u->choiceWeight;
                if (sum >= threshold) {
                    chosen[i] = 1;
                    break;
                }
                ++i;
            }
        }
    }
    auto used = [choose, &chosen](int i) { return !choose || chosen[i]; };

    double weightSum = 0.0;
    bool negativeWeight = false;
    int index = 0;
    for (const Subset* u : set.edges()) {
        if (used(index++)) {
            if (u->weight < 0.0) negativeWeight = true;
            weightSum += u->weight;
        }
    }
    if (negativeWeight) weightSum = 0.0;

    DigraphState* onlyChild = nullptr;
    int children = 0;
    const int32_t build = parent.build;
    const bool tints = pool.carriesTints;
    index = 0;
    for (const Subset* u : set.edges()) {
        if (!used(index++)) continue;
        DigraphState* child = static_cast<DigraphState*>(pool.push());
        if (!child) return false;
        ++children;
        onlyChild = child;
        if (!childGeometry(parent, *u, *child)) child->radius2 = 1e10;
        child->set = u->target;
        child->share = weightSum > 0.0 ? u->weight * parent.share / weightSum : -1.0;
        child->material = parent.material ? parent.material : u->material;
        child->random = parent.random;
        if (u->randomGroup != 0) {
            child->random = u->random;
            multiply(child->random, parent.random);
        }
        // Unweighted children start their dimension estimate from the parent's.
        child->dimension = parent.dimension;
        child->pendingRays = nullptr;
        child->build = build;
        if (tints) tintChild(parent, *u, *child);
    }
    if (children == 1) onlyChild->share = parent.share;
    // The root's children are the builds, numbered from 0 in script order:
    // the root's Subsets are newest first, and the last child pushed heads
    // the list.
    if (build < 0) {
        const int builds = set.edges().size();
        State* child = pool.head();
        for (int position = builds - 1; position >= 0; --position) {
            if (!used(position)) continue;
            child->build = builds - 1 - position;
            child = child->next;
        }
    }
    return true;
}
