// One still picture split over the farm with GNU parallel: --tiles N
// renders N bands with vorn --region and stitches them into the bytes of a
// single run; a failed band is named with its log, --resume renders it
// alone, and what cannot work is refused before any job starts. The Slurm
// script is tried on a one-node cluster by tests/farm/slurm_test.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const char* kStill = R"(
camera position(0.3, 0.5, -4) vertical(0, 1, 0);
light position(-3, 4, -5) color(1);
set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
       + translate(0.24, -0.17, 0.41) 0.5 + translate(0.1 + rnd(0.2), -0.17, -0.41) 0.5) T;
build rotate(0, 1, 0, 30) T; color(1, 0.8, 0.3);
)";

const std::string kParallel = std::string(VORN_SOURCE_DIR) + "/farm/render_parallel.sh";

bool haveParallel() { return std::system("command -v parallel >/dev/null 2>&1") == 0; }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string inDir(const vorntest::TempDir& dir) {
    return "cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) + " ";
}

// The picture of a single run with the seed, as whole.png.
std::string singleRun(const vorntest::TempDir& dir, const std::string& script, const std::string& seed) {
    vorntest::RunResult whole =
        vorntest::runVorn({"--seed=" + seed, "-r", "64x48", "-t", "whole.png", script}, dir.path());
    EXPECT_EQ(whole.status, 0) << whole.err;
    return vorntest::readFile(dir.file("whole.png"));
}

TEST(FarmTiles, FourTilesStitchIntoTheBytesOfASingleRun) {
    if (!haveParallel()) GTEST_SKIP() << "skipped: GNU parallel is not installed (make test installs it)";
    vorntest::TempDir dir;
    fs::create_directory(dir.file("a,b c"));
    dir.write("a,b c/still.ifs", kStill);
    vorntest::CommandResult run = vorntest::runCommand(
        inDir(dir) + quoted(kParallel) + " --tiles 4 -j 2 -r 64x48 --seed 4242 --vorn " + quoted(VORN_BINARY) +
        " 'a,b c/still.ifs' 'a,b c/poster.png' 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("rendering 4 of 4 tiles of a,b c/still.ifs (64x48)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("stitched a,b c/poster.png: 64x48 from 4 tiles"), std::string::npos) << run.out;
    const std::string poster = vorntest::readFile(dir.file("a,b c/poster.png"));
    ASSERT_FALSE(poster.empty());
    EXPECT_TRUE(poster == singleRun(dir, "a,b c/still.ifs", "4242"));
    // Each band was one job with a log of its own, without progress lines,
    // and left no journal.
    for (int band = 0; band < 4; ++band) {
        const std::string name = "a,b c/poster.png.tiles/band-00000" + std::to_string(band);
        const std::string log = vorntest::readFile(dir.file(name + ".log"));
        EXPECT_NE(log.find("finished:"), std::string::npos) << name << log;
        EXPECT_EQ(log.find("done "), std::string::npos) << name;
        EXPECT_FALSE(fs::exists(dir.file(name + ".png.partial.tiles"))) << name;
    }
    // Another seed gives another picture: the comparison can fail.
    EXPECT_FALSE(poster == singleRun(dir, "a,b c/still.ifs", "4243"));
}

TEST(FarmTiles, AFailedTileIsNamedAndResumeFinishesThePicture) {
    if (!haveParallel()) GTEST_SKIP() << "skipped: GNU parallel is not installed (make test installs it)";
    vorntest::TempDir dir;
    dir.write("still.ifs", kStill);
    // A program that logs its arguments, one run a line, and fails the
    // first job of the second band (rows 12 to 24).
    dir.write("failing.sh", std::string("#!/bin/sh\necho \"$*\" >> calls.log\n"
                                        "case \"$*\" in *--region=0,12,64,24*) [ -e broke ] || "
                                        "{ touch broke; echo broken node >&2; exit 3; } ;; esac\n"
                                        "exec '") + VORN_BINARY + "' \"$@\"\n");
    fs::permissions(dir.file("failing.sh"), fs::perms::owner_all);
    const std::string common = inDir(dir) + quoted(kParallel) + " --tiles 4 -j 2 ";

    vorntest::CommandResult failed =
        vorntest::runCommand(common + "-r 64x48 --seed 77 --vorn ./failing.sh still.ifs poster.png 2>&1");
    EXPECT_EQ(failed.status, 256) << failed.out;
    EXPECT_NE(failed.out.find("render_parallel.sh: tiles missing: 1 (of 0-3)\n"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("rendered tile 1: poster.png.tiles/band-000001.log\n"), std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("run the same command again with --resume"), std::string::npos) << failed.out;
    EXPECT_NE(vorntest::readFile(dir.file("poster.png.tiles/band-000001.log")).find("broken node"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("poster.png")));

    // A resume goes on with the run's seed, size and tiles.
    const std::string resume = common + "--resume --vorn " + quoted(VORN_BINARY);
    const std::pair<std::string, std::string> refused[] = {
        {" --seed 78 still.ifs poster.png", "the run to finish has seed 77, not 78"},
        {" -r 64x40 still.ifs poster.png", "the run to finish has the size '64x48', not 64x40"},
    };
    for (const auto& [arguments, message] : refused) {
        vorntest::CommandResult r = vorntest::runCommand(resume + arguments + " 2>&1");
        EXPECT_EQ(r.status, 256) << arguments << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << arguments << "\n" << r.out;
    }
    vorntest::CommandResult otherTiles = vorntest::runCommand(
        inDir(dir) + quoted(kParallel) + " --tiles 3 --resume --vorn " + quoted(VORN_BINARY) +
        " still.ifs poster.png 2>&1");
    EXPECT_NE(otherTiles.out.find("the run to finish has --tiles 4, not 3"), std::string::npos) << otherTiles.out;

    vorntest::CommandResult resumed =
        vorntest::runCommand(common + "--resume --vorn ./failing.sh still.ifs poster.png 2>&1");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_NE(resumed.out.find("rendering 1 of 4 tiles"), std::string::npos) << resumed.out;
    // Five band jobs in all: four, then the one that failed (the check
    // runs ask for one pixel).
    std::istringstream calls(vorntest::readFile(dir.file("calls.log")));
    int jobs = 0;
    for (std::string line; std::getline(calls, line);)
        if (line.find(" --region=") != std::string::npos && line.find("--check") == std::string::npos) ++jobs;
    EXPECT_EQ(jobs, 5);
    EXPECT_TRUE(vorntest::readFile(dir.file("poster.png")) == singleRun(dir, "still.ifs", "77"));
}

TEST(FarmTiles, RefusesBeforeRenderingWhatCannotWork) {
    if (!haveParallel()) GTEST_SKIP() << "skipped: GNU parallel is not installed (make test installs it)";
    vorntest::TempDir dir;
    dir.write("still.ifs", kStill);
    dir.write("anim.ifs", std::string("fps(4);\nfor (k = 0; k < 2; k++) {\n") + kStill + "save_frame();\n}\n");
    const std::string vorn = " --vorn " + quoted(VORN_BINARY) + " ";
    struct Case {
        std::string arguments;
        std::string message;
        int status = 256;
    };
    const Case cases[] = {
        {vorn + "--tiles 2 anim.ifs out.png", "'anim.ifs' saves frames: --tiles splits a still picture"},
        {vorn + "--tiles 2 still.ifs out.bmp", "--tiles writes a PNG picture: name the output 'out.png', not 'out.bmp'"},
        {vorn + "--tiles 49 -r 64x48 still.ifs out.png", "--tiles 49: the picture has only 48 rows"},
        {vorn + "--tiles 0 still.ifs out.png", "--tiles wants a whole number above 0, not '0'", 512},
        {vorn + "--tiles 2 missing.ifs out.png", "the script 'missing.ifs' is not a readable file"},
        {vorn + "--tiles 2 still.ifs", "render_parallel.sh", 512},
        {"--vorn ./nowhere/vorn --tiles 2 still.ifs out.png", "the program './nowhere/vorn' is not found or not executable"},
    };
    for (const Case& c : cases) {
        vorntest::CommandResult r = vorntest::runCommand(inDir(dir) + quoted(kParallel) + " " + c.arguments + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.arguments << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
        EXPECT_FALSE(fs::exists(dir.file("out.png.tiles"))) << c.arguments << ": a tiles folder is left behind";
    }
}

}  // namespace
