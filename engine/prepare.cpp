// Preparation of the scene graph for a frame: validation, unit conversion,
// folding of single-edge chains into composite maps, random groups, pruning,
// level ordering, and finally the bounding spheres.
#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/angles.h"
#include "engine/digraph.h"
#include "engine/messages.h"
#include "engine/written_graph.h"

namespace {

// Unlinks every Set that cannot be reached from the build root and deletes
// it, or hands it to kept when there is one.
void prune(Set* root, std::vector<Set*>* kept = nullptr) {
    assert(root);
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
            if (kept)
                kept->push_back(candidate);
            else
                delete candidate;
        }
    }
}

// Fails the build with message; false, for the steps that return it.
bool refuse(Digraph& scene, const char* message) {
    scene.fail(message);
    return false;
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

// The map record as a Subset applies it. Rotation angles are converted
// here, not when the map is written, so an angle statement anywhere before
// the frame applies; the table keeps the angles as written.
MapOp inRadians(const Digraph& scene, MapOp op) {
    if (!scene.radianAngles && op.code == kOpRotate) op.params[3] *= kRadiansPerDegree;
    return op;
}

// After it every Set has at least one Subset and every Subset a target; no
// Set has a bound and no Subset a weight yet. False (the graph has failed)
// otherwise.
bool checkEdges(Digraph& scene) {
    for (Set* s = scene.sets; s; s = s->next) {
        s->boundRadius2 = -1.0;
        if (!s->subsets) return refuse(scene, engine_messages::kInvalidSet);
        for (Digraph::Subset* u = s->subsets; u; u = u->next) {
            if (!u->target) return refuse(scene, engine_messages::kInvalidSet);
            u->weight = -1.0;
        }
    }
    return true;
}

// Bound and weight elements are not maps: they mark the target Set or the
// Subset and leave an identity in the chain. After it every Set marked by
// bounds holds the smallest of them, every Subset marked by a weight holds
// it, and every Subset holds its map. False (the graph has failed) when a
// Subset names no map of the table or one it cannot apply.
bool applyMaps(Digraph& scene) {
    for (Set* s = scene.sets; s; s = s->next) {
        for (Digraph::Subset* u = s->subsets; u; u = u->next) {
            if (u->mapIndex < 0 || u->mapIndex >= scene.mapOps.size())
                return refuse(scene, engine_messages::kInvalidMap);
            const MapOp& op = scene.mapOps[u->mapIndex];
            if (op.code == kOpBound) {
                const double r2 = op.params[3] * op.params[3];
                Set& target = *u->target;
                if (target.boundRadius2 < 0.0 || target.boundRadius2 > r2) {
                    target.boundCentre = Point3{op.params[0], op.params[1], op.params[2]};
                    target.boundRadius2 = r2;
                    target.boundGiven = true;
                    target.ballRadius2 = r2;
                }
                u->mapIndex = 0;
            } else if (op.code == kOpWeight) {
                u->weight = op.params[0];
                u->mapIndex = 0;
            }
            if (!u->setFromOp(inRadians(scene, scene.mapOps[u->mapIndex])))
                return refuse(scene, engine_messages::kInvalidMap);
        }
    }
    return true;
}

// True when every Set that chooses Subsets at random has at least as many
// as it chooses.
bool enoughToChooseFrom(const Set* sets) {
    for (const Set* s = sets; s; s = s->next)
        if (s->chooseCount > 0 && subsetCount(*s) < s->chooseCount) return false;
    return true;
}

// Subsets of one random group share one state drawn from the digraph's
// generator; group 0 draws nothing. After it every Subset of a group holds
// its group's state, the groups drawn in the order their first Subsets come.
void drawRandomGroups(Digraph& scene) {
    std::map<int32_t, RandomState> groups;
    for (Set* s = scene.sets; s; s = s->next) {
        for (Digraph::Subset* u = s->subsets; u; u = u->next) {
            if (u->randomGroup <= 0) continue;
            auto found = groups.find(u->randomGroup);
            if (found != groups.end()) {
                u->random = found->second;
            } else {
                u->random = scene.random;
                groups[u->randomGroup] = scene.random;
                step(scene.random);
            }
        }
    }
}

// A Subset into a Set with a single outgoing Subset takes over that
// Subset's map and target. A Set with a bound of its own stops the folding
// so that its sphere stays usable while rendering. After it no Subset
// leads into an unbounded Set with a single Subset that could be folded.
// False (the graph has failed) when a target has no Subsets.
bool foldChains(Digraph& scene) {
    for (bool changed = true; changed;) {
        changed = false;
        for (Set* s = scene.sets; s; s = s->next) {
            for (Digraph::Subset* u = s->subsets; u; u = u->next) {
                Set& target = *u->target;
                if (!target.subsets) return refuse(scene, engine_messages::kInvalidSet);
                Digraph::Subset* h = target.subsets;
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
    return true;
}

// After it the build root comes first and the other Sets follow by
// descending level (equal levels keep their order), so that every Set
// comes after the Sets it leads into, cycles aside.
void orderByLevel(Set* root) {
    assert(root);  // prune keeps the build root
    for (Set* s = root; s; s = s->next) s->level = 0;
    while (!levelWalk(root)) {
    }
    std::vector<Set*> rest;
    for (Set* s = root->next; s; s = s->next) rest.push_back(s);
    std::stable_sort(rest.begin(), rest.end(),
                     [](const Set* a, const Set* b) { return a->level > b->level; });
    Set* tail = root;
    for (Set* s : rest) {
        tail->next = s;
        tail = s;
    }
    tail->next = nullptr;
}

// Whether some Subset's map sends a point to infinity.
bool hasPole(const Digraph& scene) {
    for (const Set* s = scene.sets; s; s = s->next)
        for (const Digraph::Subset* u = s->subsets; u; u = u->next)
            if (u->stretchFactor() < 0.0) return true;
    return false;
}

}  // namespace

WrittenGraph::WrittenGraph(Digraph& scene) : scene(scene), random(scene.random) {
    for (Set* s = scene.sets; s; s = s->next) {
        sets.push_back(Kept{s, s->boundCentre, s->boundRadius2, s->ballRadius2, s->boundGiven, {}});
        for (const Digraph::Subset* u = s->subsets; u; u = u->next)
            sets.back().subsets.push_back(scene.copySubset(*u));
    }
}

WrittenGraph::~WrittenGraph() {
    for (Kept& k : sets)
        for (Digraph::Subset* u : k.subsets) delete u;
}

void WrittenGraph::restore() {
    Set** tail = &scene.sets;
    for (Kept& k : sets) {
        Set* s = k.set;
        while (s->subsets) {
            Digraph::Subset* next = s->subsets->next;
            delete s->subsets;
            s->subsets = next;
        }
        Digraph::Subset** last = &s->subsets;
        for (Digraph::Subset* u : k.subsets) {
            u->next = nullptr;
            *last = u;
            last = &u->next;
        }
        k.subsets.clear();
        s->boundCentre = k.boundCentre;
        s->boundRadius2 = k.boundRadius2;
        s->ballRadius2 = k.ballRadius2;
        s->boundGiven = k.boundGiven;
        s->boundFound = false;
        s->level = 0;
        *tail = s;
        tail = &s->next;
    }
    *tail = nullptr;
    scene.random = random;
}

std::vector<Set*> WrittenGraph::allSets() const {
    std::vector<Set*> all;
    for (const Kept& k : sets) all.push_back(k.set);
    return all;
}

// The folding, the level order and the bounding spheres.
void Digraph::foldAndBound(std::vector<Set*>& pruned) {
    if (!foldChains(*this)) return;
    prune(sets, &pruned);
    // A piece's children are made all at once: every pool holds that many
    // states beyond its limit, so that a Set of tens of thousands of
    // Subsets (as many builds make of the build root) can be expanded.
    widestExpansion = 0;
    for (Set* s = sets; s; s = s->next) widestExpansion = std::max(widestExpansion, subsetCount(*s));
    orderByLevel(sets);
    computeBounds();
}

void Digraph::prepare() {
    using namespace engine_messages;
    if (mapOps.empty()) return fail(kNoMaps);
    if (!sets) return fail(kInvalidSet);
    // Every preparation starts from the graph as the script wrote it, so
    // that preparing a scene twice gives the same graph; the Sets pruned
    // below stay with that copy.
    backToWritten();
    asWritten = std::make_unique<WrittenGraph>(*this);
    std::vector<Set*> pruned;
    if (!checkEdges(*this) || !applyMaps(*this)) return;
    prune(sets, &pruned);
    // Too few Subsets to choose from ends the build without a message.
    if (!enoughToChooseFrom(sets)) {
        stop = true;
        return;
    }
    drawRandomGroups(*this);
    // The graph as written, for a second try when the bounding pass finds
    // no ball for some Sets: balls found for the graph's own Sets then stop
    // the folding where they sit, as bounds the script gives do. Only maps
    // with a pole can turn every ball inside out, so only scenes with such
    // maps keep it.
    {
        std::unique_ptr<WrittenGraph> written;
        if (hasPole(*this)) written.reset(new WrittenGraph(*this));
        foldAndBound(pruned);
        if (stop && ballMissing && written) {
            const std::string message = errorMessage;
            written->restore();
            stop = false;
            errorMessage.clear();
            size_t gaveUpAfter = 0;
            if (findJointBalls(*this, true, &gaveUpAfter))
                foldAndBound(pruned);
            else if (gaveUpAfter > 0)
                // Not the scene's fault: the search could not look at it all.
                fail(engine_messages::searchGaveUp(gaveUpAfter).c_str());
            else
                fail(message.c_str());
        }
    }
}
