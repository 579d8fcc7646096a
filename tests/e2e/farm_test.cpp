// The farm scripts on this machine: GNU parallel with two local job slots
// renders an animation in frame ranges, the video it assembles holds the
// frames of one whole run, a failed job ends with the missing frames named,
// and --resume finishes the run. The Slurm script is tried on a one-node
// cluster by tests/farm/slurm_test.sh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Twelve frames that hang on rnd: the jobs must share the seed.
const std::string kAnimation = vorntest::slidingScene(12, true);

const std::string kParallel = std::string(VORN_SOURCE_DIR) + "/farm/render_parallel.sh";

bool haveTools() { return std::system("command -v parallel >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") == 0; }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The shell command prefix that runs in the folder with HOME there.
std::string inDir(const vorntest::TempDir& dir) {
    return "cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) + " ";
}

// The frames of a video as raw RGB.
std::string videoPixels(const vorntest::TempDir& dir, const std::string& file) {
    return vorntest::runCommand(inDir(dir) + "ffmpeg -v error -i " + quoted(file) + " -f rawvideo -pix_fmt rgb24 -").out;
}

std::string frameRate(const vorntest::TempDir& dir, const std::string& file) {
    return vorntest::runCommand(inDir(dir) + "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                             "-of default=nw=1:nk=1 " + quoted(file)).out;
}

// The frames of one whole run with the seed (and the options given), as
// numbered PNG files in the folder "whole".
void renderWhole(const vorntest::TempDir& dir, const std::string& script, const std::string& seed,
                 std::vector<std::string> options = {}) {
    fs::create_directory(dir.file("whole"));
    options.insert(options.end(), {"--seed=" + seed, "-r", "32x24", "-t", "whole/f%06d.png", script});
    vorntest::RunResult whole = vorntest::runVorn(options, dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
}

// Frame n of the farm's folder is byte for byte frame n of the whole run.
void expectFramesOfTheWholeRun(const vorntest::TempDir& dir, const std::string& frames, int count) {
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%06d.png", n);
        const std::string farmFrame = vorntest::readFile(dir.file(frames + name));
        ASSERT_FALSE(farmFrame.empty()) << name;
        EXPECT_TRUE(farmFrame == vorntest::readFile(dir.file(std::string("whole") + name))) << name << " differs";
    }
}

TEST(Farm, ParallelJobsAssembleTheFramesOfOneWholeRun) {
    if (!haveTools()) GTEST_SKIP() << "skipped: GNU parallel or ffmpeg is not installed (make test installs them)";
    vorntest::TempDir dir;
    // A folder with a comma and a space, and the script given by a path
    // that differs from the whole run's.
    fs::create_directory(dir.file("a,b c"));
    dir.write("a,b c/anim.ifs", kAnimation);
    // A copy of the farm folder with build/vorn beside it, and no vorn on
    // the PATH: the script finds that one and says so.
    fs::create_directories(dir.file("tree/farm"));
    fs::create_directories(dir.file("tree/build"));
    // The whole folder: the scripts read each other and their settings.
    for (const auto& entry : fs::directory_iterator(std::string(VORN_SOURCE_DIR) + "/farm"))
        fs::copy_file(entry.path(), dir.file("tree/farm/" + entry.path().filename().string()));
    fs::create_symlink(VORN_BINARY, dir.file("tree/build/vorn"));
    const bool vornOnPath = std::system("PATH=/usr/bin:/bin command -v vorn >/dev/null 2>&1") == 0;

    // No frame count: the check run counts 12 and reads 12 fps.
    vorntest::CommandResult run = vorntest::runCommand(
        inDir(dir) + "PATH=/usr/bin:/bin tree/farm/render_parallel.sh -j 2 -r 32x24 --seed 4242 "
                     "'a,b c/anim.ifs' 'a,b c/farm.mkv' -- -c:v png 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    if (!vornOnPath) {
        EXPECT_NE(run.out.find("using vorn: " + fs::canonical(VORN_BINARY).string() + "\n"), std::string::npos)
            << run.out;
    }
    // Two jobs of six frames each, their logs without progress lines.
    EXPECT_NE(run.out.find("rendering 12 of 12 frames of "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("in jobs of 6 frames"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("assembled a,b c/farm.mkv: 12 frames at 12 fps"), std::string::npos) << run.out;
    for (const char* log : {"a,b c/farm.mkv.frames/r0.log", "a,b c/farm.mkv.frames/r6.log"}) {
        const std::string text = vorntest::readFile(dir.file(log));
        EXPECT_NE(text.find("finished:"), std::string::npos) << log << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << log;
        EXPECT_EQ(text.find("done "), std::string::npos) << log;
    }
    EXPECT_EQ(frameRate(dir, "a,b c/farm.mkv"), "12/1\n");

    renderWhole(dir, "./a,b c/../a,b c/anim.ifs", "4242");
    expectFramesOfTheWholeRun(dir, "a,b c/farm.mkv.frames", 12);
    const std::string fromFarm = videoPixels(dir, "a,b c/farm.mkv");
    ASSERT_EQ(fromFarm.size(), 12u * 32u * 24u * 3u);
    // Another seed gives other frames: the comparison can fail.
    vorntest::RunResult other =
        vorntest::runVorn({"--seed=4243", "-r", "32x24", "-t", "other.avi", "a,b c/anim.ifs"}, dir.path());
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_FALSE(fromFarm == videoPixels(dir, "other.avi"));

    // The folder holds this run now: another run into it is refused.
    vorntest::CommandResult again = vorntest::runCommand(
        inDir(dir) + quoted(kParallel) + " -j 2 -r 32x24 --vorn " + quoted(VORN_BINARY) +
        " 'a,b c/anim.ifs' 'a,b c/farm.mkv' 2>&1");
    EXPECT_EQ(again.status, 256) << again.out;
    EXPECT_NE(again.out.find("is not empty: it holds another run. Give --resume"), std::string::npos) << again.out;
}

TEST(Farm, AFailedJobNamesTheMissingFramesAndResumeFinishesTheRun) {
    if (!haveTools()) GTEST_SKIP() << "skipped: GNU parallel or ffmpeg is not installed (make test installs them)";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    // A program that logs its arguments, one run a line, and fails the job
    // of frames 6 to 11.
    dir.write("failing.sh", std::string("#!/bin/sh\necho \"$*\" >> calls.log\n"
                                        "case \"$*\" in *--frames=6-11*) echo broken node >&2; exit 3 ;; esac\n"
                                        "exec '") + VORN_BINARY + "' \"$@\"\n");
    fs::permissions(dir.file("failing.sh"), fs::perms::owner_all);
    const std::string common = inDir(dir) + quoted(kParallel) + " -j 2 -r 32x24 --seed 77 ";

    // A draft run: its choice of normals is kept for the resume.
    vorntest::CommandResult failed =
        vorntest::runCommand(common + "--normals=fast --vorn ./failing.sh anim.ifs 12 farm.mkv 2>&1");
    EXPECT_EQ(failed.status, 256) << failed.out;
    EXPECT_NE(failed.out.find("render_parallel.sh: frames missing: 6-11 (of 0-11)\n"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("rendered 6-11: farm.mkv.frames/r6.log\n"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("run the same command again with --resume"), std::string::npos) << failed.out;
    EXPECT_NE(vorntest::readFile(dir.file("farm.mkv.frames/r6.log")).find("broken node"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("farm.mkv")));

    // A resume must go on with the run's seed, size, normals and script.
    dir.write("other.ifs", kAnimation);
    const std::string resume = inDir(dir) + quoted(kParallel) + " -j 2 --resume --vorn " + quoted(VORN_BINARY);
    const std::pair<std::string, std::string> refused[] = {
        {" --seed 78 anim.ifs farm.mkv", "the run to finish has seed 77, not 78"},
        {" -r 64x48 anim.ifs farm.mkv", "the run to finish has the size '32x24', not 64x48"},
        {" --normals full anim.ifs farm.mkv", "the run to finish has --normals=fast, not --normals=full"},
        {" other.ifs 12 farm.mkv", "'farm.mkv.frames' holds frames of " + fs::canonical(dir.file("anim.ifs")).string() +
                                       ", not of other.ifs"},
    };
    for (const auto& [arguments, message] : refused) {
        vorntest::CommandResult r = vorntest::runCommand(resume + arguments + " 2>&1");
        EXPECT_EQ(r.status, 256) << arguments << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << arguments << "\n" << r.out;
    }

    // The seed and normals are the run's: --resume renders frames 6 to 11
    // alone, in two jobs.
    vorntest::CommandResult resumed = vorntest::runCommand(
        inDir(dir) + quoted(kParallel) + " -j 2 --resume --vorn ./failing.sh anim.ifs farm.mkv -- -c:v png 2>&1");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_NE(resumed.out.find("rendering 6 of 12 frames"), std::string::npos) << resumed.out;
    // Every job of both runs got the draft normals.
    std::istringstream calls(vorntest::readFile(dir.file("calls.log")));
    int jobs = 0;
    for (std::string line; std::getline(calls, line);) {
        if (line.find(" --frames=") == std::string::npos) continue;
        ++jobs;
        EXPECT_NE(line.find(" --normals=fast "), std::string::npos) << line;
    }
    EXPECT_EQ(jobs, 4);
    renderWhole(dir, "anim.ifs", "77", {"--normals=fast"});
    expectFramesOfTheWholeRun(dir, "farm.mkv.frames", 12);
    EXPECT_EQ(videoPixels(dir, "farm.mkv").size(), 12u * 32u * 24u * 3u);
}

TEST(Farm, RefusesBeforeRenderingWhatCannotWork) {
    if (!haveTools()) GTEST_SKIP() << "skipped: GNU parallel or ffmpeg is not installed (make test installs them)";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    dir.write("still.ifs", "camera position(0, 0, -5) vertical(0, 1, 0);\nlight position(0, 5, -5) color(1);\n"
                           "set A = (0.5 + translate(0.5, 0, 0) 0.5) A;\nbuild A;\n");
    dir.write("broken.ifs", "fps(12);\ncamera position(0, 0, -5) vertical(0, 1, 0);\nsave_frame();\n");
    const std::string vorn = " --vorn " + quoted(VORN_BINARY) + " ";
    struct Case {
        std::string arguments;
        std::string message;
        int status = 256;  // exit status 1
    };
    const Case cases[] = {
        {vorn + "anim.ifs 13 out.mkv", "render_parallel.sh: the script saves 12 frames, not 13"},
        {vorn + "anim.ifs 11 out.mkv", "render_parallel.sh: the script saves 12 frames, not 11"},
        {"--vorn ./nowhere/vorn anim.ifs out.mkv", "the program './nowhere/vorn' is not found or not executable"},
        {"--vorn anim.ifs anim.ifs out.mkv", "the program 'anim.ifs' is not found or not executable"},
        {vorn + "missing.ifs out.mkv", "the script 'missing.ifs' is not a readable file"},
        {vorn + "still.ifs out.mkv", "'still.ifs' saves no frame: it is a picture, not an animation"},
        {vorn + "broken.ifs out.mkv", "the check run of 'broken.ifs' failed (status 1)"},
        // A bad option value is refused before the check run, with status 2.
        {vorn + "--normals rough anim.ifs out.mkv", "render_parallel.sh: --normals wants fast or full, not 'rough'\n", 512},
        {vorn + "--normals= anim.ifs out.mkv", "render_parallel.sh: --normals wants fast or full, not ''\n", 512},
    };
    for (const Case& c : cases) {
        vorntest::CommandResult r = vorntest::runCommand(inDir(dir) + quoted(kParallel) + " " + c.arguments + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.arguments << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
        EXPECT_FALSE(fs::exists(dir.file("out.mkv.frames"))) << c.arguments << ": a frames folder is left behind";
    }
}

// assemble.sh takes the frames' names with any zero-padded number.
TEST(Farm, AssembleTakesAnyPaddedFrameNumberAndNamesAGap) {
    if (!haveTools()) GTEST_SKIP() << "skipped: ffmpeg is not installed (make test installs it)";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    fs::create_directory(dir.file("frames"));
    vorntest::RunResult frames =
        vorntest::runVorn({"--seed=5", "-r", "32x24", "--frames=2-", "-t", "frames/f%04d.png", "anim.ifs"}, dir.path());
    ASSERT_EQ(frames.status, 0) << frames.err;
    // A name that f%04d.png does not write is no frame.
    fs::copy_file(dir.file("frames/f0005.png"), dir.file("frames/f005.png"));
    const std::string assemble = quoted(std::string(VORN_SOURCE_DIR) + "/farm/assemble.sh");

    vorntest::CommandResult r =
        vorntest::runCommand(inDir(dir) + assemble + " 'frames/f%04d.png' 12 out.mkv -c:v png 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(frameRate(dir, "out.mkv"), "12/1\n");
    vorntest::RunResult whole =
        vorntest::runVorn({"--seed=5", "-r", "32x24", "--frames=2-", "-t", "whole.avi", "anim.ifs"}, dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string pixels = videoPixels(dir, "out.mkv");
    EXPECT_EQ(pixels.size(), 10u * 32u * 24u * 3u);
    EXPECT_TRUE(pixels == videoPixels(dir, "whole.avi"));

    fs::remove(dir.file("frames/f0007.png"));
    fs::remove(dir.file("frames/f0008.png"));
    r = vorntest::runCommand(inDir(dir) + assemble + " 'frames/f%04d.png' 12 gap.mkv 2>&1");
    EXPECT_EQ(r.status, 256) << r.out;
    EXPECT_NE(r.out.find("frames missing between 2 and 11: 7, 8\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.file("gap.mkv")));
}

}  // namespace
