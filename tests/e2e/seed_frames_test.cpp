// Seeds, frame ranges and pictures per frame end to end: the same seed gives
// the same random numbers and pictures, a frame range renders just those
// frames of the whole run, and numbered pictures hold the animation's frames.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

// A scene whose echo line and picture both hang on rnd.
const char* kRandomScene = R"(
echo rnd(1000000);
camera position(0, 0, -4) vertical(0, 1, 0);
light position(-3, 4, -5) color(1);
set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
       + translate(0.24, -0.17, 0.41) 0.5) T;
build rotate(0, 1, 0, rnd(90)) T;
)";

// The echo line of a run: the first line after "building: ...".
std::string echoLine(const std::string& out) {
    size_t start = out.find("...\n");
    if (start == std::string::npos) return "";
    start += 4;
    // Skip the memory, seed and thread lines that -v adds.
    while (out.compare(start, 10, "available ") == 0 || out.compare(start, 12, "random seed:") == 0 ||
           out.compare(start, 15, "render threads:") == 0)
        start = out.find('\n', start) + 1;
    return out.substr(start, out.find('\n', start) - start);
}

TEST(Seed, TheSameSeedRepeatsTheRandomNumbersAndThePicture) {
    TempDir dir;
    dir.write("r.ifs", kRandomScene);
    RunResult a = vorntest::runVorn({"--seed=12345", "-r", "24x18", "-t", "a.bmp", "r.ifs"}, dir.path());
    RunResult b = vorntest::runVorn({"--seed", "12345", "-r", "24x18", "-t", "b.bmp", "r.ifs"}, dir.path());
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_FALSE(echoLine(a.out).empty()) << a.out;
    EXPECT_EQ(echoLine(a.out), echoLine(b.out));
    EXPECT_EQ(vorntest::readFile(dir.file("a.bmp")), vorntest::readFile(dir.file("b.bmp")));

    // Without a seed every run has its own; -v tells it, and naming it
    // repeats that run.
    RunResult c = vorntest::runVorn({"-v", "-r", "24x18", "-t", "c.bmp", "r.ifs"}, dir.path());
    RunResult d = vorntest::runVorn({"-v", "-r", "24x18", "-t", "d.bmp", "r.ifs"}, dir.path());
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(echoLine(c.out), echoLine(d.out));
    EXPECT_NE(vorntest::readFile(dir.file("c.bmp")), vorntest::readFile(dir.file("d.bmp")));
    size_t at = c.out.find("random seed: ");
    ASSERT_NE(at, std::string::npos) << c.out;
    std::string seed = c.out.substr(at + 13, c.out.find('\n', at) - at - 13);
    RunResult again =
        vorntest::runVorn({"--seed=" + seed, "-r", "24x18", "-t", "e.bmp", "r.ifs"}, dir.path());
    EXPECT_EQ(echoLine(again.out), echoLine(c.out));
    EXPECT_EQ(vorntest::readFile(dir.file("e.bmp")), vorntest::readFile(dir.file("c.bmp")));
    EXPECT_EQ(again.out.find("random seed:"), std::string::npos) << "only -v tells the seed";
}

TEST(Seed, RefusesWhatIsNotA32BitNumber) {
    TempDir dir;
    dir.write("r.ifs", kRandomScene);
    for (const char* bad : {"--seed=", "--seed=x", "--seed=-1", "--seed=12a", "--seed=4294967296"}) {
        RunResult r = vorntest::runVorn({bad, "r.ifs"}, dir.path());
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.err, "wrong seed parameter\n") << bad;
        EXPECT_EQ(r.out, "") << bad;
    }
    RunResult largest = vorntest::runVorn({"--seed=4294967295", "-r", "8x6", "r.ifs"}, dir.path());
    EXPECT_EQ(largest.status, 0) << largest.err;
}

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The frame chunks of an AVI file in the order of its movi list.
std::vector<std::string> aviFrames(const std::string& b) {
    std::vector<std::string> frames;
    if (b.size() < 2068 || b.compare(2056, 4, "movi") != 0) return frames;
    size_t moviEnd = 2056 + size_t(u32(b, 2052));
    for (size_t at = 2060; at + 8 <= moviEnd && b.compare(at, 4, "00db") == 0;) {
        uint32_t size = u32(b, at + 4);
        frames.push_back(b.substr(at + 8, size));
        at += 8 + size;
    }
    return frames;
}

// The pixel rows of a BMP file as the writers keep them: bottom row first.
std::string bmpPixels(const std::string& bmp) {
    return bmp.size() < 54 ? std::string() : bmp.substr(54);
}

// What an independent reader (ImageMagick) finds in a picture file: the
// pixels as RGB bytes, top row first; empty when it cannot read it.
std::string readBackRgb(const std::string& path) {
    return vorntest::commandOutput("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
}

// Twelve frames, the camera aimed by the program (no direction given) once
// before the loop: each frame's view starts from where the last one left
// the camera, so a frame passed over must still move it.
const std::string kAimedScene = vorntest::slidingScene(12, false);

TEST(PngPicture, HoldsThePixelsOfTheBmpOfTheSameRun) {
    TempDir dir;
    dir.write("r.ifs", kRandomScene);
    // 30 pixels a row: the BMP rows carry filler bytes, the PNG rows none.
    RunResult png = vorntest::runVorn({"--seed=7", "-r", "30x20", "-t", "pic.PNG", "r.ifs"}, dir.path());
    RunResult bmp = vorntest::runVorn({"--seed=7", "-r", "30x20", "-t", "pic.bmp", "r.ifs"}, dir.path());
    ASSERT_EQ(png.status, 0) << png.err;
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    EXPECT_NE(png.out.find("saving picture \"pic.PNG\": 30x20x24\n"), std::string::npos) << png.out;

    std::string file = vorntest::readFile(dir.file("pic.PNG"));
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_NE(file.find(std::string("tEXtSoftware\0Vantorel 3d Version 1.7.0", 38)), std::string::npos);
    EXPECT_NE(file.find(std::string("tEXtTitle\0r.ifs", 15)), std::string::npos);

    std::string fromPng = readBackRgb(dir.file("pic.PNG"));
    ASSERT_EQ(fromPng.size(), 30u * 20u * 3u);
    EXPECT_EQ(fromPng, readBackRgb(dir.file("pic.bmp")));
    // And the PNG's pixels are the BMP's, turned upright and to RGB.
    std::string bmpRows = bmpPixels(vorntest::readFile(dir.file("pic.bmp")));
    const size_t stride = 92;  // 90 bytes of pixels and 2 filler bytes
    ASSERT_EQ(bmpRows.size(), stride * 20);
    std::string upright;
    for (int y = 19; y >= 0; --y)
        for (int x = 0; x < 30; ++x)
            for (int c = 2; c >= 0; --c) upright += bmpRows[y * stride + 3 * x + c];
    EXPECT_EQ(fromPng, upright);
    // Nothing else is left in the folder: the file was renamed into place.
    EXPECT_EQ(vorntest::runVorn({"--seed=7", "-r", "30x20", "-t", "pic.PNG", "r.ifs"}, dir.path()).status, 0);
    EXPECT_EQ(vorntest::readFile(dir.file("pic.PNG")), file) << "one picture, one file";
}

TEST(PngPicture, TheTitleIsTheScriptsFileNameHoweverThePathIsWritten) {
    TempDir dir;
    dir.write("r.ifs", kRandomScene);
    std::filesystem::create_directory(dir.file("sub"));
    const std::string paths[] = {"./r.ifs", dir.file("r.ifs"), "sub/../r.ifs"};
    std::string first;
    for (const std::string& path : paths) {
        RunResult r = vorntest::runVorn({"--seed=7", "-r", "12x9", "-t", "pic.png", path}, dir.path());
        ASSERT_EQ(r.status, 0) << path << r.err;
        const std::string file = vorntest::readFile(dir.file("pic.png"));
        EXPECT_NE(file.find(std::string("tEXtTitle\0r.ifs", 15)), std::string::npos) << path;
        if (first.empty()) first = file;
        EXPECT_TRUE(file == first) << path << " gives other bytes";
    }
}

TEST(PngPicture, AFolderThatCannotTakeItFailsBeforeRendering) {
    TempDir dir;
    dir.write("r.ifs", kRandomScene);
    RunResult r = vorntest::runVorn({"-r", "8x6", "-t", "missing/pic.png", "r.ifs"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't write file 'missing/pic.png': No such file or directory\n");
    EXPECT_EQ(r.out.find("finished:"), std::string::npos);
}

TEST(FramePictures, OneFilePerFrameWithTheFramesOfTheAvi) {
    TempDir dir;
    dir.write("aim.ifs", kAimedScene);
    RunResult avi = vorntest::runVorn({"-r", "32x24", "aim.ifs"}, dir.path());
    ASSERT_EQ(avi.status, 0) << avi.err;
    std::vector<std::string> frames = aviFrames(vorntest::readFile(dir.file("aim.avi")));
    ASSERT_EQ(frames.size(), 12u);

    mkdir(dir.file("bmp").c_str(), 0700);
    mkdir(dir.file("png").c_str(), 0700);
    RunResult bmp = vorntest::runVorn({"-r", "32x24", "-t", "bmp/f%04d.bmp", "aim.ifs"}, dir.path());
    RunResult png = vorntest::runVorn({"-r", "32x24", "-t", "png/f%3d.png", "aim.ifs"}, dir.path());
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_NE(bmp.out.find("saving animation \"bmp/f%04d.bmp\": 32x24\n"), std::string::npos);
    EXPECT_EQ(bmp.out.find("saving bitmap"), std::string::npos);
    for (int i = 0; i < 12; ++i) {
        char bmpName[32], pngName[32];
        std::snprintf(bmpName, sizeof bmpName, "bmp/f%04d.bmp", i);
        std::snprintf(pngName, sizeof pngName, "png/f%3d.png", i);
        std::string picture = vorntest::readFile(dir.file(bmpName));
        EXPECT_EQ(bmpPixels(picture), frames[i]) << bmpName;
        EXPECT_EQ(readBackRgb(dir.file(pngName)), readBackRgb(dir.file(bmpName))) << pngName;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("bmp/f0012.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("png/f%3d.png")));
}

TEST(FramePictures, APictureScriptGivesFrameZero) {
    TempDir dir;
    dir.write("r.ifs", kRandomScene);
    RunResult r = vorntest::runVorn({"--seed=3", "-r", "8x6", "-t", "p%02d.bmp", "r.ifs"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("saving bitmap \"p00.bmp\": 8x6x24\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.file("p00.bmp")));
}

// Names with a '%' that is not one plain frame number are refused before
// anything runs; none of them is ever handed to printf.
TEST(FramePictures, RefusesEveryOtherUseOfPercent) {
    TempDir dir;
    dir.write("r.ifs", kRandomScene);
    for (const char* name : {"f%s.png", "f%n.bmp", "f%d%d.png", "f%%.bmp", "f%.png", "f%-4d.png",
                             "f%+d.png", "f%ld.png", "f%*d.png", "f%4.2d.png", "f%0d.png",
                             "f%99d.png", "100%.bmp", "f%d%.bmp", "f%x.png"}) {
        RunResult r = vorntest::runVorn({"-r", "8x6", "-t", name, "r.ifs"}, dir.path());
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, std::string("error: wrong frame number in output name '") + name +
                             "': use one %d, %4d or %04d\n")
            << name;
        EXPECT_EQ(r.out.find("finished:"), std::string::npos) << name;
    }
}

TEST(FrameRange, SubsetsEqualTheSameFramesOfAWholeRun) {
    TempDir dir;
    dir.write("aim.ifs", kAimedScene);
    mkdir(dir.file("whole").c_str(), 0700);
    mkdir(dir.file("part").c_str(), 0700);
    RunResult whole = vorntest::runVorn({"-r", "32x24", "-t", "whole/f%02d.bmp", "aim.ifs"}, dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    RunResult wholeAvi = vorntest::runVorn({"-r", "32x24", "-t", "whole.avi", "aim.ifs"}, dir.path());
    ASSERT_EQ(wholeAvi.status, 0) << wholeAvi.err;
    std::vector<std::string> all = aviFrames(vorntest::readFile(dir.file("whole.avi")));
    ASSERT_EQ(all.size(), 12u);

    for (const char* range : {"--frames=5-7", "--frames=10-", "--frames=0"}) {
        RunResult r = vorntest::runVorn({range, "-r", "32x24", "-t", "part/f%02d.bmp", "aim.ifs"}, dir.path());
        ASSERT_EQ(r.status, 0) << range << r.err;
    }
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%02d.bmp", i);
        bool rendered = (i >= 5 && i <= 7) || i >= 10 || i == 0;
        EXPECT_EQ(std::filesystem::exists(dir.file(std::string("part/") + name)), rendered) << name;
        if (rendered) {
            EXPECT_EQ(vorntest::readFile(dir.file(std::string("part/") + name)),
                      vorntest::readFile(dir.file(std::string("whole/") + name)))
                << name;
        }
    }

    // An AVI holds just the frames of the range.
    RunResult part = vorntest::runVorn({"--frames=3-5", "-r", "32x24", "-t", "part.avi", "aim.ifs"}, dir.path());
    ASSERT_EQ(part.status, 0) << part.err;
    std::vector<std::string> some = aviFrames(vorntest::readFile(dir.file("part.avi")));
    ASSERT_EQ(some.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(some[i], all[3 + i]) << "frame " << 3 + i;
    EXPECT_EQ(u32(vorntest::readFile(dir.file("part.avi")), 48), 3u) << "total frames";
}

TEST(FrameRange, ARangeWithoutFramesIsAnError) {
    TempDir dir;
    dir.write("aim.ifs", kAimedScene);
    dir.write("r.ifs", kRandomScene);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--frames=12-", "aim.ifs"}, "error: no frame of the animation is in the range\n"},
        {{"--frames=40", "-t", "f%d.png", "aim.ifs"}, "error: no frame of the animation is in the range\n"},
        {{"--frames=1", "r.ifs"}, "error: no frame of the animation is in the range\n"},
        {{"--frames=7-3", "aim.ifs"}, "wrong frames parameter\n"},
        {{"--frames=-3", "aim.ifs"}, "wrong frames parameter\n"},
        {{"--frames=a", "aim.ifs"}, "wrong frames parameter\n"},
        {{"--frames=1-2-3", "aim.ifs"}, "wrong frames parameter\n"},
        {{"--frames=", "aim.ifs"}, "wrong frames parameter\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-r", "8x6"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = vorntest::runVorn(args, dir.path());
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    // Nothing is left behind by the failed runs.
    EXPECT_FALSE(std::filesystem::exists(dir.file("aim.avi")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("f40.png")));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".vorn-", 0), 0u) << entry.path();
}

}  // namespace
