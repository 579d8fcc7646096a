// A job as the program runs it: its first lines, its render threads and a
// sample taken from the samples library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The first lines of a job, before the script runs.
TEST(RunJob, ReportsTheScriptAndTheMemory) {
    vorntest::TempDir dir;
    dir.write("a.ifs", "// a scene\n");
    struct Case {
        std::vector<std::string> args;
        std::string outStart;
    };
    const Case cases[] = {
        {{"-m", "64", "a.ifs"}, "building: 'a.ifs'...\n64Mb of memory will be used\n"},
        {{"-m", "70000", "a.ifs"}, "building: 'a.ifs'...\n4095Mb of memory will be used\n"},
        {{"-v", "a.ifs"}, "building: 'a.ifs'...\navailable memory: "},
    };
    for (const Case& c : cases) {
        vorntest::RunResult r = vorntest::runVorn(c.args, dir.path(), {"HOME=" + dir.path()});
        EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << c.args[0];
    }

    vorntest::RunResult missing = vorntest::runVorn({"nowhere.ifs"}, dir.path());
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "can't open file 'nowhere.ifs'\n");
    EXPECT_EQ(missing.status, 1);

    mkdir(dir.file("scenes.ifs").c_str(), 0700);
    vorntest::RunResult folder = vorntest::runVorn({"scenes.ifs"}, dir.path());
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err, "can't open file 'scenes.ifs': is a directory\n");
    EXPECT_EQ(folder.status, 1);
}

// Without -j, one render thread per processor the process may run on, as
// nproc counts them: under taskset's one processor, one thread.
TEST(RunJob, RendersWithOneThreadPerProcessorItMayUse) {
    if (std::system("command -v taskset >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: no taskset";
    vorntest::TempDir dir;
    dir.write("a.ifs",
              "camera position(0, 0, -5) vertical(0, 1, 0);\nlight position(0, 5, -5) color(1);\n"
              "set A = (0.5 + translate(0.5, 0, 0) 0.5) A;\nbuild A;\n");
    auto threads = [&](const std::string& prefix, const std::string& options) {
        vorntest::CommandResult r = vorntest::runCommand("cd '" + dir.path() + "' && " + prefix + " '" +
                                                         VORN_BINARY + "' -v -r 8x6 " + options + " a.ifs");
        EXPECT_EQ(r.status, 0) << prefix << r.out;
        const size_t at = r.out.find("render threads: ");
        if (at == std::string::npos) return std::string("no report");
        return r.out.substr(at + 16, r.out.find('\n', at) - at - 16);
    };
    EXPECT_EQ(threads("taskset -c 0", ""), "1");
    EXPECT_EQ(threads("taskset -c 0", "-j 3"), "3");
    std::string nproc = vorntest::commandOutput("nproc");
    while (!nproc.empty() && nproc.back() == '\n') nproc.pop_back();
    EXPECT_EQ(threads("", ""), nproc);
}

TEST(RunJob, TakesASampleFromTheSamplesFile) {
    vorntest::TempDir dir;
    std::vector<std::string> env = {"HOME=" + dir.path()};
    // A copy of the program does not find the library beside the built
    // executable (a link would: it leads to the program's real folder).
    const std::string program = dir.file("vorn");
    std::filesystem::copy_file(VORN_BINARY, program);
    vorntest::RunResult none = vorntest::runProgram(program, {"-s", "0", "scene.ifs"}, dir.path(), env);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "error: can't find 'vorn.samples' file\n");
    EXPECT_EQ(none.status, 1);

    mkdir(dir.file(".vorn").c_str(), 0700);
    dir.write(".vorn/vorn.samples", "[sample=\"first one\"]\n// a scene\n[/sample]\n");
    vorntest::RunResult found = vorntest::runVorn({"-s", "0"}, dir.path(), env);
    std::string building = "building the sample: first one\n";
    EXPECT_EQ(found.out.substr(0, building.size()), building);

    // Numbers past the last sample, up to and beyond what 32 bits hold.
    for (const char* number : {"1", "4294967294", "4294967295", "99999999999"}) {
        vorntest::RunResult beyond = vorntest::runVorn({"-s", number}, dir.path(), env);
        EXPECT_EQ(beyond.out, "") << number;
        EXPECT_EQ(beyond.err, "error: can't load sample\n") << number;
        EXPECT_EQ(beyond.status, 1) << number;
    }
}

}  // namespace
