// Balls for the Sets of a graph as written, found together: when the
// bounding pass cannot bound a scene by itself (an inversion whose pole
// lies in every ball it starts from), some Sets are given balls such that
// every map sends the ball of its target into the ball of its source. A
// graph-directed scene needs such balls for all of its Sets at once: each
// part of the four-sphere lace lies in its own inversion sphere because the
// inversion sends the other parts' spheres into it.
//
// The balls are put on carrier Sets, chosen so that every cycle of the graph
// passes through one (or through a Set with a bound of its own); the maps
// between carriers are the products along the chains that join them, which
// is how the folding will join them too, since a Set with a ball stops it.
// Candidates come from the spheres of the carriers' inversions and from a
// chaos game; they grow in steps until every product sends its target's
// ball into its source's ball, checked on the balls themselves (a Moebius
// map's image of a ball without its pole is a ball, exactly).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/digraph.h"
#include "engine/map_op.h"

namespace {

// Points the chaos game keeps for each Set in one round (fewer in a graph
// of many Sets, for at most kChaosImages images in all), and rounds played.
const int kCloudPoints = 32;
const int kChaosRounds = 64;
const double kChaosImages = 4e6;
// Points farther out than this count as sent to infinity.
const double kFarAway2 = 1e12;
// Products of maps between carriers looked at, at most.
const size_t kMostProducts = 20000;
// Candidates grow by this factor a step, for at most this many steps.
const double kGrowth = 1.03;
const int kGrowSteps = 500;
// Rounds of settling the balls around their images.
const int kSettleRounds = 200;
// An image must lie this much inside its ball: rounding cannot make a ball
// that only touches its bound from outside pass.
const double kInside = 1e-9;

bool finitePoint(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A small generator of its own: the search gives the same balls whatever
// the script's random states are.
class Chaos {
public:
    uint32_t below(uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((state >> 33) % n);
    }
    double unit() { return below(1u << 30) / double(1u << 30) * 2.0 - 1.0; }

private:
    uint64_t state = 0x9e3779b97f4a7c15ull;
};

struct Ball {
    Point3 centre;
    double radius = 0.0;
};

// A map from a carrier's ball to a Set's ball: the product of the maps
// along one chain of Sets without balls.
struct Product {
    int from;
    int to;
    std::unique_ptr<Digraph::Subset> map;
};

class JointSearch {
public:
    JointSearch(const Digraph& scene, PreparedGraph& graph, bool mapBalls)
        : scene(scene), mapBalls(mapBalls), sets(graph.sets()) {
        for (size_t i = 0; i < sets.size(); ++i) index[sets[i]] = static_cast<int>(i);
    }

    bool run() {
        const int n = static_cast<int>(sets.size());
        free.assign(n, false);
        bool anyFree = false;
        for (int i = 0; i < n; ++i) {
            free[i] = sets[i]->boundRadius2 < 0.0;
            anyFree = anyFree || free[i];
        }
        if (!anyFree) return false;
        playChaosGame();
        // Chain heads first: the Sets that unions lead into, whose maps
        // begin the chains (the inversion of each part of the lace). Then
        // the unions themselves.
        for (int strategy = 0; strategy < 2; ++strategy) {
            chooseCarriers(strategy == 0);
            if (std::find(carrier.begin(), carrier.end(), true) == carrier.end() || !collectProducts()) continue;
            if (strategy == 0 && mapBalls && search(mapSpheres())) return true;
            if (search(chaosBalls())) return true;
        }
        return false;
    }

private:
    // Points on every Set's attractor: each round, a Set's new points are
    // images of its targets' points under its maps, picked at random.
    void playChaosGame() {
        const int n = static_cast<int>(sets.size());
        std::vector<std::vector<Point3>> cloud(n);
        seen.assign(n, {});
        const int points =
            static_cast<int>(std::max(2.0, std::min<double>(kCloudPoints, kChaosImages / (double(n) * kChaosRounds))));
        for (int i = 0; i < n; ++i) cloud[i].push_back(Point3{chaos.unit(), chaos.unit(), chaos.unit()});
        for (int round = 0; round < kChaosRounds; ++round) {
            for (int i = 0; i < n; ++i) {
                std::vector<Digraph::Subset*> maps;
                for (Digraph::Subset* u : sets[i]->edges()) maps.push_back(u);
                std::vector<Point3> next;
                for (int k = 0; k < points && !maps.empty(); ++k) {
                    const Digraph::Subset* u = maps[chaos.below(static_cast<uint32_t>(maps.size()))];
                    const std::vector<Point3>& from = cloud[index[u->target]];
                    if (from.empty()) continue;
                    Point3 image;
                    u->applyToPoint(image, from[chaos.below(static_cast<uint32_t>(from.size()))]);
                    if (finitePoint(image) && dot(image, image) < kFarAway2) next.push_back(image);
                }
                if (next.empty()) continue;
                cloud[i] = next;
                // The later half of the game has forgotten where it started.
                if (2 * round >= kChaosRounds) seen[i].insert(seen[i].end(), next.begin(), next.end());
            }
        }
    }

    void chooseCarriers(bool chainHeads) {
        const int n = static_cast<int>(sets.size());
        carrier.assign(n, false);
        for (int i = 0; i < n; ++i) {
            const Set* s = sets[i];
            const int count = s->edges().size();
            if (chainHeads) {
                if (count == 1 && s->boundRadius2 < 0.0) continue;
                for (const Digraph::Subset* u : s->edges()) {
                    const int t = index[u->target];
                    if (free[t] && u->target->edges().size() == 1 && !chainEndsInBound(u->target)) carrier[t] = true;
                }
            } else if (free[i] && count >= 2) {
                carrier[i] = true;
            }
        }
        // Every cycle of Sets without balls gets a carrier too: each cycle
        // holds an edge on which a depth-first walk comes back to a Set
        // still on the walk, so those Sets break them all.
        for (int t : setsLedBackTo()) carrier[t] = true;
    }

    // Whether the chain of single Subsets from s comes to a Set with a bound
    // of its own: every cycle through s passes through that Set.
    bool chainEndsInBound(const Set* s) const {
        for (size_t hops = 0; hops <= sets.size(); ++hops) {
            if (s->boundRadius2 >= 0.0) return true;
            if (!s->subsets || s->subsets->next) return false;
            s = s->subsets->target;
        }
        return false;
    }

    // The free Sets, no carriers, that a depth-first walk over such Sets
    // comes back to while they are still on the walk.
    std::vector<int> setsLedBackTo() const {
        const int n = static_cast<int>(sets.size());
        std::vector<char> colour(n, 0);  // 0 new, 1 on the walk, 2 done
        std::vector<int> found;
        struct Frame {
            int set;
            const Digraph::Subset* next;
        };
        auto open = [&](int i) { return free[i] && !carrier[i]; };
        for (int start = 0; start < n; ++start) {
            if (!open(start) || colour[start]) continue;
            std::vector<Frame> walk{{start, sets[start]->subsets}};
            colour[start] = 1;
            while (!walk.empty()) {
                Frame& frame = walk.back();
                if (!frame.next) {
                    colour[frame.set] = 2;
                    walk.pop_back();
                    continue;
                }
                const int t = index.at(frame.next->target);
                frame.next = frame.next->next;
                if (!open(t)) continue;
                if (colour[t] == 1) {
                    found.push_back(t);
                } else if (colour[t] == 0) {
                    colour[t] = 1;
                    walk.push_back(Frame{t, sets[t]->subsets});
                }
            }
        }
        return found;
    }

    // The products of maps from every carrier along chains of Sets without
    // balls to the next carrier or Set with a bound. False when there are
    // too many to look at.
    bool collectProducts() {
        products.clear();
        struct Step {
            int set;
            std::unique_ptr<Digraph::Subset> map;  // from the carrier to this Set
        };
        for (int v = 0; v < static_cast<int>(sets.size()); ++v) {
            if (!carrier[v]) continue;
            std::vector<Step> pending;
            for (const Digraph::Subset* u : sets[v]->edges())
                pending.push_back(Step{index[u->target], std::unique_ptr<Digraph::Subset>(scene.copySubset(*u))});
            while (!pending.empty()) {
                Step step = std::move(pending.back());
                pending.pop_back();
                if (carrier[step.set] || !free[step.set]) {
                    products.push_back(Product{v, step.set, std::move(step.map)});
                    if (products.size() > kMostProducts) return false;
                    continue;
                }
                for (const Digraph::Subset* h : sets[step.set]->edges()) {
                    std::unique_ptr<Digraph::Subset> map(scene.copySubset(*step.map));
                    map->composeWith(*h);
                    pending.push_back(Step{index[h->target], std::move(map)});
                    if (pending.size() > kMostProducts) return false;
                }
            }
        }
        return true;
    }

    // The smallest ball about the middle of a Set's chaos points; a point
    // gets a small ball.
    Ball chaosBall(int i) const {
        const std::vector<Point3>& points = seen[i];
        Ball ball;
        if (points.empty()) {
            ball.radius = 1.0;
            return ball;
        }
        Point3 low = points.front(), high = points.front();
        for (const Point3& p : points) {
            low = Point3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = Point3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        ball.centre = 0.5 * (low + high);
        double farthest2 = 0.0;
        for (const Point3& p : points) farthest2 = std::max(farthest2, distance2(p, ball.centre));
        ball.radius = std::max(std::sqrt(farthest2), 1e-3 * (1.0 + length(ball.centre)));
        return ball;
    }

    std::vector<Ball> chaosBalls() const {
        std::vector<Ball> balls(sets.size());
        for (size_t i = 0; i < sets.size(); ++i)
            if (carrier[i]) balls[i] = chaosBall(static_cast<int>(i));
        return balls;
    }

    // The ball that an inversion (or a stretch) op sends everything it
    // shrinks into: its sphere (the unit ball); false for other ops.
    bool opBall(int mapIndex, Ball& ball) const {
        if (mapIndex <= 0 || mapIndex >= scene.mapOps.size()) return false;
        const MapOp& op = scene.mapOps[mapIndex];
        if (op.code == kOpInverse) {
            ball = Ball{Point3{op.params[0], op.params[1], op.params[2]}, std::fabs(op.params[3])};
            return true;
        }
        if (op.code == kOpStretch) {
            ball = Ball{Point3(), 1.0};
            return true;
        }
        return false;
    }

    // A carrier whose maps all begin with the same inversion gets that
    // inversion's sphere (its maps send everything outside into it); one
    // whose maps begin with the same stretch, the unit ball. A carrier with
    // one map that leads down a chain to an inversion gets the image of that
    // inversion's sphere under the maps before it. Others keep their chaos
    // ball.
    std::vector<Ball> mapSpheres() const {
        std::vector<Ball> balls = chaosBalls();
        for (size_t i = 0; i < sets.size(); ++i) {
            if (!carrier[i]) continue;
            const Digraph::Subset* first = sets[i]->subsets;
            bool same = true;
            for (const Digraph::Subset* u : sets[i]->edges()) same = same && u->mapIndex == first->mapIndex;
            if (same && opBall(first->mapIndex, balls[i])) continue;
            if (first->next) continue;
            // Down the chain: before holds the maps passed, applied last.
            std::unique_ptr<Digraph::Subset> before(scene.copySubset(*first));
            const Set* s = first->target;
            for (size_t hops = 0; hops < sets.size(); ++hops) {
                const int at = index.at(s);
                if (!free[at] || carrier[at] || !s->subsets || s->subsets->next) break;
                const Digraph::Subset* h = s->subsets;
                Ball ball;
                if (opBall(h->mapIndex, ball)) {
                    double radius2 = ball.radius * ball.radius;
                    if (before->applyToBall(ball.centre, radius2) && finitePoint(ball.centre) &&
                        std::isfinite(radius2))
                        balls[i] = Ball{ball.centre, std::sqrt(std::max(radius2, 0.0))};
                    break;
                }
                before->composeWith(*h);
                s = h->target;
            }
        }
        return balls;
    }

    // How far the images of the targets' balls reach from the carrier's
    // centre, the most for each carrier; infinity for an image that is no
    // ball.
    std::vector<double> reaches(const std::vector<Ball>& balls) const {
        std::vector<double> reach(sets.size(), 0.0);
        for (const Product& p : products) {
            Ball b;
            const double r = image(p, balls, b) ? std::sqrt(distance2(b.centre, balls[p.from].centre)) + b.radius
                                                : HUGE_VAL;
            reach[p.from] = std::max(reach[p.from], r);
        }
        return reach;
    }

    // The image of the ball of a product's target; false when it is no ball.
    bool image(const Product& p, const std::vector<Ball>& balls, Ball& out) const {
        double radius2;
        if (carrier[p.to]) {
            out.centre = balls[p.to].centre;
            radius2 = balls[p.to].radius * balls[p.to].radius;
        } else {
            out.centre = sets[p.to]->boundCentre;
            radius2 = sets[p.to]->boundRadius2;
        }
        if (!p.map->applyToBall(out.centre, radius2) || !finitePoint(out.centre) || !std::isfinite(radius2))
            return false;
        out.radius = std::sqrt(std::max(radius2, 0.0));
        return true;
    }

    // Each carrier's ball becomes a small ball around the images of its
    // targets' balls, again and again: where the maps shrink, the balls
    // settle on a system that every map sends into itself with room to
    // spare once they are widened a little. False when an image is no ball.
    bool settle(std::vector<Ball>& balls) const {
        for (int round = 0; round < kSettleRounds; ++round) {
            std::vector<Ball> next = balls;
            std::vector<bool> started(sets.size(), false);
            for (const Product& p : products) {
                Ball b;
                if (!image(p, balls, b)) return false;
                Ball& hull = next[p.from];
                if (!started[p.from]) {
                    hull = b;
                    started[p.from] = true;
                    continue;
                }
                // The smallest ball around the hull so far and b.
                const double d = std::sqrt(distance2(hull.centre, b.centre));
                if (d + b.radius <= hull.radius) continue;
                if (d + hull.radius <= b.radius) {
                    hull = b;
                    continue;
                }
                const double radius = (d + hull.radius + b.radius) / 2;
                hull.centre = hull.centre + ((radius - hull.radius) / d) * (b.centre - hull.centre);
                hull.radius = radius;
            }
            balls = next;
        }
        return true;
    }

    // The settled balls, widened by growing factors, or else the given ones
    // grown in steps.
    bool search(const std::vector<Ball>& start) {
        std::vector<Ball> settled = start;
        if (settle(settled)) {
            for (double widen : {1e-6, 1e-4, 1e-3, 1e-2, 0.03, 0.1, 0.3}) {
                std::vector<Ball> balls = settled;
                for (Ball& b : balls) b.radius *= 1.0 + widen;
                if (grow(balls, 1)) return true;
            }
        }
        return grow(start, kGrowSteps);
    }

    // Grows the balls of the carriers whose images stick out, in steps,
    // until every image lies inside its ball; then the carriers take them.
    bool grow(std::vector<Ball> balls, int steps) {
        for (int step = 0; step < steps; ++step) {
            const std::vector<double> reach = reaches(balls);
            bool inside = true;
            for (size_t i = 0; i < sets.size(); ++i) {
                if (!carrier[i] || reach[i] <= balls[i].radius * (1.0 - kInside)) continue;
                inside = false;
                // To what the images need, when that is near; by a step of
                // kGrowth otherwise.
                const double r = balls[i].radius;
                balls[i].radius = std::min(r * kGrowth, std::max(reach[i] * (1.0 + 1e-6), r * (1.0 + 1e-4)));
            }
            if (inside) {
                for (size_t i = 0; i < sets.size(); ++i) {
                    if (!carrier[i]) continue;
                    sets[i]->boundCentre = balls[i].centre;
                    sets[i]->boundRadius2 = balls[i].radius * balls[i].radius;
                    sets[i]->boundFound = true;
                    sets[i]->ballRadius2 = sets[i]->boundRadius2;
                }
                return true;
            }
        }
        return false;
    }

    const Digraph& scene;
    const bool mapBalls;  // try the balls of the carriers' own maps first
    const std::vector<Set*>& sets;
    std::unordered_map<const Set*, int> index;
    std::vector<bool> free;     // no bound of its own
    std::vector<bool> carrier;  // gets a ball from the search
    std::vector<std::vector<Point3>> seen;
    std::vector<Product> products;
    Chaos chaos;
};

}  // namespace

bool findJointBalls(const Digraph& scene, PreparedGraph& graph, bool mapBalls) {
    JointSearch search(scene, graph, mapBalls);
    return search.run();
}
