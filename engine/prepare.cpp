// Preparation of the scene graph for a frame: a copy of the graph as
// written is validated, its maps applied (rotation angles converted), its
// single-edge chains folded into composite maps, its random groups drawn,
// pruned, ordered by level, and finally bounded. The written graph is only
// read.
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

namespace {

// Fails the build with message; false, for the steps that return it.
bool refuse(Digraph& scene, const char* message) {
    scene.fail(message);
    return false;
}

// One depth-first walk that numbers the Sets and lifts every Set's level to
// at least that of its targets; returns false when some edge still leads to
// a higher level (a cycle seen before its members were settled).
bool levelWalk(const PreparedGraph& graph) {
    struct Frame {
        Set* set;
        Digraph::Subset* cursor;
        int counter;
    };
    std::vector<char> visited(static_cast<size_t>(graph.idLimit()), 0);
    Set* root = graph.root();
    std::vector<Frame> stack;
    visited[root->id] = 1;
    stack.push_back(Frame{root, root->subsets, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.cursor) {
            Set* target = frame.cursor->target;
            frame.cursor = frame.cursor->next;
            if (!visited[target->id]) {
                visited[target->id] = 1;
                const Frame child{target, target->subsets, frame.counter};
                stack.push_back(child);
            }
            continue;
        }
        int highest = 0;
        for (const Digraph::Subset* u : frame.set->edges()) highest = std::max(highest, u->target->level);
        frame.set->level = std::max(frame.counter + 1, highest);
        const int result = frame.counter + 1;
        stack.pop_back();
        if (!stack.empty()) stack.back().counter = result;
    }
    for (const Set* s : graph.sets())
        for (const Digraph::Subset* u : s->edges())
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
bool checkEdges(Digraph& scene, PreparedGraph& graph) {
    for (Set* s : graph.sets()) {
        s->boundRadius2 = -1.0;
        if (s->edges().empty()) return refuse(scene, engine_messages::kInvalidSet);
        for (Digraph::Subset* u : s->edges()) {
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
bool applyMaps(Digraph& scene, PreparedGraph& graph) {
    for (Set* s : graph.sets()) {
        for (Digraph::Subset* u : s->edges()) {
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
bool enoughToChooseFrom(const PreparedGraph& graph) {
    for (const Set* s : graph.sets())
        if (s->chooseCount > 0 && s->edges().size() < s->chooseCount) return false;
    return true;
}

// Subsets of one random group share one state drawn from the graph's
// generator; group 0 draws nothing. After it every Subset of a group holds
// its group's state, the groups drawn in the order their first Subsets come.
void drawRandomGroups(PreparedGraph& graph) {
    std::map<int32_t, RandomState> groups;
    for (Set* s : graph.sets()) {
        for (Digraph::Subset* u : s->edges()) {
            if (u->randomGroup <= 0) continue;
            auto found = groups.find(u->randomGroup);
            if (found != groups.end()) {
                u->random = found->second;
            } else {
                u->random = graph.random;
                groups[u->randomGroup] = graph.random;
                step(graph.random);
            }
        }
    }
}

// A Subset into a Set with a single outgoing Subset takes over that
// Subset's map and target. A Set with a bound of its own stops the folding
// so that its sphere stays usable while rendering. After it no Subset
// leads into an unbounded Set with a single Subset that could be folded.
// False (the graph has failed) when a target has no Subsets.
bool foldChains(Digraph& scene, PreparedGraph& graph) {
    for (bool changed = true; changed;) {
        changed = false;
        for (Set* s : graph.sets()) {
            for (Digraph::Subset* u : s->edges()) {
                Set& target = *u->target;
                if (!target.subsets) return refuse(scene, engine_messages::kInvalidSet);
                Digraph::Subset* h = target.subsets;
                if (h->next || h == u || h->target == &target) continue;
                // Two tints in a row stay two steps: each takes its share
                // of what is left.
                if (u->tinted && h->tinted) continue;
                if (h->weight >= 0.0 && u->weight <= 0.0) u->weight = h->weight;
                if (target.boundRadius2 < 0.0) {
                    u->composeWith(*h);
                    u->target = h->target;
                    if (h->tinted) {
                        u->tint = h->tint;
                        u->tinted = true;
                    }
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
void orderByLevel(PreparedGraph& graph) {
    assert(graph.root());  // prune keeps the build root
    for (Set* s : graph.sets()) s->level = 0;
    while (!levelWalk(graph)) {
    }
    std::vector<Set*> order = graph.sets();
    std::stable_sort(order.begin() + 1, order.end(), [](const Set* a, const Set* b) { return a->level > b->level; });
    graph.reorder(std::move(order));
}

// Whether some Subset's map sends a point to infinity.
bool hasPole(const PreparedGraph& graph) {
    for (const Set* s : graph.sets())
        for (const Digraph::Subset* u : s->edges())
            if (u->stretchFactor() < 0.0) return true;
    return false;
}

}  // namespace

PreparedGraph::PreparedGraph(const Digraph& scene) : random(scene.random) {
    std::vector<Set*> written;
    for (Set* s : scene.writtenSets()) written.push_back(s);
    copySets(scene, written);
}

PreparedGraph::PreparedGraph(const Digraph& scene, const PreparedGraph& other) : random(other.random) {
    copySets(scene, other.order);
}

PreparedGraph::~PreparedGraph() {
    for (Set* s : order) delete s;
}

void PreparedGraph::copySets(const Digraph& scene, const std::vector<Set*>& from) {
    std::unordered_map<const Set*, Set*> copyOf;
    copyOf.reserve(from.size());
    for (const Set* s : from) {
        Set* c = new Set();
        c->chooseCount = s->chooseCount;
        c->name = s->name;
        c->written = s->written ? s->written : s;
        c->id = ids++;
        c->level = s->level;
        c->boundCentre = s->boundCentre;
        c->boundRadius2 = s->boundRadius2;
        c->boundGiven = s->boundGiven;
        c->boundFound = s->boundFound;
        c->ballRadius2 = s->ballRadius2;
        order.push_back(c);
        copyOf.emplace(s, c);
    }
    for (size_t i = 0; i < from.size(); ++i) {
        Digraph::Subset** last = &order[i]->subsets;
        for (const Digraph::Subset* u : from[i]->edges()) {
            Digraph::Subset* copy = scene.copySubset(*u);
            auto target = copyOf.find(u->target);
            copy->target = target != copyOf.end() ? target->second : nullptr;
            copy->next = nullptr;
            *last = copy;
            last = &copy->next;
        }
    }
}

Set* PreparedGraph::preparedOf(const Set* written) const {
    for (Set* s : order)
        if (s->written == written) return s;
    return nullptr;
}

std::vector<Set*> PreparedGraph::reachable() const {
    std::vector<Set*> reached;
    Set* start = root();
    if (!start) return reached;
    std::vector<char> marked(static_cast<size_t>(ids), 0);
    std::vector<Set*> pending{start};
    marked[start->id] = 1;
    while (!pending.empty()) {
        Set* s = pending.back();
        pending.pop_back();
        reached.push_back(s);
        for (const Digraph::Subset* u : s->edges()) {
            if (!marked[u->target->id]) {
                marked[u->target->id] = 1;
                pending.push_back(u->target);
            }
        }
    }
    return reached;
}

void PreparedGraph::prune() {
    std::vector<char> reached(static_cast<size_t>(ids), 0);
    for (const Set* s : reachable()) reached[s->id] = 1;
    std::vector<Set*> kept;
    kept.reserve(order.size());
    for (Set* s : order) {
        if (reached[s->id])
            kept.push_back(s);
        else
            delete s;
    }
    order = std::move(kept);
}

// The folding, the level order and the bounding spheres.
void Digraph::foldAndBound(PreparedGraph& graph) {
    if (!foldChains(*this, graph)) return;
    graph.prune();
    // A piece's children are made all at once: every pool holds that many
    // states beyond its limit, so that a Set of tens of thousands of
    // Subsets (as many builds make of the build root) can be expanded.
    widestExpansion = 0;
    for (const Set* s : graph.sets()) widestExpansion = std::max(widestExpansion, s->edges().size());
    orderByLevel(graph);
    computeBounds(graph);
}

void Digraph::prepare() {
    using namespace engine_messages;
    frameGraph.reset();
    if (mapOps.empty()) return fail(kNoMaps);
    if (!sets) return fail(kInvalidSet);
    frameGraph = std::make_unique<PreparedGraph>(*this);
    if (!checkEdges(*this, *frameGraph) || !applyMaps(*this, *frameGraph)) return;
    frameGraph->prune();
    // Too few Subsets to choose from ends the build without a message.
    if (!enoughToChooseFrom(*frameGraph)) {
        stop = true;
        return;
    }
    drawRandomGroups(*frameGraph);
    // The draws consume the scene's generator, as the script's random
    // functions consume theirs: the next frame's groups draw afresh.
    random = frameGraph->random;
    // Pieces carry a tint only where some Subset has one.
    tinted = false;
    for (const Set* s : frameGraph->sets())
        for (const Subset* u : s->edges()) tinted = tinted || u->tinted;
    // The graph before folding, for a second try when the bounding pass
    // finds no ball for some Sets: balls found for the graph's own Sets then
    // stop the folding where they sit, as bounds the script gives do. Only
    // maps with a pole can turn every ball inside out, so only scenes with
    // such maps keep it.
    std::unique_ptr<PreparedGraph> unfolded;
    if (hasPole(*frameGraph)) unfolded = std::make_unique<PreparedGraph>(*this, *frameGraph);
    foldAndBound(*frameGraph);
    if (stop && ballMissing && unfolded) {
        const std::string message = errorMessage;
        stop = false;
        errorMessage.clear();
        frameGraph = std::move(unfolded);
        if (findJointBalls(*this, *frameGraph))
            foldAndBound(*frameGraph);
        else
            fail(message.c_str());
    }
}
