// The pool of traversal states and the operations that refine and reorder
// the pieces on its active list.
#include "engine/state_pool.h"

#include <cmath>

#include "engine/builder.h"

StatePool::~StatePool() {
    for (State* list : {activeStates, freeStates}) {
        while (list) {
            State* next = list->next;
            delete list;
            list = next;
        }
    }
}

void StatePool::State::reset() {
    share = 1.0;
    dimension = 2.0;
    smallest2 = 1e300;
    stalls = 0;
    pendingRays = nullptr;
    material = nullptr;
}


StatePool::State* StatePool::makeState() {
    if (stateCount > kStateLimit) return nullptr;
    ++stateCount;
    return scene.newState();
}

bool StatePool::resetStates() {
    while (State* state = popHead()) recycle(state);
    return scene.resetRoot(*this);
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
    while (activeStates != end && !scene.stop) {
        State* head = popHead();
        if (head->radius2 < 0.0) head->radius2 = 0.0;
        if (head->radius2 < threshold) {
            head->next = kept;
            kept = head;
            continue;
        }
        State* const rest = activeStates;
        const bool expanded = scene.expand(head, *this);
        if (const State* stalled = expanded ? countStalls(*head, rest) : nullptr) {
            failure = scene.neverShrinks(*stalled);
            scene.stop = true;
            ok = false;
        }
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

namespace {

// Stable quicksort on the list with the first state as pivot. The shorter
// part is sorted by recursion and the longer one by the loop, so the depth
// stays logarithmic even on ordered input. A distance that is not a number
// goes after its pivot like a larger one.
void quicksortByDistance(const Point3& reference, StatePool::State* stop, StatePool::State* pre) {
    using State = StatePool::State;
    while (pre->next != stop && pre->next->next != stop) {
        State* pivot = pre->next;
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
        pre->next = nearHead ? nearHead : pivot;
        if (farCount < nearCount) {
            quicksortByDistance(reference, stop, pivot);
            stop = pivot;
        } else {
            quicksortByDistance(reference, pivot, pre);
            pre = pivot;
        }
    }
}

// Lists longer than this are sorted in place on the list.
constexpr size_t kArraySortLimit = 64;

}  // namespace

void StatePool::sortByDistance(const Point3& reference, State* stop, State* pre) {
    // A piece's children, a few dozen at most: a stable insertion sort on
    // their distances in an array, which orders them as the quicksort does.
    sortScratch.clear();
    for (State* s = pre->next; s != stop; s = s->next) {
        const double d = distance2(s->centre, reference);
        if (sortScratch.size() == kArraySortLimit || std::isnan(d)) {
            quicksortByDistance(reference, stop, pre);
            return;
        }
        sortScratch.push_back({d, s});
    }
    for (size_t i = 1; i < sortScratch.size(); ++i) {
        const auto moving = sortScratch[i];
        size_t j = i;
        for (; j > 0 && moving.first < sortScratch[j - 1].first; --j) sortScratch[j] = sortScratch[j - 1];
        sortScratch[j] = moving;
    }
    State* last = pre;
    for (const auto& entry : sortScratch) {
        last->next = entry.second;
        last = entry.second;
    }
    last->next = stop;
}
