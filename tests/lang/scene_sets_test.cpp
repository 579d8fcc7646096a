// Set expressions and the set, build and clearSets statements: the Sets and
// Subsets each construct creates, names, suffixes, "=" and "+=", their
// errors, and skip mode.
#include <gtest/gtest.h>

#include <string>

#include "scene_run.h"

namespace {

using scenetest::SceneRun;

struct GraphCase {
    std::string script;
    std::string name;   // the set to describe
    std::string scene;  // SceneRun::describe of it
};

std::ostream& operator<<(std::ostream& os, const GraphCase& c) { return os << c.script; }

class SetGraphs : public testing::TestWithParam<GraphCase> {};

TEST_P(SetGraphs, BuildTheListedSubsets) {
    SceneRun run(GetParam().script);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.describe(GetParam().name), GetParam().scene);
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, SetGraphs,
    testing::Values(
        // A union of a set and a scaled set; B and C stay empty until defined.
        GraphCase{"set A = B + 0.5 C;", "A", "A -> $1 scale(0.5,0.5,0.5), A -> B; $1 -> C"},
        // Both map chains end in one set whose identity subset leads to A.
        GraphCase{"set A = (scale(0.5) + translate(1,0,0)) A;", "A",
                  "A -> $1; $1 -> $2 translate(1,0,0), $1 -> $3 scale(0.5,0.5,0.5); $2 -> A; $3 -> $2"},
        GraphCase{"set A = (2 3 + 4) B;", "A",
                  "A -> $1; $1 -> $2 scale(4,4,4), $1 -> $3 scale(2,2,2); $2 -> B; $3 -> $4 scale(3,3,3); "
                  "$4 -> $2"},
        // The leftmost element is applied last: a chain from the outer map inward.
        GraphCase{"set A = 2*3 B;", "A", "A -> $1 scale(2,2,2); $1 -> $2 scale(3,3,3); $2 -> B"},
        GraphCase{"set A = 2 3 B;", "A", "A -> $1 scale(2,2,2); $1 -> $2 scale(3,3,3); $2 -> B"},
        GraphCase{"set A = (2) B;", "A", "A -> $1; $1 -> $2 scale(2,2,2); $2 -> B"},
        // Suffixes go to the newest subset of the set the last term was read against.
        GraphCase{"set A = B {2} |3;", "A", "A -> B {2} |3"},
        GraphCase{"set A = B {2} |5 {1+2} |6;", "A", "A -> B {3} |6"},
        GraphCase{"set A = 2 B {3} |4 + C;", "A", "A -> C, A -> $1 scale(2,2,2); $1 -> B {3} |4"},
        GraphCase{"set A = (B + C) {2};", "A", "A -> $1 {2}; $1 -> C, $1 -> B"},
        GraphCase{"set A = (B {0.5} + C) % 1;", "A", "A -> $1; $1%1 -> C, $1%1 -> B {0.5}"},
        // A tint goes where the other suffixes go, beside them in any order.
        GraphCase{"set A = 0.5 A tint(1,0,0) + 2 B {3} tint(0, 0.5, 1) |2;", "A",
                  "A -> $1 scale(2,2,2), A -> $2 scale(0.5,0.5,0.5); $1 -> B {3} |2 tint(0,0.5,1); $2 -> A tint(1,0,0)"},
        GraphCase{"set A = (B + C) tint(1,1,0) tint(0,0,1);", "A", "A -> $1 tint(0,0,1); $1 -> C, $1 -> B"},
        // Variable factors scale by the variable's value; 1 is the identity.
        GraphCase{"k = 0.5; set A = k B;", "A", "A -> $1 scale(0.5,0.5,0.5); $1 -> B"},
        GraphCase{"k = 1; set A = k B;", "A", "A -> $1; $1 -> B"},
        GraphCase{"k[2] = 3; set A = k[2] B;", "A", "A -> $1 scale(3,3,3); $1 -> B"},
        // Subscripts are part of the name, truncated toward zero.
        GraphCase{"i = 2; set A[i][-1] = B[i + 0.7];", "A.2.-1", "A.2.-1 -> B.2"},
        GraphCase{"set S[1] = A; build S[1];", "S.1", "S.1 -> A"},
        // "+=" makes a new set of the old one and the right side and rebinds the name.
        GraphCase{"set A = B; set A += C;", "A", "A -> C, A -> $1; $1 -> B"},
        GraphCase{"set A = B; set A += C; set A += 2 D;", "A",
                  "A -> $1 scale(2,2,2), A -> $2; $1 -> D; $2 -> C, $2 -> $3; $3 -> B"},
        // Sets that referred to the old set do not see the addition.
        GraphCase{"set A = B; set D = A; set A += C;", "D", "D -> $1; $1 -> B"},
        // An assignment inside a containing set gives it the named set as well.
        GraphCase{"set C = (A = B);", "C", "C -> $1; $1 -> A, $1 -> A; A -> B"},
        GraphCase{"set A = B = C;", "A", "A -> B, A -> B; B -> C"},
        GraphCase{"set A = B; set A += C = D;", "A", "A -> C, A -> C, A -> $1; C -> D; $1 -> B"}));

TEST(SetStatements, BuildAddsOneSubsetToTheRootPerStatement) {
    SceneRun run("build A; build 2 B; set A = C; set B = C;");
    ASSERT_EQ(run.error, "");
    ASSERT_NE(run.scene.buildRoot(), nullptr);
    EXPECT_EQ(run.describe(run.scene.buildRoot()),
              "$1 -> $2, $1 -> $3; $2 -> $4 scale(2,2,2); $3 -> A; $4 -> B; A -> C; B -> C");
    // The build root is the first set of the scene's list.
    EXPECT_EQ(run.scene.sets, run.scene.buildRoot());
    for (Digraph::Subset* build : run.builds()) EXPECT_EQ(build->material, run.scene.defaultMaterial());
}

TEST(SetStatements, LoneNameOnlyEntersTheTable) {
    SceneRun run("set A;");
    ASSERT_EQ(run.error, "");
    ASSERT_NE(run.set("A"), nullptr);
    EXPECT_EQ(run.set("A")->subsets, nullptr);
    EXPECT_TRUE(run.scene.mapOps.empty());
    EXPECT_TRUE(run.sceneStatementsSeen);
}

TEST(SetStatements, ClearSetsEmptiesGraphMapsAndNames) {
    SceneRun run(
        "build 2 A; set A = B; build A; color(1,0,0);"
        "light position(0,1,0) color(1); clearSets;");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.scene.sets, nullptr);
    EXPECT_TRUE(run.scene.mapOps.empty());
    EXPECT_TRUE(run.names.empty());
    // Lights and materials stay.
    EXPECT_EQ(run.scene.lights.size(), 1u);
    EXPECT_EQ(run.scene.materials.size(), 2u);

    // A set defined before clearSets may be defined again after it.
    SceneRun again("set A = B; clearSets; set A = C; build 0.5 A;");
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(again.describe("A"), "A -> C");
    // The first interned element recreates the identity record at index 0.
    ASSERT_EQ(again.scene.mapOps.size(), 2);
    EXPECT_EQ(again.scene.mapOps[0].code, kOpId);
}

TEST(SetStatements, SkippedStatementsParseAndChangeNothing) {
    SceneRun run(
        "k = 2; set D = G;"
        "if (0) { set A = B + k C {2} |1; build A; color(1,0,0); build (2 + 3) % 1 D; set D += F;"
        "  clearSets; set k = B; }"
        "else echo \"else\";");
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.out, "else\n");
    // Nothing but the root, D and G was created.
    EXPECT_EQ(run.scene.writtenSets().size(), 3);
    EXPECT_EQ(run.scene.buildRoot()->subsets, nullptr);
    EXPECT_EQ(run.names.size(), 2u);
    EXPECT_EQ(run.describe("D"), "D -> G");
    EXPECT_TRUE(run.scene.mapOps.empty());
    EXPECT_EQ(run.scene.materials.size(), 1u);
}

TEST(SetStatements, SkippedStatementsStillFindSyntaxErrors) {
    EXPECT_EQ(SceneRun("if (0) set A = B + ;").error, "line 1:20: unexpected token: ;");
    EXPECT_EQ(SceneRun("if (0) set A {2} = B;").error, "line 1:14: unexpected token: {");
    EXPECT_EQ(SceneRun("if (0) build scale(1,2) A;").error, "line 1:14: wrong number of arguments in map");
    EXPECT_EQ(SceneRun("if (0) { build A; diffuse(1,0); }").error,
              "line 1:26: wrong number of arguments, should be 1,3 or 4");
}

struct ErrorCase {
    std::string script;
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.script; }

class SetErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SetErrors, FailAtTheListedPosition) { EXPECT_EQ(SceneRun(GetParam().script).error, GetParam().error); }

INSTANTIATE_TEST_SUITE_P(
    Statements, SetErrors,
    testing::Values(
        ErrorCase{"set A = B; set A = C;", "line 1:16: set redefinition!"},
        ErrorCase{"set A += C;", "line 1:5: using += with undefined set!"},
        ErrorCase{"set A = scale(2);", "line 1:9: wrong set expression"},
        ErrorCase{"set A = B; set C = A += 2;", "line 1:25: wrong set expression"},
        ErrorCase{"build scale(2);", "line 1:1: wrong set expression"},
        ErrorCase{"\n  build (2 + 3);", "line 2:3: wrong set expression"},
        ErrorCase{"set A = B + scale(2) C + 2;", "line 1:24: can't add map to a set"},
        ErrorCase{"build 2 + A;", "line 1:9: can't add map to a set"},
        ErrorCase{"set A + B = C;", "line 1:5: not an l-value in assigment "},
        ErrorCase{"set A = B + C = D;", "line 1:9: not an l-value in assigment "},
        ErrorCase{"set A = (B C) = D;", "line 1:12: unexpected token: C"},
        ErrorCase{"k = 0.5; set k = B;", "line 1:14: real-valued variable 'k' used as lvalue in set expresion"},
        ErrorCase{"k[1] = 0.5; set k[1] = B;",
                  "line 1:17: real-valued variable 'k.1' used as lvalue in set expresion"},
        // A term may follow only a map: a set name ends its product.
        ErrorCase{"set C = A * B;", "line 1:11: unexpected token: *"},
        ErrorCase{"set C = A 2;", "line 1:11: unexpected token: 2"},
        // A bare number is a literal, never an expression.
        ErrorCase{"set A = -2 B;", "line 1:9: unexpected token: -"},
        ErrorCase{"set A = (2) - B;", "line 1:13: unexpected token: -"},
        // Without a containing set only a name may start the left side.
        ErrorCase{"set (A) = B;", "line 1:5: unexpected token: ("},
        ErrorCase{"set 2 = B;", "line 1:5: unexpected token: 2"},
        ErrorCase{"set A {2} = B;", "line 1:7: unexpected token: {"},
        ErrorCase{"set A = B |1.5;", "line 1:12: expecting integer, found '1.5'"},
        ErrorCase{"set A = B tint(1,0);", "line 1:15: too few arguments in function call"},
        ErrorCase{"set A tint(1,0,0) = B;", "line 1:7: unexpected token: tint"},
        ErrorCase{"set A = (B) % 1.5;", "line 1:15: expecting integer, found '1.5'"},
        ErrorCase{"set A = (B;", "line 1:11: expecting ')', found ';'"},
        // No material list after "set", and none after a build without its keyword.
        ErrorCase{"set A = B; color(1);", "line 1:12: unexpected token: color"},
        ErrorCase{"build A; ] x;", "line 1:10: unexpected token: ]"},
        ErrorCase{"set A = B)", "line 1:10: expecting ';', found ')'"}));

}  // namespace
