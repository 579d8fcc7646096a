// Seeds, frame ranges and pictures per frame end to end: the same seed gives
// the same random numbers and pictures, a frame range renders just those
// frames of the whole run, and numbered pictures hold the animation's frames.
#include <gtest/gtest.h>

#include <cstdint>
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
    // Skip the memory and seed lines that -v adds.
    while (out.compare(start, 10, "available ") == 0 || out.compare(start, 12, "random seed:") == 0)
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

}  // namespace
