#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/tiles.h"
#include "engine/tile_context.h"
#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

TEST(TilePlan, RecordCountAndSideFollowTheBudget) {
    struct Case {
        uint32_t budget;
        int columns, rows, n;
        size_t records;
        int side;
    };
    // Records are charged at their real size; without a cap the budget decides.
    const uint32_t record = sizeof(RayRecord);
    const Case cases[] = {
        // 4740 records: side floor(sqrt(4740)), and the tile holds side^2 records.
        {4740 * record, 320, 240, 1, 68 * 68, 68},
        // A budget for the whole frame's records: a single tile.
        {76800 * record, 320, 240, 1, 76800, 560},
        // One record fewer still tiles.
        {76800 * record - 1, 320, 240, 1, 277 * 277, 277},
        // Antialiasing 3: the side 68 rounds down to a multiple of 3.
        {4740 * record, 960, 720, 3, 66 * 66, 66},
        {4740 * record, 1280, 960, 4, 68 * 68, 68},
        // Budgets below one block of n x n records still give tiles of one pixel.
        {100, 320, 240, 1, 1, 1},
        {500, 960, 720, 3, 9, 3},
        {0, 16, 16, 2, 4, 2},
    };
    for (const Case& c : cases) {
        const TilePlan plan = planTiles(c.budget, c.columns, c.rows, c.n, SIZE_MAX);
        EXPECT_EQ(plan.records, c.records) << "budget " << c.budget << ", n " << c.n;
        EXPECT_EQ(plan.side, c.side) << "budget " << c.budget << ", n " << c.n;
        EXPECT_EQ(plan.side % c.n, 0);
        EXPECT_LE(static_cast<size_t>(std::min(plan.side, c.columns)) * std::min(plan.side, c.rows), plan.records);
    }
}

TEST(TilePlan, TheCapBoundsTilesWhateverTheBudget) {
    const int capSide = static_cast<int>(std::sqrt(static_cast<double>(kTileCapBytes / sizeof(RayRecord))));
    // Any budget above the cap gives the cap's tiles, the whole free memory included.
    for (uint32_t budget : {512u * 1024u * 1024u, 0xffffffffu, static_cast<uint32_t>(kTileCapBytes)}) {
        const TilePlan plan = planTiles(budget, 640, 480, 1);
        EXPECT_EQ(plan.side, capSide) << budget;
        EXPECT_LE(plan.records * sizeof(RayRecord), kTileCapBytes);
    }
    // A smaller budget decides itself.
    EXPECT_EQ(planTiles(1000 * sizeof(RayRecord), 640, 480, 1).side, 31);
    // A frame within the cap is one tile.
    const TilePlan small = planTiles(0xffffffffu, 20, 10, 1);
    EXPECT_EQ(small.side, 30);
    EXPECT_EQ(small.records, 200u);
}

TEST(TilePlan, TilesCoverTheFrameOnceStripByStrip) {
    const int columns = 320, rows = 240;
    const std::vector<TileRect> tiles = tileOrder(68, columns, rows);
    std::vector<int> widths, heights;
    std::vector<int> covered(columns * rows, 0);
    for (const TileRect& t : tiles) {
        if (t.y0 == 0) widths.push_back(t.x1 - t.x0);
        if (t.x0 == 0) heights.push_back(t.y1 - t.y0);
        for (int x = t.x0; x < t.x1; ++x)
            for (int y = t.y0; y < t.y1; ++y) ++covered[y * columns + x];
    }
    EXPECT_EQ(widths, (std::vector<int>{68, 68, 68, 68, 48}));
    EXPECT_EQ(heights, (std::vector<int>{68, 68, 68, 36}));
    // Column strips outermost: the second tile is above the first.
    ASSERT_EQ(tiles.size(), 20u);
    EXPECT_EQ(tiles[1].x0, 0);
    EXPECT_EQ(tiles[1].y0, 68);
    for (int n : covered) ASSERT_EQ(n, 1);

    const std::vector<TileRect> whole = tileOrder(columns + rows, columns, rows);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].x1, columns);
    EXPECT_EQ(whole[0].y1, rows);
}

// A lit tetrahedron seen slightly from above.
struct LitTetrahedron : RenderScene {
    LitTetrahedron(int width, int height) : RenderScene(sierpinskiTetrahedron(), width, height) {
        camera({2, 1.5, -5}, {-2, -1.5, 5}, 40);
        scene.background = Colour{0.1, 0.2, 0.3};
        scene.ambient = Colour{0.1, 0.1, 0.1};
        pointLight({-4, 6, -6}, 30);
    }
};

// A scene whose preparation changes the graph in every way it can: a
// rotation in degrees, a bound the script gives, a random group, a random
// choice, chains to fold and a Set to prune.
struct WrittenScene : BasicRenderScene<StoppableAffine> {
    WrittenScene() : BasicRenderScene(40, 30) {
        Set* shape = attractor(sierpinskiTetrahedron());
        shape->chooseCount = 3;
        Set* turned = newSet();
        Digraph::Subset* turn = chain(turned, {mapOp(kOpRotate, {0, 1, 0, 30, 1, 1}), mapOp(kOpBound, {0, 0, 0, 2})}, shape);
        turn->randomGroup = 1;
        attractor(solidCube());  // reached from nowhere: pruned
        build(turned);
        camera({0.8, 1.1, -4.4}, {-0.8, -1.1, 4.4});
        scene.background = Colour{0.1, 0.2, 0.3};
        pointLight({-4, 6, -6}, 30);
    }

    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(ws.frame.pixels, ws.frame.pixels + ws.frame.rowStride * ws.frame.frameHeight); }
};

// Preparation starts from the graph as written each time, so a scene
// prepared twice renders the bytes of a scene prepared once.
TEST(FrameBuild, PreparingAgainRendersTheSameBytes) {
    WrittenScene once;
    ASSERT_TRUE(once.scene.buildFrame()) << once.scene.errorMessage;
    const std::vector<uint8_t> expected = once.bytes();
    const Bgr background = once.pixel(0, 0);
    int shown = 0;
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 30; ++y) shown += !(once.pixel(x, y) == background);
    ASSERT_GT(shown, 40) << "the attractor is in the picture";

    struct Case {
        const char* name;
        bool (*first)(Scene&);
    };
    const Case cases[] = {
        {"built twice", [](Scene& scene) { return scene.buildFrame(); }},
        {"prepared, then built", [](Scene& scene) { return scene.prepareFrame(); }},
    };
    for (const Case& c : cases) {
        WrittenScene fixture;
        ASSERT_TRUE(c.first(fixture.scene)) << c.name << ": " << fixture.scene.errorMessage;
        ASSERT_TRUE(fixture.scene.buildFrame()) << c.name << ": " << fixture.scene.errorMessage;
        EXPECT_TRUE(fixture.bytes() == expected) << c.name;
    }
}

TEST(FrameBuild, SmallTilesDrawTheSamePictureAsOneTile) {
    struct Case {
        int antialiasing;
        uint32_t budget;
    };
    const uint32_t record = sizeof(RayRecord);
    const Case cases[] = {{1, 150 * record}, {3, 400 * record}};
    const int width = 40, height = 30;
    for (const Case& c : cases) {
        LitTetrahedron whole(width, height);
        whole.scene.antialiasing = c.antialiasing;
        ASSERT_TRUE(whole.scene.buildFrame());
        EXPECT_EQ(whole.scene.workers[0]->rayRecords.size(),
                  static_cast<size_t>(width * height * c.antialiasing * c.antialiasing));

        LitTetrahedron tiled(width, height);
        tiled.scene.antialiasing = c.antialiasing;
        tiled.scene.frameSettings.memoryBudget = c.budget;
        ASSERT_TRUE(tiled.scene.buildFrame());
        EXPECT_LT(tiled.scene.workers[0]->rayRecords.size(), whole.scene.workers[0]->rayRecords.size());

        const Bgr background = whole.pixel(0, 0);
        int drawn = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Bgr a = whole.pixel(x, y), b = tiled.pixel(x, y);
                const bool aBackground = a == background, bBackground = b == background;
                ASSERT_EQ(aBackground, bBackground) << "n " << c.antialiasing << " at " << x << ", " << y;
                drawn += !aBackground;
                // Hit points and shadows do not depend on the tiles; normals
                // are estimated from the hits of a tile together, so colours
                // may differ a little.
                EXPECT_NEAR(a.r, b.r, 4) << "n " << c.antialiasing << " at " << x << ", " << y;
                EXPECT_NEAR(a.g, b.g, 4) << "n " << c.antialiasing << " at " << x << ", " << y;
            }
        }
        EXPECT_GT(drawn, 100);
    }
}

TEST(FrameBuild, MissesShowTheBackgroundAndChannelsSaturate) {
    struct Case {
        const char* what;
        Colour background;
        Colour ambient;
        bool lookAway;
        int antialiasing;
        Bgr expected;  // every pixel (looking away) or every drawn pixel
    };
    const Case cases[] = {
        {"background, exact", {0.2, 1.2, -0.5}, {0, 0, 0}, true, 1, {0, 255, 51}},
        {"background, antialiased", {0.5, 0.25, 1.0}, {0, 0, 0}, true, 3, {255, 64, 128}},
        {"hits above 1 saturate", {0, 0, 0}, {50, 2, 1.2}, false, 2, {255, 255, 255}},
        {"negative hits give 0", {0, 0, 0}, {-3, -0.1, -50}, false, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        RenderScene fixture(sierpinskiTetrahedron(), 12, 10);
        // The tetrahedron fills the middle of the picture.
        fixture.camera({0, 0, -3}, {0, 0, c.lookAway ? -1.0 : 1.0}, 40);
        fixture.scene.background = c.background;
        fixture.scene.ambient = c.ambient;
        fixture.scene.antialiasing = c.antialiasing;
        ASSERT_TRUE(fixture.scene.buildFrame()) << c.what;
        const int x0 = c.lookAway ? 0 : 5, x1 = c.lookAway ? 12 : 7;
        const int y0 = c.lookAway ? 0 : 4, y1 = c.lookAway ? 10 : 6;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Bgr p = fixture.pixel(x, y);
                EXPECT_TRUE(p == c.expected) << c.what << " at " << x << ", " << y << ": " << int(p.b) << " "
                                             << int(p.g) << " " << int(p.r);
            }
    }
}

TEST(FrameBuild, ProgressEndsNearOneHundred) {
    for (int depth : {1, 3}) {
        LitTetrahedron fixture(24, 18);
        fixture.scene.tracingDepth = depth;
        fixture.scene.frameSettings.memoryBudget = 100 * 108;
        ASSERT_TRUE(fixture.scene.buildFrame());
        EXPECT_NEAR(fixture.ws.progressLine.progress, 100.0, 0.5) << "tracing depth " << depth;
    }
}

TEST(FrameBuild, AStopDuringRenderingFailsTheBuild) {
    // Count the expansions of preparation and of a whole build.
    LitTetrahedron probe(20, 16);
    probe.scene.tracingDepth = 2;
    ASSERT_TRUE(probe.setUp());
    const long preparing = probe.scene.expansions;
    LitTetrahedron full(20, 16);
    full.scene.tracingDepth = 2;
    full.scene.frameSettings.memoryBudget = 60 * 108;
    ASSERT_TRUE(full.scene.buildFrame());
    const long total = full.scene.expansions;
    ASSERT_GT(total, preparing + 20);

    // Stops spread over the intersection, normal and shadow passes of every tile.
    for (int k = 1; k <= 12; ++k) {
        LitTetrahedron fixture(20, 16);
        fixture.scene.tracingDepth = 2;
        fixture.scene.frameSettings.memoryBudget = 60 * 108;
        fixture.scene.stopAfter = preparing + (total - preparing) * k / 13;
        EXPECT_FALSE(fixture.scene.buildFrame()) << "stopped after " << fixture.scene.stopAfter << " of " << total;
        EXPECT_TRUE(fixture.scene.stop);
    }
}

// An affine digraph whose render workers run out of memory after a given
// number of piece expansions, counted over all of them.
class AllocationFailingAffine : public Affine {
public:
    mutable std::atomic<long> expansions{0};
    long failAfter = 0;
    bool expand(State* state, StatePool& pool) const override {
        if (&pool != &this->pool() && ++expansions > failAfter) throw std::bad_alloc();
        return Affine::expand(state, pool);
    }
    using Affine::expand;
};

// Memory that runs out in any render thread reaches the caller of the frame
// build as std::bad_alloc, after every thread has ended: never an abort.
TEST(FrameBuild, MemoryThatRunsOutInAWorkerReachesTheCaller) {
    for (long failAfter : {0L, 50L, 400L}) {
        SCOPED_TRACE("after " + std::to_string(failAfter) + " expansions");
        BasicRenderScene<AllocationFailingAffine> fixture(40, 30);
        fixture.build(fixture.attractor(sierpinskiTetrahedron()));
        fixture.camera({0.8, 1.1, -4.4}, {-0.8, -1.1, 4.4});
        fixture.scene.frameSettings.threads = 3;
        fixture.tileCap(100 * sizeof(RayRecord));  // tiles of 10 x 10
        fixture.scene.failAfter = failAfter;
        EXPECT_THROW(fixture.scene.buildFrame(), std::bad_alloc);
    }
}

// The length of the ray from o in unit direction d inside the solid cube
// [0, 1]^3: small for a ray that grazes an edge; a miss gives the (negative)
// gap between the slabs it crosses.
double cubeMargin(const Point3& o, const Point3& d) {
    const double origin[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
    double t0 = -1e300, t1 = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double a = (0 - origin[i]) / dir[i], b = (1 - origin[i]) / dir[i];
        t0 = std::max(t0, std::min(a, b));
        t1 = std::min(t1, std::max(a, b));
    }
    return t1 < 0 ? -1.0 : t1 - t0;
}

// Whether a ray misses the cube by more than twice its cone's radius all the
// way from its start to 12 units on, sampled every hundredth of a unit.
bool clearlyMissesCube(const RayRecord& ray) {
    for (double t = 0; t < 12; t += 0.01) {
        const Point3 p{ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y,
                       ray.origin.z + t * ray.direction.z};
        const double dx = p.x - std::clamp(p.x, 0.0, 1.0), dy = p.y - std::clamp(p.y, 0.0, 1.0),
                     dz = p.z - std::clamp(p.z, 0.0, 1.0);
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= 2 * t * ray.footprint) return false;
    }
    return true;
}

// Each half of a stereo pair shows only what its own eye sees: where the left
// eye's ray misses the cube, the left half shows the background, even where
// the right eye's ray through the same screen point would hit it.
TEST(FrameBuild, StereoHalvesShowOnlyTheirOwnEyesView) {
    const int width = 48, height = 24;
    RenderScene fixture(solidCube(), width, height);
    // Eyes 1.6 apart and a screen 1 unit ahead: the right eye's rays through
    // the columns just left of the middle meet the cube, the left eye's
    // pass right of it.
    fixture.camera({3, 0.5, -4}, {0, 0, 1}, 40);
    fixture.scene.background = Colour{0, 0, 1};
    fixture.scene.ambient = Colour{1, 1, 1};
    fixture.scene.stereo = true;
    fixture.scene.eyeDistance = 1.6;
    fixture.scene.screenDistance = 1.0;
    ASSERT_TRUE(fixture.scene.buildFrame());

    const Scene& scene = fixture.scene;
    const Bgr background{255, 0, 0};
    int ghostPlaces = 0;
    for (int x = 0; x <= width / 2; ++x) {
        for (int y = 0; y < height; ++y) {
            RayRecord left{}, right{};
            scene.view.primaryRay(x, y, scene.view.leftEye, left);
            scene.view.primaryRay(x, y, scene.view.rightEye, right);
            if (clearlyMissesCube(left)) {
                EXPECT_EQ(fixture.pixel(x, y), background) << x << ", " << y;
                if (cubeMargin(right.origin, right.direction) > 0.05) ++ghostPlaces;
            }
        }
    }
    // The scene has places where the right eye would see the cube and the
    // left one does not.
    EXPECT_GT(ghostPlaces, 10);
}

TEST(FrameBuild, StereoWithoutEyeDistanceDrawsTheMonoPicture) {
    const int width = 32, height = 24;
    LitTetrahedron mono(width, height);
    ASSERT_TRUE(mono.scene.buildFrame());
    LitTetrahedron stereo(width, height);
    stereo.scene.stereo = true;
    stereo.scene.eyeDistance = 0.0;
    stereo.scene.screenDistance = 3.0;
    ASSERT_TRUE(stereo.scene.buildFrame());

    const Bgr background = mono.pixel(0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgr a = mono.pixel(x, y), b = stereo.pixel(x, y);
            ASSERT_EQ(a == background, b == background) << x << ", " << y;
            // Retraced records start from zero: no half is brighter.
            EXPECT_NEAR(a.r, b.r, 4) << x << ", " << y;
            EXPECT_NEAR(a.g, b.g, 4) << x << ", " << y;
        }
    }
}

}  // namespace
