#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/passes.h"
#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

const double kDegree = 0.017453292519943295;

// Hand-made hit records in a one-row tile, shaded against the solid cube
// [0, 1]^3 (which only matters to shadows).
struct ShadeScene : RenderScene {
    Material* material;

    ShadeScene() : RenderScene(solidCube(), 4, 4) {
        camera({0.5, 0.5, -5}, {0, 0, 1});
        material = scene.addMaterial();
        material->diffuse = Colour{1, 1, 1};
        material->specular = Colour{0, 0, 0};
        material->ambient = Colour{0, 0, 0};
    }

    // Prepares the scene (the lights are converted) and a tile of count records.
    void tile(int count) {
        ASSERT_TRUE(setUp()) << scene.errorMessage;
        worker().tileX0 = worker().tileY0 = 0;
        worker().tileX1 = count;
        worker().tileY1 = 1;
        worker().rayRecords.assign(count, RayRecord{});
    }

    RayRecord& hit(int i, const Point3& at, const Point3& normal, const Point3& direction = {0, 0, 1}) {
        RayRecord& r = worker().rayRecords[i];
        r.flags = kRayActive;
        r.origin = at;
        r.normal[0] = static_cast<float>(normal.x);
        r.normal[1] = static_cast<float>(normal.y);
        r.normal[2] = static_cast<float>(normal.z);
        r.direction = direction;
        r.material = material;
        r.weight = 1.0f;
        r.footprint = 0.002f;
        r.pathLength = 4.0;
        return r;
    }

    Light& light(const Point3& position, const Point3& attenuation) {
        Light& l = pointLight(position);
        l.shadows = 0;
        l.attenuation[0] = attenuation.x;
        l.attenuation[1] = attenuation.y;
        l.attenuation[2] = attenuation.z;
        return l;
    }
};

TEST(Shading, LightFallsOffWithItsAttenuation) {
    struct Case {
        const char* what;
        Point3 position;
        Point3 attenuation;
        double expected;
    };
    const Case cases[] = {
        {"quadratic at distance 2", {0, 2, 0}, {1, 0, 0}, 0.25},
        {"constant", {0, 2, 0}, {0, 0, 1}, 1.0},
        {"linear at distance 4", {0, 4, 0}, {0, 1, 0}, 0.25},
        {"mixed at distance 2", {0, 2, 0}, {0.5, 0, 1}, 1.0 / 3},
        {"slanting, cosine 0.6", {3, 4, 0}, {0, 0, 1}, 0.8},
    };
    for (const Case& c : cases) {
        ShadeScene fixture;
        fixture.light(c.position, c.attenuation);
        fixture.tile(1);
        fixture.hit(0, {0, 0, 0}, {0, 1, 0});
        ASSERT_TRUE(fixture.worker().shade());
        const RayRecord& r = fixture.worker().rayRecords[0];
        EXPECT_NEAR(r.colour[0], c.expected, 1e-6) << c.what;
    }

    // A directional light shines undiminished from far away.
    ShadeScene fixture;
    Light light;
    light.kind = kDirectionalLight;
    light.direction = Point3{0, -1, 0};
    light.diffuse = Colour{1, 1, 1};
    light.shadows = 0;
    fixture.scene.lights.push_back(light);
    fixture.tile(1);
    fixture.hit(0, {0, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(fixture.worker().shade());
    EXPECT_NEAR(fixture.worker().rayRecords[0].colour[0], 1.0, 1e-6);
}

TEST(Shading, OnlyRecordsFacingALightReceiveIt) {
    // The rays come straight down, so a mirror facing up sends them back to
    // the light: every lit record gets diffuse and full specular light.
    ShadeScene fixture;
    fixture.material->specular = Colour{1, 1, 1};
    fixture.light({0, 2, 0}, {0, 0, 1}).specular = Colour{1, 1, 1};
    fixture.tile(3);
    fixture.hit(0, {0, 0, 0}, {0, 1, 0}, {0, -1, 0});
    fixture.hit(1, {0, 0, 0}, {0, -1, 0}, {0, -1, 0});
    fixture.hit(2, {0, 0, 0}, {0, 0, 0}, {0, -1, 0});
    ASSERT_TRUE(fixture.worker().shade());
    const std::vector<RayRecord>& r = fixture.worker().rayRecords;
    EXPECT_NEAR(r[0].colour[0], 2.0, 1e-6) << "facing: diffuse 1 + specular 1";
    for (int i : {1, 2}) {
        EXPECT_EQ(r[i].colour[0], 0.0f) << (i == 1 ? "facing away" : "no normal");
    }
}

TEST(Shading, SpotLightsLightTheirConeOnly) {
    // A spot 5 above the plane y = 0 pointing down; points at angle a from
    // its axis.
    const double angles[] = {0, 5, 9.9, 10.1, 15, 19.9, 20.1, 30};
    ShadeScene fixture;
    Light& spot = fixture.light({0, 5, 0}, {0, 0, 1});
    spot.kind = kSpotLight;
    spot.direction = Point3{0, -3, 0};  // not a unit vector
    spot.spotCos1 = std::cos(10 * kDegree);
    spot.spotCos2 = std::cos(20 * kDegree);
    spot.beamDistribution = 10;
    fixture.tile(8);
    for (int i = 0; i < 8; ++i) fixture.hit(i, {5 * std::tan(angles[i] * kDegree), 0, 0}, {0, 1, 0});
    ASSERT_TRUE(fixture.worker().shade());
    for (int i = 0; i < 8; ++i) {
        const double s = std::cos(angles[i] * kDegree);
        // The diffuse cosine times the beam's s^10.
        const double full = s * std::pow(s, 10);
        const float got = fixture.worker().rayRecords[i].colour[0];
        if (angles[i] < 10) EXPECT_NEAR(got, full, 1e-6) << angles[i] << " degrees";
        else if (angles[i] < 20) EXPECT_TRUE(got > 0 && got < full) << angles[i] << " degrees: " << got;
        else EXPECT_EQ(got, 0.0f) << angles[i] << " degrees";
    }
}

TEST(Shading, ShadowsOfTheAttractor) {
    struct Case {
        const char* what;
        Point3 at;
        double shadows;
        bool lit;
    };
    // The light in front of the cube, on its axis; the points face it.
    const Case cases[] = {
        {"behind the cube", {0.5, 0.5, 2}, 1, false},
        {"behind the cube, shadows off", {0.5, 0.5, 2}, 0, true},
        {"beside the cube", {3, 0.5, 2}, 1, true},
        {"on the lit face", {0.5, 0.5, -0.005}, 1, true},
        {"behind a corner", {1.2, 1.2, 3}, 1, false},
    };
    for (const Case& c : cases) {
        ShadeScene fixture;
        fixture.light({0.5, 0.5, -5}, {0, 0, 1}).shadows = c.shadows;
        fixture.tile(1);
        fixture.hit(0, c.at, {0, 0, -1});
        ASSERT_TRUE(fixture.worker().shade()) << c.what;
        const RayRecord& r = fixture.worker().rayRecords[0];
        EXPECT_EQ(r.colour[0] > 0.0f, c.lit) << c.what;
    }
}

TEST(Shading, ReflectionTurnsTheRayAndWeighsIt) {
    ShadeScene fixture;
    fixture.material->reflection = 0.5;
    fixture.tile(1);
    RayRecord& r = fixture.hit(0, {0, 0, 0}, {0, 0.6, -0.8}, {0, 0, 1});
    ASSERT_TRUE(fixture.worker().shade());
    EXPECT_FLOAT_EQ(r.weight, 0.5f);
    // d - 2 (d.n) n with d.n = -0.8.
    const Point3 d{0, 2 * 0.8 * 0.6, 1 - 2 * 0.8 * 0.8};
    EXPECT_NEAR(r.direction.y, d.y, 1e-6);
    EXPECT_NEAR(r.direction.z, d.z, 1e-6);
    // The next segment starts one cone radius off the surface.
    const double offset = 0.002f * 4.0 * fixture.scene.view.coneFactor;
    EXPECT_NEAR(r.origin.y, d.y * offset, 1e-9);
    EXPECT_NEAR(r.origin.z, d.z * offset, 1e-9);
}

TEST(Shading, NormalsOfASolidCubeFaceTheViewer) {
    for (int depth : {1, 3}) {
        RenderScene fixture(solidCube(), 30, 30);
        fixture.camera({0.5, 0.5, -4}, {0, 0, 1}, 30);
        fixture.scene.tracingDepth = depth;
        ASSERT_TRUE(fixture.scene.buildFrame());
        // The middle of the front face z = 0, well inside its edges. The
        // normal left in the records is the one of the first bounce.
        int checked = 0;
        for (int x = 11; x < 19; ++x) {
            for (int y = 11; y < 19; ++y) {
                const RayRecord& r = fixture.worker().tileRecord(x, y);
                ASSERT_FALSE(r.flags & kRayNoHit) << x << ", " << y;
                if (depth > 1) continue;
                EXPECT_LT(r.normal[2], -0.95f) << x << ", " << y;
                ++checked;
            }
        }
        if (depth == 1) {
            EXPECT_EQ(checked, 64);
        }
    }
}

TEST(Shading, MirrorsShowTheBackgroundTheyReflect) {
    struct Case {
        int depth;
        bool reflectBackground;
        uint8_t green;
    };
    // Half the background's 0.8 green comes back from the face.
    const Case cases[] = {{2, true, 102}, {2, false, 0}, {1, true, 0}};
    for (const Case& c : cases) {
        RenderScene fixture(solidCube(), 30, 30);
        fixture.camera({0.5, 0.5, -4}, {0, 0, 1}, 30);
        fixture.scene.background = Colour{0, 0.8, 0};
        fixture.scene.reflectBackground = c.reflectBackground;
        fixture.scene.tracingDepth = c.depth;
        Material* mirror = fixture.scene.addMaterial();
        mirror->reflection = 0.5;
        fixture.buildSubset->material = mirror;
        ASSERT_TRUE(fixture.scene.buildFrame());
        for (int x = 12; x < 18; ++x)
            for (int y = 12; y < 18; ++y)
                EXPECT_NEAR(fixture.pixel(x, y).g, c.green, 1) << "depth " << c.depth << " at " << x << ", " << y;
        EXPECT_EQ(fixture.pixel(0, 0).g, 204);
    }
}

TEST(Shading, MeasuresAndDimensionOfPieces) {
    struct Case {
        const char* what;
        std::vector<Similarity> maps;
        double dimension;
    };
    std::vector<Similarity> menger;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                if ((i == 1) + (j == 1) + (k == 1) < 2) menger.push_back({1.0 / 3, Point3{i / 3.0, j / 3.0, k / 3.0}});
    const Case cases[] = {
        {"solid cube", solidCube(), 3.0},
        {"tetrahedron", sierpinskiTetrahedron(), 2.0},
        {"Menger sponge", menger, std::log(20.0) / std::log(3.0)},
    };
    for (const Case& c : cases) {
        RenderScene fixture(c.maps, 4, 4);
        fixture.scene.prepare();
        ASSERT_TRUE(fixture.worker().pool.resetStates());
        // Down the first piece of every generation: the estimate converges
        // and pieces of equal size share their parent's measure equally.
        double measure = 1.0;
        for (int generation = 0; generation < 5; ++generation) {
            Scene::State* parent = fixture.worker().pool.head();
            Scene::State* const after = parent->next;
            ASSERT_TRUE(refineWithMeasures(fixture.worker().pool));
            int count = 0;
            for (Scene::State* s = fixture.worker().pool.head(); s != after; s = s->next) ++count;
            ASSERT_EQ(count, static_cast<int>(c.maps.size())) << c.what;
            measure /= count;
            for (Scene::State* s = fixture.worker().pool.head(); s != after; s = s->next)
                EXPECT_NEAR(s->share, measure, 1e-12 * measure) << c.what;
        }
        EXPECT_NEAR(fixture.worker().pool.head()->dimension, c.dimension, 1e-3) << c.what;
    }

    // Weighted Subsets keep their weights' measures: 1 and 3 on a segment.
    RenderScene fixture({}, 4, 4);
    Set* segment = fixture.scene.newSet();
    for (double w : {1.0, 3.0}) {
        Set* a = fixture.scene.newSet();
        Set* b = fixture.scene.newSet();
        Set* c = fixture.scene.newSet();
        fixture.scene.addSubset(segment, a)->mapIndex = fixture.scene.addMapOp(mapOp(kOpWeight, {w}));
        fixture.scene.addSubset(a, b)->mapIndex = fixture.scene.addMapOp(translateOp(w == 1 ? 0 : 1, 0, 0));
        fixture.scene.addSubset(b, c)->mapIndex = fixture.scene.addMapOp(scaleOp(0.5));
        fixture.scene.addSubset(c, segment);
    }
    fixture.scene.addSubset(fixture.shape, segment);
    fixture.scene.prepare();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
    ASSERT_TRUE(fixture.worker().pool.resetStates());
    Scene::State* const after = fixture.worker().pool.head()->next;
    ASSERT_TRUE(refineWithMeasures(fixture.worker().pool));
    int count = 0;
    for (Scene::State* s = fixture.worker().pool.head(); s != after; s = s->next, ++count)
        EXPECT_DOUBLE_EQ(s->share, s->centre.x < 1 ? 0.25 : 0.75);
    EXPECT_EQ(count, 2);
}

// A floor: the square [0, 20] x [0, 20] of the plane y = 0.
std::vector<Similarity> floorSquare() {
    std::vector<Similarity> maps;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) maps.push_back({0.5, Point3{10.0 * i, 0, 10.0 * k}});
    return maps;
}

// The floor seen from above, lit by a light 1 unit over its plane and 5 to 11
// units away from what the camera sees; optionally a unit cube standing on it.
struct LowLightFloor : RenderScene {
    LowLightFloor(bool withCube, bool shadows) : RenderScene(floorSquare(), 64, 48) {
        if (withCube) {
            std::vector<Similarity> cube;
            for (const Similarity& m : solidCube())
                cube.push_back({0.5, Point3{m.offset.x + 4.75, m.offset.y, m.offset.z + 4.75}});
            Set* q = scene.newSet();
            Digraph::Subset* s = scene.addSubset(scene.buildRoot(), q);
            s->material = scene.defaultMaterial();
            scene.addSubset(q, attractor(cube));
        }
        camera({10, 6, 10}, {0, -1, 0}, 40);
        scene.cameraVertical = Point3{0, 0, 1};
        scene.ambient = Colour{0.1, 0.1, 0.1};
        Light& light = pointLight({10, 1, 2}, 400);
        light.specular = Colour{0, 0, 0};
        light.shadows = shadows ? 1.0 : 0.0;
    }
};

// Pixels of two pictures that differ by more than 2 in some channel.
int differingPixels(const LowLightFloor& a, const LowLightFloor& b) {
    int differ = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Bgr p = a.pixel(x, y), q = b.pixel(x, y);
            differ += std::abs(p.r - q.r) > 2 || std::abs(p.g - q.g) > 2 || std::abs(p.b - q.b) > 2;
        }
    }
    return differ;
}

// Nothing stands between the light and the floor, so tracing shadows must
// change nothing: the floor's own pieces along a segment that leaves it at a
// low angle do not shadow it. A cube on the floor still casts its shadow,
// away from the light, where it fell before.
TEST(Shading, ALowLightLightsAFlatFloorAndACubeStillCastsItsShadow) {
    LowLightFloor shadowed(false, true), unshadowed(false, false);
    ASSERT_TRUE(shadowed.scene.buildFrame()) << shadowed.scene.errorMessage;
    ASSERT_TRUE(unshadowed.scene.buildFrame());
    EXPECT_LE(differingPixels(shadowed, unshadowed), 64 * 48 / 100);

    LowLightFloor cube(true, true), cubeUnshadowed(true, false);
    ASSERT_TRUE(cube.scene.buildFrame()) << cube.scene.errorMessage;
    ASSERT_TRUE(cubeUnshadowed.scene.buildFrame());
    // The cube [9.5, 10.5] x [0, 1] x [9.5, 10.5] seen from (10, 6, 10): the
    // light at the height of its top shadows the floor straight behind it (z
    // above 10.5) to the picture's edge; the floor in front of it is lit.
    int shadowPixels = 0, litInFront = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Where the pixel's ray meets the floor.
            RayRecord ray{};
            cube.scene.view.primaryRay(x, y, cube.scene.cameraPosition, ray);
            const double t = -ray.origin.y / ray.direction.y;
            const double px = ray.origin.x + t * ray.direction.x, pz = ray.origin.z + t * ray.direction.z;
            const bool behind = pz > 10.7 && std::fabs(px - 10) < 0.3;
            const bool inFront = pz < 9.3;
            const Bgr a = cube.pixel(x, y), b = cubeUnshadowed.pixel(x, y);
            if (behind) {
                EXPECT_LT(a.r + 3, b.r) << "in the cube's shadow at " << x << ", " << y;
                ++shadowPixels;
            }
            if (inFront) {
                EXPECT_NEAR(a.r, b.r, 2) << "lit floor at " << x << ", " << y;
                ++litInFront;
            }
        }
    }
    EXPECT_GT(shadowPixels, 5);
    EXPECT_GT(litInFront, 100);
}

}  // namespace
