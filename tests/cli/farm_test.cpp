// The farm script end to end on this machine: GNU parallel with two local
// job slots renders an animation in frame ranges, and the video it assembles
// holds the frames of one whole run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

// Twelve frames that hang on rnd: the jobs must share the seed.
const char* kAnimation = R"(
fps(12);
camera position(0.3, 0.5, -4) vertical(0, 1, 0);
for (k = 0; k < 12; k++) {
    light position(-3, 4, -5) color(1);
    set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
           + translate(0.24, -0.17, 0.41) 0.5 + translate(0.3 * k / 12 + rnd(0.2), -0.17, -0.41) 0.5) T;
    build rotate(0, 1, 0, k * 30) T; color(1, 0.8, 0.3);
    save_frame();
}
)";

TEST(Farm, ParallelJobsAssembleTheFramesOfOneWholeRun) {
    if (std::system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "skipped: GNU parallel is not installed (make test installs it)";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    const std::string farm = std::string(VORN_SOURCE_DIR) + "/farm/render_parallel.sh";
    const std::string cd = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' ";
    std::string log = vorntest::runCommand(cd + "'" + farm + "' -j 2 -r 32x24 --seed 4242 --vorn '" + VORN_BINARY +
                             "' anim.ifs 12 farm.mkv -- -c:v png 2>&1").out;
    ASSERT_TRUE(std::filesystem::exists(dir.file("farm.mkv"))) << log;
    // Two jobs of six frames each.
    EXPECT_NE(log.find("in jobs of 6 frames, seed 4242"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(dir.file("farm.mkv.frames/r0.log")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("farm.mkv.frames/r6.log")));

    vorntest::RunResult whole =
        vorntest::runVorn({"--seed=4242", "-r", "32x24", "-t", "whole.avi", "anim.ifs"}, dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    auto frames = [&](const std::string& file) {
        return vorntest::runCommand(cd + "ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -").out;
    };
    std::string fromFarm = frames("farm.mkv");
    ASSERT_EQ(fromFarm.size(), 12u * 32u * 24u * 3u);
    EXPECT_TRUE(fromFarm == frames("whole.avi")) << "the assembled frames differ from a whole run";

    // Another seed gives other frames: the comparison can fail.
    vorntest::RunResult other =
        vorntest::runVorn({"--seed=4243", "-r", "32x24", "-t", "other.avi", "anim.ifs"}, dir.path());
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_FALSE(fromFarm == frames("other.avi"));
}

}  // namespace
