// Animations end to end: a script that saves frames gives an AVI whose every
// frame is one save_frame, and a run that fails leaves no corrupt file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The frames of an AVI file, walked through its movi list, checked against
// the header's frame count and the index; empty on any inconsistency.
struct Frames {
    bool valid = false;
    std::vector<std::string> data;
};

Frames readFrames(const std::string& b) {
    Frames f;
    if (b.size() < 2068 || b.compare(0, 4, "RIFF") != 0 || u32(b, 4) != b.size() - 8) return f;
    if (b.compare(2048, 4, "LIST") != 0 || b.compare(2056, 4, "movi") != 0) return f;
    uint32_t totalFrames = u32(b, 48);
    size_t moviEnd = 2056 + size_t(u32(b, 2052));
    for (size_t at = 2060; at < moviEnd;) {
        if (b.compare(at, 4, "00db") != 0) return f;
        uint32_t size = u32(b, at + 4);
        f.data.push_back(b.substr(at + 8, size));
        at += 8 + size;
    }
    if (b.compare(moviEnd, 4, "idx1") != 0 || u32(b, moviEnd + 4) != 16 * f.data.size()) return f;
    f.valid = totalFrames == f.data.size();
    return f;
}

const std::string kTurningScene = R"(
fps(8);
camera position(0, 0, -4) vertical(0, 1, 0);
light position(-3, 4, -5) color(1);
ambient(0.2);
for (k = 0; k < 3; k++) {
)" + vorntest::sharedScript("tetrahedron.ifs") + R"(    build rotate(0, 1, 0, k * 40) T; color(1, 0.8, 0.3);
    save_frame();
}
)";

TEST(Animation, EverySaveFrameStoresOneFrame) {
    TempDir dir;
    dir.write("turn.ifs", kTurningScene);
    RunResult r = vorntest::runVorn({"-r", "16x12", "turn.ifs"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("saving animation \"turn.avi\": 16x12\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", Frame 3"), std::string::npos) << "progress line shows the frame count";
    EXPECT_EQ(r.out.find("saving bitmap"), std::string::npos);

    std::string avi = vorntest::readFile(dir.file("turn.avi"));
    Frames frames = readFrames(avi);
    ASSERT_TRUE(frames.valid);
    ASSERT_EQ(frames.data.size(), 3u);
    EXPECT_EQ(frames.data[0].size(), 48u * 12u);  // rows of 16 pixels, 48 bytes each
    EXPECT_EQ(u32(avi, 32), 125000u);            // fps(8): microseconds per frame
    // The fractal turns between frames.
    EXPECT_NE(frames.data[0], frames.data[1]);
    EXPECT_NE(frames.data[1], frames.data[2]);
}

TEST(Animation, AFailedRunKeepsTheFramesItStoredAndNothingElse) {
    TempDir dir;
    dir.write("broken.ifs",
              "camera position(0,0,-4) vertical(0,1,0);\n"
              "set A = 0.5 A + translate(1,0,0) 0.5 A;\n"
              "build A; save_frame();\n"
              "build B; save_frame();\n");
    RunResult r = vorntest::runVorn({"-r", "8x6", "broken.ifs"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is used but not defined"), std::string::npos) << r.err;
    // The first frame was stored before the second failed.
    Frames frames = readFrames(vorntest::readFile(dir.file("broken.avi")));
    EXPECT_TRUE(frames.valid);
    EXPECT_EQ(frames.data.size(), 1u);

    // A failure before the first frame leaves no file, and an earlier file
    // of that name as it was.
    dir.write("early.ifs", "camera position(0,0,-4) vertical(0,1,0);\nsave_frame();\n");
    r = vorntest::runVorn({"-r", "8x6", "early.ifs"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no set defined!"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("early.avi")));
    r = vorntest::runVorn({"-r", "8x6", "-t", "broken.avi", "early.ifs"}, dir.path());
    EXPECT_EQ(r.status, 1);
    Frames kept = readFrames(vorntest::readFile(dir.file("broken.avi")));
    EXPECT_TRUE(kept.valid);
    EXPECT_EQ(kept.data, frames.data);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3) << "broken.ifs, early.ifs, broken.avi";
}

// A script that saves frames only in a branch it never takes still draws
// its picture: the final build becomes the animation's one frame.
TEST(Animation, ASaveFrameNeverReachedGivesOneFrame) {
    TempDir dir;
    dir.write("once.ifs",
              "camera position(0, 0, -4) vertical(0, 1, 0);\n"
              "light position(-3, 4, -5) color(1);\n"
              + vorntest::sharedScript("tetrahedron.ifs") +
              "build T; color(1, 0.8, 0.3);\n"
              "if (0) { save_frame(); }\n");
    RunResult r = vorntest::runVorn({"-r", "16x12", "once.ifs"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("saving animation \"once.avi\": 16x12\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("done 100.0%, Frame 1"), std::string::npos) << r.out;
    Frames frames = readFrames(vorntest::readFile(dir.file("once.avi")));
    ASSERT_TRUE(frames.valid);
    ASSERT_EQ(frames.data.size(), 1u);
    // The last build of the loop, not a blank frame.
    EXPECT_NE(frames.data[0], std::string(frames.data[0].size(), frames.data[0][0]));
}

}  // namespace
