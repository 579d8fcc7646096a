#include "io/frame_hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "io/frame_buffer.h"
#include "io/job_settings.h"
#include "io/progress_line.h"
#include "io/text_buffer.h"

namespace {

// The frame build reads the job's picture size, budget, threads and region
// from its settings, and gets its frame buffer through the hook; a size
// whose headers could not hold it gives no pixels rather than throw.
TEST(FrameHooks, SettingsAndFrameBufferComeFromTheJob) {
    FrameBuffer frame;
    ProgressLine progressLine;
    JobSettings settings;
    TextBuffer scriptText(64);
    const FrameHooks hooks = frameHooksFor(frame, progressLine, settings, scriptText, nullptr);
    settings.width = 40;
    settings.height = 30;
    settings.memoryBudget = 123456;
    settings.threads = 3;
    settings.region = PixelRect{1, 2, 11, 12};
    const FrameSettings built = settings.frameSettings();
    EXPECT_EQ(built.width, 40);
    EXPECT_EQ(built.height, 30);
    EXPECT_EQ(built.memoryBudget, 123456u);
    EXPECT_EQ(built.threads, 3u);
    EXPECT_EQ(built.region.x0, 1);
    EXPECT_EQ(built.region.y1, 12);

    EXPECT_EQ(hooks.startFrame(2000000000, 3).pixels, nullptr);
    EXPECT_EQ(hooks.startFrame(-1, 3).pixels, nullptr);
    const PixelRows rows = hooks.startFrame(8, 6);
    ASSERT_NE(rows.pixels, nullptr);
    EXPECT_EQ(rows.pixels, frame.pixels);
    EXPECT_EQ(rows.rowStride, 24u);
    EXPECT_EQ(rows.full, nullptr);
    EXPECT_EQ(rows.passes, nullptr);
    frame.keepsFullPixels = true;
    frame.keepsPasses = true;
    const PixelRows kept = hooks.startFrame(8, 6);
    EXPECT_NE(kept.full, nullptr);
    EXPECT_NE(kept.passes, nullptr);
    EXPECT_EQ(frame.fullPixels.size(), size_t{8 * 6 * kFullPixelChannels});
    EXPECT_EQ(frame.passPixels.size(), size_t{8 * 6 * kPassChannels});
}

// The script's text up to its first ';' as the position, and no direction.
bool textAsPosition(const char* text, size_t length, std::string& position, std::string& direction) {
    const std::string whole(text, length);
    position = whole.substr(0, whole.find(';'));
    direction.clear();
    return !position.empty();
}

// A camera the frame build aimed is printed beside the script's own, read
// from the text as it is when the camera changes (the script may be loaded
// after the hooks are made); an animation has no report.
TEST(FrameHooks, AnAimedCameraIsReportedBesideTheScripts) {
    FrameBuffer frame;
    ProgressLine progressLine;
    JobSettings settings;
    TextBuffer scriptText(64);
    const FrameHooks hooks = frameHooksFor(frame, progressLine, settings, scriptText, textAsPosition);
    scriptText.assign("1,2,-20;\n");
    testing::internal::CaptureStdout();
    hooks.cameraChanged(Point3{1, 2, -1}, Point3{0, 0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "camera changed:\nold position(1,2,-20)\nnew position(1,2,-1)\nnew direction(0,0,1)\n");

    settings.animation = true;
    testing::internal::CaptureStdout();
    hooks.cameraChanged(Point3{1, 2, -1}, Point3{0, 0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
