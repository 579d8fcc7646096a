// The farm scripts where runs meet or frames go bad: two runs into one
// output (one is refused), a resume over damaged frames (they are rendered
// again and the video counts them all), a machine without ffmpeg (refused
// before any frame), and an output that is the script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kAnimation = vorntest::slidingScene(12, false);

const std::string kFarm = std::string(VORN_SOURCE_DIR) + "/farm/";

bool haveTools() {
    return std::system("command -v parallel >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1 && "
                       "command -v flock >/dev/null 2>&1") == 0;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string inDir(const vorntest::TempDir& dir) {
    return "cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) + " ";
}

// The same for a compound command.
std::string inDirAll(const vorntest::TempDir& dir) {
    return "cd " + quoted(dir.path()) + " && export HOME=" + quoted(dir.path()) + " && ";
}

// The frames of a video as ffprobe counts them.
std::string videoFrames(const vorntest::TempDir& dir, const std::string& file) {
    return vorntest::runCommand(inDir(dir) + "ffprobe -v error -count_frames -select_streams v:0 "
                                             "-show_entries stream=nb_read_frames -of csv=p=0 " + quoted(file)).out;
}

std::string frameName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06d.png", n);
    return name;
}

// Two runs started together into one output: the second finds the folder
// claimed by the first (a lock it holds while it runs) and is refused; the
// first makes a video of one size from frames of one run.
TEST(FarmRaces, OfTwoRunsIntoOneOutputOneIsRefused) {
    if (!haveTools()) GTEST_SKIP() << "skipped: GNU parallel, ffmpeg or flock is not installed";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    // A program that waits a moment before each check and render, so that
    // the second run starts while the first checks its script: both find
    // the folder new, and only the claim tells them apart.
    dir.write("slow.sh", std::string("#!/bin/sh\ncase \"$*\" in *--frames=*|*--check*) sleep 1 ;; esac\nexec '") +
                             VORN_BINARY + "' \"$@\"\n");
    fs::permissions(dir.file("slow.sh"), fs::perms::owner_all);
    const std::string run = quoted(kFarm + "render_parallel.sh") + " -j 2 --vorn ./slow.sh ";
    const std::string video = " anim.ifs two.mkv -- -c:v png";
    vorntest::CommandResult both = vorntest::runCommand(
        inDirAll(dir) + "{ { " + run + "-r 32x24" + video + " > a.out 2>&1; echo A $? >> status; } & " +
        "sleep 0.5; { " + run + "-r 48x36" + video + " > b.out 2>&1; echo B $? >> status; }; wait; sort status; }");
    ASSERT_EQ(both.status, 0) << both.out;
    const std::string a = vorntest::readFile(dir.file("a.out"));
    const std::string b = vorntest::readFile(dir.file("b.out"));
    EXPECT_EQ(both.out, "A 0\nB 1\n") << "A:\n" << a << "B:\n" << b;
    EXPECT_NE(b.find("the frames folder 'two.mkv.frames' is in use by another run that is still going"),
              std::string::npos) << b;
    EXPECT_NE(a.find("assembled two.mkv: 12 frames at 12 fps"), std::string::npos) << a;
    EXPECT_EQ(videoFrames(dir, "two.mkv"), "12\n");
    for (int n = 0; n < 12; ++n) {
        const std::string frame = vorntest::readFile(dir.file("two.mkv.frames/" + frameName(n)));
        ASSERT_GE(frame.size(), 24u);
        EXPECT_EQ(frame.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x18", 8)) << frameName(n) << " is not 32x24";
    }
}

// Frames emptied, cut short, of another size or gone: --resume renders
// them again, and the video it makes counts every frame. assemble.sh
// alone refuses the broken frames by number.
TEST(FarmRaces, ResumeRendersDamagedFramesAgain) {
    if (!haveTools()) GTEST_SKIP() << "skipped: GNU parallel, ffmpeg or flock is not installed";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    const std::string parallel = inDir(dir) + quoted(kFarm + "render_parallel.sh") + " -j 2 --vorn " +
                                 quoted(VORN_BINARY);
    vorntest::CommandResult first = vorntest::runCommand(parallel + " -r 32x24 anim.ifs v.mkv -- -c:v png 2>&1");
    ASSERT_EQ(first.status, 0) << first.out;
    const std::string frames = dir.file("v.mkv.frames/");
    const std::string whole = vorntest::readFile(frames + frameName(2));
    dir.write("v.mkv.frames/" + frameName(2), "");
    dir.write("v.mkv.frames/" + frameName(5), whole.substr(0, 100));
    dir.write("v.mkv.frames/" + frameName(6), whole.substr(0, whole.size() - 12));
    // A whole PNG of another size that names no run (a frame of another
    // run is refused by its record, not rendered again).
    vorntest::RunResult other = vorntest::runVorn({"-r", "48x36", "--frames=7", "-t", "big%06d.png", "anim.ifs"},
                                                  dir.path());
    ASSERT_EQ(other.status, 0) << other.err;
    ASSERT_EQ(vorntest::runCommand(inDir(dir) + "convert big000007.png -strip PNG24:big.png").status, 0);
    fs::rename(dir.file("big.png"), frames + frameName(7));
    fs::remove(frames + frameName(9));

    vorntest::CommandResult assembled = vorntest::runCommand(
        inDir(dir) + quoted(kFarm + "assemble.sh") + " 'v.mkv.frames/f%06d.png' 12 part.mkv -c:v png 2>&1");
    EXPECT_EQ(assembled.status, 256) << assembled.out;
    EXPECT_NE(assembled.out.find("frames missing between 0 and 11: 9"), std::string::npos) << assembled.out;
    fs::copy_file(frames + frameName(8), frames + frameName(9));
    assembled = vorntest::runCommand(inDir(dir) + quoted(kFarm + "assemble.sh") +
                                     " v.mkv.frames 12 part.mkv -c:v png 2>&1");
    EXPECT_EQ(assembled.status, 256) << assembled.out;
    EXPECT_NE(assembled.out.find("frames broken (not a whole PNG of the first frame's size): 2, 5-7"),
              std::string::npos) << assembled.out;
    EXPECT_FALSE(fs::exists(dir.file("part.mkv")));
    fs::remove(frames + frameName(9));

    vorntest::CommandResult resumed = vorntest::runCommand(parallel + " --resume anim.ifs v.mkv -- -c:v png 2>&1");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_NE(resumed.out.find("frames broken (not a whole PNG of 32x24): 2, 5-7"), std::string::npos)
        << resumed.out;
    EXPECT_NE(resumed.out.find("rendering 5 of 12 frames"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("assembled v.mkv: 12 frames at 12 fps"), std::string::npos) << resumed.out;
    EXPECT_EQ(videoFrames(dir, "v.mkv"), "12\n");
    EXPECT_TRUE(vorntest::readFile(frames + frameName(2)) == whole);
}

// Without ffmpeg, or without the encoder named, nothing is rendered: not
// even the check run, and no frames folder is made. An output that is the
// script, the program or in the frames folder is refused, by assemble.sh
// too (which reads the script from the folder's run).
TEST(FarmRaces, RefusesWhatWouldFailOrOverwriteAnInput) {
    if (!haveTools()) GTEST_SKIP() << "skipped: GNU parallel, ffmpeg or flock is not installed";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    dir.write("logging.sh", std::string("#!/bin/sh\necho \"$*\" >> calls.log\nexec '") + VORN_BINARY + "' \"$@\"\n");
    fs::permissions(dir.file("logging.sh"), fs::perms::owner_all);
    // A PATH with every program of this machine but ffmpeg and ffprobe.
    fs::create_directory(dir.file("bin"));
    vorntest::CommandResult linked = vorntest::runCommand(
        inDirAll(dir) + "{ for p in /usr/bin/* /bin/*; do n=${p##*/}; case $n in ffmpeg|ffprobe) continue ;; esac; "
                        "[ -e bin/$n ] || ln -s \"$p\" bin/$n; done; }");
    ASSERT_EQ(linked.status, 0) << linked.out;
    const std::string parallel = quoted(kFarm + "render_parallel.sh") + " -j 2 --vorn ./logging.sh -r 32x24 ";
    struct Case {
        std::string command;
        std::string message;
    };
    const Case cases[] = {
        {"PATH=\"$PWD/bin\" " + parallel + "anim.ifs out.mkv",
         "render_parallel.sh: ffmpeg is not installed: the video is made with it"},
        {parallel + "anim.ifs out.mkv -- -c:v no_such_encoder", "this ffmpeg has no encoder 'no_such_encoder'"},
        {parallel + "anim.ifs anim.ifs -- -f matroska", "the output 'anim.ifs' is the script"},
        {parallel + "--frames-dir out anim.ifs out/v.mkv", "the output 'out/v.mkv' is in the frames folder 'out'"},
    };
    for (const Case& c : cases) {
        vorntest::CommandResult r = vorntest::runCommand(inDir(dir) + c.command + " 2>&1");
        EXPECT_EQ(r.status, 256) << c.command << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.command << "\n" << r.out;
        EXPECT_FALSE(fs::exists(dir.file("calls.log"))) << c.command << ": vorn ran";
        EXPECT_FALSE(fs::exists(dir.file("out.mkv.frames"))) << c.command;
        EXPECT_FALSE(fs::exists(dir.file("out"))) << c.command;
    }
    EXPECT_EQ(vorntest::readFile(dir.file("anim.ifs")), kAnimation);

    // A finished run's folder: assemble.sh will not write over its script.
    vorntest::CommandResult run =
        vorntest::runCommand(inDir(dir) + parallel + "anim.ifs v.mkv -- -c:v png 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    vorntest::CommandResult over = vorntest::runCommand(
        inDir(dir) + quoted(kFarm + "assemble.sh") + " v.mkv.frames 12 anim.ifs -f matroska 2>&1");
    EXPECT_EQ(over.status, 256) << over.out;
    EXPECT_NE(over.out.find("assemble.sh: the output 'anim.ifs' is the script"), std::string::npos) << over.out;
    EXPECT_EQ(vorntest::readFile(dir.file("anim.ifs")), kAnimation);
}

}  // namespace
