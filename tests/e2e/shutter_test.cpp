// Motion blur: with shutter(n) every n save_frame calls are averaged into
// one frame of the output; frame numbers, ranges and the check's count are
// those of output frames, and a last short group is averaged over what it
// has and said so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

// A tetrahedron turning by 6 degrees a step, saved `steps` times.
std::string turning(const std::string& shutter, int steps) {
    return "fps(8);\n" + shutter + "for (k = 0; k < " + std::to_string(steps) +
           "; k++) {\n"
           "    camera position(0, 0, -4) direction(0, 0, 1) vertical(0, 1, 0);\n"
           "    light position(-3, 4, -5) color(1);\n"
           + vorntest::sharedScript("tetrahedron.ifs") +
           "    build rotate(0, 1, 0, k * 6) T; color(1, 0.8, 0.3);\n"
           "    save_frame();\n"
           "}\n";
}

// The pixel bytes of a 24-bit BMP (rows and their padding).
std::string pixels(const std::string& bmp) { return bmp.size() > 54 ? bmp.substr(54) : std::string(); }

// Renders the script as numbered BMPs f00.bmp, f01.bmp ... and returns their pixels.
std::vector<std::string> render(TempDir& dir, const std::string& name, const std::string& script,
                                std::vector<std::string> extra = {}) {
    dir.write(name, script);
    std::vector<std::string> args = {"-r", "40x30", "-t", name + "-f%02d.bmp"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(name);
    const RunResult r = vorntest::runVorn(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> frames;
    for (int i = 0; i < 100; ++i) {
        char file[64];
        std::snprintf(file, sizeof file, "%s-f%02d.bmp", name.c_str(), i);
        const std::string bytes = vorntest::readFile(dir.file(file));
        if (bytes.empty()) {
            if (i > 0 || !extra.empty()) continue;
            break;
        }
        frames.resize(size_t(i) + 1);
        frames[size_t(i)] = pixels(bytes);
    }
    return frames;
}

// Each byte of blurred within one level of the rounded mean of the group's.
void expectAverage(const std::string& blurred, const std::vector<std::string>& group, const std::string& what) {
    ASSERT_FALSE(group.empty());
    ASSERT_EQ(blurred.size(), group[0].size()) << what;
    int worst = 0;
    for (size_t i = 0; i < blurred.size(); ++i) {
        unsigned sum = 0;
        for (const std::string& g : group) sum += uint8_t(g[i]);
        const double mean = double(sum) / double(group.size());
        worst = std::max(worst, int(std::abs(double(uint8_t(blurred[i])) - mean) + 0.5));
    }
    EXPECT_LE(worst, 1) << what;
}

TEST(Shutter, EachOutputFrameIsTheAverageOfItsExposures) {
    TempDir dir;
    const std::vector<std::string> sharp = render(dir, "sharp.ifs", turning("", 10));
    ASSERT_EQ(sharp.size(), 10u);
    ASSERT_NE(sharp[0], sharp[3]);
    const std::vector<std::string> blurred = render(dir, "blur.ifs", turning("shutter(4);\n", 10));
    // Ten exposures make two full frames and a last one of two.
    ASSERT_EQ(blurred.size(), 3u);
    expectAverage(blurred[0], {sharp.begin(), sharp.begin() + 4}, "frame 0");
    expectAverage(blurred[1], {sharp.begin() + 4, sharp.begin() + 8}, "frame 1");
    expectAverage(blurred[2], {sharp.begin() + 8, sharp.end()}, "frame 2");
    EXPECT_NE(blurred[0], sharp[0]);

    // shutter(1) is no blur at all.
    EXPECT_EQ(render(dir, "one.ifs", turning("shutter(1);\n", 10)), sharp);
}

TEST(Shutter, FrameNumbersRangesAndTheCheckCountOutputFrames) {
    TempDir dir;
    const std::string script = turning("shutter(4);\n", 10);
    const std::vector<std::string> all = render(dir, "all.ifs", script);
    ASSERT_EQ(all.size(), 3u);
    // --frames=1 renders the second output frame alone, as the full run did.
    const std::vector<std::string> second = render(dir, "second.ifs", script, {"--frames=1"});
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].empty());
    EXPECT_EQ(second[1], all[1]);

    dir.write("check.ifs", script);
    const RunResult check = vorntest::runVorn({"-c", "check.ifs"}, dir.path());
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("shutter: the last frame is the average of 2 exposures, not 4\n"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(", 3 frames, 8 fps"), std::string::npos) << check.out;
}

TEST(Shutter, ErrorsAtTheStatement) {
    TempDir dir;
    struct Case {
        std::string script;
        std::string error;
    } cases[] = {
        {"shutter(0);\n", "error: line 1:8: shutter takes a whole number from 1 up\n"},
        {"shutter(2.5);\n", "error: line 1:8: shutter takes a whole number from 1 up\n"},
        {"shutter(2, 3);\n", "error: line 1:8: too many arguments in function call\n"},
        {turning("", 1) + "shutter(2);\n", "error: line 10:1: shutter comes before the first save_frame\n"},
    };
    for (const Case& c : cases) {
        dir.write("bad.ifs", c.script);
        const RunResult r = vorntest::runVorn({"-c", "bad.ifs"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.err, c.error) << c.script;
    }
}

}  // namespace
