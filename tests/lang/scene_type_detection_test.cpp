// The type-detection pre-pass: affine or Moebius from the map elements in
// the text, the conflict message, the animation flag and frame rate, and
// its failures.
#include <gtest/gtest.h>

#include <string>

#include "lang/run_script.h"
#include "lang/type_detection.h"
#include "script_run.h"

namespace {

struct Detected {
    int result;
    std::string err;
    bool animation;
    float fps;
};

// Runs the pre-pass over text.
Detected detect(const std::string& text) {
    ScriptRun run;
    run.text = text;
    langtest::Capture err(std::cerr);
    const DetectedType found = detectFractalType(run);
    return Detected{found.sceneType, err.text(), found.animation, found.fps};
}

struct DetectCase {
    std::string script;
    int result;
    bool animation;
    float fps;
};

std::ostream& operator<<(std::ostream& os, const DetectCase& c) { return os << c.script; }

class Detection : public testing::TestWithParam<DetectCase> {};

TEST_P(Detection, DecidesAsListed) {
    const Detected d = detect(GetParam().script);
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(d.result, GetParam().result);
    EXPECT_EQ(d.animation, GetParam().animation);
    EXPECT_EQ(d.fps, GetParam().fps);
}

INSTANTIATE_TEST_SUITE_P(
    PrePass, Detection,
    testing::Values(
        // Maps that fit either digraph decide nothing.
        DetectCase{"set A = scale(0.5) A + translate(1,0,0) A + translate(1,2) A + rotate(30) A"
                   " + rotate(0,0,1,30) A + reflect(0,1,0) A + 2 A + 0.5 A; build A;",
                   0, false, 0.0f},
        DetectCase{"set A = inverse(0,0,0,2) A + scale(0.5) A; build A;", 1, false, 0.0f},
        DetectCase{"set A = stretch(0,0,1,0.5) A + inverse() A; build A;", 1, false, 0.0f},
        DetectCase{"build scale(1,2,3) A + matrix(1,0,0,0,1,0,0,0,1) A + affine2d(1,0,0,1,0,0) A"
                   " + rotate(1,0,0,30,1,1) A;",
                   0, false, 0.0f},
        // The text counts, not the control flow.
        DetectCase{"if (0) { set A = stretch(0,0,1,0.5) A; }", 1, false, 0.0f},
        DetectCase{"while (0) { build inverse() A; } save_frame();", 1, true, 0.0f},
        DetectCase{"if (0) save_frame();", 0, true, 0.0f},
        DetectCase{"fps(10); x = 1; fps(25);", 0, false, 25.0f},
        DetectCase{"if (0) fps(12.5);", 0, false, 12.5f},
        // An fps not followed by '(' is just a token.
        DetectCase{"fps; fps(3);", 0, false, 3.0f},
        // Macros are substituted as in the main pass.
        DetectCase{"S := stretch(0,0,1,0.5); set A = S A;", 1, false, 0.0f},
        DetectCase{"", 0, false, 0.0f}));

struct FailCase {
    std::string script;
    std::string err;
};

std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.script; }

class DetectionFailures : public testing::TestWithParam<FailCase> {};

TEST_P(DetectionFailures, PrintTheMessageAndTellNothingElse) {
    const Detected d = detect(GetParam().script);
    EXPECT_EQ(d.result, -2);
    EXPECT_EQ(d.err, GetParam().err);
    EXPECT_FALSE(d.animation);
    EXPECT_EQ(d.fps, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    PrePass, DetectionFailures,
    testing::Values(
        FailCase{"set A = scale(1,1,2) A; set B = stretch(0,0,1,0.5) B;",
                 "error: line 1:33: Can't detect fractal type: map 'scale' conficts with map 'stretch'\n"},
        // Columns count a tab as a move to the next tab stop of width 8.
        FailCase{"set A = matrix(1,0,0,0,1,0,0,0,1) A +\n\tinverse() A;",
                 "error: line 2:9: Can't detect fractal type: map 'matrix' conficts with map 'inverse'\n"},
        FailCase{"a\tb\n  \tinverse(); rotate(0,0,1,5,1,1);",
                 "error: line 2:20: Can't detect fractal type: map 'inverse' conficts with map 'rotate'\n"},
        FailCase{"fps(2*5); save_frame();", "error: line 1:6: expecting ')', found '*'\n"},
        FailCase{"fps(x);", "error: line 1:5: unexpected token: x\n"},
        FailCase{"echo 1; build scale(1,2) A;", "error: line 1:15: wrong number of arguments in map\n"},
        FailCase{"build id A;", "error: line 1:10: expecting '(', found 'A'\n"},
        FailCase{"build empty(1) A;", "error: line 1:12: too many arguments in function call\n"},
        FailCase{"C := C; C;", "error: line 1:6: recursion found in substitution \n"}));

}  // namespace
