// The draft of the watch mode: its size and its scaling up; the messages
// that go both to the terminal and to the page.
#include "cli/watch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "cli/live_status.h"
#include "cli/messages.h"

namespace {

TEST(Watch, DraftIsAQuarterOfEachSideScaledUpByRepeatingPixels) {
    EXPECT_EQ(draftSide(320), 80u);
    EXPECT_EQ(draftSide(801), 200u);
    EXPECT_EQ(draftSide(3), 1u);

    // A 2 x 2 picture, rows padded to 8 bytes: blue, green / red, white.
    const uint8_t pixels[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    std::vector<uint8_t> scaled;
    const Picture big = scalePicture(Picture{pixels, 2, 2, 8}, 5, 3, scaled);
    ASSERT_EQ(big.width, 5u);
    ASSERT_EQ(big.height, 3u);
    ASSERT_EQ(big.rowStride, 16u);
    auto pixel = [&](unsigned x, unsigned y) {
        const uint8_t* p = big.pixels + y * big.rowStride + 3 * x;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Source column x * 2 / 5 and row y * 2 / 3.
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(3, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(pixel(4, 1), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(pixel(1, 2), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(pixel(4, 2), (std::vector<int>{255, 255, 255}));
}

// What the job prints through the page's sink reaches the terminal's
// streams byte for byte, and the page gets each line, the error's line
// marked, whether the interpreter or the run driver printed it.
TEST(Watch, PageMessagesGoToTheTerminalAndThePage) {
    LiveStatus status;
    status.beginRound(1, "camera ...\n");
    std::ostringstream terminalOut, terminalErr;
    PageMessages page(status, terminalOut, terminalErr);
    Diagnostics& sink = page.sink();

    sink.out() << "hello" << std::endl;
    printMessage(sink, messages::kBuilding, "scene.ifs");
    sink.errorLine("error: line 7:9: unexpected token: ;");
    printError(sink, messages::kFailed, "out of memory");
    sink.out() << "half a line" << std::flush;

    EXPECT_EQ(terminalOut.str(), "hello\nbuilding: 'scene.ifs'...\nhalf a line");
    EXPECT_EQ(terminalErr.str(), "error: line 7:9: unexpected token: ;\nfailed: out of memory\n");
    const std::string json = status.json();
    EXPECT_NE(json.find("\"errorLine\":7,"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"hello\",\"building: 'scene.ifs'...\",\"error: line 7:9: unexpected token: ;\","
                        "\"failed: out of memory\"]"),
              std::string::npos)
        << json;
    // A line is the page's once it ends.
    EXPECT_EQ(json.find("half a line"), std::string::npos) << json;
    sink.out() << "\r";
    EXPECT_NE(status.json().find("\"half a line\""), std::string::npos);
}

}  // namespace
