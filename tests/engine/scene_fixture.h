// Builds scenes directly through the digraph's model, the way the set
// statements do: a map product becomes a chain of anonymous Sets, each with
// one Subset carrying one map element.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/affine.h"
#include "engine/digraph.h"
#include "engine/map_op.h"

namespace enginetest {

inline MapOp mapOp(uint32_t code, std::initializer_list<double> params = {}) {
    MapOp op;
    op.code = code;
    op.argCount = static_cast<int32_t>(params.size());
    int i = 0;
    for (double p : params) op.params[i++] = p;
    return op;
}

inline MapOp scaleOp(double s) { return mapOp(kOpScale, {s, s, s}); }
inline MapOp translateOp(double x, double y, double z) { return mapOp(kOpTranslate, {x, y, z}); }

// p -> scale * p + offset.
struct Similarity {
    double scale;
    Point3 offset;
};

inline Point3 apply(const Similarity& m, const Point3& p) {
    return Point3{m.scale * p.x + m.offset.x, m.scale * p.y + m.offset.y,
                  m.scale * p.z + m.offset.z};
}

inline Point3 fixedPoint(const Similarity& m) {
    const double k = 1.0 / (1.0 - m.scale);
    return Point3{m.offset.x * k, m.offset.y * k, m.offset.z * k};
}

inline double distance(const Point3& a, const Point3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline std::vector<Digraph::Subset*> subsetsOf(Set* set) {
    std::vector<Digraph::Subset*> list;
    for (Digraph::Subset* u : set->edges()) list.push_back(u);
    return list;
}

// SceneKind is Affine, Moebius or a class derived from one of them.
template <class SceneKind>
class BasicSceneFixture {
public:
    SceneKind scene;

    // A new anonymous or named Set (names live in the parser, not here).
    Set* newSet() { return scene.newSet(); }

    // from -> T1 (ops[0]) -> T2 (ops[1]) ... -> to (identity); returns the
    // Subset leaving `from`. Without ops it is one identity Subset.
    Digraph::Subset* chain(Set* from, std::initializer_list<MapOp> ops, Set* to) {
        return chain(from, std::vector<MapOp>(ops), to);
    }
    Digraph::Subset* chain(Set* from, const std::vector<MapOp>& ops, Set* to) {
        Digraph::Subset* first = nullptr;
        Set* at = from;
        for (const MapOp& op : ops) {
            Set* next = scene.newSet();
            Digraph::Subset* u = scene.addSubset(at, next);
            u->mapIndex = scene.addMapOp(op);
            if (!first) first = u;
            at = next;
        }
        Digraph::Subset* last = scene.addSubset(at, to);
        return first ? first : last;
    }

    // "build" of a set: root -> Q -> set; returns Q.
    Set* build(Set* set) {
        Set* q = scene.newSet();
        scene.addSubset(scene.buildRoot(), q)->material = scene.defaultMaterial();
        scene.addSubset(q, set);
        return q;
    }

    // A Set that is the attractor of the similarities, each written as
    // "translate(offset) scale(s) A".
    Set* attractor(const std::vector<Similarity>& maps) {
        Set* a = scene.newSet();
        for (const Similarity& m : maps)
            chain(a, {translateOp(m.offset.x, m.offset.y, m.offset.z), scaleOp(m.scale)}, a);
        return a;
    }

    // The copy the last preparation made of a written Set; null when it was
    // pruned or folded away (or there was no preparation).
    Set* prepared(const Set* written) const {
        return scene.prepared() ? scene.prepared()->preparedOf(written) : nullptr;
    }
    bool contains(const Set* written) const { return prepared(written) != nullptr; }
    // The Sets of the prepared graph, and of the graph as written.
    int setCount() const { return scene.prepared() ? static_cast<int>(scene.prepared()->sets().size()) : 0; }
    int writtenCount() const { return scene.writtenSets().size(); }
};

using SceneFixture = BasicSceneFixture<Affine>;

// Every point inside the Set's sphere, and the sphere's radius no more than
// 2 % above the distance of the farthest point.
inline void expectTightSphere(const Set* set, const std::vector<Point3>& points, const std::string& label) {
    ASSERT_NE(set, nullptr) << label << ": the Set is not in the prepared graph";
    const double radius = std::sqrt(set->boundRadius2);
    double farthest = 0.0;
    for (const Point3& p : points) farthest = std::max(farthest, distance(p, set->boundCentre));
    EXPECT_LE(farthest, radius * (1 + 1e-9)) << label << ": a point lies outside the sphere";
    EXPECT_LE(radius, 1.02 * farthest) << label << ": sphere too loose";
}

// Half-scale maps towards the corners: the Sierpinski triangle of the corners.
inline std::vector<Similarity> halfwayTowards(const std::vector<Point3>& corners) {
    std::vector<Similarity> maps;
    for (const Point3& c : corners) maps.push_back({0.5, Point3{c.x / 2, c.y / 2, c.z / 2}});
    return maps;
}

}  // namespace enginetest
