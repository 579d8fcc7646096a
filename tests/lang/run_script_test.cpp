// Digraph::runScript: the pass over the Workspace text, the state it resets
// first, and how it reports the error that ends the pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "io/frame_hooks.h"
#include "lang/run_script.h"
#include "engine/affine.h"
#include "engine/random_state.h"
#include "io/workspace.h"
#include "script_run.h"

namespace {

using langtest::Capture;

struct ScriptRun {
    bool ok = false;
    std::string out;
    std::string err;
};

class RunScript : public testing::Test {
protected:
    Workspace ws;
    Affine scene;

    RunScript() { scene.hooks = frameHooksFor(ws); }

    ScriptRun runText(const std::string& text) {
        ws.text.assign(text.c_str());
        ScriptRun r;
        Capture out(std::cout);
        Capture err(std::cerr);
        r.ok = runScript(scene, ws);
        r.out = out.text();
        r.err = err.text();
        return r;
    }
};

// A script without scene statements draws nothing: it fails without a message.
TEST_F(RunScript, EchoOnlyScriptPrintsAndFailsQuietly) {
    ScriptRun r = runText("for (i = 0; i < 2; i++) echo \"i=\", i;\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "i=0\ni=1\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(RunScript, PrintsTheFirstErrorOnce) {
    struct Case {
        std::string text;
        std::string out;
        std::string err;
    } cases[] = {
        {"", "", "error: line 0:0: Empty source file!\n"},
        {"echo 1;\n\tx = 1 2;\necho 3;\n", "1\n", "error: line 2:8: unexpected token: 2\n"},
        {"x = 1 # no line end", "", "error: line 1:20: unexpected char: EOF\n"},
        {"A := A;\nA;\n", "", "error: line 1:6: recursion found in substitution \n"},
        {"x = max(1, 2, 3);", "", "error: line 1:8: too many arguments in function call\n"},
    };
    for (const Case& c : cases) {
        ScriptRun r = runText(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.out, c.out) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
    }
}

// Hints follow the runtime's message where the mistake is a common one: a
// word that is no keyword before '(' names the keyword meant; a material
// item the parser cannot take says that materials follow a build. Other
// errors, and words far from every keyword, get no hint.
TEST_F(RunScript, AddsHintsForCommonMistakes) {
    const std::string material =
        " - materials follow a build: write them in one list after its ';', as in build A; color(1) reflection(0.5);\n";
    struct Case {
        std::string text;
        std::string err;
    } cases[] = {
        {"colour(1, 0, 0);", "error: line 1:7: unexpected token: ( - did you mean 'color'?\n"},
        {"x = sqr(4);", "error: line 1:8: unexpected token: ( - did you mean 'sqrt'?\n"},
        {"x = Sin(30);", "error: line 1:8: unexpected token: ( - did you mean 'sin'?\n"},
        {"randstate(0.2);", "error: line 1:10: unexpected token: ( - did you mean 'randState'?\n"},
        {"set A = scael(0.5) A;", "error: line 1:14: unexpected token: ( - did you mean 'scale'?\n"},
        {"whlie (1) {}", "error: line 1:7: unexpected token: ( - did you mean 'while'?\n"},
        {"camera position(0, 0, -5) vertical(0, 1, 0) fvo(50);",
         "error: line 1:45: expecting ';', found 'fvo' - did you mean 'fov'?\n"},
        {"x = banana(2);", "error: line 1:11: unexpected token: (\n"},
        {"color(1, 0, 0);", "error: line 1:1: unexpected token: color" + material},
        {"x = 1;\ndiffuse(0.5);", "error: line 2:1: expecting EOF, found 'diffuse'" + material},
        {"if (1) { reflection(0.5); }", "error: line 1:10: expecting '}', found 'reflection'" + material},
        {"x = 1 color(1);", "error: line 1:7: unexpected token: color" + material},
        {"x = sin (1) (2);", "error: line 1:13: unexpected token: (\n"},
        {"x = a /* c */ (2);", "error: line 1:15: unexpected token: (\n"},
        {"x = 1 2;", "error: line 1:7: unexpected token: 2\n"},
        {"x = max(1, 2, 3);", "error: line 1:8: too many arguments in function call\n"},
    };
    for (const Case& c : cases) {
        ScriptRun r = runText(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
    }
}

// The builder's settings, the stop flag and the frame count start afresh;
// the generator moves on by one step before the script draws from it.
TEST_F(RunScript, StartsFromAResetScene) {
    scene.stop = true;
    scene.radianAngles = true;
    scene.tracingDepth = 5;
    ws.frameCount = 7;
    ws.random = RandomState{100, 200, 300};
    RandomState expected = ws.random;
    step(expected);

    ScriptRun r = runText("echo sin(90);\necho rnd(1);\n");
    char expectedOut[80];
    std::snprintf(expectedOut, sizeof expectedOut, "1\n%.18g\n", fraction(expected));
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(scene.stop);
    EXPECT_EQ(scene.tracingDepth, 1);
    EXPECT_EQ(ws.frameCount, 0u);
}

// Variables and macros belong to one pass.
TEST_F(RunScript, NothingCarriesOverToTheNextPass) {
    runText("A := 5;\nx = 3;\n");
    ScriptRun r = runText("echo x, A;\n");
    EXPECT_EQ(r.out, "00\n");
    EXPECT_EQ(r.err, "");
}

// After a frame build failed, the builder reports; the error that ended the
// pass is not printed.
TEST_F(RunScript, FailedFrameBuildSilencesTheError) {
    ws.width = 4;
    ws.height = 3;
    ScriptRun r = runText(
        "camera position(0, 0, -5) vertical(0, 1, 0);\n"
        "set A = 0.5 A;\n"
        "build stretch(0, 0, 1, 0.5) A;\n"  // an affine scene cannot apply it
        "save_frame();\n"
        "echo 1;\n");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(scene.stop);
    EXPECT_EQ(scene.errorMessage, "Invalid map");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

}  // namespace
