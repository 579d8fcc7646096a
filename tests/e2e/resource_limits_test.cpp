// End to end: a run that meets a limit ends at once with a message and
// leaves no files behind, never hanging or aborting: sets whose maps do not
// shrink them, threads the system will not start, memory that runs out, and
// a script that never ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::filesIn;
using vorntest::RunResult;
using vorntest::TempDir;

const std::string kCamera = "camera position(0,0,-5) direction(0,0,1) vertical(0,1,0);\n";
const std::string kLitScene =
    kCamera + vorntest::sharedScript("corner.ifs");

// Runs a shell command line in dir with "$0" the vorn executable; its
// standard output is what the line prints.
RunResult shell(const std::string& dir, const std::string& line, unsigned timeLimitSeconds = 120) {
    return vorntest::runProgram("/bin/bash", {"-c", line, VORN_BINARY}, dir, {"HOME=" + dir}, timeLimitSeconds);
}

// A set made of itself under a map that does not shrink it has no attractor
// to bound. The bounds computation once ran for ever on such sets (pieces
// that keep their size never reach a verdict); each must fail at once with
// the cause, in a check run as in a render. The time limit is far above
// what the answer needs.
TEST(EndlessBounds, MapsThatDoNotShrinkFailAtOnce) {
    const std::vector<std::string> maps = {"1", "scale(1)", "rotate(0,1,0,90)", "reflect(1,0,0)",
                                           "scale(1,1,0.5)"};
    for (const std::string& map : maps) {
        for (const bool check : {true, false}) {
            SCOPED_TRACE(map + (check ? " --check" : ""));
            TempDir dir;
            dir.write("still.ifs", kCamera + "set A = " + map + " A;\nbuild A;\n");
            std::vector<std::string> args = {"-r", "8x6", "still.ifs"};
            if (check) args.insert(args.begin(), "--check");
            RunResult r = vorntest::runVorn(args, dir.path(), {"HOME=" + dir.path()}, 20);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "failed: Set is void: set 'A' has a map that does not shrink (factor 1)\n");
            EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"still.ifs"});
        }
    }
}

// Render threads the system will not start leave their tiles to the
// threads that did start: the picture is the one a single thread renders.
// Each render thread's stack takes 8 MiB of an address space limited to
// 200 MiB, so that some of 64 threads start and the rest do not. (A limit
// on processes would not bind root.) The stack limit of the shell has no
// say in the render threads' stacks.
TEST(ResourceLimits, ThreadsThatCannotStartLeaveTheirTilesToTheOthers) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "AddressSanitizer reserves more address space than ulimit -v leaves";
#endif
    TempDir dir;
    dir.write("lit.ifs", kLitScene);
    RunResult one = vorntest::runVorn({"-j", "1", "-r", "320x240", "-t", "one.bmp", "lit.ifs"}, dir.path(),
                                      {"HOME=" + dir.path()}, 120);
    ASSERT_EQ(one.status, 0) << one.err;
    for (const char* limits : {"ulimit -v 204800 && ulimit -s 8192 && \"$0\" -j 64",
                               "ulimit -v 1000000 && ulimit -s 2000000 && \"$0\" -j 8"}) {
        SCOPED_TRACE(limits);
        RunResult many = shell(dir.path(), std::string(limits) + " -r 320x240 -t many.bmp lit.ifs");
        EXPECT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(many.err, "");
        EXPECT_NE(many.out.find("finished:"), std::string::npos) << many.out;
        EXPECT_EQ(vorntest::readFile(dir.file("many.bmp")), vorntest::readFile(dir.file("one.bmp")));
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"lit.ifs", "many.bmp", "one.bmp"}));
    }
}

// An allocation that fails ends the run with "out of memory", status 1: no
// abort, no "std::bad_alloc", the temporary file of the animation removed
// and the older outputs as they were. The picture's frame buffer is far
// larger than the address space allowed.
TEST(ResourceLimits, MemoryThatRunsOutEndsTheRunCleanly) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "AddressSanitizer reserves more address space than ulimit -v leaves";
#endif
    struct Case {
        const char* what;
        std::string script;
        const char* output;
    };
    const std::vector<Case> cases = {
        {"picture", kLitScene, "old.bmp"},
        {"animation", kLitScene + "save_frame();\nsave_frame();\n", "old.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("big.ifs", c.script);
        dir.write(c.output, "older output\n");
        RunResult r = shell(dir.path(), std::string("ulimit -v 400000 && \"$0\" -j 2 -r 20000x15000 -t ") +
                                            c.output + " big.ifs");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "error: out of memory\n");
        EXPECT_EQ(vorntest::readFile(dir.file(c.output)), "older output\n");
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"big.ifs", c.output}));
    }
}

// Standard input or a FIFO that never ends is read up to 256 MiB, then the
// run stops with "script too large".
TEST(ResourceLimits, AScriptThatNeverEndsIsTooLarge) {
    TempDir dir;
    RunResult piped = shell(dir.path(), "yes 'a = 1;' 2>/dev/null | \"$0\" --check /dev/stdin");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "error: script too large\n");

    RunResult fifo = shell(dir.path(), "mkfifo endless.ifs && { yes 'a = 1;' 2>/dev/null > endless.ifs & } && "
                                       "\"$0\" --check endless.ifs; status=$?; rm endless.ifs; exit $status");
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.err, "error: script too large\n");
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
