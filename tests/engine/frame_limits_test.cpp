// The values a frame is built from, refused before any work: picture sizes
// and antialiasing beyond what the renderer, the memory budget or the output
// files hold, and camera values no view can be set up from.
#include "engine/frame_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

#include "engine/messages.h"
#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

const int64_t kInt32Max = std::numeric_limits<int32_t>::max();
const uint64_t kBudget = uint64_t{1} << 30;
// Records are charged at their real size; the figures below are for 120 bytes.
const uint64_t kRecord = sizeof(RayRecord);
static_assert(sizeof(RayRecord) == 120, "the boundary cases assume 120-byte records");

TEST(FrameLimits, SizesAreCheckedInSixtyFourBits) {
    struct Case {
        int64_t width, height, antialiasing;
        uint64_t budget;
        bool fits;
    };
    const Case cases[] = {
        {320, 240, 1, 512000, true},
        {1, 1, 1, kRecord, true},
        {320, 240, 0, 512000, true},    // below 1 counts as 1
        {320, 240, -7, 512000, true},
        {0, 240, 1, kBudget, false},
        {320, -1, 1, kBudget, false},
        // The subpixel sides, and both together, stay within 32 bits.
        {320, 240, 2147483647, kBudget, false},
        {320, 240, 70000, kBudget, false},       // one pixel's records beyond the budget
        {1, 1, 2991, kBudget, true},             // 2991^2 records of 120 bytes just fit 1 GiB
        {1, 1, 2992, kBudget, false},
        {1, 1, 65, 512000, true},                 // 65^2 x 120 = 507000
        {1, 1, 66, 512000, false},
        {kInt32Max / 2, 1, 2, uint64_t{1} << 40, false},  // sides together above 2^31 - 1
        {3000000000, 2, 1, kBudget, false},
        // The frame buffer and the file headers fit 32-bit sizes.
        {40000, 40000, 1, kBudget, false},
        {37836, 37838, 1, kBudget, true},        // 113508 x 37838 = 4294916904 bytes
        {37836, 37839, 1, kBudget, false},       // beyond 32 bits
        {1, 1073741300, 1, kBudget, true},       // 4294965200 bytes leave room for the headers
        {1, 1073741823, 1, kBudget, false},      // 4294967292 bytes fit 32 bits, the headers do not
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameWithinLimits(c.width, c.height, c.antialiasing, c.budget), c.fits)
            << c.width << "x" << c.height << " n " << c.antialiasing << " budget " << c.budget;
    }
}

// The frame build refuses first, before anything is sized or allocated: the
// previous frame buffer and ray records stay as they were. The refusal comes
// through the stop flag and the message, not as an exception.
TEST(FrameLimits, TheFrameBuildRefusesBeforeAllocating) {
    RenderScene fixture(solidCube(), 8, 6);
    fixture.camera({0.5, 0.5, -3}, {0, 0, 1});
    ASSERT_TRUE(fixture.scene.buildFrame());
    EXPECT_FALSE(refusedForSize(fixture.scene));
    const uint8_t* pixels = fixture.frame.pixels;
    const size_t records = fixture.worker().rayRecords.size();

    auto refuses = [&fixture] {
        fixture.scene.stop = false;
        fixture.scene.errorMessage.clear();
        bool built = true;
        EXPECT_NO_THROW(built = fixture.scene.buildFrame());
        EXPECT_FALSE(built);
        EXPECT_TRUE(fixture.scene.stop);
        EXPECT_EQ(fixture.scene.errorMessage, "picture too large");
        EXPECT_TRUE(refusedForSize(fixture.scene));
    };
    for (int32_t n : {2147483647, 70000}) {
        SCOPED_TRACE(n);
        fixture.scene.antialiasing = n;
        refuses();
        EXPECT_EQ(fixture.frame.pixels, pixels);
        EXPECT_EQ(fixture.worker().rayRecords.size(), records);
    }
    fixture.scene.antialiasing = 1;
    fixture.frame.width = 3000000;
    fixture.frame.height = 2000;
    refuses();
    EXPECT_EQ(fixture.frame.pixels, pixels);
}

// A frame buffer the program cannot give fails the frame the same way (the
// frame buffer's hook gives none for a size its headers cannot hold,
// tests/io/frame_hooks_test.cpp).
TEST(FrameLimits, AFrameBufferNotGivenFailsTheFrame) {
    RenderScene fixture(solidCube(), 8, 6);
    fixture.camera({0.5, 0.5, -3}, {0, 0, 1});
    fixture.scene.hooks.startFrame = [](int, int) { return PixelRows{}; };
    bool built = true;
    EXPECT_NO_THROW(built = fixture.scene.buildFrame());
    EXPECT_FALSE(built);
    EXPECT_TRUE(refusedForSize(fixture.scene));
    // Another failure is not a refusal for the size.
    fixture.scene.stop = false;
    fixture.scene.fail("Set is void");
    EXPECT_FALSE(refusedForSize(fixture.scene));
}

TEST(ViewValues, RefusedWithAMessageNamingTheValue) {
    using namespace engine_messages;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const double degree = 0.017453292519943295;
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {"as set up", [](Scene&) {}, nullptr},
        {"fov 0", [](Scene& scene) { scene.fieldOfView = 0; }, kInvalidFieldOfView},
        {"fov below 0", [&](Scene& scene) { scene.fieldOfView = -5 * degree; }, kInvalidFieldOfView},
        {"fov 180", [&](Scene& scene) { scene.fieldOfView = 180 * degree; }, kInvalidFieldOfView},
        {"fov 179.99", [&](Scene& scene) { scene.fieldOfView = 179.99 * degree; }, nullptr},
        {"fov a tiny angle", [](Scene& scene) { scene.fieldOfView = 1e-9; }, nullptr},
        {"fov NaN", [&](Scene& scene) { scene.fieldOfView = nan; }, kInvalidFieldOfView},
        {"fov infinite", [&](Scene& scene) { scene.fieldOfView = inf; }, kInvalidFieldOfView},
        {"position NaN", [&](Scene& scene) { scene.cameraPosition.x = nan; }, kInvalidCameraPosition},
        {"position infinite", [&](Scene& scene) { scene.cameraPosition.z = -inf; }, kInvalidCameraPosition},
        {"direction NaN", [&](Scene& scene) { scene.cameraDirection.y = nan; }, kInvalidCameraDirection},
        {"direction too long", [](Scene& scene) { scene.cameraDirection.z = 1e200; }, kInvalidCameraDirection},
        {"automatic aim ignores the old direction",
         [&](Scene& scene) {
             scene.autoDirection = true;
             scene.cameraDirection.x = nan;
         },
         nullptr},
        {"vertical NaN", [&](Scene& scene) { scene.cameraVertical.x = nan; }, kInvalidCameraVertical},
        {"vertical infinite", [&](Scene& scene) { scene.cameraVertical.y = inf; }, kInvalidCameraVertical},
        {"stereo screen 0",
         [](Scene& scene) {
             scene.stereo = true;
             scene.eyeDistance = 0.1;
             scene.screenDistance = 0;
         },
         kInvalidScreenDistance},
        {"stereo screen below 0",
         [](Scene& scene) {
             scene.stereo = true;
             scene.screenDistance = -2;
         },
         kInvalidScreenDistance},
        {"stereo screen NaN",
         [&](Scene& scene) {
             scene.stereo = true;
             scene.screenDistance = nan;
         },
         kInvalidScreenDistance},
        {"stereo eye distance infinite",
         [&](Scene& scene) {
             scene.stereo = true;
             scene.screenDistance = 3;
             scene.eyeDistance = inf;
         },
         kInvalidEyeDistance},
        {"stereo eye distance below 0 is a mirrored pair",
         [](Scene& scene) {
             scene.stereo = true;
             scene.screenDistance = 3;
             scene.eyeDistance = -0.2;
         },
         nullptr},
        {"no stereo: its distances are not used",
         [](Scene& scene) { scene.screenDistance = 0; },
         nullptr},
    };
    for (const Case& c : cases) {
        RenderScene fixture(solidCube(), 8, 6);
        fixture.camera({0.5, 0.5, -3}, {0, 0, 1});
        c.change(fixture.scene);
        const char* message = invalidViewValue(fixture.scene);
        EXPECT_STREQ(message, c.message) << c.what;
        if (c.message == nullptr) continue;

        // The frame build fails in the view setup and draws nothing.
        fixture.frame.allocateFrame(8, 6);
        for (unsigned i = 0; i < fixture.frame.rowStride * 6; ++i) fixture.frame.pixels[i] = 77;
        EXPECT_FALSE(fixture.scene.buildFrame()) << c.what;
        EXPECT_TRUE(fixture.scene.stop) << c.what;
        EXPECT_EQ(fixture.scene.errorMessage, c.message) << c.what;
        EXPECT_EQ(fixture.frame.pixels[0], 77) << c.what;
    }
}

}  // namespace

namespace {

// A region rendered alone has a frame buffer of its own size: bands of a
// picture past the buffer limit fit, while the subpixel limits still count
// the whole picture.
TEST(FrameLimits, ARegionsBufferIsItsOwnSize) {
    const uint64_t budget = 0xffffffffu;
    EXPECT_FALSE(frameWithinLimits(40000, 40000, 1, budget));
    EXPECT_TRUE(frameWithinLimits(40000, 40000, 1, budget, 40000, 10000));
    EXPECT_FALSE(frameWithinLimits(40000, 40000, 1, budget, 40000, 39000));
    EXPECT_TRUE(frameWithinLimits(40000, 40000, 1, budget, 1, 1));
    // Both sides of the whole subpixel frame together stay within 32 bits,
    // however small the region.
    EXPECT_TRUE(frameWithinLimits(30000, 30000, 35000, UINT64_MAX, 1, 1));
    EXPECT_FALSE(frameWithinLimits(30000, 30000, 36000, UINT64_MAX, 1, 1));
}

TEST(FrameLimits, ARegionIsANonEmptyRectangleWithinTheFrame) {
    EXPECT_TRUE(regionWithinFrame(0, 0, 64, 48, 64, 48));
    EXPECT_TRUE(regionWithinFrame(63, 47, 64, 48, 64, 48));
    EXPECT_FALSE(regionWithinFrame(0, 0, 65, 48, 64, 48));
    EXPECT_FALSE(regionWithinFrame(0, 0, 64, 49, 64, 48));
    EXPECT_FALSE(regionWithinFrame(5, 5, 5, 9, 64, 48));
    EXPECT_FALSE(regionWithinFrame(5, 9, 8, 5, 64, 48));
    EXPECT_FALSE(regionWithinFrame(-1, 0, 2, 2, 64, 48));
}

}  // namespace
