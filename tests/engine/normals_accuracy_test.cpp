// Where the true normal of a surface is known, the estimated normals must
// stay near it: the flat top of a square set, and the faces of a cube and
// the floor it stands on. The figure is the 99th percentile of the angle
// between the estimated and the true normal over a face's hits, away from
// its edges, where the field of the attractor's measure bends.
//
// The ceilings are written here and nothing rewrites them. They are what
// the reach of 2.5 radii gives, with a small margin; a cheaper estimate of
// the normals must stay under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

const double kDegree = 0.017453292519943295;

// The square [0, 20] x [0, 20] of the plane y = 0.
std::vector<Similarity> floorSquare() {
    std::vector<Similarity> maps;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) maps.push_back({0.5, Point3{10.0 * i, 0, 10.0 * k}});
    return maps;
}

// Hits of one face: points within tolerance of the face's plane and inside
// its rectangle less a margin, with the face's outward normal.
struct Face {
    const char* name;
    Point3 normal;
    bool (*holds)(const Point3& x);
};

// The 99th percentile, in degrees, of the angle between each hit's normal
// and its face's normal; -1 when fewer than minimum hits lie on the face.
double anglePercentile(TileContext& worker, const Face& face, int minimum) {
    std::vector<double> angles;
    for (const RayRecord& r : worker.rayRecords) {
        if (!r.material || !face.holds(r.origin)) continue;
        const Point3 n{r.normal[0], r.normal[1], r.normal[2]};
        const double len = length(n);
        const double cosine = len > 0 ? std::clamp(dot(n, face.normal) / len, -1.0, 1.0) : -1.0;
        angles.push_back(std::acos(cosine) / kDegree);
    }
    if (static_cast<int>(angles.size()) < minimum) return -1;
    std::sort(angles.begin(), angles.end());
    return angles[static_cast<size_t>(0.99 * (angles.size() - 1))];
}

bool near(double a, double b) { return std::fabs(a - b) < 0.06; }
bool inside(double a, double low, double high) { return a > low + 0.1 && a < high - 0.1; }

// The floor away from its border and from the cube's foot.
bool onFloor(const Point3& x) {
    const bool byCube = x.x > 9.0 && x.x < 11.0 && x.z > 9.0 && x.z < 11.0;
    return near(x.y, 0) && inside(x.x, 0, 20) && inside(x.z, 0, 20) && !byCube;
}
// The cube [9.5, 10.5] x [0, 1] x [9.5, 10.5] standing on the floor.
bool onCubeTop(const Point3& x) { return near(x.y, 1) && inside(x.x, 9.5, 10.5) && inside(x.z, 9.5, 10.5); }
// The sides are taken from half way up: the floor's own mass bends the
// field in the corner where the two meet.
bool onCubeWest(const Point3& x) { return near(x.x, 9.5) && inside(x.y, 0.4, 1) && inside(x.z, 9.5, 10.5); }
bool onCubeSouth(const Point3& x) { return near(x.z, 9.5) && inside(x.y, 0.4, 1) && inside(x.x, 9.5, 10.5); }

struct Measured {
    const char* face;
    double ceiling;  // degrees
};

TEST(NormalsAccuracy, FlatFacesKeepTheirTrueNormals) {
    const Face faces[] = {
        {"floor", {0, 1, 0}, onFloor},
        {"cube top", {0, 1, 0}, onCubeTop},
        {"cube west side", {-1, 0, 0}, onCubeWest},
        {"cube south side", {0, 0, -1}, onCubeSouth},
    };
    // Measured with the reach of 2.5 at 160x120 (degrees): floor 0.61, cube
    // top 0.67, west side 0.68, south side 0.66; the ceilings add a tenth of
    // a degree. (A reach of 1.6 gives 2.39, 1.82, 1.75 and 1.48.)
    const double ceilings[] = {0.71, 0.77, 0.78, 0.76};

    RenderScene fixture(floorSquare(), 160, 120);
    std::vector<Similarity> cube;
    for (const Similarity& m : solidCube()) cube.push_back({0.5, Point3{m.offset.x + 4.75, m.offset.y, m.offset.z + 4.75}});
    Set* q = fixture.scene.newSet();
    Digraph::Subset* s = fixture.scene.addSubset(fixture.scene.buildRoot(), q);
    s->material = fixture.scene.defaultMaterial();
    fixture.scene.addSubset(q, fixture.attractor(cube));
    // Seen from the south-west, a little above the cube, so that the top,
    // two sides and the floor around it all take many pixels.
    fixture.camera({8.0, 2.2, 7.6}, Point3{10, 0.4, 10} - Point3{8.0, 2.2, 7.6}, 50);
    fixture.pointLight({7, 1.3, 11});
    ASSERT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;

    for (size_t i = 0; i < sizeof faces / sizeof faces[0]; ++i) {
        const double angle = anglePercentile(fixture.worker(), faces[i], 200);
        std::printf("%-16s %.2f degrees\n", faces[i].name, angle);
        EXPECT_GE(angle, 0) << faces[i].name << " takes too few pixels";
        EXPECT_LE(angle, ceilings[i]) << faces[i].name;
    }
}

}  // namespace
