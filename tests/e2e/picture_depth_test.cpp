// 16-bit and alpha PNG pictures, read back with libpng: the 16-bit picture is
// the 8-bit one at finer levels, and alpha tells the shape from the
// background whatever colour that has.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/png_read.h"
#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const unsigned kTimeLimitSeconds = 120;

using vorntest::PngData;
using vorntest::readPng;

// The default example, its background set to the colour given (after the
// example's own), with antialiasing n.
std::string sceneOn(const std::string& background, int n) {
    return vorntest::readFile(std::string(VORN_SOURCE_DIR) + "/examples/default.ifs") + "background(" + background +
           ");\nantialiasing(" + std::to_string(n) + ");\n";
}

PngData render(const TempDir& dir, const std::string& script, const std::vector<std::string>& options,
               const std::string& name) {
    dir.write("scene.ifs", script);
    // One seed: the record in the file is then the same for the same options.
    std::vector<std::string> args = {"-r", "64x48", "--seed=1", "-t", name};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("scene.ifs");
    RunResult r = vorntest::runVorn(args, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    return readPng(dir.file(name));
}

// Every sample of the 16-bit picture, brought to 8 bits, lies within half a
// level (and the rounding of the finer level) of the 8-bit picture's; the
// 8-bit picture keeps its bytes when the run keeps full pixels for another.
TEST(PictureDepth, SixteenBitsAgreeWithEightWithinHalfALevel) {
    TempDir dir;
    const std::string scene = sceneOn("0.3, 0.5, 0.7", 3);
    const PngData eight = render(dir, scene, {}, "eight.png");
    const PngData sixteen = render(dir, scene, {"--bits=16"}, "sixteen.png");
    ASSERT_EQ(eight.bits, 8u);
    ASSERT_EQ(sixteen.bits, 16u);
    ASSERT_EQ(sixteen.channels, 3u);
    ASSERT_EQ(sixteen.samples.size(), eight.samples.size());
    int finer = 0;
    for (size_t i = 0; i < eight.samples.size(); ++i) {
        EXPECT_LE(std::fabs(sixteen.samples[i] / 257.0 - eight.samples[i]), 0.5 + 0.5 / 257) << "sample " << i;
        finer += sixteen.samples[i] % 257 != 0;
    }
    EXPECT_GT(finer, 0) << "the 16-bit picture holds levels between the 8-bit ones";
    const std::string bytes = vorntest::readFile(dir.file("eight.png"));
    render(dir, scene, {"--bits=8"}, "again.png");
    EXPECT_EQ(vorntest::readFile(dir.file("again.png")), bytes);
}

// With alpha, a pixel whose every ray missed has alpha 0 and one whose every
// ray met the shape 255, found from two 8-bit pictures on different
// backgrounds; the alpha picture's pixels are the same on any background,
// its colour the shape's own.
TEST(PictureDepth, AlphaIsZeroAtEveryMissAndFullInside) {
    for (int n : {1, 3}) {
        SCOPED_TRACE("antialiasing " + std::to_string(n));
        TempDir dir;
        const PngData onRed = render(dir, sceneOn("1, 0, 0", n), {}, "red.png");
        const PngData onGreen = render(dir, sceneOn("0, 1, 0", n), {}, "green.png");
        const PngData alpha = render(dir, sceneOn("1, 0, 0", n), {"--alpha"}, "alpha-red.png");
        for (const std::string bits : {"8", "16"}) {
            render(dir, sceneOn("0, 1, 0", n), {"--alpha", "--bits=" + bits}, "alpha-green-" + bits + ".png");
        }
        EXPECT_EQ(readPng(dir.file("alpha-green-8.png")).samples, alpha.samples);
        const PngData alpha16 = readPng(dir.file("alpha-green-16.png"));
        ASSERT_EQ(alpha.channels, 4u);
        ASSERT_EQ(alpha16.channels, 4u);
        ASSERT_EQ(alpha16.bits, 16u);
        int misses = 0, inside = 0;
        for (unsigned y = 0; y < alpha.height; ++y) {
            for (unsigned x = 0; x < alpha.width; ++x) {
                const bool missed = onRed.at(x, y, 0) == 255 && onRed.at(x, y, 1) == 0 && onRed.at(x, y, 2) == 0 &&
                                    onGreen.at(x, y, 0) == 0 && onGreen.at(x, y, 1) == 255 && onGreen.at(x, y, 2) == 0;
                bool same = true;
                for (unsigned c = 0; c < 3; ++c) same = same && onRed.at(x, y, c) == onGreen.at(x, y, c);
                if (missed) {
                    ++misses;
                    EXPECT_EQ(alpha.at(x, y, 3), 0u) << x << "," << y;
                    EXPECT_EQ(alpha16.at(x, y, 3), 0u) << x << "," << y;
                } else if (same) {
                    ++inside;
                    EXPECT_EQ(alpha.at(x, y, 3), 255u) << x << "," << y;
                    EXPECT_EQ(alpha16.at(x, y, 3), 65535u) << x << "," << y;
                    // Inside, the shape's colour is the picture's.
                    for (unsigned c = 0; c < 3; ++c) EXPECT_NEAR(double(alpha.at(x, y, c)), double(onRed.at(x, y, c)), 0.5);
                } else {
                    EXPECT_GT(alpha.at(x, y, 3), 0u);
                    EXPECT_LT(alpha.at(x, y, 3), 255u);
                }
            }
        }
        EXPECT_GT(misses, 100);
        EXPECT_GT(inside, 100);
    }
}

// 16 bits and alpha are refused before rendering for outputs that are not
// PNG pictures.
TEST(PictureDepth, OtherOutputsAreRefused) {
    TempDir dir;
    dir.write("pic.ifs", sceneOn("0, 0, 0", 1));
    dir.write("anim.ifs", "build 0.5 A; save_frame();\nset A = 0.5 A;\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--bits=16", "-t", "x.bmp", "pic.ifs"}, "error: --bits=16 needs PNG pictures: 'x.bmp' is not one\n"},
        {{"--alpha", "-t", "f%02d.bmp", "pic.ifs"},
         "error: --alpha needs PNG or EXR pictures: 'f%02d.bmp' is not one\n"},
        {{"--alpha", "pic.ifs"}, "error: --alpha needs PNG or EXR pictures: 'pic.bmp' is not one\n"},
        {{"--bits=16", "-t", "x.avi", "anim.ifs"}, "error: --bits=16 needs PNG pictures: 'x.avi' is not one\n"},
        {{"--bits=16", "-t", "x.mp4", "anim.ifs"}, "error: --bits=16 needs PNG pictures: 'x.mp4' is not one\n"},
        {{"--bits=12", "pic.ifs"}, "wrong bits parameter\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult r = vorntest::runVorn(c.args, dir.path(), {}, kTimeLimitSeconds);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("saving"), std::string::npos);
    }
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"anim.ifs", "pic.ifs"}));
}

}  // namespace

// With a shutter the 16-bit frame is the average of its exposures too, as
// the 8-bit one is; and a resumed still, whose journal keeps 8-bit tiles,
// refuses 16 bits and alpha instead of writing tiles without them.
TEST(PictureDepth, SixteenBitsFollowTheShutterAndRefuseResume) {
    TempDir dir;
    const std::string turning =
        "shutter(4);\n"
        "for (k = 0; k < 4; k++) {\n"
        "    camera position(0, 0, -4) direction(0, 0, 1) vertical(0, 1, 0);\n"
        "    light position(-3, 4, -5) color(1);\n"
        + vorntest::sharedScript("tetrahedron.ifs") +
        "    build rotate(0, 1, 0, k * 8) T; color(1, 0.8, 0.3);\n"
        "    save_frame();\n"
        "}\n";
    // Numbered pictures: the one output frame of the four exposures is 00.
    render(dir, turning, {}, "eight%02d.png");
    render(dir, turning, {"--bits=16"}, "sixteen%02d.png");
    const PngData a = readPng(dir.file("eight00.png"));
    const PngData b = readPng(dir.file("sixteen00.png"));
    ASSERT_EQ(b.bits, 16u);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    ASSERT_FALSE(a.samples.empty());
    size_t off = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        if (std::fabs(b.samples[i] / 257.0 - a.samples[i]) > 1.0) ++off;
    EXPECT_EQ(off, 0u) << "16-bit samples more than a level from the averaged 8-bit frame";

    dir.write("still.ifs", sceneOn("0, 0, 0", 1));
    RunResult r = vorntest::runVorn({"-r", "64x48", "--bits=16", "--resume", "-t", "still.png", "still.ifs"},
                                    dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--resume goes on with 8-bit pictures only"), std::string::npos) << r.err;
}
