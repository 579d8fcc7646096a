#include "io/progress_line.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "io/job_settings.h"

namespace {

// A new line has shown nothing yet.
TEST(ProgressLine, StartsWithNothingShown) {
    ProgressLine line;
    EXPECT_EQ(line.progress, -1.0);
    EXPECT_EQ(line.progressShown, 0.0);
    EXPECT_FALSE(line.progressDetail);
    EXPECT_EQ(line.progressWidth, 0u);
}

// Processor time in microseconds, as the progress throttle reads it.
int32_t processorNow() {
    return static_cast<int32_t>(static_cast<uint64_t>(std::clock()) * 1000000u / CLOCKS_PER_SEC);
}

std::string progressOutput(ProgressLine& line, const JobSettings& settings, bool final, uint32_t frame = 0) {
    testing::internal::CaptureStdout();
    line.show(final, settings, frame);
    return testing::internal::GetCapturedStdout();
}

TEST(ShowProgress, PrintsOneLineEndingInACarriageReturn) {
    struct Case {
        bool animation;
        double progress;
        uint32_t frame;
        std::string line;
    };
    const Case cases[] = {
        {false, 45.0, 0, "done  45.0%            \r"},
        {false, 7.5, 0, "done   7.5%            \r"},
        {false, 100.0, 0, "done 100.0%            \r"},
        {true, 45.0, 3, "done  45.0%, Frame 3          \r"},
        {true, 0.0, 12, "done   0.0%, Frame 12          \r"},
    };
    for (const Case& c : cases) {
        ProgressLine line;
        JobSettings settings;
        settings.animation = c.animation;
        line.progress = c.progress;
        EXPECT_EQ(progressOutput(line, settings, true, c.frame), c.line);
        EXPECT_EQ(line.progressShown, c.progress);
    }
}

TEST(ShowProgress, ThrottlesIntermediateLines) {
    const int32_t quarterSecond = 250000;
    ProgressLine line;
    JobSettings settings;
    line.progress = 10.0;
    line.progressShown = 10.0;
    line.progressTime = processorNow() - 2 * quarterSecond;
    EXPECT_EQ(progressOutput(line, settings, false), "") << "no change";
    line.progress = 10.005;
    EXPECT_EQ(progressOutput(line, settings, false), "") << "change below 0.01";

    line.progress = 20.0;
    line.progressTime = processorNow();
    EXPECT_EQ(progressOutput(line, settings, false), "") << "too soon";
    EXPECT_EQ(progressOutput(line, settings, true), "done  20.0%            \r") << "the final line is never held back";

    line.progress = 30.0;
    int32_t before = processorNow();
    line.progressTime = before - 2 * quarterSecond;
    EXPECT_EQ(progressOutput(line, settings, false), "done  30.0%            \r");
    EXPECT_EQ(line.progressShown, 30.0);
    EXPECT_GE(line.progressTime, before);
    line.progress = 40.0;
    EXPECT_EQ(progressOutput(line, settings, false), "") << "the line just printed holds the next back";
}

// On a terminal the line tells the frame's place among the frames of the
// run and the time left, estimated from the time spent on the frame so far.
TEST(ProgressDetail, TellsThePlaceAndTheTimeLeft) {
    struct Case {
        double progress, elapsed;
        bool animation;
        uint32_t frame, first, total;
        std::string detail;
    };
    const Case cases[] = {
        {25.0, 3.0, false, 0, 0, 0, ", 9 sec left"},
        {50.0, 90.0, false, 0, 0, 0, ", 1 min 30 sec left"},
        {10.0, 800.0, false, 0, 0, 0, ", 2 h 0 min left"},
        {0.0, 5.0, false, 0, 0, 0, ""},       // nothing to estimate from yet
        {100.0, 5.0, false, 0, 0, 0, ""},     // nothing left
        {50.0, -1.0, false, 0, 0, 0, ""},     // the final line
        {50.0, 2.0, true, 3, 0, 0, ", Frame 3, 2 sec left"},
        {50.0, 2.0, true, 3, 0, 24, ", Frame 3 (4 of 24), 2 sec left"},
        {75.0, 3.0, true, 12, 10, 10, ", Frame 12 (3 of 10), 1 sec left"},
        {100.0, -1.0, true, 24, 0, 24, ", Frame 24"},  // after the last frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressDetailText(c.progress, c.elapsed, c.animation, c.frame, c.first, c.total), c.detail)
            << c.progress << " " << c.elapsed << " " << c.frame;
    }
}

// The detailed line is padded to the longest one printed so far, so a
// shorter line hides the end of a longer one it overwrites.
TEST(ProgressDetail, PadsOverTheLongestLine) {
    ProgressLine line;
    JobSettings settings;
    line.progressDetail = true;
    settings.animation = true;
    settings.framesTotal = 5;
    line.startFrame();
    line.progress = 40.0;
    std::string first = progressOutput(line, settings, true, 2);
    EXPECT_EQ(first, "done  40.0%, Frame 2 (3 of 5)\r");
    line.progress = 100.0;
    std::string last = progressOutput(line, settings, true, 5);
    EXPECT_EQ(last, "done 100.0%, Frame 5         \r");
    EXPECT_EQ(last.size(), first.size());
}

}  // namespace
