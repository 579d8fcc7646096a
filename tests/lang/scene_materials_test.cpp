// Material lists after "build": the new material's start values, each item,
// the order of items, and which build gets which entry of the list.
#include <gtest/gtest.h>

#include <string>

#include "scene_run.h"

namespace {

using scenetest::SceneRun;

// Same "(r,g,b)" %g format as the light tests.
std::string colour(const Colour& c) {
    return "(" + SceneRun::number(c.red) + "," + SceneRun::number(c.green) + "," + SceneRun::number(c.blue) + ")";
}

// Flattens the compared Material fields; tintMix is printed only when it differs from 0.5.
std::string describe(const Material& m) {
    return "d" + colour(m.diffuse) + " s" + colour(m.specular) + " a" + colour(m.ambient) + " refl " +
           SceneRun::number(m.reflection) + " shin " + SceneRun::number(m.shininess) + " pow " +
           SceneRun::number(m.power) + " w " + SceneRun::number(m.weight) +
           (m.tintMix != 0.5 ? " mix " + SceneRun::number(m.tintMix) : "");
}

// One material list, written right after "build A;", and the describe() text expected for that
// build's material.
struct MaterialCase {
    std::string list;
    std::string material;  // describe() of the build's material
};

std::ostream& operator<<(std::ostream& os, const MaterialCase& c) { return os << c.list; }

class MaterialLists : public testing::TestWithParam<MaterialCase> {};

// The list after "build A;" applies to that build: materials grows from the default alone to two
// entries, the build points at the last one, and the default keeps its own values.
TEST_P(MaterialLists, GiveTheBuildItsOwnMaterial) {
    SceneRun run("build A; " + GetParam().list + ";");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.scene.materials.size(), 2u);
    const Material* own = run.builds().at(0)->material;
    ASSERT_EQ(own, &run.scene.materials.back());
    EXPECT_EQ(describe(*own), GetParam().material);
    // The default material is untouched.
    EXPECT_EQ(describe(*run.scene.defaultMaterial()),
              "d(1.7,1.7,1.7) s(0.4,0.4,0.4) a(1,1,1) refl 1 shin 5 pow 3 w 0");
}

// color sets diffuse, specular and ambient alike. A later ambient overrides only ambient, while a
// later color resets it. metal(...) sets diffuse and specular and zeroes ambient, and metall(0.5)
// spreads one value. diffuse(1,0.5,0,2) scales by its fourth value to (2,1,0). When an item
// repeats, the later reflection(0.75) wins.
INSTANTIATE_TEST_SUITE_P(
    Build, MaterialLists,
    testing::Values(
        MaterialCase{"color(1,0,0)", "d(1,0,0) s(1,0,0) a(1,0,0) refl 1 shin 5 pow 3 w 0"},
        // A new material starts with diffuse 1.0, not the default material's 1.7.
        MaterialCase{"shininess 20", "d(1,1,1) s(0.4,0.4,0.4) a(1,1,1) refl 1 shin 20 pow 3 w 0"},
        MaterialCase{"shininess 2.5e1", "d(1,1,1) s(0.4,0.4,0.4) a(1,1,1) refl 1 shin 25 pow 3 w 0"},
        MaterialCase{"color(0.5) metal(1,1,0)", "d(1,1,0) s(1,1,0) a(0,0,0) refl 1 shin 5 pow 3 w 0"},
        MaterialCase{"metall(0.5)", "d(0.5,0.5,0.5) s(0.5,0.5,0.5) a(0,0,0) refl 1 shin 5 pow 3 w 0"},
        MaterialCase{"diffuse(1,0.5,0,2)", "d(2,1,0) s(0.4,0.4,0.4) a(1,1,1) refl 1 shin 5 pow 3 w 0"},
        MaterialCase{"color(1) ambient(0.3)", "d(1,1,1) s(1,1,1) a(0.3,0.3,0.3) refl 1 shin 5 pow 3 w 0"},
        MaterialCase{"ambient(0.3) color(1)", "d(1,1,1) s(1,1,1) a(1,1,1) refl 1 shin 5 pow 3 w 0"},
        MaterialCase{"reflection(0.5) power(2) weight(0.25) specular(0.1,0.2,0.3) diffuse(0.5) reflection(0.75)",
                     "d(0.5,0.5,0.5) s(0.1,0.2,0.3) a(1,1,1) refl 0.75 shin 5 pow 2 w 0.25"},
        MaterialCase{"color(1) tint_mix(0.25)", "d(1,1,1) s(1,1,1) a(1,1,1) refl 1 shin 5 pow 3 w 0 mix 0.25"}));

// Build A's color list makes entry 1, and build B has no list, so it keeps the default. Build C's
// diffuse makes the last entry. The ambient on the next line goes to the scene, not to C's
// material.
TEST(Materials, EachListAddsOneEntryAndOtherBuildsKeepTheDefault) {
    SceneRun run("build A; color(1,0,0); build B; build C; diffuse(0,1,0);\nambient(0.3);");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.scene.materials.size(), 3u);
    const std::vector<Digraph::Subset*> builds = run.builds();
    ASSERT_EQ(builds.size(), 3u);
    EXPECT_EQ(builds[0]->material, &*std::next(run.scene.materials.begin()));
    EXPECT_EQ(builds[1]->material, run.scene.defaultMaterial());
    EXPECT_EQ(builds[2]->material, &run.scene.materials.back());
    // Entries do not move while the list grows.
    EXPECT_EQ(colour(builds[0]->material->diffuse), "(1,0,0)");
    EXPECT_EQ(colour(builds[2]->material->diffuse), "(0,1,0)");
    // The "ambient" statement on its own line is the ambient light.
    EXPECT_EQ(colour(run.scene.ambient), "(0.3,0.3,0.3)");
}

// On the same line right after a build, ambient is a material item, so the scene's ambient stays
// at its reset zero.
TEST(Materials, AmbientRightAfterBuildBelongsToTheBuild) {
    SceneRun run("build A; ambient(0.3);");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(colour(run.builds().at(0)->material->ambient), "(0.3,0.3,0.3)");
    EXPECT_EQ(colour(run.scene.ambient), "(0,0,0)");
}

// A light statement is not a material item, so no entry is added and the build keeps the default.
TEST(Materials, LightAfterBuildLeavesTheDefault) {
    SceneRun run("build A; light position(0,1,0) color(1);");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.builds().at(0)->material, run.scene.defaultMaterial());
    EXPECT_EQ(run.scene.materials.size(), 1u);
}

// In skipped code the list adds nothing, leaving only the default entry.
TEST(Materials, SkippedListChangesNothing) {
    SceneRun run("if (0) { build A; color(1,0,0) shininess 3; }");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.scene.materials.size(), 1u);
}

struct ErrorCase {
    std::string script;
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.script; }

class MaterialErrors : public testing::TestWithParam<ErrorCase> {};

// Only the error text is checked here.
TEST_P(MaterialErrors, FailAtTheListedPosition) { EXPECT_EQ(SceneRun(GetParam().script).error, GetParam().error); }

// Each column is that of the failing token. shininess takes a bare number, so '(' is unexpected
// there. A list must end with ';', so "+ 1" after an item fails at the '+'.
INSTANTIATE_TEST_SUITE_P(
    Build, MaterialErrors,
    testing::Values(
        ErrorCase{"build A; diffuse(1,0);", "line 1:17: wrong number of arguments, should be 1,3 or 4"},
        ErrorCase{"build A; diffuse();", "line 1:17: too few arguments in function call"},
        ErrorCase{"build A; shininess(20);", "line 1:19: unexpected token: ("},
        ErrorCase{"build A; reflection();", "line 1:20: too few arguments in function call"},
        ErrorCase{"build A; power(1,2);", "line 1:15: too many arguments in function call"},
        ErrorCase{"build A; color(1,0,0) + 1;", "line 1:23: expecting ';', found '+'"}));

}  // namespace
