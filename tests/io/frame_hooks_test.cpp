#include "io/frame_hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "io/workspace.h"

namespace {

// The frame build reads the job's picture size, budget, threads and region
// from its settings, and gets its frame buffer through the hook; a size
// whose headers could not hold it gives no pixels rather than throw.
TEST(FrameHooks, SettingsAndFrameBufferComeFromTheWorkspace) {
    Workspace ws;
    const FrameHooks hooks = frameHooksFor(ws, nullptr);
    ws.settings.width = 40;
    ws.settings.height = 30;
    ws.settings.memoryBudget = 123456;
    ws.settings.threads = 3;
    ws.settings.region = PixelRect{1, 2, 11, 12};
    const FrameSettings settings = ws.settings.frameSettings();
    EXPECT_EQ(settings.width, 40);
    EXPECT_EQ(settings.height, 30);
    EXPECT_EQ(settings.memoryBudget, 123456u);
    EXPECT_EQ(settings.threads, 3u);
    EXPECT_EQ(settings.region.x0, 1);
    EXPECT_EQ(settings.region.y1, 12);

    EXPECT_EQ(hooks.startFrame(2000000000, 3).pixels, nullptr);
    EXPECT_EQ(hooks.startFrame(-1, 3).pixels, nullptr);
    const PixelRows rows = hooks.startFrame(8, 6);
    ASSERT_NE(rows.pixels, nullptr);
    EXPECT_EQ(rows.pixels, ws.frame.pixels);
    EXPECT_EQ(rows.rowStride, 24u);
    EXPECT_EQ(rows.full, nullptr);
    EXPECT_EQ(rows.passes, nullptr);
    ws.frame.keepsFullPixels = true;
    ws.frame.keepsPasses = true;
    const PixelRows kept = hooks.startFrame(8, 6);
    EXPECT_NE(kept.full, nullptr);
    EXPECT_NE(kept.passes, nullptr);
    EXPECT_EQ(ws.frame.fullPixels.size(), size_t{8 * 6 * kFullPixelChannels});
    EXPECT_EQ(ws.frame.passPixels.size(), size_t{8 * 6 * kPassChannels});
}

// Position "1,2,-20" and no direction, for any script.
bool cameraAtTwenty(const char*, size_t, std::string& position, std::string& direction) {
    position = "1,2,-20";
    direction.clear();
    return true;
}

// A camera the frame build aimed is printed beside the script's own, whose
// text stays as it was.
TEST(FrameHooks, AnAimedCameraIsReportedBesideTheScripts) {
    Workspace ws;
    const std::string script = "camera position(1,2,-20) vertical(0,1,0);\n";
    ws.text.assign(script.c_str());
    const FrameHooks hooks = frameHooksFor(ws, cameraAtTwenty);
    testing::internal::CaptureStdout();
    hooks.cameraChanged(Point3{1, 2, -1}, Point3{0, 0, 1});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "camera changed:\nold position(1,2,-20)\nnew position(1,2,-1)\nnew direction(0,0,1)\n");
    EXPECT_EQ(ws.text.c_str(), script);
}

}  // namespace
