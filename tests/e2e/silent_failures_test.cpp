// Runs that would otherwise fail without a word: a scene lit by nothing
// renders black, and a mistyped option is ignored. Each is warned about on
// standard error, the status unchanged, and a scene without the fault says
// nothing new. Also "-p": a sample's printed text, run as a script, renders
// the sample's own bytes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const char* const kNoLight = "warning: the scene has no light and no ambient light: the picture will be black\n";

const char* const kCamera = "camera position(3, 2, -5) vertical(0, 1, 0);\n";
const char* const kTetra =
    "set T = (translate(0.5, 0.5, 0.5) 0.5 + translate(0.5, -0.5, -0.5) 0.5\n"
    "       + translate(-0.5, 0.5, -0.5) 0.5 + translate(-0.5, -0.5, 0.5) 0.5) T;\n"
    "build T;\n";
const char* const kLight = "light position(0, 5, -5) color(1);\n";

struct LightCase {
    const char* name;
    std::string script;
    bool warned;
};

std::ostream& operator<<(std::ostream& os, const LightCase& c) {
    return os << c.name;
}

class UnlitScene : public testing::TestWithParam<LightCase> {};

// The render and the check run agree: the warning on standard error, the
// usual lines on standard output, status 0.
TEST_P(UnlitScene, IsWarnedAboutInARenderAndACheck) {
    const LightCase& c = GetParam();
    vorntest::TempDir dir;
    dir.write("scene.ifs", c.script);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "40x30", "scene.ifs"}, std::vector<std::string>{"-c", "scene.ifs"}}) {
        const vorntest::RunResult r = vorntest::runVorn(args, dir.path(), {"HOME=" + dir.path()});
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.err, c.warned ? kNoLight : "") << args[0];
        EXPECT_NE(r.out.find(args[0] == "-c" ? "checked: would save" : "finished:"), std::string::npos)
            << args[0] << "\n" << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lights, UnlitScene,
    testing::Values(
        LightCase{"NoLightNoAmbient", std::string(kCamera) + kTetra, true},
        LightCase{"BlackAmbient", std::string(kCamera) + "ambient(0);\n" + kTetra, true},
        LightCase{"LightsCleared", std::string(kCamera) + kLight + "clear_lights();\n" + kTetra, true},
        LightCase{"ALight", std::string(kCamera) + kLight + kTetra, false},
        LightCase{"AmbientOnly", std::string(kCamera) + "ambient(0.3);\n" + kTetra, false},
        LightCase{"DirectionalLight", std::string(kCamera) + "light direction(0, -1, 1) color(1);\n" + kTetra,
                  false},
        // save_frame clears the lights: a second frame that sets none is dark
        LightCase{"SecondFrameUnlit",
                  std::string(kCamera) + "for (i = 0; i < 2; i++) {\n  if (i == 0) { " + kLight + "  }\n" +
                      kTetra + "  save_frame();\n}\n",
                  true},
        LightCase{"EveryFrameLit",
                  std::string(kCamera) + "for (i = 0; i < 2; i++) {\n  " + kLight + kTetra + "  save_frame();\n}\n",
                  false}));

// The lit scene with every known option in its several spellings: not one
// unknown-option warning.
TEST(UnknownOptions, KnownSpellingsAreNotWarnedAbout) {
    vorntest::TempDir dir;
    dir.write("scene.ifs", std::string(kCamera) + kLight + kTetra);
    const vorntest::RunResult r = vorntest::runVorn(
        {"-r40x30", "--resolution=40x30", "-vq", "-d", "--memory64", "-j", "1", "--threads=1", "--seed=5",
         "--normals=fast", "-t", "--out.bmp", "-o", "log", "--append-file=log", "scene.ifs"},
        dir.path(), {"HOME=" + dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

// A mistyped option in a render: warned, and the run goes on as before.
TEST(UnknownOptions, AreWarnedAboutAndTheRunGoesOn) {
    vorntest::TempDir dir;
    dir.write("scene.ifs", std::string(kCamera) + kLight + kTetra);
    const vorntest::RunResult r =
        vorntest::runVorn({"--res=40x30", "scene.ifs", "--sead=5"}, dir.path(), {"HOME=" + dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "warning: unknown option '--res=40x30' is ignored\n"
              "warning: unknown option '--sead=5' is ignored\n");
    // The size it meant was not taken.
    EXPECT_NE(r.out.find("saving bitmap \"scene.bmp\": 320x240x24"), std::string::npos) << r.out;
}

// Every sample of the library: "-p N" saved as a script renders the bytes
// that "-s N" renders, with the same seed and size.
TEST(PrintSample, ItsTextRendersTheSamplesBytes) {
    vorntest::TempDir dir;
    const std::string library = std::string(VORN_SOURCE_DIR) + "/samples/vorn.samples";
    // The library is found through HOME.
    const std::string home = dir.path() + "/home";
    vorntest::runCommand("mkdir -p '" + home + "/.vorn' && cp '" + library + "' '" + home + "/.vorn/'");
    const std::vector<std::string> env{"HOME=" + home};

    const vorntest::RunResult list = vorntest::runVorn({"-l"}, dir.path(), env);
    ASSERT_EQ(list.status, 0);
    const std::regex numbered(R"((^|\n) *\d+: )");
    int samples = 0;
    for (std::sregex_iterator it(list.out.begin(), list.out.end(), numbered), end; it != end; ++it) ++samples;
    ASSERT_GT(samples, 20);

    for (int n = 0; n < samples; ++n) {
        SCOPED_TRACE("sample " + std::to_string(n));
        const std::string number = std::to_string(n);
        const vorntest::RunResult printed = vorntest::runVorn({"-p", number}, dir.path(), env);
        ASSERT_EQ(printed.status, 0) << printed.err;
        ASSERT_FALSE(printed.out.empty());
        const std::string script = dir.write("sample" + number + ".ifs", printed.out);
        // An animation goes to an AVI file, a picture to a BMP file.
        const vorntest::RunResult check = vorntest::runVorn({"-c", "-s", number}, dir.path(), env);
        const std::string extension =
            check.out.find("would save animation") != std::string::npos ? ".avi" : ".bmp";
        const std::vector<std::string> common{"-r", "64x48", "--seed=11"};
        std::vector<std::string> fromSample = common, fromText = common;
        fromSample.insert(fromSample.end(), {"-t", "s" + extension, "-s", number});
        fromText.insert(fromText.end(), {"-t", "p" + extension, script});
        const vorntest::RunResult a = vorntest::runVorn(fromSample, dir.path(), env);
        const vorntest::RunResult b = vorntest::runVorn(fromText, dir.path(), env);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const std::string expected = vorntest::readFile(dir.file("s" + extension));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(expected == vorntest::readFile(dir.file("p" + extension)));
    }
}

}  // namespace
