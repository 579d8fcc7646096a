// Frames: save_frame with its checks, the hand-over to the frame hook and
// the empty scene it leaves; the end of a script in Digraph::runScript (the
// camera check, undefined sets, "no set defined!" and the final build).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "io/frame_buffer.h"
#include "io/frame_hooks.h"
#include "io/job_settings.h"
#include "io/progress_line.h"
#include "io/text_buffer.h"
#include "lang/camera_text.h"
#include "lang/run_script.h"
#include "scene_run.h"

namespace {

using scenetest::SceneRun;

// The smallest scene that renders: a camera, a light and a two-map IFS.
const std::string kScene =
    "camera position(0,0,-5) vertical(0,1,0);\n"
    "light position(0,5,-5) color(1);\n"
    "set A = (0.5 + translate(0.5,0,0) 0.5) A;\n";

struct FrameHook {
    int calls = 0;
    bool succeed = true;

    // The run's hook that counts its calls and answers as told.
    std::function<bool(uint32_t)> hook() {
        return [this](uint32_t) {
            ++calls;
            return succeed;
        };
    }
};

// A SceneRun with a tiny picture and the hook installed.
struct FrameRun {
    explicit FrameRun(const std::string& text, bool hookSucceeds = true, bool installHook = true) {
        run.settings.width = 4;
        run.settings.height = 3;
        hook.succeed = hookSucceeds;
        // A script that saves frames is an animation, as the pre-pass finds.
        run.settings.animation = true;
        if (installHook) run.script.storeFrame = hook.hook();
        run.run(text);
    }
    FrameHook hook;
    SceneRun run;
};

TEST(SaveFrame, HandsTheFrameOverAndStartsAnEmptyScene) {
    FrameRun f(kScene + "build A; color(1,0,0); ambient(0.1); background(0,0,1); save_frame();");
    ASSERT_EQ(f.run.error, "");
    EXPECT_EQ(f.hook.calls, 1);
    EXPECT_EQ(f.run.script.frameCount, 1u);
    EXPECT_TRUE(f.run.frameSaved);
    EXPECT_EQ(f.run.frame.frameWidth, 4u);
    // Sets, maps, materials, lights and set names go ...
    EXPECT_EQ(f.run.scene.sets, nullptr);
    EXPECT_TRUE(f.run.scene.mapOps.empty());
    EXPECT_EQ(f.run.scene.materials.size(), 1u);
    EXPECT_EQ(f.run.scene.materials.front().diffuse.red, 1.7);
    EXPECT_TRUE(f.run.scene.lights.empty());
    EXPECT_TRUE(f.run.names.empty());
    // ... the camera and the colours of the scene stay.
    EXPECT_EQ(f.run.scene.cameraVertical.y, 1.0);
    EXPECT_EQ(f.run.scene.ambient.red, 0.1);
    EXPECT_EQ(f.run.scene.background.blue, 1.0);
}

TEST(SaveFrame, EveryFrameDefinesItsSetsAgain) {
    FrameRun loop(
        "camera position(0,0,-5) vertical(0,1,0);\n"
        "for (i = 0; i < 3; i++) { set A = (0.5 + translate(0.5,0,0) 0.5) A; build A; save_frame(); }");
    ASSERT_EQ(loop.run.error, "");
    EXPECT_EQ(loop.hook.calls, 3);
    EXPECT_EQ(loop.run.script.frameCount, 3u);

    FrameRun again(kScene + "build A; save_frame();\nsave_frame();");
    EXPECT_EQ(again.run.error, "line 5:1: no set defined!");
    EXPECT_EQ(again.hook.calls, 1);
}

struct FrameErrorCase {
    std::string script;
    std::string error;
    std::string err;  // standard error of the pass
};

std::ostream& operator<<(std::ostream& os, const FrameErrorCase& c) { return os << c.script; }

class SaveFrameErrors : public testing::TestWithParam<FrameErrorCase> {};

TEST_P(SaveFrameErrors, FailAtTheKeywordAndKeepTheScene) {
    FrameRun f(GetParam().script);
    EXPECT_EQ(f.run.error, GetParam().error);
    EXPECT_EQ(f.run.err, GetParam().err);
    EXPECT_EQ(f.hook.calls, 0);
    EXPECT_FALSE(f.run.frameSaved);
    EXPECT_EQ(f.run.script.frameCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SaveFrameErrors,
    testing::Values(
        FrameErrorCase{"camera position(0,0,-5) vertical(0,1,0);\n  save_frame();", "line 2:3: no set defined!", ""},
        FrameErrorCase{"set A = 0.5 A;\nsave_frame();", "line 2:1: no set defined!", ""},
        FrameErrorCase{kScene + "set B = 0.5 Zeta + 0.5 Beta; build B;\nsave_frame();",
                       "line 5:1: undefined sets found",
                       "error: set 'Beta' is used but not defined\nerror: set 'Zeta' is used but not defined\n"},
        FrameErrorCase{"set A = (0.5 + translate(0.5,0,0) 0.5) A; build A;\nsave_frame();",
                       "line 2:1: camera statement not found", ""}));

TEST(SaveFrame, SkippedStatementDoesNothing) {
    FrameRun f("if (0) save_frame();");
    EXPECT_EQ(f.run.error, "");
    EXPECT_FALSE(f.run.frameSaved);
}

// A hook that refuses the frame has said why (the file and the system's
// reason): the run stops without a second message.
TEST(SaveFrame, RefusedOrMissingHookFails) {
    FrameRun refused(kScene + "build A;\nsave_frame();", false);
    EXPECT_EQ(refused.run.error, "line 5:1: can't save frame");
    // The stop flag keeps the run from printing it.
    EXPECT_TRUE(refused.run.scene.stop);
    EXPECT_EQ(refused.hook.calls, 1);
    EXPECT_EQ(refused.run.script.frameCount, 0u);
    EXPECT_NE(refused.run.scene.sets, nullptr);

    FrameRun missing(kScene + "build A;\nsave_frame();", true, false);
    EXPECT_EQ(missing.run.error, "line 5:1: can't save frame");
}

TEST(SaveFrame, FailedBuildIsReportedAsCanceled) {
    // An affine digraph cannot apply a Moebius map.
    FrameRun f(kScene + "build stretch(0,0,1,0.5) A;\nsave_frame();");
    EXPECT_EQ(f.run.error, "line 5:1: canceled by user");
    EXPECT_EQ(f.run.scene.errorMessage, "Invalid map");
    EXPECT_TRUE(f.run.scene.stop);
    EXPECT_EQ(f.hook.calls, 0);
}

// runScript over the text, with what it printed.
struct ScriptPass {
    explicit ScriptPass(const std::string& text, bool installHook = false) {
        settings.width = 4;
        settings.height = 3;
        script.text = text;
        script.random = &random;
        if (installHook) {
            // As the pre-pass sets it: an animation never rewrites the text
            // that the scanner is reading.
            settings.animation = true;
            script.storeFrame = hook.hook();
        }
        scene.hooks = frameHooksFor(frame, progressLine, settings, scriptText, readCameraArguments);
        scene.frameSettings = settings.frameSettings();
        langtest::Capture capturedOut(std::cout);
        langtest::Capture capturedErr(std::cerr);
        ok = runScript(scene, script);
        out = capturedOut.text();
        err = capturedErr.text();
    }
    JobSettings settings;
    FrameBuffer frame;
    ProgressLine progressLine;
    TextBuffer scriptText{64};  // what the camera report reads of the script
    RandomState random;         // the generator of rnd
    ScriptRun script;
    Affine scene;
    FrameHook hook;
    bool ok = false;
    std::string out;
    std::string err;
};

struct EndCase {
    std::string script;
    std::string err;
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.script; }

class ScriptEnds : public testing::TestWithParam<EndCase> {};

TEST_P(ScriptEnds, FailWithTheListedReport) {
    ScriptPass r(GetParam().script);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.frame.frameWidth, 0u);  // nothing was rendered
}

INSTANTIATE_TEST_SUITE_P(
    Run, ScriptEnds,
    testing::Values(
        // Scene statements without a camera.
        EndCase{"light position(0,5,0) color(1);", "error: camera statement not found\n"},
        EndCase{"set A = B;", "error: camera statement not found\n"},
        EndCase{"clearSets;", "error: camera statement not found\n"},
        EndCase{"if (0) build A;", "error: camera statement not found\n"},
        // Nothing to draw and no camera: a quiet failure.
        EndCase{"echo;", ""},
        EndCase{"if (0) light position(0,5,0) color(1);", ""},
        EndCase{"camera position(0,0,-5) vertical(0,1,0);", "error: no set defined!\n"},
        // With no build, the set names are not examined.
        EndCase{"camera position(0,0,-5) vertical(0,1,0); set A = B;", "error: no set defined!\n"},
        EndCase{kScene + "set C = 0.5 Zeta + 0.5 Beta + 0.5 A; build C;",
                "error: set 'Beta' is used but not defined\nerror: set 'Zeta' is used but not defined\n"}));

TEST(ScriptEnd, BuildsTheOnePicture) {
    ScriptPass r(kScene + "build A;");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.frame.frameWidth, 4u);
    EXPECT_EQ(r.frame.frameHeight, 3u);
}

TEST(ScriptEnd, FailedFinalBuildFails) {
    ScriptPass r(kScene + "build stretch(0,0,1,0.5) A;");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.scene.errorMessage, "Invalid map");
}

TEST(ScriptEnd, SavedFramesNeedNoFinalBuild) {
    // The sets left after the last frame are never checked or built.
    ScriptPass r(kScene + "build A; save_frame(); set B = 0.5 Undefined; build B;", true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.hook.calls, 1);
    EXPECT_EQ(r.script.frameCount, 1u);

    ScriptPass failed(kScene + "build stretch(0,0,1,0.5) A; save_frame();", true);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.err, "");  // the builder's message is the driver's to print
    EXPECT_EQ(failed.scene.errorMessage, "Invalid map");
}

}  // namespace
