// The textual scan of the camera statement that the camera report quotes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lang/camera_text.h"

namespace {

const char* const absent = "<absent>";

std::string rangeText(const std::string& text, long start, long end) {
    if (start == CameraLocation::kAbsent || end == CameraLocation::kAbsent) return absent;
    return text.substr(size_t(start), size_t(end - start));
}

TEST(LocateCamera, FindsTheArgumentsOfTheFirstCameraStatement) {
    struct Case {
        std::string text;
        std::string position, direction;  // argument texts, or absent
        std::string upToKeyword;          // the text before the end of "camera"
    };
    const Case cases[] = {
        {"camera position(0, 0, -10) vertical(0, 1, 0);", "0, 0, -10", absent, "camera"},
        // Only the outer parentheses count; words inside them are not looked at.
        {"camera position((1+2)*f(3), build, 4) direction(0,0,1);", "(1+2)*f(3), build, 4", "0,0,1",
         "camera"},
        // Words before the statement, "position" among them, do not matter.
        {"x = 1; position(7,7,7); camera position(1,2,3);", "1,2,3", absent,
         "x = 1; position(7,7,7); camera"},
        // Comments are skipped, whatever they hold.
        {"camera position(1,2,3) // direction(9,9,9)\n direction(4,5,6);", "1,2,3", "4,5,6", "camera"},
        {"camera # position(9,9,9)\r position(1,2,3);", "1,2,3", absent, "camera"},
        {"camera /* position(9) */ position(1,2,3) /**/direction(4,5,6);", "1,2,3", "4,5,6", "camera"},
        // The '/' that closes a block comment may start a line comment.
        {"camera position(1,2,3) /* a *//direction(4,5,6);", "1,2,3", absent, "camera"},
        {"camera position(1,2,3) /* a */* b */direction(4,5,6);", "1,2,3", "4,5,6", "camera"},
        // An unterminated comment ends the scan.
        {"camera position(1,2,3) /* direction(4,5,6);", "1,2,3", absent, "camera"},
        {"camera position(1,2,3) // direction(4,5,6);", "1,2,3", absent, "camera"},
        // ';' does not end the statement, the next other word does.
        {"camera position(1,2,3); fov(30); direction(4,5,6);", "1,2,3", "4,5,6", "camera"},
        {"camera position(1,2,3) vertical(0,1,0); build A; camera direction(9,9,9);", "1,2,3", absent,
         "camera"},
        // A repeated "camera" restarts the statement.
        {"camera position(1,2,3) vertical(0,1,0) camera position(4,5,6);", "4,5,6", absent,
         "camera position(1,2,3) vertical(0,1,0) camera"},
        // A stray ')' ends the scan and drops the position's start.
        {"camera position(1,2,3)) direction(4,5,6);", absent, absent, "camera"},
        // "camera" inside a string still counts.
        {"echo \"camera\"; position(1,2,3);", "1,2,3", absent, "echo \"camera"},
        // Words that only start like keywords are other words.
        {"camera position(1,2,3) directions(4,5,6);", "1,2,3", absent, "camera"},
        {"build cameras; position(1,2,3);", absent, absent, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CameraLocation loc = locateCamera(c.text.c_str(), c.text.size());
        EXPECT_EQ(rangeText(c.text, loc.positionStart, loc.positionEnd), c.position);
        EXPECT_EQ(rangeText(c.text, loc.directionStart, loc.directionEnd), c.direction);
        if (c.upToKeyword.empty()) EXPECT_EQ(loc.keywordEnd, CameraLocation::kAbsent);
        else EXPECT_EQ(rangeText(c.text, 0, loc.keywordEnd), c.upToKeyword);
    }
}

TEST(ReadCameraArguments, GivesThePositionAndDirectionTextsOrEmpty) {
    struct Case {
        std::string text;
        std::string position, direction;
    };
    const Case cases[] = {
        {"camera position(0, 0, -10) vertical(0, 1, 0);", "0, 0, -10", ""},
        {"camera position(1,2,3) direction(4, 5, 6) vertical(0,1,0);", "1,2,3", "4, 5, 6"},
        {"a = 1;\ncamera vertical(0,1,0);", "", ""},
        {"camera direction(4,5,6) position(1,2,3);", "1,2,3", "4,5,6"},
        // Comments and nested parentheses stay in the argument text.
        {"camera /* eye */ position((1+2)*3, 0 /* c */, 1) // note\n vertical(0,1,0);",
         "(1+2)*3, 0 /* c */, 1", ""},
        // Parentheses that belong to different keywords make no range.
        {"camera position(1,2,3) position(", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string position = "stale", direction = "stale";
        EXPECT_TRUE(readCameraArguments(c.text.c_str(), c.text.size(), position, direction));
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(direction, c.direction);
    }

    const std::string noCamera = "light position(1,2,3);";
    std::string position = "stale", direction = "stale";
    EXPECT_FALSE(readCameraArguments(noCamera.c_str(), noCamera.size(), position, direction));
    EXPECT_EQ(position, "");
    EXPECT_EQ(direction, "");
}

// The scan knows every item of the camera statement, whatever order the
// items come in: none of them ends the statement before the position.
TEST(ReadCameraArguments, FindsThePositionWhateverTheItemOrder) {
    std::vector<std::string> items = {"focus(5, 0.1)", "position(0,0,-5)", "direction(0,0,1)",
                                      "vertical(0,1,0)", "fov(40)", "stereo(0.1, 2)"};
    std::sort(items.begin(), items.end());
    int orders = 0;
    do {
        std::string text = "camera";
        for (const std::string& item : items) text += " " + item;
        text += "; build A;";
        SCOPED_TRACE(text);
        std::string position, direction;
        EXPECT_TRUE(readCameraArguments(text.c_str(), text.size(), position, direction));
        EXPECT_EQ(position, "0,0,-5");
        EXPECT_EQ(direction, "0,0,1");
        ++orders;
    } while (std::next_permutation(items.begin(), items.end()));
    EXPECT_EQ(orders, 720);
}

}  // namespace
