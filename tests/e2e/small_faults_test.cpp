// End to end: small faults of outputs and the farm. A PNG that cannot be
// written gets one line, the program's own; a folder that happens to have
// the partial name of an animation does not stop a run over an earlier
// animation; a frames folder whose name begins with '-' is a folder, not an
// option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorntest::filesIn;
using vorntest::RunResult;
using vorntest::TempDir;

const std::string kScene =
    "camera position(0,0,-5) direction(0,0,1) vertical(0,1,0);\n" + vorntest::sharedScript("corner.ifs");

TEST(SmallFaults, APngThatCannotBeWrittenGetsOneLine) {
    TempDir dir;
    dir.write("pic.ifs", kScene);
    fs::create_symlink("/dev/full", dir.file("full.png"));
    RunResult r = vorntest::runVorn({"-r", "640x480", "-t", "full.png", "pic.ifs"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't write file 'full.png': No space left on device\n");
}

TEST(SmallFaults, AFolderUnderThePartialNameIsPassedBy) {
    TempDir dir;
    dir.write("two.ifs", "for (k = 0; k < 2; k++) {\n" + kScene + "save_frame();\n}\n");
    dir.write("anim.avi", "an earlier animation");
    fs::create_directory(dir.file("anim.partial.avi"));
    RunResult r = vorntest::runVorn({"-r", "16x12", "-t", "anim.avi", "two.ifs"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(vorntest::readFile(dir.file("anim.avi")).compare(0, 4, "RIFF"), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("anim.partial.avi")));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.avi", "anim.partial.avi", "two.ifs"}));
}

// Ctrl-C or kill over an earlier animation: the run says, as a failure of
// any other kind does, that the earlier file is kept and where its frames
// are.
TEST(SmallFaults, ARunEndedByASignalNamesTheKeptFiles) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        dir.write("four.ifs", "for (k = 0; k < 4; k++) {\n" + kScene + "save_frame();\n}\n");
        dir.write("anim.avi", "an earlier animation");
        RunResult r = vorntest::runProgram(
            "/bin/bash",
            {"-c",
             "set -m; \"$0\" -r 64x48 -t anim.avi four.ifs > run.out 2> run.err & pid=$!; "
             "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
             "kill -$1 $pid; wait $pid; echo $?",
             VORN_BINARY, signal},
            dir.path(),
            {"LD_PRELOAD=" VORN_HOLD_WRITE_LIBRARY, "VORN_TEST_HOLD_BYTES=9216", "VORN_TEST_HOLD_CALL=2",
             "VORN_TEST_HOLD_MARK=" + dir.path() + "/held"},
            120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out, "0\n");
        EXPECT_EQ(vorntest::readFile(dir.file("run.err")),
                  "error: the earlier 'anim.avi' is kept; the frames of this run are in 'anim.partial.avi'\n");
        EXPECT_EQ(vorntest::readFile(dir.file("anim.avi")), "an earlier animation");
    }
}

TEST(SmallFaults, AFramesFolderNamedLikeAnOptionIsAFolder) {
    if (std::system("command -v parallel >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "skipped: GNU parallel or ffmpeg is not installed";
    TempDir dir;
    dir.write("anim.ifs", "fps(12);\ncamera position(0, 0.5, -4) vertical(0, 1, 0);\n"
                          "for (k = 0; k < 3; k++) {\n" + kScene.substr(kScene.find("light")) +
                              "save_frame();\n}\n");
    vorntest::CommandResult r = vorntest::runCommand(
        "cd '" + dir.path() + "' && '" + VORN_SOURCE_DIR + "/farm/render_parallel.sh' -j 1 --vorn '" +
        VORN_BINARY + "' -r 16x12 --frames-dir -leaddir anim.ifs v.mkv -- -c:v png 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("assembled v.mkv: 3 frames at 12 fps"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(dir.file("-leaddir/f000002.png")));
}

}  // namespace
