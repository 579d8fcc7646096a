// The camera statement and the render settings: angles, tracing_depth,
// antialiasing, section, precision, fps, randomize and randState.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <set>
#include <string>

#include "scene_run.h"

namespace {

using scenetest::SceneRun;

// Packs the three parts of the generator state into one number, r1 from bit 14 and r2 from bit 28,
// so it can be compared with the 40-bit values the seeding tests derive by hand.
uint64_t stateValue(const RandomState& s) {
    return s.r0 + (uint64_t(s.r1) << 14) + (uint64_t(s.r2) << 28);
}

// The field of view a camera statement leaves when it has no fov item; the tests compare
// fieldOfView with it exactly.
const double defaultFov = 0.8726646259944445;
// Radians per degree: fov(30) in degree mode is expected to be stored as 30 * degree.
const double degree = 0.017453292519943295;

// Formats a point through SceneRun::number so that a whole vector is checked against short text
// such as "(0,0,-5)".
std::string point(const Point3& p) {
    return "(" + SceneRun::number(p.x) + "," + SceneRun::number(p.y) + "," + SceneRun::number(p.z) + ")";
}

// Position and vertical alone are enough: without direction the camera aims itself, and fov and
// stereo keep their defaults.
TEST(Camera, StoresItsItemsAndAimsItselfWithoutDirection) {
    SceneRun run("camera position(0,0,-5) vertical(0,1,0);");
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.cameraSeen);
    EXPECT_EQ(point(run.scene.cameraPosition), "(0,0,-5)");
    EXPECT_EQ(point(run.scene.cameraVertical), "(0,1,0)");
    EXPECT_TRUE(run.scene.autoDirection);
    EXPECT_EQ(run.scene.fieldOfView, defaultFov);
    EXPECT_FALSE(run.scene.stereo);

    // Items may come in any order, and a repeated fov keeps the last one, so fov(60) is replaced
    // by fov(30); stereo's two values go to eyeDistance and screenDistance.
    SceneRun aimed("camera fov(60) vertical(0,0,1) direction(1,0,0) position(1,2,3) fov(30) stereo(0.2, 4);");
    ASSERT_EQ(aimed.error, "");
    EXPECT_EQ(point(aimed.scene.cameraDirection), "(1,0,0)");
    EXPECT_FALSE(aimed.scene.autoDirection);
    EXPECT_EQ(aimed.scene.fieldOfView, 30 * degree);
    EXPECT_TRUE(aimed.scene.stereo);
    EXPECT_EQ(aimed.scene.eyeDistance, 0.2);
    EXPECT_EQ(aimed.scene.screenDistance, 4.0);
}

// A camera statement does not inherit fov or stereo from an earlier one; both fall back to their
// defaults.
TEST(Camera, EveryStatementResetsFieldOfViewAndStereo) {
    SceneRun run(
        "camera position(0,0,0) direction(0,0,1) vertical(0,1,0) fov(10) stereo(1,2);"
        "camera position(0,0,1) vertical(0,1,0);");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.scene.fieldOfView, defaultFov);
    EXPECT_FALSE(run.scene.stereo);
    // The direction given before stays, but the camera now aims itself.
    EXPECT_EQ(point(run.scene.cameraDirection), "(0,0,1)");
    EXPECT_TRUE(run.scene.autoDirection);
}

// "focus" is a camera item: the sharp plane's distance and the lens radius,
// gone again with the next camera statement that does not repeat it.
TEST(Camera, FocusGivesTheLensUntilTheNextCameraStatement) {
    // The two focus values become focusDistance and apertureRadius, and depthOfField() then
    // reports true.
    SceneRun run("camera position(0,0,0) vertical(0,1,0) focus(6, 0.25);");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.scene.focusDistance, 6.0);
    EXPECT_EQ(run.scene.apertureRadius, 0.25);
    EXPECT_TRUE(run.scene.depthOfField());
    SceneRun again("camera position(0,0,0) vertical(0,1,0) focus(6, 0.25); camera position(0,0,1) vertical(0,1,0);");
    ASSERT_EQ(again.error, "");
    EXPECT_FALSE(again.scene.depthOfField());
    // A skipped statement stores no focus, so depth of field stays off.
    EXPECT_FALSE(SceneRun("if (0) camera position(0,0,0) vertical(0,1,0) focus(6, 0.25);").scene.depthOfField());
}

// "look_at" aims at a point: the direction is the point less the position,
// whichever item comes first, and the camera does not aim itself.
TEST(Camera, LookAtGivesTheDirectionToThePoint) {
    // Both orders give the same direction: (4,0,-1) minus (1,2,3) is (3,-2,-4), so look_at must
    // wait for the position however the items are ordered.
    for (const char* text : {"camera position(1,2,3) vertical(0,1,0) look_at(4,0,-1);",
                             "camera look_at(4,0,-1) vertical(0,1,0) position(1,2,3);"}) {
        SceneRun run(text);
        ASSERT_EQ(run.error, "") << text;
        EXPECT_EQ(point(run.scene.cameraDirection), "(3,-2,-4)") << text;
        EXPECT_FALSE(run.scene.autoDirection) << text;
    }
    // Repeated, the last point counts; nothing is stored while skipping.
    EXPECT_EQ(point(SceneRun("camera position(0,0,0) look_at(9,9,9) vertical(0,1,0) look_at(0,0,2);")
                        .scene.cameraDirection),
              "(0,0,2)");
    // While skipping, cameraDirection keeps its initial zero vector.
    EXPECT_EQ(point(SceneRun("if (0) camera position(0,0,0) look_at(1,1,1) vertical(0,1,0);").scene.cameraDirection),
              "(0,0,0)");
}

// The error column is the keyword of the second of the two items: direction at column 39 in the
// first script, look_at at column 41 in the second.
TEST(Camera, LookAtAndDirectionExcludeEachOther) {
    const std::string message = "camera takes direction or look_at, not both";
    EXPECT_EQ(SceneRun("camera position(0,0,0) look_at(1,1,1) direction(0,0,1) vertical(0,1,0);").error,
              "line 1:39: " + message);
    EXPECT_EQ(SceneRun("camera direction(0,0,1) vertical(0,1,0) look_at(1,1,1) position(0,0,0);").error,
              "line 1:41: " + message);
    // Checked while skipping too.
    EXPECT_EQ(SceneRun("if (0) camera direction(0,0,1) look_at(1,1,1);").error, "line 1:32: " + message);
}

// "fog" takes a distance, and a colour of its own or none (the background's).
// The values are kept as written; the frame build judges them.
TEST(Fog, StoresItsDistanceAndColour) {
    // fog with one value leaves fogHasColour false, so the background colour serves; four values
    // set the colour as well.
    SceneRun plain("fog(4);");
    ASSERT_EQ(plain.error, "");
    EXPECT_EQ(plain.scene.fogDistance, 4.0);
    EXPECT_FALSE(plain.scene.fogHasColour);
    SceneRun coloured("fog(4); fog(2 * 5, 0.1, 0.2, 0.3);");
    ASSERT_EQ(coloured.error, "");
    EXPECT_EQ(coloured.scene.fogDistance, 10.0);
    EXPECT_TRUE(coloured.scene.fogHasColour);
    EXPECT_EQ(coloured.scene.fogColour.red, 0.1);
    EXPECT_EQ(coloured.scene.fogColour.blue, 0.3);
    // A later fog replaces the distance, even with 0.
    EXPECT_EQ(SceneRun("fog(4); fog(0);").scene.fogDistance, 0.0);
    // Stored as written: the frame build refuses it ("invalid fog distance").
    EXPECT_EQ(SceneRun("fog(4); fog(-2);").scene.fogDistance, -2.0);
    // A skipped fog stores nothing.
    EXPECT_EQ(SceneRun("if (0) fog(4);").scene.fogDistance, 0.0);
}

// "occlusion" takes a strength and a distance, and a number of rays or the
// default; a strength or distance of 0 or less turns it off.
TEST(Occlusion, StoresStrengthDistanceAndRays) {
    // Without a third value the number of rays is Scene::kDefaultOcclusionRays.
    SceneRun plain("occlusion(0.8, 0.5);");
    ASSERT_EQ(plain.error, "");
    EXPECT_EQ(plain.scene.occlusionStrength, 0.8);
    EXPECT_EQ(plain.scene.occlusionDistance, 0.5);
    EXPECT_EQ(plain.scene.occlusionRays, Scene::kDefaultOcclusionRays);
    SceneRun rays("occlusion(1, 2, 32);");
    ASSERT_EQ(rays.error, "");
    EXPECT_EQ(rays.scene.occlusionRays, 32);
    // A strength or distance of 0 is stored as strength 0, which is how occlusion is turned off.
    EXPECT_EQ(SceneRun("occlusion(1, 2); occlusion(0, 2);").scene.occlusionStrength, 0.0);
    EXPECT_EQ(SceneRun("occlusion(1, 2); occlusion(1, 0);").scene.occlusionStrength, 0.0);
    EXPECT_EQ(SceneRun("if (0) occlusion(1, 2);").scene.occlusionStrength, 0.0);
    // Argument errors are reported at the opening parenthesis, column 10 in "occlusion(".
    EXPECT_EQ(SceneRun("occlusion(1);").error, "line 1:10: too few arguments in function call");
    EXPECT_EQ(SceneRun("occlusion(1, 2, 0);").error,
              "line 1:10: the number of occlusion rays should be from 1 to 1024");
}

// A third value of "focus" gives the lens points of a pixel; without it the
// subpixels of the antialiasing are the lens points.
TEST(Camera, FocusTakesLensPointsPerPixel) {
    // The third focus value goes to lensSamples; without it lensSamples is 0.
    SceneRun run("camera position(0,0,0) vertical(0,1,0) focus(6, 0.25, 16);");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.scene.lensSamples, 16);
    EXPECT_EQ(SceneRun("camera position(0,0,0) vertical(0,1,0) focus(6, 0.25);").scene.lensSamples, 0);
    // Column 45 is the '(' after focus; the range check is applied to the lens-point count as to
    // the occlusion rays.
    EXPECT_EQ(SceneRun("camera position(0,0,0) vertical(0,1,0) focus(6, 0.25, 2000);").error,
              "line 1:45: the number of lens points should be from 1 to 1024");
}

// fov is read in the angle mode in force when the camera statement runs; a later "angles radian"
// does not reinterpret an angle already stored.
TEST(Camera, FieldOfViewFollowsTheAngleModeWhenTheStatementRuns) {
    EXPECT_EQ(SceneRun("angles radian; camera position(0,0,0) vertical(0,1,0) fov(1);").scene.fieldOfView, 1.0);
    EXPECT_EQ(SceneRun("camera position(0,0,0) vertical(0,1,0) fov(30); angles radian;").scene.fieldOfView,
              30 * degree);
}

// A skipped camera statement is still checked and sets cameraSeen, but position, autoDirection and
// stereo keep their defaults.
TEST(Camera, SkippedStatementSetsOnlyTheFlag) {
    SceneRun run("if (0) camera position(7,7,7) vertical(0,1,0) fov(10) stereo(1,1);");
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.cameraSeen);
    EXPECT_EQ(point(run.scene.cameraPosition), "(0,0,0)");
    EXPECT_FALSE(run.scene.autoDirection);
    EXPECT_FALSE(run.scene.stereo);
}

// One script and the exact error text its run must end with.
struct ErrorCase {
    std::string script;
    std::string error;
};

// Prints the script, so a failing parameterized case names the script that caused it.
std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.script; }

class SettingErrors : public testing::TestWithParam<ErrorCase> {};

// Each case must fail with exactly the listed message, line and column included.
TEST_P(SettingErrors, FailAtTheListedPosition) { EXPECT_EQ(SceneRun(GetParam().script).error, GetParam().error); }

INSTANTIATE_TEST_SUITE_P(
    Statements, SettingErrors,
    testing::Values(
        ErrorCase{"camera direction(0,0,1) vertical(0,1,0);", "line 1:1: camera position required"},
        ErrorCase{"x = 1;\n  camera position(0,0,-5);", "line 2:3: camera vertical direction required"},
        // Checked while skipping as well.
        ErrorCase{"if (0) camera vertical(0,1,0);", "line 1:8: camera position required"},
        ErrorCase{"camera position(1,2,3) vertical(0,1,0) stereo(0.2);",
                  "line 1:46: too few arguments in function call"},
        ErrorCase{"camera position(1,2,3,4) vertical(0,1,0);", "line 1:16: too many arguments in function call"},
        ErrorCase{"camera;", "line 1:7: unexpected token: ;"},
        ErrorCase{"angles;", "line 1:7: unexpected token: ;"},
        ErrorCase{"if (0) angles(radian);", "line 1:14: unexpected token: ("},
        ErrorCase{"tracing_depth(2.5);", "line 1:15: expecting integer, found '2.5'"},
        ErrorCase{"antialiasing(1+1);", "line 1:15: expecting ')', found '+'"},
        ErrorCase{"section(1,2,3);", "line 1:8: too few arguments in function call"},
        ErrorCase{"precision(1,2,3);", "line 1:10: too many arguments in function call"},
        ErrorCase{"fps(2*5);", "line 1:6: expecting ')', found '*'"},
        ErrorCase{"fps(x);", "line 1:5: unexpected token: x"},
        ErrorCase{"randomize();", "line 1:10: too few arguments in function call"},
        ErrorCase{"save_frame(1);", "line 1:12: expecting ')', found '1'"},
        ErrorCase{"camera position(1,2,3) vertical(0,1,0) focus(5);", "line 1:45: too few arguments in function call"},
        ErrorCase{"fog();", "line 1:4: too few arguments in function call"},
        ErrorCase{"fog(1, 2);", "line 1:4: wrong number of arguments, should be 1 or 4"},
        ErrorCase{"if (0) fog(1, 2, 3);", "line 1:11: wrong number of arguments, should be 1 or 4"},
        ErrorCase{"fog(1, 2, 3, 4, 5);", "line 1:4: too many arguments in function call"},
        // The new words are keywords: no longer variable names.
        ErrorCase{"fog = 1;", "line 1:5: expecting '(', found '='"}));

// precision takes no values or two, so both forms here are accepted; section's four values give
// the normal and the offset.
TEST(RenderSettings, StoreTheirValues) {
    SceneRun run("angles radian; tracing_depth(3); antialiasing(2); section(0,0,1,0.5); precision(); precision(1,2);");
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.scene.radianAngles);
    EXPECT_EQ(run.scene.tracingDepth, 3);
    EXPECT_EQ(run.scene.antialiasing, 2);
    EXPECT_TRUE(run.scene.section);
    EXPECT_EQ(point(run.scene.sectionNormal), "(0,0,1)");
    EXPECT_EQ(run.scene.sectionOffset, 0.5);

    // "angles degree" undoes radian mode, and a tracing depth of 0 is stored as given.
    SceneRun back("angles radian; angles degree; tracing_depth(0);");
    EXPECT_FALSE(back.scene.radianAngles);
    EXPECT_EQ(back.scene.tracingDepth, 0);
}

// fps is kept while skipping as well, unlike the scene settings below.
TEST(RenderSettings, FpsIsKeptEvenWhileSkipping) {
    EXPECT_EQ(SceneRun("fps(12.5);").fps, 12.5);
    EXPECT_EQ(SceneRun("if (0) fps(12);").fps, 12.0);
}

// Inside a skipped block nothing is printed, depth and antialiasing keep their defaults of 1, and
// neither generator is reseeded.
TEST(RenderSettings, SkippedStatementsChangeNothing) {
    SceneRun run(
        "if (0) { randomize(0.5); randState(0.5); angles radian; tracing_depth(5); antialiasing(5);"
        " section(1,0,0,1); }");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.scene.radianAngles);
    EXPECT_EQ(run.scene.tracingDepth, 1);
    EXPECT_EQ(run.scene.antialiasing, 1);
    EXPECT_FALSE(run.scene.section);
    EXPECT_EQ(run.scene.random.r0, 6771u);
    EXPECT_EQ(run.random.r2, 0u);
}

TEST(RandomSeeds, TakeTheBinaryDigitsOfTheFractionAndReportIt) {
    // Each seed statement echoes itself to the output.
    SceneRun run("randomize(0.3); randState(1.3);");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.out, "randomize(0.3)\nrandState(1.3)\n");
    // 0.3 * 2^40 = 329853488332.8
    EXPECT_EQ(stateValue(run.random), 329853488332u);
    // Only the fraction counts: 1.3 seeds as 0.3 does.
    EXPECT_EQ(stateValue(run.scene.random), 329853488332u);

    // 0.5 and 1.5 end in 39 zero bits: the lowest bit is set.
    SceneRun half("randomize(0.5); randState(1.5);");
    // 0.5 * 2^40 is exactly 2^39, so setting the lowest bit gives 2^39 + 1.
    EXPECT_EQ(stateValue(half.random), (uint64_t(1) << 39) + 1);
    EXPECT_EQ(stateValue(half.scene.random), (uint64_t(1) << 39) + 1);
}

// rnd's sequence after a seed, against 64-bit arithmetic: X <- X * 5^17 mod
// 2^40, each value X / 2^40 taken before the step. 0.3 keeps the sequence it
// always had; 0.5 and 0.25 used to return their seed for ever.
TEST(RandomSeeds, RndSequencesMoveOnAndKeepEveryOtherSeed) {
    // seed is the randomize argument; state is the 40-bit value it is expected to seed.
    struct Case {
        const char* seed;
        uint64_t state;
    };
    const Case cases[] = {
        {"0.3", 329853488332u},
        {"0.5", (uint64_t(1) << 39) + 1},
        {"0.25", (uint64_t(1) << 38) + 1},
        {"0.75", (uint64_t(3) << 38) + 1},
    };
    for (const Case& c : cases) {
        // rnd(1) results are stored in u[i], which the variable table holds under the names "u.0"
        // to "u.11".
        SceneRun run(std::string("randomize(") + c.seed + "); for (i = 0; i < 12; i++) u[i] = rnd(1);");
        ASSERT_EQ(run.error, "") << c.seed;
        uint64_t x = c.state;
        std::set<double> distinct;
        for (int i = 0; i < 12; ++i) {
            // 1099511627776 is 2^40, so each expected value lies in [0, 1).
            const double expected = double(x) / 1099511627776.0;
            const double actual = run.variables.at("u." + std::to_string(i)).value;
            EXPECT_EQ(actual, expected) << c.seed << " value " << i;
            distinct.insert(actual);
            // x stays below 2^40 and 762939453125 (5^17) also does, so their product fits in 128
            // bits; the mask keeps the low 40 bits, i.e. the product mod 2^40.
            x = uint64_t((unsigned __int128)x * 762939453125ull) & ((uint64_t(1) << 40) - 1);
        }
        // Twelve different values show that no seed repeats itself.
        EXPECT_EQ(distinct.size(), 12u) << c.seed;
    }
}

TEST(RandomSeeds, PrintFourteenDigitsAndRestoreThePrecision) {
    // Sets cout's precision to 3 before the run, so the check below can show that the run put it
    // back.
    const std::streamsize saved = std::cout.precision(3);
    SceneRun run("randomize(0.123456789012345678);");
    // Restoring returns the precision in force after the run; it must still be 3.
    const std::streamsize after = std::cout.precision(saved);
    // The seed is echoed with 14 digits, 0.123456789012345678 being rounded to 0.12345678901235.
    EXPECT_EQ(run.out, "randomize(0.12345678901235)\n");
    EXPECT_EQ(after, 3);
}

}  // namespace
