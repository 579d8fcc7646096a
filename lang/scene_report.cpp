// The scene report of a check run, and the dimension estimate it shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/angles.h"
#include "engine/digraph.h"
#include "engine/map_op.h"
#include "engine/moebius.h"
#include "lang/check_run.h"
#include "lang/token_tables.h"

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
// Dimensions are looked for in [0, kHighestDimension]; above it a Set counts
// as one whose pieces do not shrink.
const double kHighestDimension = 64.0;

// One edge of the dimension matrix: Set `from` holds an image of Set `to`
// shrunk by `ratio`; `share` is the part of the visits that use it (below 1
// when the Set chooses some of its Subsets at random).
struct Edge {
    int from;
    int to;
    double ratio;
    double share;
};

// The strongly connected components of the graph on n vertices, each a list
// of vertices, in an order where every component comes after all the
// components it reaches. Written without recursion: a script may make
// thousands of Sets.
std::vector<std::vector<int>> components(int n, const std::vector<std::vector<int>>& out) {
    std::vector<int> index(n, -1), low(n, 0), stack;
    std::vector<bool> onStack(n, false);
    std::vector<std::vector<int>> result;
    int counter = 0;
    struct Frame {
        int vertex;
        size_t next;
    };
    for (int start = 0; start < n; ++start) {
        if (index[start] >= 0) continue;
        std::vector<Frame> walk{{start, 0}};
        index[start] = low[start] = counter++;
        stack.push_back(start);
        onStack[start] = true;
        while (!walk.empty()) {
            Frame& frame = walk.back();
            const int v = frame.vertex;
            if (frame.next < out[v].size()) {
                const int w = out[v][frame.next++];
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    walk.push_back(Frame{w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            if (low[v] == index[v]) {
                std::vector<int> component;
                for (int w = -1; w != v;) {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component.push_back(w);
                }
                result.push_back(std::move(component));
            }
            walk.pop_back();
            if (!walk.empty()) low[walk.back().vertex] = std::min(low[walk.back().vertex], low[v]);
        }
    }
    return result;
}

// The spectral radius of the matrix sum(share * ratio^d) over the edges,
// whose vertices are numbered 0 .. size-1. Power iteration on the matrix plus
// the identity, which has the same Perron vector and converges also when
// the graph is periodic (a pair of Sets that hold only images of each
// other); the result is the middle of the Collatz-Wielandt bounds.
double spectralRadius(int size, const std::vector<Edge>& edges, double d) {
    std::vector<double> x(size, 1.0), y(size);
    std::vector<double> weight(edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
        weight[i] = edges[i].share * std::pow(edges[i].ratio, d);
    double lower = 0.0, upper = 0.0;
    for (int iteration = 0; iteration < 300; ++iteration) {
        y = x;
        for (size_t i = 0; i < edges.size(); ++i) y[edges[i].from] += weight[i] * x[edges[i].to];
        lower = kInfinity;
        upper = 0.0;
        double largest = 0.0;
        for (int v = 0; v < size; ++v) {
            const double q = y[v] / x[v];
            lower = std::min(lower, q);
            upper = std::max(upper, q);
            largest = std::max(largest, y[v]);
        }
        if (!(largest > 0.0) || !std::isfinite(largest)) return kInfinity;
        for (int v = 0; v < size; ++v) x[v] = std::max(y[v] / largest, 1e-300);
        if (upper - lower < 1e-12 * upper) break;
    }
    return (lower + upper) / 2 - 1.0;
}

// The dimension of one component on its own: the d in [0, kHighestDimension]
// where the spectral radius falls through 1.
double componentDimension(int size, const std::vector<Edge>& edges) {
    if (spectralRadius(size, edges, 0.0) <= 1.0) return 0.0;
    if (spectralRadius(size, edges, kHighestDimension) >= 1.0) return kInfinity;
    double low = 0.0, high = kHighestDimension;
    for (int step = 0; step < 60 && high - low > 1e-9; ++step) {
        const double middle = (low + high) / 2;
        if (spectralRadius(size, edges, middle) > 1.0) low = middle;
        else high = middle;
    }
    return (low + high) / 2;
}

std::string point(const Point3& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p.x, p.y, p.z);
    return text;
}

std::string colour(const Colour& c) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", c.red, c.green, c.blue);
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

std::map<const Set*, double> estimateDimensions(Digraph& scene) {
    std::vector<Set*> sets;
    if (scene.prepared()) sets = scene.prepared()->sets();
    std::map<const Set*, int> position;
    for (size_t i = 0; i < sets.size(); ++i) position[sets[i]] = static_cast<int>(i);
    const int n = static_cast<int>(sets.size());

    // Each Subset's ratio, from the image of its target's sphere: the pieces
    // one step below a Set, as the traversals see them. The random choice is
    // off, so every Subset gives its piece.
    std::vector<Edge> edges;
    const bool selection = scene.selection;
    scene.selection = false;
    for (int i = 0; i < n; ++i) {
        Set& set = *sets[i];
        const int count = set.edges().size();
        const double share =
            set.chooseCount > 0 && set.chooseCount < count ? double(set.chooseCount) / count : 1.0;
        if (!scene.pool().resetStates()) break;
        auto* root = static_cast<Digraph::DigraphState*>(scene.pool().head());
        root->set = &set;
        root->centre = set.boundCentre;
        root->radius2 = set.boundRadius2;
        Scene::State* parent = scene.pool().popHead();
        Scene::State* const rest = scene.pool().head();
        scene.expand(parent);
        scene.pool().recycle(parent);
        for (Scene::State* c = scene.pool().head(); c != rest; c = c->next) {
            const Set* target = static_cast<Digraph::DigraphState*>(c)->set;
            auto found = position.find(target);
            if (found == position.end()) continue;
            const double r2 = target->boundRadius2;
            const double ratio = r2 > 0.0 && c->radius2 >= 0.0 ? std::sqrt(c->radius2 / r2) : 0.0;
            edges.push_back(Edge{i, found->second, std::isfinite(ratio) ? ratio : kInfinity, share});
        }
    }
    scene.selection = selection;
    scene.pool().resetStates();

    std::vector<std::vector<int>> out(n);
    std::vector<std::vector<size_t>> leaving(n);
    for (size_t i = 0; i < edges.size(); ++i) {
        out[edges[i].from].push_back(edges[i].to);
        leaving[edges[i].from].push_back(i);
    }
    // Components come after those they reach, so a component's own dimension
    // meets the final dimensions of everything below it.
    std::vector<double> dimension(n, 0.0);
    std::vector<int> local(n, -1);
    for (const std::vector<int>& component : components(n, out)) {
        for (size_t k = 0; k < component.size(); ++k) local[component[k]] = static_cast<int>(k);
        std::vector<Edge> inner;
        double reached = 0.0;
        for (int v : component) {
            for (size_t i : leaving[v]) {
                const Edge& e = edges[i];
                if (local[e.to] >= 0)
                    inner.push_back(Edge{local[v], local[e.to], e.ratio, e.share});
                else
                    reached = std::max(reached, dimension[e.to]);
            }
        }
        const double own =
            inner.empty() ? 0.0 : componentDimension(static_cast<int>(component.size()), inner);
        for (int v : component) {
            dimension[v] = std::max(own, reached);
            local[v] = -1;
        }
    }

    std::map<const Set*, double> result;
    for (int i = 0; i < n; ++i) result[sets[i]] = dimension[i];
    return result;
}

std::map<const Set*, std::string> reportNames(const Digraph& scene,
                                              const std::map<std::string, Set*>& names) {
    std::map<const Set*, std::string> nameOf;
    for (const auto& entry : names) {
        const Set* set = entry.second;
        nameOf.emplace(set, entry.first);
        // A chain of identities could loop; it cannot be longer than that.
        for (size_t hops = 0; hops <= names.size() && set->subsets != nullptr; ++hops) {
            const Digraph::Subset* only = set->subsets;
            if (only->next != nullptr || only->target == set || only->target == nullptr) break;
            // Bound and weight elements are identities too.
            const int index = only->mapIndex;
            if (index < 0 || index >= scene.mapOps.size()) break;
            const uint32_t code = scene.mapOps[index].code;
            if (index != 0 && code != kOpBound && code != kOpWeight) break;
            set = only->target;
            nameOf.emplace(set, entry.first);
        }
    }
    return nameOf;
}

void writeSceneReport(std::ostream& out, Digraph& scene,
                      const std::map<const Set*, std::string>& nameOf, unsigned frame) {
    const std::string prefix = "frame " + std::to_string(frame) + ": ";
    const std::map<const Set*, double> dimensions = estimateDimensions(scene);

    static const std::vector<Set*> none;
    const std::vector<Set*>& sets = scene.prepared() ? scene.prepared()->sets() : none;
    const int setCount = static_cast<int>(sets.size());
    int mapCount = 0;
    for (const Set* s : sets) mapCount += s->edges().size();
    out << prefix << "scene " << (dynamic_cast<const Moebius*>(&scene) ? "moebius" : "affine")
        << ", " << setCount << " sets, " << mapCount << " maps\n";

    int unnamed = 0;
    for (const Set* s : sets) {
        std::string name;
        if (s == sets.front()) {
            name = "(build)";
        } else {
            auto found = nameOf.find(s->written);
            name = found != nameOf.end() ? found->second : "(unnamed " + std::to_string(++unnamed) + ")";
        }
        const int maps = s->edges().size();
        auto dimension = dimensions.find(s);
        out << prefix << "set " << name << ": " << maps << (maps == 1 ? " map" : " maps")
            << ", centre " << point(s->boundCentre) << ", radius "
            << number(std::sqrt(std::max(s->boundRadius2, 0.0))) << ", dimension "
            << (dimension != dimensions.end() ? number(dimension->second) : "?");
        // Whose ball the sphere started from: the script's bound, or the
        // one the search for joint balls found.
        if (s->boundGiven || s->boundFound)
            out << ", ball " << (s->boundGiven ? "given" : "found") << " with radius "
                << number(std::sqrt(s->ballRadius2));
        out << "\n";
    }

    // The camera's values under the names of the items that set them.
    using Types = FractalParserTokenTypes;
    auto item = [](int type) { return std::string(tokentables::keywordText(type)) + " "; };
    out << prefix << "camera: " << item(Types::KW_POSITION) << point(scene.cameraPosition) << ", "
        << item(Types::KW_DIRECTION) << point(scene.view.forward) << ", " << item(Types::KW_VERTICAL)
        << point(scene.view.up) << ", " << item(Types::KW_FOV) << number(scene.fieldOfView * kDegreesPerRadian);
    if (scene.depthOfField())
        out << ", " << item(Types::KW_FOCUS) << number(scene.focusDistance) << ", aperture "
            << number(scene.apertureRadius)
            << (scene.lensSamples > 0 ? ", lens points " + std::to_string(scene.lensSamples) : std::string());
    out << "\n";
    out << prefix << "ambient " << colour(scene.ambient) << ", background "
        << colour(scene.background);
    if (scene.fogDistance > 0.0)
        out << ", fog " << number(scene.fogDistance) << " "
            << colour(scene.fogHasColour ? scene.fogColour : scene.background);
    if (scene.occlusionStrength > 0.0)
        out << ", occlusion " << number(scene.occlusionStrength) << " within " << number(scene.occlusionDistance)
            << " by " << scene.occlusionRays << " rays";
    out << "\n";
    int index = 0;
    for (const Light& light : scene.view.lights) {
        out << prefix << "light " << ++index << ": "
            << (light.kind == kSpotLight ? "spot" : "point") << ", position " << point(light.position);
        if (light.kind == kSpotLight) out << ", direction " << point(light.direction);
        out << ", colour " << colour(light.diffuse);
        if (light.radius > 0.0) out << ", radius " << number(light.radius);
        if (light.radius > 0.0 && light.shadowRays > 1) out << ", " << light.shadowRays << " shadow rays";
        out << "\n";
    }
    out.flush();
}
