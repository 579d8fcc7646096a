/*
 * Tests Workspace, which holds the render settings, a frame buffer, a progress line and the script
 * text. loadScript appends a file under the same line rules the script loader tests check.
 * allocateFrame pads rows to four bytes, keeps the buffer while the size stays, starts a new one
 * as zeros and refuses frames past 32 bits. The progress line prints one line ending in a carriage
 * return; intermediate lines are held back by processor time and by the size of the change. An
 * optional detail adds the frame's place and an estimate of the time left.
 */
#include "io/workspace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

namespace {

// The defaults are a 320 x 240 frame with no pixels yet, progress -1 meaning nothing measured, a
// memory budget of 512000 and empty text.
TEST(Workspace, StartsWithTheDefaults) {
    Workspace ws;
    EXPECT_EQ(ws.settings.width, 320);
    EXPECT_EQ(ws.settings.height, 240);
    EXPECT_EQ(ws.frame.pixels, nullptr);
    EXPECT_EQ(ws.progressLine.progress, -1.0);
    EXPECT_EQ(ws.settings.memoryBudget, 512000u);
    EXPECT_TRUE(ws.text.empty());
}

TEST(LoadScript, KeepsEveryLineWithItsNewline) {
    const std::string line299(299, 'x');
    struct Case {
        const char* what;
        std::string file;
        std::string text;
    };
    const Case cases[] = {
        {"plain lines", "a\nb\n", "a\nb\n"},
        {"carriage returns stay", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"last line without newline", "a\nb", "a\nb\n"},
        {"empty file", "", ""},
        {"empty lines", "\n\n", "\n\n"},
        {"299 characters", line299 + "\nnext\n", line299 + "\nnext\n"},
        {"299 characters at the end", line299, line299 + "\n"},
        {"300 characters", std::string(300, 'y') + "\nnext\n", std::string(300, 'y') + "\nnext\n"},
        {"1000 characters", std::string(1000, 'y') + "\nnext", std::string(1000, 'y') + "\nnext\n"},
        {"100000 characters", "a\n" + std::string(100000, 'y') + "\nnext\n",
         "a\n" + std::string(100000, 'y') + "\nnext\n"},
        // The first NUL byte stays and ends the reading: nothing after it is used.
        {"NUL bytes stay", std::string("a\0b\n\0\n", 6), std::string("a\0\n", 3)},
    };
    vorntest::TempDir dir;
    for (const Case& c : cases) {
        Workspace ws;
        // Seeding the text shows that loadScript appends, so each expected text follows
        // "earlier\n".
        ws.text.assign("earlier\n");
        ASSERT_TRUE(ws.loadScript(dir.write("s.ifs", c.file))) << c.what;
        EXPECT_EQ(std::string(ws.text.c_str(), ws.text.length()), "earlier\n" + c.text) << c.what;
    }
}

TEST(LoadScript, FailsOnAMissingFileOrAFolderAndKeepsTheText) {
    vorntest::TempDir dir;
    Workspace ws;
    ws.text.assign("kept\n");
    EXPECT_FALSE(ws.loadScript(dir.file("missing.ifs")));
    EXPECT_STREQ(ws.text.c_str(), "kept\n");

    // errno is cleared so that EISDIR can only come from this failed load of a folder.
    errno = 0;
    EXPECT_FALSE(ws.loadScript(dir.path()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_STREQ(ws.text.c_str(), "kept\n");
}

TEST(LoadScript, AnEndlessDeviceIsReadUpToItsFirstNulByte) {
    Workspace ws;
    // This returns only because reading stops at the first NUL; the text is that NUL and the
    // newline given to a last line.
    ASSERT_TRUE(ws.loadScript("/dev/zero"));
    EXPECT_EQ(std::string(ws.text.c_str(), ws.text.length()), std::string("\0\n", 2));
}

TEST(AllocateFrame, PadsRowsToFourBytes) {
    struct Case {
        unsigned width;
        unsigned height;
        unsigned stride;
    };
    // The stride is three bytes per pixel rounded up to four: one pixel gives 3, so 4; four give
    // 12 exactly; five give 15, so 16; 320 give 960.
    const Case cases[] = {{1, 1, 4}, {2, 3, 8}, {3, 1, 12}, {4, 2, 12}, {5, 2, 16}, {320, 240, 960}};
    for (const Case& c : cases) {
        Workspace ws;
        ws.frame.allocateFrame(c.width, c.height, 24);
        EXPECT_EQ(ws.frame.rowStride, c.stride) << c.width;
        EXPECT_EQ(ws.frame.frameWidth, c.width);
        EXPECT_EQ(ws.frame.frameHeight, c.height);
        EXPECT_EQ(ws.frame.bitsPerPixel, 24u);
        ASSERT_NE(ws.frame.pixels, nullptr);
        // the whole frame is writable
        std::memset(ws.frame.pixels, 0x5a, size_t{c.stride} * c.height);
    }
}

// The same size keeps the same pointer and contents, so a second allocation does not wipe a frame
// in progress.
TEST(AllocateFrame, KeepsTheBufferWhileTheSizeStays) {
    Workspace ws;
    ws.frame.allocateFrame(6, 4, 24);
    uint8_t* first = ws.frame.pixels;
    first[0] = 17;
    ws.frame.allocateFrame(6, 4, 24);
    EXPECT_EQ(ws.frame.pixels, first);
    EXPECT_EQ(ws.frame.pixels[0], 17);

    // Seven pixels need 21 bytes, rounded to a stride of 24; the memsets write the whole new
    // frame, checking that the buffer covers it.
    ws.frame.allocateFrame(7, 4, 24);
    EXPECT_EQ(ws.frame.rowStride, 24u);
    std::memset(ws.frame.pixels, 0, 24 * 4);
    ws.frame.allocateFrame(7, 5, 24);
    EXPECT_EQ(ws.frame.frameHeight, 5u);
    std::memset(ws.frame.pixels, 0, 24 * 5);
}

TEST(AllocateFrame, ANewBufferStartsAsZeros) {
    Workspace ws;
    ws.frame.allocateFrame(3, 2, 24);
    // Filling the old buffer with 0xAB lets the check tell a fresh zeroed buffer from a reused
    // one.
    std::memset(ws.frame.pixels, 0xAB, ws.frame.rowStride * 2);
    ws.frame.allocateFrame(5, 3, 24);  // a new size: the row filler bytes start at zero
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ws.frame.pixels), ws.frame.rowStride * 3),
              std::string(ws.frame.rowStride * 3, '\0'));
}

// 100000 x 100000 pixels at three bytes is 3e10 bytes, past 32 bits, and so is one row of
// 4294967295 pixels; both throw before the old frame is changed.
TEST(AllocateFrame, RefusesAFrameBeyondThirtyTwoBits) {
    Workspace ws;
    ws.frame.allocateFrame(2, 2, 24);
    EXPECT_THROW(ws.frame.allocateFrame(100000, 100000, 24), std::length_error);
    EXPECT_THROW(ws.frame.allocateFrame(4294967295u, 1, 24), std::length_error);
    // the old frame stays as it was
    EXPECT_EQ(ws.frame.frameWidth, 2u);
    EXPECT_EQ(ws.frame.rowStride, 8u);
    EXPECT_NE(ws.frame.pixels, nullptr);
}

// Processor time in microseconds, as the progress throttle reads it.
int32_t processorNow() {
    // clock() is widened to 64 bits before the multiply by a million, so the product does not
    // overflow before the division.
    return static_cast<int32_t>(static_cast<uint64_t>(std::clock()) * 1000000u / CLOCKS_PER_SEC);
}

// Captures standard output around one show call; final true skips the throttle.
std::string progressOutput(Workspace& ws, bool final, uint32_t frame = 0) {
    testing::internal::CaptureStdout();
    ws.progressLine.show(final, ws.settings, frame);
    return testing::internal::GetCapturedStdout();
}

TEST(ShowProgress, PrintsOneLineEndingInACarriageReturn) {
    struct Case {
        bool animation;
        double progress;
        uint32_t frame;
        std::string line;
    };
    // The percentage is right-aligned with one decimal, followed by twelve spaces, or with
    // animation by the frame number and ten spaces.
    const Case cases[] = {
        {false, 45.0, 0, "done  45.0%            \r"},
        {false, 7.5, 0, "done   7.5%            \r"},
        {false, 100.0, 0, "done 100.0%            \r"},
        {true, 45.0, 3, "done  45.0%, Frame 3          \r"},
        {true, 0.0, 12, "done   0.0%, Frame 12          \r"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.settings.animation = c.animation;
        ws.progressLine.progress = c.progress;
        EXPECT_EQ(progressOutput(ws, true, c.frame), c.line);
        // progressShown records the value printed, which the throttle compares against next time.
        EXPECT_EQ(ws.progressLine.progressShown, c.progress);
    }
}

TEST(ShowProgress, ThrottlesIntermediateLines) {
    const int32_t quarterSecond = 250000;
    Workspace ws;
    ws.progressLine.progress = 10.0;
    ws.progressLine.progressShown = 10.0;
    // The last print is set half a second back so time holds nothing back; the two empty outputs
    // come from the change alone: none, then 0.005, below 0.01.
    ws.progressLine.progressTime = processorNow() - 2 * quarterSecond;
    EXPECT_EQ(progressOutput(ws, false), "") << "no change";
    ws.progressLine.progress = 10.005;
    EXPECT_EQ(progressOutput(ws, false), "") << "change below 0.01";

    ws.progressLine.progress = 20.0;
    // A print just now holds back an intermediate line, even for a change of ten points.
    ws.progressLine.progressTime = processorNow();
    EXPECT_EQ(progressOutput(ws, false), "") << "too soon";
    EXPECT_EQ(progressOutput(ws, true), "done  20.0%            \r") << "the final line is never held back";

    ws.progressLine.progress = 30.0;
    int32_t before = processorNow();
    // After printing, progressTime is set to the current processor time, so it is at least the
    // time read before the call.
    ws.progressLine.progressTime = before - 2 * quarterSecond;
    EXPECT_EQ(progressOutput(ws, false), "done  30.0%            \r");
    EXPECT_EQ(ws.progressLine.progressShown, 30.0);
    EXPECT_GE(ws.progressLine.progressTime, before);
    ws.progressLine.progress = 40.0;
    EXPECT_EQ(progressOutput(ws, false), "") << "the line just printed holds the next back";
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
    // Time left is elapsed times (100 - progress) / progress: 3 s at 25% gives 9 s, 90 s at 50%
    // gives 1 min 30 sec, 800 s at 10% gives 7200 s, which is 2 h 0 min. The place is frame -
    // first + 1 of total, so frame 12 from 10 is 3 of 10, and a total of 0 shows no place.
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
    Workspace ws;
    ws.progressLine.progressDetail = true;
    ws.settings.animation = true;
    ws.settings.framesTotal = 5;
    ws.progressLine.startFrame();
    ws.progressLine.progress = 40.0;
    std::string first = progressOutput(ws, true, 2);
    // Both lines here are final, so neither carries a time left, and the first is the longest so
    // far, so it gets no padding.
    EXPECT_EQ(first, "done  40.0%, Frame 2 (3 of 5)\r");
    ws.progressLine.progress = 100.0;
    std::string last = progressOutput(ws, true, 5);
    // Frame 5 lies past the last of five frames, so no place is shown, and nine spaces pad the
    // line to the first line's 29 characters.
    EXPECT_EQ(last, "done 100.0%, Frame 5         \r");
    EXPECT_EQ(last.size(), first.size());
}

}  // namespace
