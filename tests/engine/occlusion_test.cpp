// Ambient occlusion, on pictures lit by ambient light alone: a pixel's level
// is the share of the hemisphere over its hit that nothing nearby blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

// The flat square [-4, 4] x {0} x [-4, 4].
std::vector<Similarity> floorSquare() {
    std::vector<Similarity> maps;
    for (int i : {-1, 1})
        for (int k : {-1, 1}) maps.push_back({0.5, Point3{2.0 * i, 0.0, 2.0 * k}});
    return maps;
}

class AmbientScene : public RenderScene {
public:
    AmbientScene(const std::vector<Similarity>& maps, int width, int height) : RenderScene(maps, width, height) {
        scene.ambient = Colour{1, 1, 1};
    }

    void occlusion(double strength, double distance, int rays = Scene::kDefaultOcclusionRays) {
        scene.occlusionStrength = strength;
        scene.occlusionDistance = distance;
        scene.occlusionRays = rays;
    }

    std::vector<uint8_t> greens() {
        EXPECT_TRUE(scene.buildFrame()) << scene.errorMessage;
        std::vector<uint8_t> levels;
        for (int y = 0; y < scene.frameSettings.height; ++y)
            for (int x = 0; x < scene.frameSettings.width; ++x) levels.push_back(pixel(x, y).g);
        return levels;
    }
};

// The unit cube [0, 1]^3 standing on the floor, seen from straight above
// the point (1.5, 0, 0.5) at height 5: picture columns run along x, rows
// along z, and the cube's side x = 1 faces the floor seen right of it.
class CubeOnFloor : public AmbientScene {
public:
    static constexpr int kSide = 80;
    CubeOnFloor() : AmbientScene(floorSquare(), kSide, kSide) {
        build(attractor(solidCube()));
        scene.cameraPosition = Point3{1.5, 5, 0.5};
        scene.cameraDirection = Point3{0, -1, 0};
        scene.cameraVertical = Point3{0, 0, 1};
        scene.autoDirection = false;
        scene.fieldOfView = 60 * 0.017453292519943295;
    }

    // The mean level of the floor around (x, 0, 0.5).
    static double floorLevel(const std::vector<uint8_t>& levels, double x) {
        const int column = int(std::lround(kSide / 2 + (x - 1.5) / (5 * std::tan(0.5235987755982988)) * kSide / 2));
        double sum = 0.0;
        for (int y = kSide / 2 - 3; y <= kSide / 2 + 3; ++y) sum += levels[static_cast<size_t>(y) * kSide + column];
        return sum / 7;
    }
};

TEST(Occlusion, TheFloorBesideACubeIsDarkerThanTheFloorFarFromIt) {
    CubeOnFloor open;
    const std::vector<uint8_t> plain = open.greens();
    CubeOnFloor shaded;
    shaded.occlusion(1.0, 1.0);
    const std::vector<uint8_t> levels = shaded.greens();
    const double near = CubeOnFloor::floorLevel(levels, 1.1);
    const double far = CubeOnFloor::floorLevel(levels, 3.5);
    // Far from the cube nothing is above the floor: it keeps its level.
    EXPECT_NEAR(far, CubeOnFloor::floorLevel(plain, 3.5), 1.0);
    EXPECT_GT(far, 240);
    EXPECT_LT(near, 0.85 * far);
    // Half the strength darkens half as much.
    CubeOnFloor half;
    half.occlusion(0.5, 1.0);
    const double halfNear = CubeOnFloor::floorLevel(half.greens(), 1.1);
    EXPECT_NEAR(far - halfNear, (far - near) / 2, 4.0);
}

// Straight at the front face z = -1 of a sponge: hits deeper than the face
// lie inside its holes.
TEST(Occlusion, TheInsideOfTheSpongesHolesIsDarkerThanItsFaces) {
    AmbientScene fixture(mengerSponge(), 90, 90);
    fixture.camera(Point3{0.1, 0.15, -3.5}, Point3{0, 0, 1}, 38.0);
    fixture.occlusion(1.0, 0.4);
    const std::vector<uint8_t> levels = fixture.greens();
    const TileContext& worker = fixture.worker();
    double face = 0.0, hole = 0.0;
    int faces = 0, holes = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 90; ++x) {
            const RayRecord& r = worker.rayRecords[static_cast<size_t>(y) * 90 + x];
            if (r.flags & kRayNoHit) continue;
            const uint8_t level = levels[static_cast<size_t>(y) * 90 + x];
            if (r.origin.z < -0.98) {
                face += level;
                ++faces;
            } else if (r.origin.z > -0.85) {
                hole += level;
                ++holes;
            }
        }
    ASSERT_GT(faces, 500);
    ASSERT_GT(holes, 300);
    EXPECT_LT(hole / holes, 0.8 * face / faces);
}

// The default count of rays against 256 of the same estimate: the picture
// is noisier, not different.
TEST(Occlusion, TheDefaultCountComesCloseToManyRays) {
    auto render = [](int rays) {
        AmbientScene fixture(mengerSponge(), 64, 48);
        fixture.camera(Point3{1.6, 1.3, -2.6}, Point3{-1.6, -1.3, 2.6}, 40.0);
        fixture.occlusion(1.0, 0.5, rays);
        return fixture.greens();
    };
    const std::vector<uint8_t> few = render(Scene::kDefaultOcclusionRays);
    const std::vector<uint8_t> many = render(256);
    double squares = 0.0;
    for (size_t i = 0; i < few.size(); ++i) squares += (few[i] - many[i]) * (few[i] - many[i]);
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / few.size()));
    EXPECT_GT(psnr, 21.0);
}

// The jitter of the rays depends on the subpixel alone: any thread count
// and tile size give the same bytes.
TEST(Occlusion, ThreadsAndTilesChangeNoByte) {
    auto render = [](double strength, unsigned threads) {
        AmbientScene fixture(mengerSponge(), 40, 30);
        fixture.camera(Point3{1.6, 1.3, -2.6}, Point3{-1.6, -1.3, 2.6}, 40.0);
        fixture.occlusion(strength, 0.5);
        fixture.scene.frameSettings.threads = threads;
        if (threads > 1) fixture.tileCap(100 * sizeof(RayRecord));
        return fixture.greens();
    };
    const std::vector<uint8_t> one = render(1.0, 1);
    EXPECT_NE(one, render(0.0, 1));
    EXPECT_EQ(one, render(1.0, 3));
}

}  // namespace
