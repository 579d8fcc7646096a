// The bundled samples library, end to end: every sample builds with "-s N"
// into a picture (or an animation) that shows more than the background, and
// the build puts the library beside the program, where "-l" finds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/samples.h"
#include "io/text_buffer.h"
#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const std::string kLibrary = std::string(VORN_SOURCE_DIR) + "/samples/vorn.samples";
const int kWidth = 64;
const int kHeight = 48;
const size_t kRowBytes = (kWidth * 3 + 3) / 4 * 4;
const size_t kFrameBytes = kRowBytes * kHeight;

// Frames saved by each animation of the library, as its script is written.
const std::map<std::string, unsigned> kAnimationFrames = {{"Turning pyramid", 6}, {"Flight round a tetrahedron", 8}};

struct Sample {
    unsigned number = 0;
    std::string name;
    std::string text;
};

// The samples of the source library, read with the library code itself.
std::vector<Sample> loadLibrary() {
    std::vector<Sample> samples;
    samplesPath = kLibrary;
    if (loadSamples()) {
        TextBuffer text(128);
        for (unsigned n = 0;; ++n) {
            int index = sampleIndex(n);
            if (index < 0 || !loadSampleText(index, text)) break;
            samples.push_back({n, sampleName(index), text.c_str()});
        }
    }
    samplesPath.clear();
    loadSamples();
    return samples;
}

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The picture's background colour as three bytes blue, green, red: the last
// "background" statement of the script (black without one), converted the
// way a missed ray's pixel is. False when its arguments are not plain numbers.
bool backgroundPixel(const std::string& script, uint8_t bgr[3]) {
    double rgb[3] = {0, 0, 0};
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find("//"));
        size_t at = line.find("background(");
        if (at == std::string::npos || (at > 0 && (std::isalnum(uint8_t(line[at - 1])) || line[at - 1] == '_')))
            continue;
        std::vector<double> values;
        const char* p = line.c_str() + at + 11;
        for (;;) {
            char* end = nullptr;
            values.push_back(std::strtod(p, &end));
            if (end == p) return false;
            p = end;
            while (*p == ' ') ++p;
            if (*p == ')') break;
            if (*p != ',') return false;
            ++p;
        }
        if (values.size() == 1) values = {values[0], values[0], values[0]};
        if (values.size() == 4) values = {values[0] * values[3], values[1] * values[3], values[2] * values[3]};
        if (values.size() != 3) return false;
        for (int c = 0; c < 3; ++c) rgb[c] = values[size_t(c)];
    }
    for (int c = 0; c < 3; ++c) {
        double v = std::floor(255 * rgb[2 - c] + 0.5);
        bgr[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return true;
}

// Pixels of a kWidth x kHeight frame (bottom-up rows, blue-green-red) whose
// colour is not the background's.
int drawnPixels(const std::string& frame, const uint8_t bgr[3]) {
    int drawn = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            size_t at = size_t(y) * kRowBytes + size_t(x) * 3;
            drawn += frame[at] != char(bgr[0]) || frame[at + 1] != char(bgr[1]) || frame[at + 2] != char(bgr[2]);
        }
    }
    return drawn;
}

// The frames of an AVI file: the movi list walked chunk by chunk, checked
// against the RIFF size, the header's frame count and size, and the index.
// Empty after a failed check (reported through the test's assertions).
std::vector<std::string> aviFrames(const std::string& b) {
    std::vector<std::string> frames;
    EXPECT_GE(b.size(), 2068u);
    if (b.size() < 2068) return frames;
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 4), "AVI ");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(u32(b, 64), uint32_t(kWidth));
    EXPECT_EQ(u32(b, 68), uint32_t(kHeight));
    size_t movi = 0;
    for (size_t at = 12; at + 12 <= b.size(); at += 8 + ((u32(b, at + 4) + 1) & ~1u)) {
        if (b.compare(at, 4, "LIST") == 0 && b.compare(at + 8, 4, "movi") == 0) {
            movi = at;
            break;
        }
    }
    EXPECT_NE(movi, 0u) << "no movi list";
    if (movi == 0) return frames;
    size_t moviEnd = movi + 8 + u32(b, movi + 4);
    for (size_t at = movi + 12; at + 8 <= moviEnd && at + 8 <= b.size();) {
        EXPECT_EQ(b.substr(at, 4), "00db") << "chunk at " << at;
        uint32_t size = u32(b, at + 4);
        EXPECT_EQ(size, kFrameBytes);
        if (b.compare(at, 4, "00db") != 0 || size != kFrameBytes) return {};
        frames.push_back(b.substr(at + 8, size));
        at += 8 + size;
    }
    EXPECT_EQ(u32(b, 48), frames.size()) << "header frame count";
    EXPECT_EQ(b.substr(moviEnd, 4), "idx1");
    EXPECT_EQ(u32(b, moviEnd + 4), 16 * frames.size()) << "index entries";
    return frames;
}

TEST(SamplesGallery, EverySampleDrawsMoreThanItsBackground) {
    std::vector<Sample> samples = loadLibrary();
    ASSERT_FALSE(samples.empty()) << kLibrary;

    // The program finds the library in $HOME/.vorn first.
    TempDir home;
    std::filesystem::create_directory(home.file(".vorn"));
    home.write(".vorn/vorn.samples", vorntest::readFile(kLibrary));
    std::vector<std::string> env = {"HOME=" + home.path()};
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);

    for (const Sample& s : samples) {
        SCOPED_TRACE("sample " + std::to_string(s.number) + ": " + s.name);
        uint8_t background[3];
        ASSERT_TRUE(backgroundPixel(s.text, background)) << "background not written as plain numbers";

        TempDir run;
        RunResult r = vorntest::runVorn({"-s", std::to_string(s.number), "-r", size}, run.path(), env);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("building the sample: " + s.name + "\n"), std::string::npos) << r.out;

        // At least three pixels in a hundred show the scene.
        const int enough = 3 * kWidth * kHeight / 100;
        auto animation = kAnimationFrames.find(s.name);
        if (animation == kAnimationFrames.end()) {
            std::string bmp = vorntest::readFile(run.file("out.bmp"));
            ASSERT_EQ(bmp.size(), 54 + kFrameBytes) << "no picture of " << size << " (an animation missing from the table?)";
            EXPECT_EQ(bmp.substr(0, 2), "BM");
            EXPECT_EQ(u32(bmp, 18), uint32_t(kWidth));
            EXPECT_EQ(u32(bmp, 22), uint32_t(kHeight));
            EXPECT_GE(drawnPixels(bmp.substr(54), background), enough);
        } else {
            std::vector<std::string> frames = aviFrames(vorntest::readFile(run.file("out.avi")));
            ASSERT_EQ(frames.size(), animation->second);
            for (size_t f = 0; f < frames.size(); ++f) {
                EXPECT_GE(drawnPixels(frames[f], background), enough) << "frame " << f;
                if (f > 0) {
                    EXPECT_TRUE(frames[f] != frames[f - 1]) << "frame " << f << " repeats the one before";
                }
            }
        }
    }
}

TEST(SamplesGallery, EveryListedAnimationIsInTheLibrary) {
    std::vector<Sample> samples = loadLibrary();
    for (const auto& animation : kAnimationFrames) {
        bool found = false;
        for (const Sample& s : samples) found = found || s.name == animation.first;
        EXPECT_TRUE(found) << animation.first;
    }
}

// The build copies the library beside the program, where "-l" finds it when
// neither $HOME/.vorn nor /etc holds one.
TEST(SamplesGallery, BuildPutsTheLibraryBesideTheProgram) {
    std::string beside = std::filesystem::path(VORN_BINARY).parent_path().string() + "/vorn.samples";
    EXPECT_TRUE(vorntest::readFile(beside) == vorntest::readFile(kLibrary)) << beside << " is not a copy of " << kLibrary;

    if (access("/etc/vorn.samples", R_OK) == 0) GTEST_SKIP() << "/etc/vorn.samples would be found first";
    TempDir emptyHome;
    RunResult r = vorntest::runVorn({"-l"}, emptyHome.path(), {"HOME=" + emptyHome.path()});
    ASSERT_EQ(r.status, 0) << r.err;

    samplesPath = kLibrary;
    ASSERT_TRUE(loadSamples());
    testing::internal::CaptureStdout();
    printSampleList();
    std::string listing = testing::internal::GetCapturedStdout();
    samplesPath.clear();
    loadSamples();
    EXPECT_EQ(r.out, "Samples list:\n" + listing);
}

}  // namespace
