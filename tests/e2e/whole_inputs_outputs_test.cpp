// End to end: inputs are read whole, outputs replace a file only with a
// complete result, and output errors say why before any rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::commandOutput;
using vorntest::filesIn;

using vorntest::RunResult;
using vorntest::TempDir;

const unsigned kTimeLimitSeconds = 120;  // far above what any run here needs

// A lit scene; the light statement comes after the first line so that a
// long comment can stand between the camera and the light.
const std::string kCamera = "camera position(0,0,-5) direction(0,0,1) vertical(0,1,0);\n";
const std::string kRest = vorntest::sharedScript("corner.ifs");

// The picture of a script run with the arguments; empty when the run failed.
std::string picture(const TempDir& dir, const std::vector<std::string>& args,
                    const std::string& bmp) {
    std::remove(dir.file(bmp).c_str());
    RunResult r = vorntest::runVorn(args, dir.path(), {"HOME=" + dir.path()}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.status == 0 ? vorntest::readFile(dir.file(bmp)) : "";
}

// Long lines of 300, 1,000 and 100,000 characters, in a script and in the
// samples file, change nothing in the picture: a comment above the light, a
// whole scene on one line, and a long line before and inside a sample.
TEST(WholeInputs, LongLinesGiveTheSamePicture) {
    TempDir dir;
    dir.write("plain.ifs", kCamera + kRest);
    const std::string expected = picture(dir, {"-r", "12x9", "plain.ifs"}, "plain.bmp");
    ASSERT_EQ(expected.size(), 54u + 36u * 9u);
    // Something is lit: not every pixel byte is the black background.
    ASSERT_NE(expected.substr(54).find_first_not_of('\0'), std::string::npos);

    std::filesystem::create_directory(dir.file(".vorn"));
    for (size_t length : {300, 1000, 100000}) {
        SCOPED_TRACE(length);
        const std::string comment = "//" + std::string(length - 2, '-') + "\n";
        dir.write("comment.ifs", kCamera + comment + kRest);
        EXPECT_EQ(picture(dir, {"-r", "12x9", "comment.ifs"}, "comment.bmp"), expected);

        std::string oneLine = kCamera + kRest;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        oneLine += std::string(length - oneLine.size(), ' ');
        dir.write("line.ifs", oneLine);
        EXPECT_EQ(picture(dir, {"-r", "12x9", "line.ifs"}, "line.bmp"), expected);

        dir.write(".vorn/vorn.samples", "[sample=\"first\"]\n" + comment + "[/sample]\n" +
                                            std::string(length, '=') + "\n[sample=\"second\"]\n" +
                                            kCamera + comment + kRest + "[/sample]\n");
        EXPECT_EQ(picture(dir, {"-r", "12x9", "-s", "1", "-t", "sample.bmp"}, "sample.bmp"),
                  expected);
    }
}

// A NUL byte is an error where it stands, not the silent end of its line.
TEST(WholeInputs, ANulByteIsAnUnexpectedCharacter) {
    TempDir dir;
    dir.write("nul.ifs", kCamera + "x = 1;" + '\0' + " y = 2;\n" + kRest);
    RunResult r = vorntest::runVorn({"-r", "8x6", "nul.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: line 2:7: unexpected char: 0x00\n");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"nul.ifs"});
}

// The same picture gives the same bytes, filler bytes at the row ends
// included.
TEST(WholeOutputs, TheSamePictureGivesTheSameBytes) {
    TempDir dir;
    dir.write("scene.ifs", kCamera + kRest);
    for (const char* size : {"1x1", "5x5"}) {
        std::string first = picture(dir, {"-r", size, "scene.ifs"}, "scene.bmp");
        std::string second = picture(dir, {"-r", size, "scene.ifs"}, "scene.bmp");
        ASSERT_FALSE(first.empty()) << size;
        EXPECT_EQ(first, second) << size;
    }
}

// A picture write cut short by the file size limit leaves the earlier
// picture untouched and says why.
TEST(WholeOutputs, ACutShortPictureLeavesTheEarlierOne) {
    TempDir dir;
    dir.write("scene.ifs", kCamera + kRest);
    const std::string earlier = "an earlier picture";
    dir.write("pic.bmp", earlier);
    // 100 x 100 pixels need 30054 bytes; the limit is 50 blocks of 512 bytes.
    RunResult r = vorntest::runProgram(
        "/bin/sh", {"-c", "ulimit -f 50; exec \"$0\" -r 100x100 -t pic.bmp scene.ifs", VORN_BINARY},
        dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    // The finished tiles stay in the journal, for --resume.
    EXPECT_EQ(r.err, "error: can't write file 'pic.bmp': File too large\n"
                     "error: the finished tiles are kept in 'pic.bmp.partial.tiles': run again with --resume to "
                     "write the picture\n");
    EXPECT_NE(r.out.find("saving bitmap \"pic.bmp\": 100x100x24\n"), std::string::npos) << r.out;
    EXPECT_EQ(vorntest::readFile(dir.file("pic.bmp")), earlier);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"pic.bmp", "pic.bmp.partial.tiles", "scene.ifs"}));
}

// An output that cannot be written is reported with the system's reason on
// standard error before the script is rendered.
TEST(WholeOutputs, AnUnwritableOutputIsFoundBeforeRendering) {
    TempDir dir;
    dir.write("scene.ifs", kCamera + kRest);
    dir.write("anim.ifs", kCamera + kRest + "save_frame();\n");
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::vector<std::string> args;
        std::string err;  // the whole line, or its start when it ends in ": "
    };
    std::vector<Case> cases = {
        {{"-t", "nowhere/pic.bmp", "scene.ifs"},
         "error: can't write file 'nowhere/pic.bmp': No such file or directory\n"},
        {{"-t", "folder", "scene.ifs"}, "error: can't write file 'folder': Is a directory\n"},
        {{"-t", "scene.ifs/pic.bmp", "scene.ifs"}, "error: can't write file 'scene.ifs/pic.bmp': Not a directory\n"},
        {{"-t", "nowhere/anim.avi", "anim.ifs"},
         "error: can't initialize avi file 'nowhere/anim.avi': No such file or directory\n"},
        {{"-t", "folder", "anim.ifs"}, "error: can't initialize avi file 'folder': Is a directory\n"},
    };
    // sysfs takes no new files, not even from the superuser; a root without
    // it mounted (a bare chroot) has a plain folder there.
    if (std::filesystem::exists("/sys/kernel"))
        cases.push_back({{"-t", "/sys/pic.bmp", "scene.ifs"}, "error: can't write file '/sys/pic.bmp': "});
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-r", "8x6"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = vorntest::runVorn(args, dir.path(), {}, kTimeLimitSeconds);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(r.status, 1);
        if (c.err.back() == ' ') {
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
            EXPECT_GT(r.err.size(), c.err.size() + 1) << "a reason follows";
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.out.find("done"), std::string::npos) << "nothing was rendered:\n" << r.out;
        EXPECT_EQ(r.out.find("finished:"), std::string::npos) << r.out;
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.ifs", "folder", "scene.ifs"}));
    EXPECT_EQ(filesIn(dir.file("folder")), std::vector<std::string>{});
}

// Two runs writing one animation at the same time: the file afterwards is
// one run's whole animation, which ffprobe (installed with the test
// packages) reads frame by frame.
TEST(WholeOutputs, TwoRunsOnOneAnimationNeverMix) {
    TempDir dir;
    dir.write("turn.ifs", vorntest::turningScene(8));
    // Both start together and store their frames in turns; the sizes tell
    // the runs apart.
    RunResult r = vorntest::runProgram(
        "/bin/sh",
        {"-c",
         "\"$0\" -r 96x72 -t same.avi turn.ifs > first.out 2>&1 & first=$!; "
         "\"$0\" -r 80x60 -t same.avi turn.ifs > second.out 2>&1; second=$?; "
         "wait $first; exit $(( $? + second ))",
         VORN_BINARY},
        dir.path(), {}, kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << vorntest::readFile(dir.file("first.out"))
                           << vorntest::readFile(dir.file("second.out"));

    std::string probe = commandOutput(
        "/usr/bin/ffprobe -v error -count_frames -select_streams v:0 "
        "-show_entries stream=width,height,nb_read_frames -of csv=p=0 '" +
        dir.file("same.avi") + "'");
    EXPECT_TRUE(probe == "96,72,8\n" || probe == "80,60,8\n") << "ffprobe read: " << probe;
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"first.out", "same.avi", "second.out", "turn.ifs"}));
}

// A run ended by Ctrl-C, kill or a closed terminal while its animation is
// still a hidden temporary file (before the first frame is stored) removes
// that file and ends as the signal would have ended it.
TEST(WholeOutputs, ASignalLeavesNoTemporaryFile) {
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        // A first frame that takes seconds: the signal comes long before it ends.
        dir.write("slow.ifs", kCamera + "antialiasing(4);\n" + kRest + "save_frame();\n");
        // Job control (bash's, which needs no terminal) keeps Ctrl-C from
        // being ignored in a background job.
        RunResult r = vorntest::runProgram(
            "/bin/bash",
            {"-c",
             "set -m; \"$0\" -j1 -r 3200x2400 -t slow.avi slow.ifs > run.out 2>&1 & pid=$!; "
             "i=0; while [ -z \"$(ls -A | grep '^\\.vorn-')\" ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; "
             "ls -A | grep -c '^\\.vorn-'; kill -$1 $pid; wait $pid; echo $?",
             VORN_BINARY, signal},
            dir.path(), {}, kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        const int number = std::string(signal) == "INT" ? 2 : std::string(signal) == "TERM" ? 15 : 1;
        // One temporary file while the frame rendered; the run ended by the signal.
        EXPECT_EQ(r.out, "1\n" + std::to_string(128 + number) + "\n") << vorntest::readFile(dir.file("run.out"));
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"run.out", "slow.ifs"}));
    }
}

}  // namespace
