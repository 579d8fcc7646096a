// Lights, the ambient light, the background, reflected misses, and the
// colour argument they share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene_run.h"

namespace {

using scenetest::SceneRun;

// Joins three numbers printed by SceneRun::number, which uses %g, into "(a,b,c)", so 1.0 prints as
// 1 and 0.5 as 0.5 in the expected strings below.
std::string triple(double a, double b, double c) {
    return "(" + SceneRun::number(a) + "," + SceneRun::number(b) + "," + SceneRun::number(c) + ")";
}

// Prints a colour as its red, green, blue triple; used by describe and by the ambient and
// background checks.
std::string colour(const Colour& c) { return triple(c.red, c.green, c.blue); }

// Flattens every compared Light field into one string, so a single EXPECT_EQ shows whichever field
// differs. radius and shadowRays are appended only when they are not 0 and 1, so cases without
// radius(...) need not spell them out; radius(0.5, 1024) adds " radius 0.5 rays 1024".
std::string describe(const Light& l) {
    return "kind " + std::to_string(l.kind) + " d" + colour(l.diffuse) + " s" + colour(l.specular) + " p" +
           triple(l.position.x, l.position.y, l.position.z) + " dir" +
           triple(l.direction.x, l.direction.y, l.direction.z) + " att" +
           triple(l.attenuation[0], l.attenuation[1], l.attenuation[2]) + " beam " +
           SceneRun::number(l.beamDistribution) + " shadows " + SceneRun::number(l.shadows) + " attach " +
           std::to_string(l.attachment) + " switch " + std::to_string(l.shadowSwitch) +
           (l.radius != 0.0 ? " radius " + SceneRun::number(l.radius) : "") +
           (l.shadowRays != 1 ? " rays " + std::to_string(l.shadowRays) : "");
}

// One parameterised case: a single light statement and the describe() text of the one light it
// must add.
struct LightCase {
    std::string statement;
    std::string light;  // describe() of the one light added
};

// Lets gtest print the statement that failed instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LightCase& c) { return os << c.statement; }

class Lights : public testing::TestWithParam<LightCase> {};

// Each statement must parse cleanly, add exactly one light and set lightsSeen; the ASSERTs stop
// the test before lights[0] is read when the count is wrong.
TEST_P(Lights, AddTheListedLight) {
    SceneRun run(GetParam().statement);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.scene.lights.size(), 1u);
    EXPECT_EQ(describe(run.scene.lights[0]), GetParam().light);
    EXPECT_TRUE(run.lightsSeen);
}

// The kind follows from the cases: position alone gives 0, direction alone 2, both 1. A colour
// left unset stays 0, but color sets diffuse and specular together. attachment(0.5) still gives
// attach 1, while attachment(0) gives 0. Four colour values scale the first three by the fourth,
// so (1,2,3,0.5) gives (0.5,1,1.5).
INSTANTIATE_TEST_SUITE_P(
    Statements, Lights,
    testing::Values(
        LightCase{"light position(0,5,0) color(1);",
                  "kind 0 d(1,1,1) s(1,1,1) p(0,5,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 1 switch 1"},
        LightCase{"light direction(0,-1,0) diffuse(1,1,1);",
                  "kind 2 d(1,1,1) s(0,0,0) p(0,0,0) dir(0,-1,0) att(1,0,0) beam 10 shadows 1 attach 1 switch 1"},
        LightCase{"light position(0,5,0) direction(0,-1,0) specular(0.5);",
                  "kind 1 d(0,0,0) s(0.5,0.5,0.5) p(0,5,0) dir(0,-1,0) att(1,0,0) beam 10 shadows 1 attach 1 "
                  "switch 1"},
        LightCase{"light position(0,5,0) color(1) attachment(0.5);",
                  "kind 0 d(1,1,1) s(1,1,1) p(0,5,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 1 switch 1"},
        LightCase{"light attachment(0) position(0,5,0) color(1);",
                  "kind 0 d(1,1,1) s(1,1,1) p(0,5,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 0 switch 1"},
        // Later items overwrite earlier ones; "color" sets both colours.
        LightCase{"light color(1,0,0) specular(0,0,1) position(1,2,3) attenuation(0,0.5,2) beam_distribution(4)"
                  " shadows(-1) position(4,5,6);",
                  "kind 0 d(1,0,0) s(0,0,1) p(4,5,6) dir(0,0,0) att(0,0.5,2) beam 4 shadows -1 attach 1 switch 1"},
        // A size makes soft shadows; none below 0.
        LightCase{"light position(0,5,0) color(1) radius(0.5);",
                  "kind 0 d(1,1,1) s(1,1,1) p(0,5,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 1 switch 1 "
                  "radius 0.5"},
        LightCase{"light radius(2) position(0,5,0) color(1) radius(-1);",
                  "kind 0 d(1,1,1) s(1,1,1) p(0,5,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 1 switch 1"},
        // A second value: the shadow rays of each subpixel; a later radius
        // without it goes back to one.
        LightCase{"light position(0,5,0) color(1) radius(0.5, 1024);",
                  "kind 0 d(1,1,1) s(1,1,1) p(0,5,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 1 switch 1 "
                  "radius 0.5 rays 1024"},
        LightCase{"light radius(0.5, 16) position(0,5,0) color(1) radius(0.25);",
                  "kind 0 d(1,1,1) s(1,1,1) p(0,5,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 1 switch 1 "
                  "radius 0.25"},
        LightCase{"light position(0,0,0) color(1,2,3,0.5);",
                  "kind 0 d(0.5,1,1.5) s(0.5,1,1.5) p(0,0,0) dir(0,0,0) att(1,0,0) beam 10 shadows 1 attach 1 "
                  "switch 1"}));

// The first light has no spot_angles and keeps the stored default cosines. The second light
// converts its angles from degrees. The third comes after "angles radian", so its arguments are
// taken as radians.
TEST(LightStatements, SpotAnglesAreStoredAsCosinesInTheAngleModeOfTheMoment) {
    // Radians per degree, used to compute the expected cosines apart from the parser.
    const double degree = 0.017453292519943295;
    SceneRun run(
        "light position(0,5,0) color(1);"
        "light position(0,5,0) direction(0,-1,0) color(1,1,1) spot_angles(10,20);"
        "angles radian; light position(0,0,0) direction(0,0,1) color(1) spot_angles(1, 2);");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.scene.lights.size(), 3u);
    // 0.1 and 0.3 degree with pi taken as 3.14159265358.
    EXPECT_EQ(run.scene.lights[0].spotCos1, 0.9999984769132877);
    EXPECT_EQ(run.scene.lights[0].spotCos2, 0.9999862922474269);
    EXPECT_EQ(run.scene.lights[1].kind, kSpotLight);
    EXPECT_DOUBLE_EQ(run.scene.lights[1].spotCos1, std::cos(10 * degree));
    EXPECT_DOUBLE_EQ(run.scene.lights[1].spotCos2, std::cos(20 * degree));
    EXPECT_DOUBLE_EQ(run.scene.lights[2].spotCos1, std::cos(1.0));
    EXPECT_DOUBLE_EQ(run.scene.lights[2].spotCos2, std::cos(2.0));
}

// ambient(0.2) spreads one value over three channels. background(0,0,1,0.5) scales by its fourth
// value to (0,0,0.5). reflect_background(2) is stored as 1.
TEST(LightStatements, AmbientBackgroundAndReflectedMisses) {
    SceneRun run("ambient(0.2); background(0,0,1,0.5); reflect_background(2);");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(colour(run.scene.ambient), "(0.2,0.2,0.2)");
    EXPECT_EQ(colour(run.scene.background), "(0,0,0.5)");
    EXPECT_EQ(run.scene.reflectBackground, 1u);

    // A separate run shows that a later reflect_background(0) overrides an earlier 1.
    SceneRun off("reflect_background(1); reflect_background(0);");
    EXPECT_EQ(off.scene.reflectBackground, 0u);
}

// clear_lights empties the list, but lightsSeen, set by the two light statements before it, stays
// true.
TEST(LightStatements, ClearLightsKeepsTheLightsFlag) {
    SceneRun run("light position(0,1,0) color(1); light direction(0,1,0) color(1); clear_lights();");
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.scene.lights.empty());
    EXPECT_TRUE(run.lightsSeen);
}

// Statements inside if (0) are parsed but not carried out: the one light outside stays, and
// ambient, background and reflectBackground keep their reset values. The block even holds a light
// without a colour, which would fail when run, and still no error is reported.
TEST(LightStatements, SkippedStatementsChangeNothing) {
    SceneRun run(
        "light position(0,1,0) color(1);"
        "if (0) { light position(0,5,0); light color(1) position(1,1,1); ambient(1); background(1);"
        " reflect_background(1); clear_lights(); }");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.scene.lights.size(), 1u);
    EXPECT_EQ(colour(run.scene.ambient), "(0,0,0)");
    EXPECT_EQ(colour(run.scene.background), "(0,0,0)");
    EXPECT_EQ(run.scene.reflectBackground, 0u);

    // A light that is never added leaves the lights flag clear.
    EXPECT_FALSE(SceneRun("if (0) light position(0,5,0) color(1);").lightsSeen);
}

// A script and the exact error text "line L:C: message", where the column counts from 1 with tab
// size 1.
struct ErrorCase {
    std::string script;
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.script; }

class LightErrors : public testing::TestWithParam<ErrorCase> {};

// Every failing script must leave the light list empty, so a light that fails its checks is never
// added.
TEST_P(LightErrors, FailAtTheListedPosition) {
    SceneRun run(GetParam().script);
    EXPECT_EQ(run.error, GetParam().error);
    EXPECT_TRUE(run.scene.lights.empty());
}

// The column points at the opening parenthesis of the failing call, or at the first item after
// "light" when colour, position or direction is missing (column 7, or 8 after two spaces). The
// colour call accepts 1 to 4 values, so 0 and 5 fail as too few or too many, and 2 then fails the
// 1, 3 or 4 rule. The if (0) case shows that the shadow-ray range is checked even in skipped code,
// unlike the missing-colour check.
INSTANTIATE_TEST_SUITE_P(
    Statements, LightErrors,
    testing::Values(ErrorCase{"light position(0,5,0);", "line 1:7: color required"},
                    ErrorCase{"light color(1);", "line 1:7: position or direction required"},
                    ErrorCase{"light  attenuation(1,0,0) color(1);", "line 1:8: position or direction required"},
                    ErrorCase{"light;", "line 1:6: unexpected token: ;"},
                    ErrorCase{"light position(0,5) color(1);", "line 1:15: too few arguments in function call"},
                    ErrorCase{"light position(0,0,0) color(1,2);",
                              "line 1:28: wrong number of arguments, should be 1,3 or 4"},
                    ErrorCase{"light position(0,0,0) color(1,2,3,4,5);",
                              "line 1:28: too many arguments in function call"},
                    ErrorCase{"light position(0,0,0) color();", "line 1:28: too few arguments in function call"},
                    ErrorCase{"ambient();", "line 1:8: too few arguments in function call"},
                    ErrorCase{"ambient(1, 2);", "line 1:8: wrong number of arguments, should be 1,3 or 4"},
                    ErrorCase{"background(1,2,3,4,5);", "line 1:11: too many arguments in function call"},
                    ErrorCase{"clear_lights(1);", "line 1:13: too many arguments in function call"},
                    ErrorCase{"reflect_background();", "line 1:19: too few arguments in function call"},
                    // Shadow rays: a whole number from 1 to 1024, checked
                    // in skipped code too.
                    ErrorCase{"light position(0,5,0) color(1) radius(0.5, 0);",
                              "line 1:38: the number of shadow rays should be a whole number from 1 to 1024"},
                    ErrorCase{"light position(0,5,0) color(1) radius(0.5, 2.5);",
                              "line 1:38: the number of shadow rays should be a whole number from 1 to 1024"},
                    ErrorCase{"light position(0,5,0) color(1)\n  radius(0.5, 1025);",
                              "line 2:9: the number of shadow rays should be a whole number from 1 to 1024"},
                    ErrorCase{"if (0) light position(0,5,0) color(1) radius(0.5, -4);",
                              "line 1:45: the number of shadow rays should be a whole number from 1 to 1024"},
                    ErrorCase{"light position(0,5,0) color(1) radius(0.5, 4, 1);",
                              "line 1:38: too many arguments in function call"},
                    ErrorCase{"light position(0,5,0) color(1) radius();",
                              "line 1:38: too few arguments in function call"}));

}  // namespace
