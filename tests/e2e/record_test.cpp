// The record of how an output was made: what a PNG picture, a numbered
// frame and a video carry, and "vorn --info" printing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const unsigned kTimeLimitSeconds = 120;

const std::string kAnimation =
    "fps(25);\n"
    "camera position(0,0,-4) vertical(0,1,0);\n"
    "for (k = 0; k < 4; k++) {\n"
    "    light position(-3,4,-5) color(1);\n"
    + vorntest::sharedScript("tetrahedron.ifs") +
    "    build rotate(0, 1, 0, k * 20 + rnd(5)) T; color(1, 0.8, 0.3);\n"
    "    save_frame();\n"
    "}\n";

std::string info(const TempDir& dir, const std::string& file, int& status) {
    RunResult r = vorntest::runVorn({"--info", file}, dir.path(), {}, kTimeLimitSeconds);
    status = r.status;
    return r.out + r.err;
}

// Each output says the program, the script's name and SHA-256 (that of the
// file, as sha256sum gives it), the seed, the size, the frame and the
// options that change pixels; "--info" prints it for a PNG picture, a
// numbered frame and each video.
TEST(Record, EveryOutputSaysHowItWasMadeAndInfoPrintsIt) {
    TempDir dir;
    dir.write("anim.ifs", kAnimation);
    const std::string sha = vorntest::commandOutput("sha256sum '" + dir.file("anim.ifs") + "' | cut -c1-64");
    ASSERT_EQ(sha.size(), 65u);
    const std::string head = "vorn.version: Vantorel 3d Version 1.7.0\n"
                             "vorn.script: anim.ifs\n"
                             "vorn.script-sha256: " + sha.substr(0, 64) + "\n"
                             "vorn.seed: 11\n";
    struct Case {
        std::vector<std::string> options;
        std::string file;
        std::string rest;
    };
    const Case cases[] = {
        {{"-t", "f%02d.png", "--frames=1-2", "--normals=fast", "--bits=16"}, "f02.png",
         "vorn.options: --normals=fast --bits=16\nvorn.resolution: 40x30\nvorn.frame: 2\n"},
        {{"-t", "clip.mp4", "--frames=1-"}, "clip.mp4", "vorn.resolution: 40x30\nvorn.frame: 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"-r", "40x30", "--seed=11"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("anim.ifs");
        RunResult r = vorntest::runVorn(args, dir.path(), {}, kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        int status = -1;
        EXPECT_EQ(info(dir, c.file, status), head + c.rest);
        EXPECT_EQ(status, 0);
    }
    // The other containers carry the same record, in an order of their own.
    for (const char* video : {"clip.webm", "clip.mkv"}) {
        SCOPED_TRACE(video);
        RunResult r = vorntest::runVorn({"-r", "40x30", "--seed=11", "-t", video, "anim.ifs"}, dir.path(), {},
                                        kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        int status = -1;
        const std::string printed = info(dir, video, status);
        EXPECT_EQ(status, 0);
        for (const std::string& line : std::vector<std::string>{"vorn.seed: 11\n", "vorn.resolution: 40x30\n", "vorn.frame: 0\n",
                                       "vorn.script-sha256: " + sha.substr(0, 64) + "\n"})
            EXPECT_NE(printed.find(line), std::string::npos) << printed;
    }

    // A picture of a sample names the sample; a file without a record, or
    // none at all, is an error.
    RunResult r = vorntest::runVorn({"-r", "16x12", "--seed=3", "-s", "0", "-t", "s.png"}, dir.path(), {},
                                    kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    int status = -1;
    EXPECT_NE(info(dir, "s.png", status).find("vorn.script: sample 0"), std::string::npos);
    r = vorntest::runVorn({"-r", "16x12", "-t", "a.avi", "anim.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(info(dir, "a.avi", status), "error: 'a.avi' holds no record of how it was made\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(info(dir, "none.png", status), "error: can't read file 'none.png': No such file or directory\n");
    EXPECT_EQ(status, 1);
}

}  // namespace
