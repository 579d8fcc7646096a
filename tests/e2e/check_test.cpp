// The check run ("--check", "-c"): the whole script runs and every frame is
// prepared, nothing is drawn or written; a failing script fails exactly as
// its render does. With "-v" each frame build reports its scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The files in dir besides the script.
std::vector<std::string> writtenFiles(const vorntest::TempDir& dir, const std::string& script) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != script) files.push_back(entry.path().filename().string());
    return files;
}

vorntest::RunResult checkScript(const vorntest::TempDir& dir, const std::string& script,
                                const std::string& text, std::vector<std::string> options = {"--check"}) {
    dir.write(script, text);
    options.push_back(script);
    return vorntest::runVorn(options, dir.path(), {"HOME=" + dir.path()});
}

const char* const kTetrahedron =
    "camera position(3, 2, -5) vertical(0, 1, 0);\n"
    "light position(0, 5, -5) color(1);\n"
    "h = 0.5;\n"
    "set Tetra = (translate(h, h, h) 0.5 + translate(h, -h, -h) 0.5\n"
    "           + translate(-h, h, -h) 0.5 + translate(-h, -h, h) 0.5) Tetra;\n"
    "build Tetra; color(1, 0.8, 0.3);\n"
    "echo \"tetrahedron\";\n";

// The animation runs its frames in a loop; the Moebius scene is a ball of
// four stretched copies.
const char* const kAnimation =
    "fps(5);\n"
    "camera position(0, 0, -5) vertical(0, 1, 0);\n"
    "for (i = 0; i < 3; i++) {\n"
    "  light position(0, 5, -5) color(1);\n"
    "  set A = (0.5 + translate(0.5, 0, i * 0.1) 0.5) A;\n"
    "  build A;\n"
    "  save_frame();\n"
    "}\n";
const char* const kMoebius =
    "camera position(1.2, 1.1, -2.2) direction(-1.2, -1.1, 2.2) vertical(0, 1, 0);\n"
    "light position(-3, 5, -4) color(1);\n"
    "set Ball = bound(0, 0, 0, 1) (stretch(1, 1, 1, 0.5) 0.62 Ball + stretch(1, -1, -1, 0.5) 0.62 Ball\n"
    "         + stretch(-1, 1, -1, 0.5) 0.62 Ball + stretch(-1, -1, 1, 0.5) 0.62 Ball);\n"
    "build Ball;\n";

TEST(CheckRun, GoodScriptsSucceedAndWriteNothing) {
    struct Case {
        const char* script;
        const char* text;
        std::vector<std::string> options;
        std::string lastLine;
    };
    std::string withoutFps = kAnimation;
    withoutFps.erase(withoutFps.find("fps(5);"), 7);
    const Case cases[] = {
        {"tetra.ifs", kTetrahedron, {"--check"}, "checked: would save bitmap \"tetra.bmp\": 320x240x24"},
        {"tetra.ifs", kTetrahedron, {"-c", "-r", "64x48", "-t", "x.bmp"},
         "checked: would save bitmap \"x.bmp\": 64x48x24"},
        {"movie.ifs", kAnimation, {"--check"},
         "checked: would save animation \"movie.avi\": 320x240, 3 frames, 5 fps"},
        // Without fps() the rate is the animation file's default.
        {"movie.ifs", withoutFps.c_str(), {"--check"},
         "checked: would save animation \"movie.avi\": 320x240, 3 frames, 23.98 fps"},
        {"ball.ifs", kMoebius, {"-c"}, "checked: would save bitmap \"ball.bmp\": 320x240x24"},
    };
    for (const Case& c : cases) {
        vorntest::TempDir dir;
        const vorntest::RunResult r = checkScript(dir, c.script, c.text, c.options);
        EXPECT_EQ(r.status, 0) << c.script << r.err;
        EXPECT_EQ(r.err, "") << c.script;
        // No progress line, no render report: the run ends with the check line.
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.script;
        EXPECT_EQ(r.out.find("finished:"), std::string::npos) << c.script;
        EXPECT_EQ(r.out.find("saving"), std::string::npos) << c.script;
        EXPECT_NE(r.out.find("\n" + c.lastLine + "\n"), std::string::npos) << c.script << ":\n" << r.out;
        EXPECT_TRUE(writtenFiles(dir, c.script).empty()) << c.script;
    }
}

TEST(CheckRun, RunsTheWholeScriptWithItsOutput) {
    vorntest::TempDir dir;
    const vorntest::RunResult r = checkScript(
        dir, "loop.ifs",
        "camera position(0, 0, -5) vertical(0, 1, 0);\n"
        "for (i = 0; i < 3; i++) echo \"i=\", i;\n"
        "x++;\n"
        "set A = (0.5 + translate(0.5, 0, 0) 0.5) A; build A;\n"
        "echo \"end\";\n");
    EXPECT_EQ(r.status, 0);
    // The camera has no direction: it aims itself and says so, as in a render.
    EXPECT_EQ(r.out,
              "building: 'loop.ifs'...\n"
              "i=0\ni=1\ni=2\n"
              "warning: line 3: variable 'x' is undefined\n"
              "end\n"
              "camera changed:\n"
              "old position(0, 0, -5)\n"
              "new position(0.3810570972708372,0,-1.181971941239361)\n"
              "new direction(0.09931,0,0.9951)\n"
              "checked: would save bitmap \"loop.bmp\": 320x240x24\n");
}

// Every class of error: the check prints what the render prints, fails with
// status 1 and writes nothing.
TEST(CheckRun, FailsAsTheRenderFails) {
    const std::string scene = "camera position(0, 0, -5) direction(0, 0, 1) vertical(0, 1, 0);\n";
    const std::string good = "set A = (0.5 + translate(0.5, 0, 0) 0.5) A;\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty source", ""},
        {"scanner error", scene + "x = 1 @ 2;\n"},
        {"syntax error", scene + good + "build A\necho 1;\n"},
        {"stray brace", scene + good + "build A; }\n"},
        {"too many arguments", scene + "precision(1, 2, 3);\n"},
        {"nesting too deep", scene + "x = " + std::string(300, '(') + "1" + std::string(300, ')') + ";\n"},
        {"type conflict", scene + "set A = scale(1, 1, 2) A + stretch(0, 0, 1, 0.5) A; build A;\n"},
        {"map argument count", scene + "set A = scale(1, 2) A; build A;\n"},
        {"set redefinition", scene + good + "set A = 0.5 A;\n"},
        {"map added to set", scene + "set B = 0.5 B; set A = B + 0.5; build A;\n"},
        {"no camera", "light position(0, 5, -5) color(1);\n"},
        {"no set defined", scene},
        {"undefined sets", scene + "set A = 0.5 B + 0.5 C; build A;\n"},
        {"engine: invalid map", scene + "set A = (0.5 + inverse(0, 0, 0, 1) 0.5 + matrix(1,0,0,0,1,0,0,0,1)) A; build A;\n"},
        {"engine: void set", scene + "set A = 0.5 A; build A;\n"},
        {"engine: invalid direction", "camera position(0, 0, -5) direction(0, 0, 0) vertical(0, 1, 0);\n" + good + "build A;\n"},
        {"save_frame before build", scene + "save_frame();\n"},
        {"save_frame undefined set", scene + "set A = 0.5 B; build A; save_frame();\n"},
        {"frame build failure", scene + "set A = 0.5 A; build A; save_frame(); echo 1;\n"},
        {"error after a frame", scene + good + "build A; save_frame(); echo 1 2;\n"},
        {"only echo", "echo 1;\n"},
    };
    for (const Case& c : cases) {
        vorntest::TempDir renderDir;
        const vorntest::RunResult render = checkScript(renderDir, "s.ifs", c.text, {"-r", "8x6"});
        vorntest::TempDir checkDir;
        const vorntest::RunResult check = checkScript(checkDir, "s.ifs", c.text, {"--check", "-r", "8x6"});
        EXPECT_EQ(render.status, 1) << c.what;
        EXPECT_EQ(check.status, 1) << c.what;
        EXPECT_EQ(check.err, render.err) << c.what;
        if (std::string(c.what) != "only echo") {
            EXPECT_NE(check.err, "") << c.what;
        }
        EXPECT_EQ(check.out.find("checked:"), std::string::npos) << c.what;
        EXPECT_TRUE(writtenFiles(checkDir, "s.ifs").empty()) << c.what;
    }
}

// ---- The scene report ----

struct SetLine {
    int maps = 0;
    double centre[3] = {0, 0, 0};
    double radius = -1;
    double dimension = -1;
};

// The report line of the named set in the given frame.
bool findSetLine(const std::string& out, int frame, const std::string& name, SetLine& line) {
    const std::regex pattern("frame " + std::to_string(frame) + ": set " + name +
                             ": ([0-9]+) maps?, centre \\(([^,]+), ([^,]+), ([^)]+)\\), radius ([^,]+), "
                             "dimension (.+)");
    std::istringstream lines(out);
    std::string text;
    std::smatch m;
    while (std::getline(lines, text)) {
        if (!std::regex_match(text, m, pattern)) continue;
        line.maps = std::stoi(m[1]);
        for (int i = 0; i < 3; ++i) line.centre[i] = std::stod(m[2 + i]);
        line.radius = std::stod(m[5]);
        line.dimension = std::stod(m[6]);
        return true;
    }
    return false;
}

TEST(SceneReport, TetrahedronSphereAndDimension) {
    vorntest::TempDir dir;
    const vorntest::RunResult r = checkScript(dir, "tetra.ifs", kTetrahedron, {"--check", "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    SetLine tetra;
    ASSERT_TRUE(findSetLine(r.out, 0, "Tetra", tetra)) << r.out;
    EXPECT_EQ(tetra.maps, 4);
    // The corners (+-1/2 scaled twice) are at distance sqrt(3) from the origin.
    EXPECT_NEAR(tetra.radius, std::sqrt(3.0), 0.02 * std::sqrt(3.0));
    for (double c : tetra.centre) EXPECT_NEAR(c, 0.0, 0.01);
    // Four halves: log 4 / log 2.
    EXPECT_NEAR(tetra.dimension, 2.0, 1e-3);
    SetLine root;
    ASSERT_TRUE(findSetLine(r.out, 0, "\\(build\\)", root)) << r.out;
    EXPECT_EQ(root.maps, 1);

    EXPECT_NE(r.out.find("frame 0: scene affine, 2 sets, 5 maps\n"), std::string::npos) << r.out;
    // The camera had no direction: the report shows it after the aim, looking
    // at the centre from the old position's side, the sphere filling the
    // 50 degrees of the picture's height.
    const std::regex camera(
        "frame 0: camera: position \\(([^,]+), ([^,]+), ([^)]+)\\), direction \\(([^,]+), ([^,]+), "
        "([^)]+)\\), vertical \\([^)]+\\), fov 50\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, camera)) << r.out;
    const double p[3] = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
    const double distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(distance, tetra.radius / std::sin(25 * M_PI / 180), 0.01 * distance);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::stod(m[4 + i]), -p[i] / distance, 1e-4);
    EXPECT_NE(r.out.find("frame 0: light 1: point, position (0, 5, -5), colour (1, 1, 1)\n"),
              std::string::npos)
        << r.out;
}

TEST(SceneReport, GraphDirectedPair) {
    // A holds two halves of B, B three halves of A: the pair's dimension is
    // the d with 2 * 3 * (1/2)^(2d) = 1, that is log 6 / log 4.
    vorntest::TempDir dir;
    const vorntest::RunResult r = checkScript(
        dir, "pair.ifs",
        "camera position(0, 0, -5) direction(0, 0, 1) vertical(0, 1, 0);\n"
        "light position(0, 5, -5) color(1);\n"
        "set A = (0.5 B + translate(0.5, 0, 0) 0.5 B);\n"
        "set B = (0.5 A + translate(0, 0.5, 0) 0.5 A + translate(0, 0, 0.5) 0.5 A);\n"
        "build A;\n",
        {"-c", "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    SetLine a, b;
    ASSERT_TRUE(findSetLine(r.out, 0, "A", a)) << r.out;
    ASSERT_TRUE(findSetLine(r.out, 0, "B", b)) << r.out;
    EXPECT_EQ(a.maps, 2);
    EXPECT_EQ(b.maps, 3);
    const double expected = std::log(6.0) / std::log(4.0);
    EXPECT_NEAR(a.dimension, expected, 1e-3);
    EXPECT_NEAR(b.dimension, expected, 1e-3);
    // A lies in the box [0, 2/3] x [0, 1/3] x [0, 1/3] and holds its corners
    // (0, 0, 0) and (2/3, 0, 0): the sphere reaches both and, within the 2 %
    // margin of the estimate, no farther than the box's farthest corner.
    auto distance = [&a](double x, double y, double z) {
        return std::sqrt((x - a.centre[0]) * (x - a.centre[0]) + (y - a.centre[1]) * (y - a.centre[1]) +
                         (z - a.centre[2]) * (z - a.centre[2]));
    };
    double farthest = 0.0;
    for (double x : {0.0, 2.0 / 3})
        for (double y : {0.0, 1.0 / 3})
            for (double z : {0.0, 1.0 / 3}) farthest = std::max(farthest, distance(x, y, z));
    EXPECT_GE(a.radius, std::max(distance(0, 0, 0), distance(2.0 / 3, 0, 0)) * 0.999);
    EXPECT_LE(a.radius, farthest * 1.02);
    EXPECT_NE(r.out.find("frame 0: scene affine, 3 sets, 6 maps\n"), std::string::npos) << r.out;
}

TEST(SceneReport, OneReportPerFrame) {
    vorntest::TempDir dir;
    const vorntest::RunResult r = checkScript(dir, "movie.ifs", kAnimation, {"--check", "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Numbered from 0, as --frames and the frame files count them.
    for (int frame = 0; frame < 3; ++frame) {
        SetLine a;
        ASSERT_TRUE(findSetLine(r.out, frame, "A", a)) << frame << r.out;
        EXPECT_EQ(a.maps, 2);
        // Frame i moves the second half by 0.1 i along z.
        EXPECT_NEAR(a.centre[2], 0.1 * frame, 0.01) << frame;
        EXPECT_NEAR(a.dimension, 1.0, 1e-3) << frame;
    }
    EXPECT_EQ(r.out.find("frame 3:"), std::string::npos);
    EXPECT_TRUE(writtenFiles(dir, "movie.ifs").empty());
    // Without -v a check prints no report, and a render prints none.
    const vorntest::RunResult quiet = checkScript(dir, "movie.ifs", kAnimation, {"--check"});
    EXPECT_EQ(quiet.out.find("frame 0:"), std::string::npos);
    const vorntest::RunResult render = checkScript(dir, "movie.ifs", kAnimation, {"-v", "-r", "8x6"});
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.out.find("frame 0:"), std::string::npos);
}

}  // namespace
