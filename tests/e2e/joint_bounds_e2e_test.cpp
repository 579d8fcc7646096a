// Moebius scenes without bound statements: the program finds balls for all
// their sets together, and the picture covers the same pixels as with the
// bounds written out. A scene whose maps send no balls into each other still
// fails with the message that asks for a bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "io/samples.h"
#include "io/text_buffer.h"
#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const std::string kSource = VORN_SOURCE_DIR;
const int kWidth = 96;
const int kHeight = 72;

// The text of the library sample with this name; empty when there is none.
std::string sampleText(const std::string& name) {
    samplesPath = kSource + "/samples/vorn.samples";
    std::string text;
    if (loadSamples()) {
        TextBuffer buffer(128);
        for (unsigned n = 0;; ++n) {
            const int index = sampleIndex(n);
            if (index < 0) break;
            if (sampleName(index) == name && loadSampleText(index, buffer)) text = buffer.c_str();
        }
    }
    samplesPath.clear();
    loadSamples();
    return text;
}

std::string withoutBounds(const std::string& script) {
    return std::regex_replace(script, std::regex("bound\\([^)]*\\)\\s*"), "");
}

// Which pixels of the script's picture differ from the first (bottom left)
// pixel, which shows the background in every scene here; one flag per
// pixel, row 0 at the bottom. Empty when the run failed.
std::vector<bool> coverage(const std::string& script, std::string* out = nullptr) {
    TempDir dir;
    dir.write("scene.ifs", script);
    const RunResult r =
        vorntest::runVorn({"-r", std::to_string(kWidth) + "x" + std::to_string(kHeight), "scene.ifs"}, dir.path());
    if (out) *out = r.out + r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string bmp = vorntest::readFile(dir.file("scene.bmp"));
    const size_t row = (kWidth * 3 + 3) / 4 * 4;
    if (r.status != 0 || bmp.size() != 54 + row * kHeight) return {};
    std::vector<bool> drawn;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            drawn.push_back(bmp.compare(54 + y * row + 3 * x, 3, bmp, 54, 3) != 0);
    return drawn;
}

int count(const std::vector<bool>& mask) {
    int n = 0;
    for (bool b : mask) n += b;
    return n;
}

// True when some pixel of mask within one pixel of (x, y) is set.
bool near(const std::vector<bool>& mask, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u >= 0 && u < kWidth && v >= 0 && v < kHeight && mask[size_t(v) * kWidth + u]) return true;
        }
    return false;
}

struct Scene {
    const char* name;
    std::string script;  // with its bounds written out
    bool exact;          // the same pixels, not only pixels within one pixel of each other
};

std::vector<Scene> scenes() {
    // Four spheres well apart, each part's chain beginning with a
    // translation: its ball is the inversion's sphere further down.
    const std::string dust = R"(
        camera position(0.7, 1.1, -2.3) direction(-0.7, -1.1, 2.3) vertical(0, 1, 0) fov(40);
        ambient(1);
        background(0.06, 0.06, 0.1);
        r = 0.6;
        S1 := 0, 1, 0, r;
        S2 := -0.9428, -0.3333, 0, r;
        S3 := 0.4714, -0.3333, 0.8165, r;
        S4 := 0.4714, -0.3333, -0.8165, r;
        set A1 = bound(S1) translate(0, 0, 0) inverse(S1) (A2 + A3 + A4);
        set A2 = bound(S2) translate(0, 0, 0) inverse(S2) (A1 + A3 + A4);
        set A3 = bound(S3) translate(0, 0, 0) inverse(S3) (A1 + A2 + A4);
        set A4 = bound(S4) translate(0, 0, 0) inverse(S4) (A1 + A2 + A3);
        build A1 + A2 + A3 + A4;
    )";
    return {
        {"four-sphere sample", sampleText("Lace of four spheres"), true},
        {"stretched shells", vorntest::readFile(kSource + "/examples/moebius_stretch_shells.ifs"), true},
        {"sphere ring", vorntest::readFile(kSource + "/examples/inversion_sphere_ring.ifs"), true},
        {"four spheres apart", dust, false},
    };
}

TEST(JointBounds, ScenesWithoutBoundsCoverThePixelsTheyCoverWithThem) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        ASSERT_NE(scene.script.find("bound("), std::string::npos);
        const std::string bare = withoutBounds(scene.script);
        ASSERT_EQ(bare.find("bound("), std::string::npos);

        const std::vector<bool> given = coverage(scene.script);
        const std::vector<bool> found = coverage(bare);
        ASSERT_EQ(given.size(), size_t(kWidth) * kHeight);
        ASSERT_EQ(found.size(), given.size());
        EXPECT_GT(count(given), 40);
        if (scene.exact) {
            EXPECT_TRUE(given == found) << count(given) << " pixels drawn with bounds, " << count(found)
                                        << " without";
            continue;
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t at = size_t(y) * kWidth + x;
                EXPECT_TRUE(!found[at] || near(given, x, y)) << "drawn only without bounds at " << x << ", " << y;
                EXPECT_TRUE(!given[at] || near(found, x, y)) << "drawn only with bounds at " << x << ", " << y;
            }
    }
}

// A check run names each set's ball and whether the script gave it or the
// program found it.
TEST(JointBounds, CheckReportsTheBallsGivenAndFound) {
    const std::string lace = sampleText("Lace of four spheres");
    ASSERT_FALSE(lace.empty());
    for (const bool bounded : {true, false}) {
        SCOPED_TRACE(bounded ? "bounds given" : "bounds found");
        TempDir dir;
        dir.write("lace.ifs", bounded ? lace : withoutBounds(lace));
        const RunResult r = vorntest::runVorn({"--check", "-v", "lace.ifs"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string word = bounded ? "given" : "found";
        for (const char* set : {"A1", "A2", "A3", "A4"}) {
            const std::regex line(std::string("frame 0: set ") + set +
                                  ": 1 map, centre \\([^)]*\\), radius 0\\.7[0-9]*, dimension [0-9.]+, ball " + word +
                                  " with radius 0\\.814\n");
            EXPECT_TRUE(std::regex_search(r.out, line)) << set << " in\n" << r.out;
        }
        EXPECT_EQ(r.out.find(bounded ? "ball found" : "ball given"), std::string::npos) << r.out;
    }
}

// Three inversions in spheres that hold each other's centres: no balls are
// sent into each other, so the scene still asks for a bound.
TEST(JointBounds, AGraphWithoutBallsStillAsksForABound) {
    TempDir dir;
    dir.write("overlap.ifs", R"(
        camera position(0, 0, -5) vertical(0, 1, 0);
        set A = inverse(0, 0, 0, 1) (B + C);
        set B = inverse(0.5, 0, 0, 1) (A + C);
        set C = inverse(0, 0.5, 0, 1) (A + B);
        build A;
    )");
    const RunResult r = vorntest::runVorn({"--check", "overlap.ifs"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err)
                  .find("failed: Set is void: set 'A' has pieces that never shrink and no ball its maps send into "
                        "itself: give it a bound\n"),
              std::string::npos)
        << r.out << r.err;
}

}  // namespace
