// Expanding a piece of the attractor into its children through the Subsets
// of its Set, with the random choice of Subsets where the Set asks for one.
#include "engine/digraph.h"
#include "engine/downcast.h"

bool Digraph::resetRoot(StatePool& pool) const {
    if (!Scene::resetRoot(pool)) return false;
    if (!sets) {  // nothing to traverse
        pool.discard(nullptr);
        return false;
    }
    DigraphState* root = &downcast<DigraphState>(*pool.head());
    root->reset();
    root->set = sets;
    root->centre = sets->boundCentre;
    root->radius2 = sets->boundRadius2;
    root->random = random;
    return true;
}

bool Digraph::expand(State* state, StatePool& pool) const {
    const DigraphState& parent = downcast<DigraphState>(*state);
    Set& set = *parent.set;

    // Random choice depends only on the parent's random state, so the same
    // piece always gets the same children.
    const bool choose = selection && set.chooseCount > 0;
    std::vector<char>& chosen = pool.chosen;
    if (choose) {
        int count = 0;
        for (Subset* u = set.subsets; u; u = u->next) ++count;
        chosen.assign(static_cast<size_t>(count), 0);
        RandomState generator = parent.random;
        for (int draw = 0; draw < set.chooseCount; ++draw) {
            step(generator);
            if (generator.r0 == 0 && generator.r1 == 0 && generator.r2 == 0) {
                int i = 0;
                for (Subset* u = set.subsets; u; u = u->next, ++i) {
                    if (!chosen[i]) {
                        chosen[i] = 1;
                        break;
                    }
                }
                continue;
            }
            double total = 0.0;
            int i = 0;
            for (Subset* u = set.subsets; u; u = u->next, ++i)
                if (!chosen[i]) total += u->choiceWeight;
            const double threshold = total * fraction(generator);
            double sum = 0.0;
            i = 0;
            for (Subset* u = set.subsets; u; u = u->next, ++i) {
                if (!chosen[i]) sum += u->choiceWeight;
                if (sum >= threshold) {
                    chosen[i] = 1;
                    break;
                }
            }
        }
    }
    auto used = [choose, &chosen](int i) { return !choose || chosen[i]; };

    double weightSum = 0.0;
    bool negativeWeight = false;
    int index = 0;
    for (Subset* u = set.subsets; u; u = u->next, ++index) {
        if (!used(index)) continue;
        if (u->weight < 0.0) negativeWeight = true;
        weightSum += u->weight;
    }
    if (negativeWeight) weightSum = 0.0;

    DigraphState* onlyChild = nullptr;
    int children = 0;
    index = 0;
    for (Subset* u = set.subsets; u; u = u->next, ++index) {
        if (!used(index)) continue;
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
    }
    if (children == 1) onlyChild->share = parent.share;
    return true;
}
