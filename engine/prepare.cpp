// Preparation of the scene graph for a frame: validation, unit conversion,
// folding of single-edge chains into composite maps, random groups, pruning,
// level ordering, and finally the bounding spheres.
#include <algorithm>
#include <map>
#include <vector>

#include "engine/digraph.h"
#include "engine/messages.h"

namespace {

const double kRadiansPerDegree = 0.017453292519943295;

// Deletes every Set that cannot be reached from the build root.
void prune(Set* root) {
    for (Set* s = root; s; s = s->next) s->visited = false;
    std::vector<Set*> pending{root};
    root->visited = true;
    while (!pending.empty()) {
        Set* s = pending.back();
        pending.pop_back();
        for (Digraph::Subset* u = s->subsets; u; u = u->next) {
            if (!u->target->visited) {
                u->target->visited = true;
                pending.push_back(u->target);
            }
        }
    }
    for (Set* s = root; s->next;) {
        Set* candidate = s->next;
        if (candidate->visited) {
            s = candidate;
        } else {
            s->next = candidate->next;
            delete candidate;
        }
    }
}

int subsetCount(const Set& set) {
    int count = 0;
    for (const Digraph::Subset* u = set.subsets; u; u = u->next) ++count;
    return count;
}

// One depth-first walk that numbers the Sets and lifts every Set's level to
// at least that of its targets; returns false when some edge still leads to
// a higher level (a cycle seen before its members were settled).
bool levelWalk(Set* root) {
    struct Frame {
        Set* set;
        Digraph::Subset* cursor;
        int counter;
    };
    for (Set* s = root; s; s = s->next) s->visited = false;
    std::vector<Frame> stack;
    root->visited = true;
    stack.push_back(Frame{root, root->subsets, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.cursor) {
            Set* target = frame.cursor->target;
            frame.cursor = frame.cursor->next;
            if (!target->visited) {
                target->visited = true;
                const Frame child{target, target->subsets, frame.counter};
                stack.push_back(child);
            }
            continue;
        }
        int highest = 0;
        for (Digraph::Subset* u = frame.set->subsets; u; u = u->next)
            highest = std::max(highest, u->target->level);
        frame.set->level = std::max(frame.counter + 1, highest);
        const int result = frame.counter + 1;
        stack.pop_back();
        if (!stack.empty()) stack.back().counter = result;
    }
    for (Set* s = root; s; s = s->next)
        for (Digraph::Subset* u = s->subsets; u; u = u->next)
            if (u->target->level > s->level) return false;
    return true;
}

}  // namespace

void Digraph::prepare() {
    using namespace engine_messages;
    if (mapOps.empty()) return fail(kNoMaps);
    if (!sets) return fail(kInvalidSet);

    // Rotation angles are converted here, not when the map is written, so an
    // angle statement anywhere before the frame applies.
    if (!radianAngles) {
        for (int i = 0; i < mapOps.size(); ++i)
            if (mapOps[i].code == kOpRotate) mapOps[i].params[3] *= kRadiansPerDegree;
    }

    for (Set* s = sets; s; s = s->next) {
        s->boundRadius2 = -1.0;
        if (!s->subsets) return fail(kInvalidSet);
        for (Subset* u = s->subsets; u; u = u->next) {
            if (!u->target) return fail(kInvalidSet);
            u->weight = -1.0;
        }
    }

    // Bound and weight elements are not maps: they mark the target Set or the
    // Subset and leave an identity in the chain.
    for (Set* s = sets; s; s = s->next) {
        for (Subset* u = s->subsets; u; u = u->next) {
            if (u->mapIndex < 0 || u->mapIndex >= mapOps.size()) return fail(kInvalidMap);
            const MapOp& op = mapOps[u->mapIndex];
            if (op.code == kOpBound) {
                const double r2 = op.params[3] * op.params[3];
                Set& target = *u->target;
                if (target.boundRadius2 < 0.0 || target.boundRadius2 > r2) {
                    target.boundCentre = Point3{op.params[0], op.params[1], op.params[2]};
                    target.boundRadius2 = r2;
                }
                u->mapIndex = 0;
            } else if (op.code == kOpWeight) {
                u->weight = op.params[0];
                u->mapIndex = 0;
            }
            if (!u->setFromOp(mapOps[u->mapIndex])) return fail(kInvalidMap);
        }
    }

    prune(sets);

    for (Set* s = sets; s; s = s->next) {
        if (s->chooseCount > 0 && subsetCount(*s) < s->chooseCount) {
            stop = true;
            return;
        }
    }

    // Subsets of one random group share one state drawn from the digraph's
    // generator; group 0 draws nothing.
    std::map<int32_t, RandomState> groups;
    for (Set* s = sets; s; s = s->next) {
        for (Subset* u = s->subsets; u; u = u->next) {
            if (u->randomGroup <= 0) continue;
            auto found = groups.find(u->randomGroup);
            if (found != groups.end()) {
                u->random = found->second;
            } else {
                u->random = random;
                groups[u->randomGroup] = random;
                step(random);
            }
        }
    }

    // A Subset into a Set with a single outgoing Subset takes over that
    // Subset's map and target. A Set with a bound of its own stops the
    // folding so that its sphere stays usable while rendering.
    for (bool changed = true; changed;) {
        changed = false;
        for (Set* s = sets; s; s = s->next) {
            for (Subset* u = s->subsets; u; u = u->next) {
                Set& target = *u->target;
                if (!target.subsets) return fail(kInvalidSet);
                Subset* h = target.subsets;
                if (h->next || h == u || h->target == &target) continue;
                if (h->weight >= 0.0 && u->weight <= 0.0) u->weight = h->weight;
                if (target.boundRadius2 < 0.0) {
                    u->composeWith(*h);
                    u->target = h->target;
                    // A Subset outside any group has no state of its own
                    // (zero): it counts as the neutral factor here, or the
                    // product would wipe out the group's state.
                    if (h->randomGroup != 0) {
                        if (u->randomGroup != 0)
                            multiply(u->random, h->random);
                        else
                            u->random = h->random;
                        u->randomGroup = h->randomGroup;
                    }
                    changed = true;
                }
            }
        }
    }

    prune(sets);

    for (Set* s = sets; s; s = s->next) s->level = 0;
    while (!levelWalk(sets)) {
    }

    // Sets after the root by descending level; equal levels keep their order.
    std::vector<Set*> rest;
    for (Set* s = sets->next; s; s = s->next) rest.push_back(s);
    std::stable_sort(rest.begin(), rest.end(),
                     [](const Set* a, const Set* b) { return a->level > b->level; });
    Set* tail = sets;
    for (Set* s : rest) {
        tail->next = s;
        tail = s;
    }
    tail->next = nullptr;

    computeBounds();
}
