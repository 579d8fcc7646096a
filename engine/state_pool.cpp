// The pool of traversal states and the operations that refine and reorder
// the pieces on its active list.
#include "engine/state_pool.h"

#include <cmath>

#include "engine/messages.h"

// Every state the pool made is deleted with it, on whatever list it was, or
// on none when a failure (memory that ran out) left it in a pass's hands.
StatePool::~StatePool() = default;

void StatePool::State::reset() {
    share = 1.0;
    dimension = 2.0;
    smallest2 = 1e300;
    stalls = 0;
    pendingRays = nullptr;
    material = nullptr;
    tint[0] = tint[1] = tint[2] = 0.0f;
    tintKeep = 1.0f;
    build = -1;
}


StatePool::State* StatePool::makeState() {
    if (stateCount > stateLimit + source.widestExpansion) return nullptr;
    ++stateCount;
    made.emplace_back();
    made.back().reset(source.newState());
    return made.back().get();
}

bool StatePool::resetStates() {
    while (State* state = popHead()) recycle(state);
    return source.resetRoot(*this);
}

const StatePool::State* StatePool::countStalls(const State& parent, const State* rest) {
    for (State* child = activeStates; child != rest; child = child->next) {
        const bool smaller = child->radius2 < parent.smallest2;
        child->smallest2 = smaller ? child->radius2 : parent.smallest2;
        child->stalls = smaller ? 0 : parent.stalls + 1;
        if (child->stalls > kStallLimit) return child;
    }
    return nullptr;
}

bool StatePool::refine(double factor) {
    if (!activeStates) return true;
    const double threshold = factor * activeStates->radius2;
    State* const end = activeStates->next;
    State* kept = nullptr;
    bool ok = true;
    while (activeStates != end && !source.stop) {
        State* head = popHead();
        if (head->radius2 < 0.0) head->radius2 = 0.0;
        if (head->radius2 < threshold) {
            head->next = kept;
            kept = head;
            continue;
        }
        State* const rest = activeStates;
        bool expanded = false;
        try {
            expanded = source.expand(head, *this);
        } catch (...) {
            // Memory ran out: the states taken off the list go back to the
            // pool before the failure travels on.
            recycle(head);
            while (kept) {
                State* const next = kept->next;
                recycle(kept);
                kept = next;
            }
            throw;
        }
        if (const State* stalled = expanded ? countStalls(*head, rest) : nullptr) {
            failure = source.neverShrinks(*stalled);
            source.stop = true;
            ok = false;
        }
        recycle(head);
        if (!expanded) {
            if (!source.stop) {
                failure = engine_messages::kOutOfStates;
                source.stop = true;
            }
            ok = false;
            break;
        }
        // Most often every piece left is small enough by now: they stay
        // where they are, as going through them one by one would leave them.
        bool allKept = true;
        for (State* s = activeStates; s != end && allKept; s = s->next) {
            if (s->radius2 < 0.0) s->radius2 = 0.0;
            allKept = s->radius2 < threshold;
        }
        if (allKept) break;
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

namespace {

// Stable quicksort on the list from *link up to stop, with the first state
// as pivot. The shorter part is sorted by recursion and the longer one by
// the loop, so the depth stays logarithmic even on ordered input. A
// distance that is not a number goes after its pivot like a larger one.
void quicksortByDistance(const Point3& reference, StatePool::State* stop, StatePool::State** link) {
    using State = StatePool::State;
    while (*link != stop && (*link)->next != stop) {
        State* pivot = *link;
        const double pivotDistance = distance2(pivot->centre, reference);
        State* nearHead = nullptr;
        State** nearTail = &nearHead;
        State* farHead = nullptr;
        State** farTail = &farHead;
        int nearCount = 0;
        int farCount = 0;
        for (State* s = pivot->next; s != stop; s = s->next) {
            if (distance2(s->centre, reference) < pivotDistance) {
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
        *link = nearHead ? nearHead : pivot;
        if (farCount < nearCount) {
            quicksortByDistance(reference, stop, &pivot->next);
            stop = pivot;
        } else {
            quicksortByDistance(reference, pivot, link);
            link = &pivot->next;
        }
    }
}

}  // namespace

void StatePool::sortByDistance(const Point3& reference, State* stop, State* pre) {
    sortLinked(reference, stop, &pre->next);
}

void StatePool::reverseChildren(State* after) {
    State* reversed = after;
    for (State* s = activeStates; s != after;) {
        State* const next = s->next;
        s->next = reversed;
        reversed = s;
        s = next;
    }
    activeStates = reversed;
}

void StatePool::splitShare(double share, State* after) {
    double sum = 0.0;
    int count = 0;
    for (State* s = activeStates; s != after; s = s->next) {
        sum += s->radius2;
        ++count;
    }
    for (State* s = activeStates; s != after; s = s->next)
        s->share = sum > 0.0 ? s->radius2 * share / sum : share / count;
}

void StatePool::sortLinked(const Point3& reference, State* stop, State** link) {
    // A piece's children, a few dozen at most, sorted in arrays by distance
    // with ties in list order: the order the quicksort gives. Neighbouring
    // pieces order their children alike, so the insertion sort starts from
    // the order it found for the last list of the same length, and has
    // little left to move.
    State** const states = sortStates.data();
    double* const distances = sortDistances.data();
    size_t count = 0;
    for (State* s = *link; s != stop; s = s->next) {
        const double d = distance2(s->centre, reference);
        if (count == kSortLimit || std::isnan(d)) {
            quicksortByDistance(reference, stop, link);
            return;
        }
        states[count] = s;
        distances[count] = d;
        ++count;
    }
    uint8_t* const order = sortOrder.data();
    if (count != sortOrderLength) {
        for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint8_t>(i);
        sortOrderLength = count;
    }
    auto before = [distances](uint8_t a, uint8_t b) {
        return distances[a] < distances[b] || (distances[a] == distances[b] && a < b);
    };
    for (size_t i = 1; i < count; ++i) {
        const uint8_t moving = order[i];
        size_t j = i;
        for (; j > 0 && before(moving, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = moving;
    }
    for (size_t i = 0; i < count; ++i) {
        *link = states[order[i]];
        link = &(*link)->next;
    }
    *link = stop;
}
