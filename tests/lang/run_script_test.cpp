// runScript: the pass over a run's text, the state it resets
// first, and how it reports the error that ends the pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "io/frame_hooks.h"
#include "lang/camera_text.h"
#include "lang/run_script.h"
#include "engine/affine.h"
#include "engine/random_state.h"
#include "io/frame_buffer.h"
#include "io/job_settings.h"
#include "io/progress_line.h"
#include "io/text_buffer.h"
#include "script_run.h"

namespace {

using langtest::Capture;

struct Pass {
    bool ok = false;
    std::string out;
    std::string err;
};

class RunScript : public testing::Test {
protected:
    JobSettings settings;
    FrameBuffer frame;
    ProgressLine progressLine;
    TextBuffer scriptText{64};  // what the camera report reads of the script
    RandomState random;         // the generator of rnd
    ScriptRun run;
    Affine scene;

    RunScript() { scene.hooks = frameHooksFor(frame, progressLine, settings, scriptText, readCameraArguments); }

    Pass runText(const std::string& text) {
        scene.frameSettings = settings.frameSettings();
        run.text = text;
        run.random = &random;
        Pass r;
        Capture out(std::cout);
        Capture err(std::cerr);
        r.ok = runScript(scene, run);
        r.out = out.text();
        r.err = err.text();
        return r;
    }
};

// A run with a sink of its own: echo, warnings, seeds and errors all go
// there, nothing to the process's streams; a quiet sink swallows them.
TEST_F(RunScript, PrintsThroughTheRunsSink) {
    const std::string text =
        "echo \"a\", 1; randomize(0.25); j++; set A = A;\nset B = (B;\n";
    const std::string out = "a1\nrandomize(0.25)\nwarning: line 1: variable 'j' is undefined\n";
    const std::string err = "error: line 2:11: expecting ')'";

    std::ostringstream ownOut, ownErr;
    Diagnostics own(ownOut, ownErr);
    run.sink = &own;
    Pass r = runText(text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ownOut.str(), out);
    EXPECT_EQ(ownErr.str().substr(0, err.size()), err);

    // The same pass on the standard streams prints the same lines.
    run.sink = nullptr;
    Pass standard = runText(text);
    EXPECT_EQ(standard.out, ownOut.str());
    EXPECT_EQ(standard.err, ownErr.str());

    run.sink = &Diagnostics::none();
    Pass quiet = runText(text);
    EXPECT_FALSE(quiet.ok);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

// A script without scene statements draws nothing: it fails without a message.
TEST_F(RunScript, EchoOnlyScriptPrintsAndFailsQuietly) {
    Pass r = runText("for (i = 0; i < 2; i++) echo \"i=\", i;\n");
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
        Pass r = runText(c.text);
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
        // Keywords that take '(' are proposed, whatever their role.
        {"clear_light();", "error: line 1:12: unexpected token: ( - did you mean 'clear_lights'?\n"},
        {"set A = emty() A;", "error: line 1:13: unexpected token: ( - did you mean 'empty'?\n"},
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
        Pass r = runText(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
    }
}

// For a person at a terminal the error is followed by its line and a caret
// under its column; tabs before the column stay tabs, so the caret lines up.
TEST_F(RunScript, ShowsTheLineAndACaretWhenAsked) {
    run.showSource = true;
    struct Case {
        std::string text;
        std::string err;
    } cases[] = {
        {"echo 1;\n  x = 1 2;\necho 3;\n", "error: line 2:9: unexpected token: 2\n  x = 1 2;\n        ^\n"},
        {"\tx = max(1, 2, 3);\n", "error: line 1:9: too many arguments in function call\n\tx = max(1, 2, 3);\n\t       ^\n"},
        {"camera vertical(0,1,0);\n", "error: line 1:1: camera position required\ncamera vertical(0,1,0);\n^\n"},
        // At the end of the text, the caret stands after the last line.
        {"x = (1", "error: line 1:7: unexpected end of file\nx = (1\n      ^\n"},
        {"x = 1;\r\ny = 2 3;\r\n", "error: line 2:7: unexpected token: 3\ny = 2 3;\n      ^\n"},
        // Errors without a place show no line.
        {"", "error: line 0:0: Empty source file!\n"},
    };
    for (const Case& c : cases) {
        Pass r = runText(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
    }
    // Off a terminal, the message line alone.
    run.showSource = false;
    EXPECT_EQ(runText("x = 1 2;\n").err, "error: line 1:7: unexpected token: 2\n");
}

TEST(SourceLineWithCaret, CountsTabsAsTheScannerDid) {
    // With tab stops of 8, column 9 is just after one tab.
    EXPECT_EQ(sourceLineWithCaret("\tab", 1, 9, 8), "\tab\n\t^\n");
    EXPECT_EQ(sourceLineWithCaret("\tab", 1, 2, 1), "\tab\n\t^\n");
    EXPECT_EQ(sourceLineWithCaret("a\nb", 3, 1, 1), "");
    EXPECT_EQ(sourceLineWithCaret("a", 0, 0, 1), "");
}

// An aimed camera is reported with the position the script wrote, whatever
// camera items come before it.
TEST_F(RunScript, CameraReportQuotesTheScriptsPosition) {
    const std::string script =
        "camera focus(5, 0.1) position(0,0,-5) fov(40) vertical(0,1,0);\n"
        "set A = (0.5 + translate(0.5, 0, 0) 0.5) A; build A;\n";
    scriptText.assign(script.c_str());
    // The report goes through the sink, with the script's own lines.
    Pass r = runText(script);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out.rfind("camera changed:\nold position(0,0,-5)\nnew position(", 0), 0u) << r.out;
}

// The builder's settings, the stop flag and the frame count start afresh;
// the generator moves on by one step before the script draws from it.
TEST_F(RunScript, StartsFromAResetScene) {
    scene.stop = true;
    scene.radianAngles = true;
    scene.tracingDepth = 5;
    run.frameCount = 7;
    run.framesStored = 3;
    random = RandomState{100, 200, 300};
    RandomState expected = random;
    step(expected);

    Pass r = runText("echo sin(90);\necho rnd(1);\n");
    char expectedOut[80];
    std::snprintf(expectedOut, sizeof expectedOut, "1\n%.18g\n", fraction(expected));
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(scene.stop);
    EXPECT_EQ(scene.tracingDepth, 1);
    EXPECT_EQ(run.frameCount, 0u);
    EXPECT_EQ(run.framesStored, 0u);
}

// Variables and macros belong to one pass.
TEST_F(RunScript, NothingCarriesOverToTheNextPass) {
    runText("A := 5;\nx = 3;\n");
    Pass r = runText("echo x, A;\n");
    EXPECT_EQ(r.out, "00\n");
    EXPECT_EQ(r.err, "");
}

// After a frame build failed, the builder reports; the error that ended the
// pass is not printed.
TEST_F(RunScript, FailedFrameBuildSilencesTheError) {
    settings.width = 4;
    settings.height = 3;
    Pass r = runText(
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

namespace {

// The steps after a frame build, shared by save_frame and the driver's one
// frame of an animation that never reached it: only a drawn frame within the
// range reaches the hook, and the count moves on unless storing failed.
TEST(StoreBuiltFrame, StoresOnlyWantedDrawnFramesAndCountsThemAll) {
    using Fate = ScriptRun::FrameFate;
    enum Hook { kNone, kStores, kRefuses };
    struct Case {
        bool drawn;
        uint32_t frame, first, last;
        Hook hook;
        Fate fate;
        uint32_t countAfter, storedAfter;
        int calls;
    } cases[] = {
        {true, 0, 0, UINT32_MAX, kStores, Fate::kStored, 1, 1, 1},
        {true, 2, 1, 3, kStores, Fate::kStored, 3, 1, 1},
        {true, 0, 1, 3, kStores, Fate::kPassedOver, 1, 0, 0},   // before the range
        {true, 4, 1, 3, kStores, Fate::kPassedOver, 5, 0, 0},   // past it
        {false, 2, 1, 3, kStores, Fate::kPassedOver, 3, 0, 0},  // a check run draws nothing
        {true, 2, 1, 3, kNone, Fate::kNoHook, 2, 0, 0},
        {true, 2, 1, 3, kRefuses, Fate::kNotStored, 2, 0, 1},
        {false, 2, 1, 3, kNone, Fate::kPassedOver, 3, 0, 0},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        run.frameCount = c.frame;
        run.firstFrame = c.first;
        run.lastFrame = c.last;
        int calls = 0;
        uint32_t storedFrame = UINT32_MAX;
        if (c.hook != kNone) {
            run.storeFrame = [&calls, &storedFrame, &c](uint32_t frame) {
                ++calls;
                storedFrame = frame;
                return c.hook == kStores;
            };
        }
        const std::string trace = "frame " + std::to_string(c.frame) + " of " + std::to_string(c.first) + "-" +
                                  std::to_string(c.last) + (c.drawn ? " drawn" : "") + " hook " +
                                  std::to_string(c.hook);
        EXPECT_EQ(run.storeBuiltFrame(c.drawn), c.fate) << trace;
        EXPECT_EQ(run.frameCount, c.countAfter) << trace;
        EXPECT_EQ(run.framesStored, c.storedAfter) << trace;
        EXPECT_EQ(calls, c.calls) << trace;
        if (calls != 0) {
            EXPECT_EQ(storedFrame, c.frame) << "the hook is told the frame's number; " << trace;
        }
    }
}

}  // namespace
