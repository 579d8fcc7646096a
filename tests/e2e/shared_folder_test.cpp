// End to end: runs that share an output folder, as the tasks of a farm do on
// many machines. A run never removes or takes over the files of another live
// run, whatever process namespace or machine it runs in; only the hidden
// files whose lock is free are leftovers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::commandOutput;
using vorntest::filesIn;
using vorntest::probeFrames;
using vorntest::readFile;
using vorntest::RunResult;
using vorntest::TempDir;
using vorntest::turningScene;

const unsigned kTimeLimitSeconds = 120;

const std::string kScene =
    "camera position(0,0,-5) direction(0,0,1) vertical(0,1,0);\n" + vorntest::sharedScript("corner.ifs");

std::vector<std::string> hiddenFiles(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : filesIn(folder))
        if (name.compare(0, 6, ".vorn-") == 0) hidden.push_back(name);
    return hidden;
}

bool canUnshare() {
    return commandOutput("unshare --pid --fork --mount-proc true 2>/dev/null && echo yes") == "yes\n";
}

// Run A (in a PID namespace of its own, its second frame held for three
// seconds by the write hook) writes anim.avi over an earlier file. Meanwhile,
// each in a namespace of its own where A's process number means nothing,
// run B writes the same animation and run C a large picture into the same
// folder, both with -v so that they sweep the folder for leftovers. The
// trues (and the exits, which keep bash from handing its own number to
// vorn) give A 3, B 5 and C 4: numbers that no process has in the others'
// namespaces while they run.
const char* const kThreeRuns =
    "hold=\"LD_PRELOAD=$1 VORN_TEST_HOLD_BYTES=9216 VORN_TEST_HOLD_CALL=2 VORN_TEST_HOLD_MS=3000 "
    "VORN_TEST_HOLD_MARK=$PWD/held\"; "
    "unshare --pid --fork --mount-proc bash -c \"/bin/true; env $hold '$0' -r 64x48 -t anim.avi four.ifs; exit \\$?\" "
    "> a.out 2>&1 & a=$!; "
    "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
    "unshare --pid --fork --mount-proc bash -c \"/bin/true; /bin/true; /bin/true; "
    "'$0' -v -r 64x48 -t anim.avi four.ifs; exit \\$?\" > b.out 2>&1; echo B $?; "
    "unshare --pid --fork --mount-proc bash -c \"/bin/true; /bin/true; "
    "'$0' -v -r 600x600 -t pic.png pic.ifs; exit \\$?\" > c.out 2>&1; echo C $?; "
    "wait $a; echo A $?";

TEST(SharedFolder, RunsInOtherProcessNamespacesKeepTheirFiles) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    if (!canUnshare()) GTEST_SKIP() << "no PID namespaces here (needs root)";
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    dir.write("pic.ifs", kScene);
    dir.write("anim.avi", "an earlier animation");
    RunResult r = vorntest::runProgram("/bin/bash", {"-c", kThreeRuns, VORN_BINARY, VORN_HOLD_WRITE_LIBRARY},
                                       dir.path(), {}, kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "B 0\nC 0\nA 0\n") << "A:\n" << readFile(dir.file("a.out")) << "B:\n"
                                         << readFile(dir.file("b.out")) << "C:\n" << readFile(dir.file("c.out"));
    EXPECT_EQ(readFile(dir.file("b.out")).find("leftover"), std::string::npos) << "B took A's file for a leftover";
    EXPECT_EQ(readFile(dir.file("c.out")).find("leftover"), std::string::npos) << "C took A's file for a leftover";
    // A, renamed last, holds the animation; each run's partial name went
    // with its success.
    EXPECT_EQ(probeFrames(dir.file("anim.avi")), "4\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.out", "anim.avi", "b.out", "c.out", "four.ifs",
                                                             "held", "pic.ifs", "pic.png"}));
}

// A hidden file is a leftover when no live run holds its lock: one locked by
// a live process (here flock(1)) stays, whatever process number its name
// holds; an unlocked one made on this machine goes at once; an unlocked one
// of another machine, or of another form, goes only once it is a day old.
TEST(SharedFolder, OnlyHiddenFilesWhoseLockIsFreeAreLeftovers) {
    TempDir dir;
    dir.write("pic.ifs", kScene);
    const std::string host = commandOutput("hostname | tr -d '\\n'");
    ASSERT_FALSE(host.empty());
    // Made by a run of this machine whose process number is long gone, and
    // by one whose number is this test's (which says nothing either way).
    const std::string deadHere = ".vorn-" + host + "-999999-aB3xYz";
    const std::string lockedHere = ".vorn-" + host + "-1-Qw12er";
    const std::string freshElsewhere = ".vorn-othernode-4711-Zx98cv";
    const std::string oldElsewhere = ".vorn-othernode-4712-Po76iu";
    const std::string oldForm = ".vorn-Xy12Zq";
    for (const std::string& name : {deadHere, lockedHere, freshElsewhere, oldElsewhere, oldForm})
        dir.write(name, "frames of some run");
    commandOutput("touch -d '2 days ago' '" + dir.file(oldElsewhere) + "'");
    RunResult r = vorntest::runProgram(
        "/bin/bash",
        {"-c", "flock \"$1\" -c 'touch locked; sleep 5' & i=0; "
               "while [ ! -e locked ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; "
               "\"$0\" -v -r 8x6 pic.ifs; s=$?; kill $! 2>/dev/null; wait; exit $s",
         VORN_BINARY, lockedHere},
        dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed leftover temporary file '" + deadHere + "'\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("removed leftover temporary file '" + oldElsewhere + "'\n"), std::string::npos) << r.out;
    EXPECT_EQ(hiddenFiles(dir.path()), (std::vector<std::string>{oldForm, freshElsewhere, lockedHere}));
}

// Two runs writing over one earlier animation at once each show their frames
// under a partial name of their own; the one that ends first takes the
// output and removes only its own partial name, the other carries on and
// ends well too.
TEST(SharedFolder, TwoRunsOverOneAnimationHavePartialNamesOfTheirOwn) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    dir.write("anim.avi", "an earlier animation");
    RunResult r = vorntest::runProgram(
        "/bin/bash",
        {"-c",
         "env LD_PRELOAD=\"$1\" VORN_TEST_HOLD_BYTES=9216 VORN_TEST_HOLD_CALL=2 VORN_TEST_HOLD_MS=3000 "
         "VORN_TEST_HOLD_MARK=\"$PWD/held\" \"$0\" -r 64x48 -t anim.avi four.ifs > a.out 2>&1 & a=$!; "
         "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
         "ls anim.partial*.avi; "
         "env VORN_TEST_HOLD_BYTES=9216 VORN_TEST_HOLD_CALL=2 VORN_TEST_HOLD_MS=1000 LD_PRELOAD=\"$1\" "
         "VORN_TEST_HOLD_MARK=\"$PWD/held2\" \"$0\" -r 64x48 -t anim.avi four.ifs > b.out 2>&1 & b=$!; "
         "i=0; while [ ! -e held2 ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
         "ls anim.partial*.avi; wait $b; echo B $?; wait $a; echo A $?",
         VORN_BINARY, VORN_HOLD_WRITE_LIBRARY},
        dir.path(), {}, kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "anim.partial.avi\nanim.partial-2.avi\nanim.partial.avi\nB 0\nA 0\n")
        << "A:\n" << readFile(dir.file("a.out")) << "B:\n" << readFile(dir.file("b.out"));
    EXPECT_EQ(probeFrames(dir.file("anim.avi")), "4\n");
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"a.out", "anim.avi", "b.out", "four.ifs", "held", "held2"}));
}

}  // namespace
