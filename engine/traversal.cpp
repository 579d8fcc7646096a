// The pool of traversal states and the operations that expand and reorder
// pieces of the attractor.
//
// States are recycled through the free list and never freed while the
// builder lives, so traversals allocate nothing in steady state; the pool
// limit bounds memory.
#include <cmath>

#include "engine/digraph.h"

Builder::State* Builder::push() {
    State* state = freeStates;
    if (state) {
        freeStates = state->next;
    } else {
        if (stateCount > kStateLimit) return nullptr;
        state = newState();
        ++stateCount;
    }
    state->next = activeStates;
    activeStates = state;
    return state;
}

bool Builder::discard(State* after) {
    State*& link = after ? after->next : activeStates;
    State* state = link;
    if (!state) return false;
    link = state->next;
    recycle(state);
    return true;
}

Builder::State* Builder::popHead() {
    State* head = activeStates;
    if (head) activeStates = head->next;
    return head;
}

void Builder::recycle(State* state) {
    state->next = freeStates;
    freeStates = state;
}

bool Builder::resetStates() {
    while (State* state = popHead()) recycle(state);
    return push() != nullptr;
}

bool Builder::refine(double factor) {
    if (!activeStates) return true;
    const double threshold = factor * activeStates->radius2;
    State* const end = activeStates->next;
    State* kept = nullptr;
    bool ok = true;
    while (activeStates != end && !stop) {
        State* head = popHead();
        if (head->radius2 < 0.0) head->radius2 = 0.0;
        if (head->radius2 < threshold) {
            head->next = kept;
            kept = head;
            continue;
        }
        const bool expanded = expand(head);
        recycle(head);
        if (!expanded) {
            ok = false;
            break;
        }
    }
    // The kept pieces go back in front of whatever is on the list.
    while (kept) {
        State* next = kept->next;
        kept->next = activeStates;
        activeStates = kept;
        kept = next;
    }
    return ok;
}

void Builder::sortByDistance(const Point3& reference, State* stop, State* pre) {
    auto distance2 = [&reference](const State* s) {
        const double dx = s->centre.x - reference.x;
        const double dy = s->centre.y - reference.y;
        const double dz = s->centre.z - reference.z;
        return dx * dx + dy * dy + dz * dz;
    };
    // Stable quicksort on the list with the first state as pivot. The shorter
    // part is sorted by recursion and the longer one by the loop, so the
    // depth stays logarithmic even on ordered input.
    while (pre->next != stop && pre->next->next != stop) {
        State* pivot = pre->next;
        const double pivotDistance = distance2(pivot);
        State* nearHead = nullptr;
        State** nearTail = &nearHead;
        State* farHead = nullptr;
        State** farTail = &farHead;
        int nearCount = 0;
        int farCount = 0;
        for (State* s = pivot->next; s != stop; s = s->next) {
            if (distance2(s) < pivotDistance) {
                *nearTail = s;
                nearTail = &s->next;
                ++nearCount;
            } else {
                *farTail = s;
                farTail = &s->next;
                ++farCount;
            }
        }
        *farTail = stop;
        pivot->next = farHead ? farHead : stop;
        *nearTail = pivot;
        pre->next = nearHead ? nearHead : pivot;
        if (farCount < nearCount) {
            sortByDistance(reference, stop, pivot);
            stop = pivot;
        } else {
            sortByDistance(reference, pivot, pre);
            pre = pivot;
        }
    }
}

bool Digraph::resetStates() {
    if (!Builder::resetStates()) return false;
    if (!sets) {  // nothing to traverse
        discard(nullptr);
        return false;
    }
    DigraphState* root = static_cast<DigraphState*>(activeStates);
    root->reset();
    root->set = sets;
    root->centre = sets->boundCentre;
    root->radius2 = sets->boundRadius2;
    root->random = random;
    return true;
}

bool Digraph::expand(State* state) {
    const DigraphState& parent = *static_cast<DigraphState*>(state);
    Set& set = *parent.set;

    // Random choice depends only on the parent's random state, so the same
    // piece always gets the same children.
    const bool choose = selection && set.chooseCount > 0;
    if (choose) {
        for (Subset* u = set.subsets; u; u = u->next) u->chosen = false;
        RandomState generator = parent.random;
        for (int draw = 0; draw < set.chooseCount; ++draw) {
            step(generator);
            if (generator.r0 == 0 && generator.r1 == 0 && generator.r2 == 0) {
                for (Subset* u = set.subsets; u; u = u->next) {
                    if (!u->chosen) {
                        u->chosen = true;
                        break;
                    }
                }
                continue;
            }
            double total = 0.0;
            for (Subset* u = set.subsets; u; u = u->next)
                if (!u->chosen) total += u->choiceWeight;
            const double threshold = total * fraction(generator);
            double sum = 0.0;
            for (Subset* u = set.subsets; u; u = u->next) {
                if (!u->chosen) sum += u->choiceWeight;
                if (sum >= threshold) {
                    u->chosen = true;
                    break;
                }
            }
        }
    }
    auto used = [choose](const Subset* u) { return !choose || u->chosen; };

    double weightSum = 0.0;
    bool negativeWeight = false;
    for (Subset* u = set.subsets; u; u = u->next) {
        if (!used(u)) continue;
        if (u->weight < 0.0) negativeWeight = true;
        weightSum += u->weight;
    }
    if (negativeWeight) weightSum = 0.0;

    DigraphState* onlyChild = nullptr;
    int children = 0;
    for (Subset* u = set.subsets; u; u = u->next) {
        if (!used(u)) continue;
        DigraphState* child = static_cast<DigraphState*>(push());
        if (!child) return false;
        ++children;
        onlyChild = child;
        if (!childGeometry(parent, *u)) child->radius2 = 1e10;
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
