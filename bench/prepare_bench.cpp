// Time of the preparation pass (folding, levels and bounding spheres) for
// three scenes built the way the set statements build them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine/affine.h"

namespace {

struct Similarity {
    double scale;
    Point3 offset;
};

struct Edge {
    int from;
    int to;
    Similarity map;
};

int intern(Digraph& scene, uint32_t code, double a, double b, double c) {
    MapOp op;
    op.code = code;
    op.params[0] = a;
    op.params[1] = b;
    op.params[2] = c;
    return scene.addMapOp(op);
}

// Every edge as "translate(offset) scale(s) target": a chain of two
// anonymous Sets, as a map product in a script gives.
void buildScene(Affine& scene, int setCount, const std::vector<Edge>& edges) {
    std::vector<Set*> sets;
    for (int i = 0; i < setCount; ++i) sets.push_back(scene.newSet());
    for (const Edge& e : edges) {
        Set* t1 = scene.newSet();
        Set* t2 = scene.newSet();
        const Point3& o = e.map.offset;
        scene.addSubset(sets[e.from], t1)->mapIndex = intern(scene, kOpTranslate, o.x, o.y, o.z);
        scene.addSubset(t1, t2)->mapIndex =
            intern(scene, kOpScale, e.map.scale, e.map.scale, e.map.scale);
        scene.addSubset(t2, sets[e.to]);
    }
    Set* q = scene.newSet();
    scene.addSubset(scene.buildRoot(), q);
    scene.addSubset(q, sets[0]);
}

std::vector<Edge> tetrahedron() {
    const Point3 corners[] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    std::vector<Edge> edges;
    for (const Point3& c : corners) edges.push_back({0, 0, {0.5, {c.x / 2, c.y / 2, c.z / 2}}});
    return edges;
}

std::vector<Edge> mengerSponge() {
    std::vector<Edge> edges;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k)
                if ((i == 0) + (j == 0) + (k == 0) < 2)
                    edges.push_back({0, 0, {1.0 / 3, {2.0 * i / 3, 2.0 * j / 3, 2.0 * k / 3}}});
    return edges;
}

// Three Sets in a cycle, each the union of two images of the next one and
// one small image of itself.
std::vector<Edge> cycleOfThree() {
    std::vector<Edge> edges;
    for (int s = 0; s < 3; ++s) {
        const int next = (s + 1) % 3;
        edges.push_back({s, next, {0.5, {double(s), 0, 0}}});
        edges.push_back({s, next, {0.45, {0, 1.0 + s, 0}}});
        edges.push_back({s, s, {0.3, {0, 0, 2}}});
    }
    return edges;
}

void measure(const char* name, int setCount, const std::vector<Edge>& edges) {
    const int rounds = 20;
    double total = 0.0;
    double radius2 = 0.0;
    for (int r = 0; r < rounds; ++r) {
        Affine scene;
        buildScene(scene, setCount, edges);
        const auto start = std::chrono::steady_clock::now();
        scene.prepare();
        const auto end = std::chrono::steady_clock::now();
        if (scene.stop) {
            std::printf("%-24s failed: %s\n", name, scene.errorMessage.c_str());
            return;
        }
        total += std::chrono::duration<double, std::milli>(end - start).count();
        radius2 = scene.prepared()->root()->boundRadius2;
    }
    std::printf("%-24s %3zu maps  prepare %8.3f ms (mean of %d)  root radius %.4f\n", name, edges.size(),
                total / rounds, rounds, std::sqrt(radius2));
}

}  // namespace

int main() {
    measure("Sierpinski tetrahedron", 1, tetrahedron());
    measure("Menger sponge", 1, mengerSponge());
    measure("cycle of three sets", 3, cycleOfThree());
    return 0;
}
