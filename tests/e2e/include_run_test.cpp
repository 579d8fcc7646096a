// include end to end: a script split into two files renders the bytes of
// the single file, and an error inside the included file names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

// The tetrahedron script's text, used both as the included file and pasted whole into the single
// script.
const std::string kSet = vorntest::sharedScript("tetrahedron.ifs");
const char* const kScene = "camera position(0, 0, -4) direction(0, 0, 1) vertical(0, 1, 0);\n"
                           "light position(-3, 4, -5) color(1);\n";

TEST(IncludeRun, ASplitScriptRendersTheBytesOfTheSingleFile) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("lib"));
    dir.write("lib/tetra.ifs", kSet);
    dir.write("split.ifs", std::string(kScene) + "include \"lib/tetra.ifs\";\nbuild T; color(1, 0.8, 0.3);\n");
    // The single script has the set text in place of the include line, so any difference in bytes
    // comes from how include is handled.
    dir.write("single.ifs", std::string(kScene) + kSet + "build T; color(1, 0.8, 0.3);\n");
    for (const char* name : {"split.ifs", "single.ifs"}) {
        // With no -t, each script writes a BMP named after itself, which the reads below depend
        // on.
        const RunResult r = vorntest::runVorn({"-r", "40x30", name}, dir.path());
        ASSERT_EQ(r.status, 0) << name << r.err;
    }
    const std::string split = vorntest::readFile(dir.file("split.bmp"));
    // More than 40x30 pixels of three bytes, so a header plus pixel data rather than an empty or
    // cut file.
    EXPECT_GT(split.size(), 40u * 30u * 3u);
    EXPECT_EQ(split, vorntest::readFile(dir.file("single.bmp")));

    // The check follows the include: the same sets in its scene report.
    auto sets = [&dir](const char* name) {
        const RunResult r = vorntest::runVorn({"-c", "-v", name}, dir.path());
        EXPECT_EQ(r.status, 0) << name << r.err;
        const size_t from = r.out.find("frame 0: scene affine, 2 sets");
        const size_t to = r.out.find("frame 0: camera:");
        // The slice runs from the scene's set report up to the camera line; it is empty when
        // either marker is missing, which the check below rejects.
        return from == std::string::npos || to == std::string::npos ? std::string() : r.out.substr(from, to - from);
    };
    const std::string report = sets("split.ifs");
    EXPECT_NE(report, "");
    EXPECT_EQ(report, sets("single.ifs"));
}

TEST(IncludeRun, AnErrorInTheIncludedFileNamesItsFileAndLine) {
    TempDir dir;
    dir.write("shapes.ifs", "x = 1;\nset A = (0.5 A;\n");
    dir.write("main.ifs", std::string(kScene) + "include \"shapes.ifs\";\nbuild A;\n");
    for (const char* option : {"-c", "-r"}) {
        std::vector<std::string> args = {option};
        // Only -r takes a size argument; -c is followed directly by the script.
        if (std::string(option) == "-r") args.push_back("8x6");
        args.push_back("main.ifs");
        const RunResult r = vorntest::runVorn(args, dir.path());
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "error: shapes.ifs:2:15: expecting ')', found ';'\n") << option;
    }
}

}  // namespace
