// End to end: what the shell's limits cannot do to a run. A small stack
// (ulimit -s) neither crashes a render nor a deep script: the job and the
// render threads have stacks of their own, and a script nested beyond the
// parser's limit gets a message. Render threads that start under a limit on
// memory but then run out of it leave their tiles to the others, every time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::filesIn;
using vorntest::readFile;
using vorntest::RunResult;
using vorntest::TempDir;

RunResult shell(const std::string& dir, const std::string& line) {
    return vorntest::runProgram("/bin/bash", {"-c", line, VORN_BINARY}, dir, {"HOME=" + dir}, 300);
}

const std::string kMirror = std::string(VORN_SOURCE_DIR) + "/examples/mirror.ifs";

// The mirror example (reflections, many pieces at once) and a script of
// 5000 nested parentheses, under stacks of 16, 64 and 128 KiB: the picture
// is the one a run with the usual stack makes, and the parentheses fail
// with the parser's message.
TEST(SmallStack, ARunNeedsNoStackFromTheShell) {
    TempDir dir;
    dir.write("mirror.ifs", readFile(kMirror));
    dir.write("deep.ifs", "x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";\n");
    RunResult usual = vorntest::runVorn({"-r", "64x48", "-t", "usual.bmp", "mirror.ifs"}, dir.path(),
                                        {"HOME=" + dir.path()}, 300);
    ASSERT_EQ(usual.status, 0) << usual.err;
    for (const char* stack : {"16", "64", "128"}) {
        SCOPED_TRACE(std::string("ulimit -s ") + stack);
        RunResult small = shell(dir.path(), std::string("ulimit -s ") + stack +
                                                " && \"$0\" -r 64x48 -t small.bmp mirror.ifs");
        EXPECT_EQ(small.status, 0) << small.err;
        EXPECT_EQ(small.err, "");
        EXPECT_TRUE(readFile(dir.file("small.bmp")) == readFile(dir.file("usual.bmp")));
        RunResult deep = shell(dir.path(), std::string("ulimit -s ") + stack + " && \"$0\" --check deep.ifs");
        EXPECT_EQ(deep.status, 1);
        EXPECT_EQ(deep.err, "error: line 1:203: nesting too deep\n");
    }
}

// Under an address space of 200 MiB, -j 64 starts some threads, whose
// traversal states then run out of memory at some point of the frame: the
// tiles they had and the ones no thread took are rendered by the run, so
// that every one of ten runs ends well with the picture of one thread.
TEST(SmallStack, ThreadsThatRunOutOfMemoryLeaveTheirTilesEveryTime) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "AddressSanitizer reserves more address space than ulimit -v leaves";
#endif
    TempDir dir;
    dir.write("mirror.ifs", readFile(kMirror));
    RunResult one = vorntest::runVorn({"-j", "1", "-r", "160x120", "-t", "one.bmp", "mirror.ifs"}, dir.path(),
                                      {"HOME=" + dir.path()}, 300);
    ASSERT_EQ(one.status, 0) << one.err;
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunResult many = shell(dir.path(), "ulimit -v 204800 && \"$0\" -j 64 -r 160x120 -t many.bmp mirror.ifs");
        ASSERT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(many.err, "");
        EXPECT_TRUE(readFile(dir.file("many.bmp")) == readFile(dir.file("one.bmp")));
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"many.bmp", "mirror.ifs", "one.bmp"}));
}

}  // namespace
