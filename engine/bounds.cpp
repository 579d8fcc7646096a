// Bounding spheres of every Set's attractor: a centre from averaging the
// images of the targets' centres, then a radius squeezed between a lower
// bound (the nearest point of a piece away from the centre) and an upper
// bound (the farthest point of every piece still on the list).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "engine/digraph.h"
#include "engine/map_op.h"
#include "engine/messages.h"

namespace {

// Radius estimation gives up refining beyond this many active pieces, or
// twice the children of the widest piece: a Set of more Subsets than that
// would stop at its first expansion, before any piece away from its centre
// is seen, and be taken for a single point.
const int kEstimateStates = 10000;
const int kCentreSweeps = 1000;
// The squared radius a Set without a bound starts from.
const double kUnboundedRadius2 = 1e10;

}  // namespace

namespace {

enum class Estimate { kFinal, kAgain, kVoid, kOutOfStates };

// The pieces of a radius estimation, the farthest-reaching on top. Of pieces
// that reach equally far, the one made last comes first.
class FarthestFirst {
public:
    struct Entry {
        double radius2;
        uint64_t made;
        Scene::State* state;
        bool operator<(const Entry& other) const {
            return radius2 < other.radius2 || (radius2 == other.radius2 && made < other.made);
        }
    };

    void push(Scene::State* state) { heap.push(Entry{state->radius2, made++, state}); }
    Scene::State* top() const { return heap.top().state; }
    Scene::State* pop() {
        Scene::State* state = heap.top().state;
        heap.pop();
        return state;
    }
    size_t size() const { return heap.size(); }
    bool empty() const { return heap.empty(); }

private:
    std::priority_queue<Entry> heap;
    uint64_t made = 0;
};

// One pass of radius estimation for set: Final when its squared radius is
// final, Again when it shrank enough to be worth another pass from the
// smaller sphere, Void when no piece lies away from the centre, and
// OutOfStates when the pool could not hold a piece's children: a bound
// taken from some of them could be too small.
Estimate estimateRadius(Digraph& scene, Set& set) {
    StatePool& pool = scene.pool();
    if (!pool.resetStates()) return Estimate::kOutOfStates;
    Digraph::DigraphState* root = static_cast<Digraph::DigraphState*>(pool.popHead());
    root->set = &set;
    root->centre = set.boundCentre;
    root->radius2 = set.boundRadius2;
    root->smallest2 = set.boundRadius2;
    root->stalls = 0;
    const double start = set.boundRadius2;
    const size_t stateCap = size_t(std::max(kEstimateStates, 2 * scene.widestExpansion));
    double lower = 0.0;  // squared distance some attractor point is known to reach

    // A state's radius2 holds the squared distance from the Set's centre to
    // the farthest point of its ball. The farthest-reaching piece is
    // expanded next.
    FarthestFirst pieces;
    pieces.push(root);
    std::vector<Scene::State*> children;
    bool outOfStates = false;
    for (;;) {
        // Nothing left reaches beyond the known point: the radius is found.
        if (pieces.empty() || pieces.top()->radius2 <= lower) break;

        Scene::State* parent = pieces.pop();
        const double parentSmallest2 = parent->smallest2;
        const int parentStalls = parent->stalls;
        const bool expanded = scene.expand(parent);
        pool.recycle(parent);
        if (!expanded) outOfStates = true;

        // A map that does not shrink makes its pieces grow until their
        // numbers are no longer finite, or keep their size for ever (an
        // isometry, a scale of 1 along one axis); nothing more can be
        // learnt then.
        bool finiteValues = true;
        bool stalled = false;
        children.clear();
        while (Scene::State* c = pool.popHead()) {
            const double l = c->radius2;
            // A piece no smaller than every one before it on its line
            // stalls; a bounded attractor's pieces shrink within a few
            // generations.
            const bool smaller = l < parentSmallest2;
            c->smallest2 = smaller ? l : parentSmallest2;
            c->stalls = smaller ? 0 : parentStalls + 1;
            if (c->stalls > StatePool::kStallLimit) stalled = true;
            const double d = distance2(c->centre, set.boundCentre);
            const double cross = 2.0 * std::sqrt(l * d);
            if (d > l) lower = std::max(lower, l + d - cross);
            c->radius2 = l + d + cross;
            if (!std::isfinite(c->radius2)) finiteValues = false;
            children.push_back(c);
        }
        // In the order expand made them.
        for (auto c = children.rbegin(); c != children.rend(); ++c) pieces.push(*c);
        if (!finiteValues || stalled || outOfStates) break;

        const double farthest = pieces.top()->radius2;
        if (farthest < set.boundRadius2) set.boundRadius2 = farthest;
        if (pieces.size() > stateCap || set.boundRadius2 < 0.95 * start ||
            1.02 * lower > set.boundRadius2)
            break;
    }
    while (!pieces.empty()) pool.recycle(pieces.pop());
    if (outOfStates) return Estimate::kOutOfStates;

    const double margin = 1.02 * lower;
    if (margin > set.boundRadius2 && set.boundRadius2 > lower) {
        set.boundRadius2 = margin;
        return Estimate::kFinal;
    }
    if (set.boundRadius2 < 0.95 * start) return Estimate::kAgain;
    if (lower > 0.0) return Estimate::kFinal;
    return Estimate::kVoid;
}

// How the bounding of a group of Sets on one level ended.
struct GroupResult {
    enum Kind { kBounded, kCentresUnsettled, kVoid, kUnbounded, kOutOfStates } kind = kBounded;
    Set* set = nullptr;  // the Set it failed on
};

bool finitePoint(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool contains(const std::vector<Set*>& sets, const Set* set) {
    return std::find(sets.begin(), sets.end(), set) != sets.end();
}

// Centres of the unbounded Sets: the average image of the targets' centres,
// iterated in place (Gauss-Seidel) until nothing moves. False when they
// never settle.
bool iterateCentres(const std::vector<Set*>& unbounded) {
    for (Set* s : unbounded) s->boundCentre = Point3();
    bool converged = unbounded.empty();
    for (int sweep = 0; sweep < kCentreSweeps && !converged; ++sweep) {
        converged = true;
        for (Set* s : unbounded) {
            Point3 sum;
            int count = 0;
            for (const Digraph::Subset* u : s->edges()) {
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
    return converged;
}

// Radius estimation of every Set of the group until each is final.
GroupResult estimateGroup(Digraph& scene, const std::vector<Set*>& group) {
    std::vector<char> done(group.size(), 0);
    for (bool allDone = false; !allDone && !scene.stop;) {
        allDone = true;
        for (size_t i = 0; i < group.size(); ++i) {
            if (done[i] || scene.stop) continue;
            Set* s = group[i];
            const Estimate estimate = estimateRadius(scene, *s);
            if (estimate == Estimate::kVoid) return {GroupResult::kVoid, s};
            if (estimate == Estimate::kOutOfStates) return {GroupResult::kOutOfStates, s};
            done[i] = estimate == Estimate::kFinal;
            if (!done[i]) allDone = false;
        }
    }
    // A Set still at the starting radius has pieces that never shrink (an
    // inversion whose pole stays inside the ball): rendering it would refine
    // such pieces without end.
    for (Set* s : group)
        if (s->boundRadius2 >= kUnboundedRadius2) return {GroupResult::kUnbounded, s};
    return {};
}

// A ball that the map of every Subset of the unbounded Sets sends into
// itself, each target of the group taken as that ball and every other
// target as its own sphere: the unbounded Sets' attractors lie inside it.
bool sendsIntoItself(const std::vector<Set*>& unbounded, const Point3& centre, double radius2) {
    const double radius = std::sqrt(radius2);
    for (Set* s : unbounded) {
        for (const Digraph::Subset* u : s->edges()) {
            const bool inGroup = contains(unbounded, u->target);
            Point3 c = inGroup ? centre : u->target->boundCentre;
            double r2 = inGroup ? radius2 : u->target->boundRadius2;
            if (r2 < 0.0 || !u->applyToBall(c, r2)) return false;
            if (!finitePoint(c) || !std::isfinite(r2)) return false;
            if (std::sqrt(distance2(c, centre)) + std::sqrt(std::max(r2, 0.0)) > radius * (1.0 + 1e-9))
                return false;
        }
    }
    return true;
}

// Looks for a ball that every map of the unbounded Sets sends into itself:
// the unit ball when the scene stretches, the spheres of its inversions,
// then growing balls about the first unbounded Set's centre. The Sets take
// the first one found as their sphere.
bool findInvariantBall(const Digraph& scene, const std::vector<Set*>& unbounded) {
    if (unbounded.empty()) return false;
    std::vector<std::pair<Point3, double>> candidates;
    bool stretches = false;
    for (int i = 0; i < scene.mapOps.size(); ++i) {
        const MapOp& op = scene.mapOps[i];
        if (op.code == kOpStretch) stretches = true;
        if (op.code == kOpInverse)
            candidates.push_back({Point3{op.params[0], op.params[1], op.params[2]}, op.params[3] * op.params[3]});
    }
    if (stretches) candidates.insert(candidates.begin(), {Point3(), 1.0});
    const Point3 centre = finitePoint(unbounded.front()->boundCentre) ? unbounded.front()->boundCentre : Point3();
    for (double radius = 1.0 / 1024; radius < 2e5; radius *= 2) candidates.push_back({centre, radius * radius});

    for (const auto& ball : candidates) {
        if (!(ball.second > 0.0) || !std::isfinite(ball.second) || !finitePoint(ball.first)) continue;
        if (!sendsIntoItself(unbounded, ball.first, ball.second)) continue;
        for (Set* s : unbounded) {
            s->boundCentre = ball.first;
            s->boundRadius2 = ball.second;
        }
        return true;
    }
    return false;
}

// The cause of a failed group, named after the Set it concerns. ballMissing
// tells whether a ball that the maps send into itself could have saved it.
std::string failureCause(const std::vector<Set*>& group, const GroupResult& result, bool& ballMissing) {
    ballMissing = false;
    for (Set* s : group)
        for (const Digraph::Subset* u : s->edges())
            if (!u->finite()) return setDescription(s) + engine_messages::kNotFinite;
    Set* owner = nullptr;
    double factor = 0.0;
    if (findGrowingCycle(group, owner, factor))
        return engine_messages::mapDoesNotShrink(setDescription(owner), factor);
    const std::string name = setDescription(result.set);
    ballMissing = result.kind == GroupResult::kCentresUnsettled || result.kind == GroupResult::kUnbounded ||
                  (result.kind == GroupResult::kVoid && result.set->boundRadius2 >= kUnboundedRadius2);
    switch (result.kind) {
    case GroupResult::kCentresUnsettled:
        return name + engine_messages::kNoCentre;
    case GroupResult::kVoid:
        if (result.set->boundRadius2 < kUnboundedRadius2) return name + engine_messages::kSinglePoint;
        return name + engine_messages::kNoBallSentIntoItself;
    case GroupResult::kUnbounded:
        return name + engine_messages::kNoBallSentIntoItself;
    case GroupResult::kOutOfStates:
    case GroupResult::kBounded:
        break;
    }
    return name;
}

}  // namespace

// A cycle of the group along which the maps together stretch by 1 or more,
// so that its pieces never get smaller: Bellman-Ford on the logarithms of
// the maps' stretch factors looks for a cycle of non-negative sum. Reports
// the map that stretches most on it and the set it belongs to.
bool findGrowingCycle(const std::vector<Set*>& group, Set*& owner, double& factor) {
    struct Edge {
        size_t from, to;
        double weight;
        double factor;
    };
    std::vector<Edge> edges;
    for (size_t i = 0; i < group.size(); ++i) {
        for (const Digraph::Subset* u : group[i]->edges()) {
            const double f = u->stretchFactor();
            auto target = std::find(group.begin(), group.end(), u->target);
            if (!(f > 0.0) || !std::isfinite(f) || target == group.end()) continue;
            // A cycle of isometries counts as growing too.
            edges.push_back({i, size_t(target - group.begin()), std::log(f) + 1e-9, f});
        }
    }
    const size_t n = group.size();
    if (edges.empty() || double(n) * double(edges.size()) > 1e8) return false;

    std::vector<double> best(n, 0.0);
    std::vector<long> via(n, -1);  // the edge that last raised a set's sum
    long raised = -1;
    for (size_t round = 0; round < n; ++round) {
        raised = -1;
        for (size_t e = 0; e < edges.size(); ++e) {
            const Edge& edge = edges[e];
            if (best[edge.from] + edge.weight > best[edge.to] + 1e-12) {
                best[edge.to] = best[edge.from] + edge.weight;
                via[edge.to] = long(e);
                raised = long(edge.to);
            }
        }
        if (raised < 0) return false;
    }
    // Still raised after n rounds: walking back n edges lands on the cycle.
    size_t at = size_t(raised);
    for (size_t k = 0; k < n; ++k) at = edges[size_t(via[at])].from;
    owner = nullptr;
    factor = 0.0;
    size_t walk = at;
    do {
        const Edge& edge = edges[size_t(via[walk])];
        if (edge.factor > factor) {
            factor = edge.factor;
            owner = group[edge.from];
        }
        walk = edge.from;
    } while (walk != at);
    return owner != nullptr;
}

void Digraph::computeBounds(PreparedGraph& graph) {
    selection = false;
    ballMissing = false;
    // Ascending levels, the build root last: targets outside a Set's own
    // cycle are final before the Set is estimated.
    const std::vector<Set*> ascending(graph.sets().rbegin(), graph.sets().rend());

    for (auto first = ascending.begin(); first != ascending.end() && !stop;) {
        auto end = first;
        while (end != ascending.end() && (*end)->level == (*first)->level) ++end;
        const std::vector<Set*> group(first, end);
        std::vector<Set*> unbounded;
        for (Set* s : group)
            if (s->boundRadius2 < 0.0) unbounded.push_back(s);

        GroupResult result;
        if (!iterateCentres(unbounded)) {
            assert(!unbounded.empty());  // no Sets have settled at once
            result = {GroupResult::kCentresUnsettled, unbounded.front()};
        } else {
            for (Set* s : unbounded) s->boundRadius2 = kUnboundedRadius2;
            result = estimateGroup(*this, group);
        }
        // The starting sphere may hold the pole of an inversion, which turns
        // it inside out; a ball the maps send into themselves does not.
        const auto retry = [](const GroupResult& r) {
            return r.kind != GroupResult::kBounded && r.kind != GroupResult::kOutOfStates;
        };
        if (retry(result) && !stop && findInvariantBall(*this, unbounded)) result = estimateGroup(*this, group);
        if (result.kind == GroupResult::kOutOfStates && !stop) {
            fail(engine_messages::kOutOfStates);
        } else if (result.kind != GroupResult::kBounded && !stop) {
            const char* words = result.kind == GroupResult::kUnbounded ? engine_messages::kSetIsUnbounded
                                                                      : engine_messages::kSetIsVoid;
            bool missing = false;
            const std::string cause = failureCause(group, result, missing);
            fail(engine_messages::setFailure(words, cause).c_str());
            ballMissing = missing;
        }
        first = end;
    }

    selection = true;
}
