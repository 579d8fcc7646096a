// Bounding spheres of every Set's attractor: a centre from averaging the
// images of the targets' centres, then a radius squeezed between a lower
// bound (the nearest point of a piece away from the centre) and an upper
// bound (the farthest point of every piece still on the list).
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/digraph.h"
#include "engine/messages.h"

namespace {

Set* reversed(Set* list) {
    Set* result = nullptr;
    while (list) {
        Set* next = list->next;
        list->next = result;
        result = list;
        list = next;
    }
    return result;
}

double distance2(const Point3& a, const Point3& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Radius estimation gives up refining beyond this many active pieces.
const int kEstimateStates = 10000;
const int kCentreSweeps = 1000;
// The squared radius a Set without a bound starts from.
const double kUnboundedRadius2 = 1e10;

}  // namespace

// One pass of radius estimation for set: true when its squared radius is
// final, false when it shrank enough to be worth another pass from the
// smaller sphere. "Set is void" when no piece lies away from the centre.
static bool estimateRadius(Digraph& digraph, Set& set) {
    if (!digraph.resetStates()) return true;
    Digraph::DigraphState* root = static_cast<Digraph::DigraphState*>(digraph.activeStates);
    root->set = &set;
    root->centre = set.boundCentre;
    root->radius2 = set.boundRadius2;
    const double start = set.boundRadius2;
    double lower = 0.0;  // squared distance some attractor point is known to reach

    // A state's radius2 holds the squared distance from the Set's centre to
    // the farthest point of its ball.
    for (;;) {
        while (digraph.activeStates && digraph.activeStates->radius2 <= lower)
            digraph.discard(nullptr);
        if (!digraph.activeStates) break;

        Builder::State* parent = digraph.popHead();
        Builder::State* const rest = digraph.activeStates;
        digraph.expand(parent);
        digraph.recycle(parent);

        for (Builder::State* c = digraph.activeStates; c != rest; c = c->next) {
            const double l = c->radius2;
            const double d = distance2(c->centre, set.boundCentre);
            const double cross = 2.0 * std::sqrt(l * d);
            if (d > l) lower = std::max(lower, l + d - cross);
            c->radius2 = l + d + cross;
        }

        int count = 0;
        Builder::State* farthest = nullptr;
        Builder::State* beforeFarthest = nullptr;
        for (Builder::State *s = digraph.activeStates, *before = nullptr; s; before = s, s = s->next) {
            ++count;
            if (!farthest || s->radius2 > farthest->radius2) {
                farthest = s;
                beforeFarthest = before;
            }
        }
        if (farthest->radius2 < set.boundRadius2) set.boundRadius2 = farthest->radius2;
        if (count > kEstimateStates || set.boundRadius2 < 0.95 * start ||
            1.02 * lower > set.boundRadius2)
            break;

        if (beforeFarthest) {
            beforeFarthest->next = farthest->next;
            farthest->next = digraph.activeStates;
            digraph.activeStates = farthest;
        }
    }

    const double margin = 1.02 * lower;
    if (margin > set.boundRadius2 && set.boundRadius2 > lower) {
        set.boundRadius2 = margin;
        return true;
    }
    if (set.boundRadius2 < 0.95 * start) return false;
    if (lower > 0.0) return true;
    digraph.fail(engine_messages::kSetIsVoid);
    return true;
}

void Digraph::computeBounds() {
    selection = false;
    // Ascending levels, the build root last: targets outside a Set's own
    // cycle are final before the Set is estimated.
    sets = reversed(sets);

    std::vector<Set*> unbounded;
    for (Set* first = sets; first && !stop;) {
        Set* end = first;
        while (end && end->level == first->level) end = end->next;

        unbounded.clear();
        for (Set* s = first; s != end; s = s->next) {
            if (s->boundRadius2 < 0.0) {
                s->boundCentre = Point3();
                unbounded.push_back(s);
            }
        }

        // Centres: the average image of the targets' centres, iterated
        // in place (Gauss-Seidel) until nothing moves.
        bool converged = unbounded.empty();
        for (int sweep = 0; sweep < kCentreSweeps && !converged; ++sweep) {
            converged = true;
            for (Set* s : unbounded) {
                Point3 sum;
                int count = 0;
                for (Subset* u = s->subsets; u; u = u->next) {
                    Point3 image;
                    u->applyToPoint(image, u->target->boundCentre);
                    sum.x += image.x;
                    sum.y += image.y;
                    sum.z += image.z;
                    ++count;
                }
                Point3 centre{sum.x / count, sum.y / count, sum.z / count};
                if (std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z) < 1e-12)
                    centre = Point3();
                if (distance2(centre, s->boundCentre) > 1e-6) converged = false;
                s->boundCentre = centre;
            }
        }
        if (!converged) {
            fail(engine_messages::kSetIsVoid);
            break;
        }

        for (Set* s : unbounded) s->boundRadius2 = kUnboundedRadius2;
        for (Set* s = first; s != end; s = s->next) s->done = false;
        for (bool allDone = false; !allDone && !stop;) {
            allDone = true;
            for (Set* s = first; s != end && !stop; s = s->next) {
                if (s->done) continue;
                s->done = estimateRadius(*this, *s);
                if (!s->done) allDone = false;
            }
        }
        // A Set still at the starting radius has pieces that never shrink (an
        // inversion whose pole stays inside the ball): rendering it would
        // refine such pieces without end, so the build stops here instead.
        for (Set* s = first; s != end && !stop; s = s->next) {
            if (s->boundRadius2 >= kUnboundedRadius2) fail(engine_messages::kSetIsUnbounded);
        }
        first = end;
    }

    sets = reversed(sets);
    selection = true;
}
