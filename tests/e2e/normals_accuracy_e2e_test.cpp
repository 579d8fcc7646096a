// The normals the renderer estimates, held against a much finer estimate of
// the same field: every example, a shiny flat square and a cube on a floor
// under a low light are rendered small, once as a user would and once with
// the normals pass splitting pieces out to 8 of their radii. A cheaper
// estimate of the normals must keep every picture at least this close to
// the fine one.
//
// The floors are written here and nothing rewrites them: `make checksums`
// records new picture bytes, never new floors. They are what the reach of
// 2.5 radii gives, less a small margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const int kWidth = 160;
const int kHeight = 120;

// A 24-bit picture as the program writes it, rows from the bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // width * height * 3, unpadded
};

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

Picture readBmp(const std::string& path) {
    const std::string b = vorntest::readFile(path);
    Picture p;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return p;
    const uint32_t offset = le32(b, 10);
    p.width = static_cast<int>(le32(b, 18));
    p.height = static_cast<int>(le32(b, 22));
    const size_t stride = (static_cast<size_t>(p.width) * 3 + 3) / 4 * 4;
    if (b.size() < offset + stride * p.height) return Picture{};
    for (int y = 0; y < p.height; ++y)
        p.bgr.insert(p.bgr.end(), b.begin() + offset + y * stride, b.begin() + offset + y * stride + p.width * 3);
    return p;
}

struct Closeness {
    double psnr = 0.0;  // dB over every channel; infinite when equal
    int farPixels = 0;  // pixels whose largest channel difference is above 8 levels
};

Closeness compare(const Picture& a, const Picture& b) {
    Closeness c;
    double squares = 0.0;
    for (size_t i = 0; i < a.bgr.size(); i += 3) {
        int largest = 0;
        for (size_t k = i; k < i + 3; ++k) {
            const int d = std::abs(a.bgr[k] - b.bgr[k]);
            squares += static_cast<double>(d) * d;
            largest = std::max(largest, d);
        }
        c.farPixels += largest > 8;
    }
    const double mse = squares / static_cast<double>(a.bgr.size());
    c.psnr = mse == 0.0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
    return c;
}

// Renders frame 0 of a script at the test's size, with extra options.
Picture render(const TempDir& dir, const std::string& script, const std::string& name,
               const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-r", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--seed=1",
                                     "--frames=0", "-t", dir.file(name + "%d.bmp")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(script);
    const RunResult run = vorntest::runVorn(args, dir.path());
    EXPECT_EQ(run.status, 0) << script << ": " << run.err;
    return readBmp(dir.file(name + "0.bmp"));
}

struct Floor {
    const char* script;  // from the source tree
    double psnr;         // at least this many dB against the fine estimate
    int farPixels;       // at most this many pixels more than 8 levels off
};

// Measured at 160x120 with a reach of 2.5 radii: the PSNR and the pixels off
// in the comment of each line. A floor is 1 dB below that, a ceiling a
// quarter above it and 3 pixels more. The mirror traces reflections, which
// use a reach of 4 of their own; the section takes its normals from its
// plane and is equal to its fine estimate.
const Floor kFloors[] = {
    {"examples/default.ifs", 55.8, 5},  // 56.8 dB, 2
    {"examples/inversion_sphere_ring.ifs", 41.7, 421},  // 42.7 dB, 335
    {"examples/moebius_stretch_shells.ifs", 40.6, 395},  // 41.6 dB, 314
    {"examples/menger.ifs", 55.9, 4},  // 56.9 dB, 1
    {"examples/mirror.ifs", 52.4, 39},  // 53.4 dB, 29 (its own reach of 4)
    {"examples/section.ifs", INFINITY, 0},  // equal
    {"examples/stereo.ifs", 48.7, 10},  // 49.7 dB, 6
    {"examples/tree.ifs", 44.7, 168},  // 45.7 dB, 132
    {"examples/turning_sponge.ifs", 54.8, 5},  // 55.8 dB, 2
    {"tests/accuracy/cube_on_floor.ifs", 53.0, 4},  // 54.0 dB, 1
    {"tests/accuracy/shiny_square.ifs", 50.6, 14},  // 51.6 dB, 9
};

TEST(NormalsAccuracy, EveryPictureStaysCloseToAFinerEstimateOfItsNormals) {
    // A new example needs its floor.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VORN_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".ifs") continue;
        const std::string name = "examples/" + entry.path().filename().string();
        const bool listed = std::any_of(std::begin(kFloors), std::end(kFloors),
                                        [&](const Floor& f) { return name == f.script; });
        EXPECT_TRUE(listed) << name << " has no accuracy floor";
    }
    TempDir dir;
    for (const Floor& floor : kFloors) {
        const std::string script = std::string(VORN_SOURCE_DIR) + "/" + floor.script;
        const Picture shown = render(dir, script, "shown", {});
        const Picture fine = render(dir, script, "fine", {"--normal-reach=8"});
        ASSERT_EQ(shown.bgr.size(), static_cast<size_t>(kWidth * kHeight * 3)) << floor.script;
        ASSERT_EQ(fine.bgr.size(), shown.bgr.size()) << floor.script;
        const Closeness c = compare(shown, fine);
        std::printf("%-40s %6.1f dB %6d pixels off\n", floor.script, c.psnr, c.farPixels);
        EXPECT_GE(c.psnr, floor.psnr) << floor.script;
        EXPECT_LE(c.farPixels, floor.farPixels) << floor.script;
    }
}

// Draft normals split pieces out to 1.6 radii, and to 2.5 in frames that
// trace reflections: the same bytes as those reaches, and not the default's.
TEST(NormalsAccuracy, DraftNormalsAreTheNearerReaches) {
    struct Draft {
        const char* script;
        const char* reach;
    };
    const Draft drafts[] = {{"examples/menger.ifs", "--normal-reach=1.6"},
                            {"examples/mirror.ifs", "--normal-reach=2.5"}};
    TempDir dir;
    for (const Draft& d : drafts) {
        const std::string script = std::string(VORN_SOURCE_DIR) + "/" + d.script;
        const Picture draft = render(dir, script, "draft", {"--normals=fast"});
        const Picture reach = render(dir, script, "reach", {d.reach});
        const Picture full = render(dir, script, "full", {"--normals=full"});
        ASSERT_EQ(draft.bgr.size(), static_cast<size_t>(kWidth * kHeight * 3)) << d.script;
        EXPECT_TRUE(draft.bgr == reach.bgr) << d.script;
        EXPECT_FALSE(draft.bgr == full.bgr) << d.script;
    }
}

}  // namespace
