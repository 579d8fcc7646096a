// Map elements: the MapOp record each element becomes (codes, defaults,
// argument counts), interning in the MapOp table, and the element errors.
#include <gtest/gtest.h>

#include <string>

#include "scene_run.h"

namespace {

using scenetest::SceneRun;

// The map index of the element in `build <element> A;`.
int elementIndex(const SceneRun& run) {
    // Goes from the first build to its target set and takes the mapIndex of that set's subsets
    // entry; at(0) throws when the script made no build.
    return run.builds().at(0)->target->subsets->mapIndex;
}

// One element: its source text, the expected mapText (a leading space, the op name and its stored
// parameters) and the argument count the record keeps.
struct ElementCase {
    std::string element;
    std::string record;  // SceneRun::mapText, empty for the identity (index 0)
    int argCount;
};

std::ostream& operator<<(std::ostream& os, const ElementCase& c) { return os << c.element; }

class Elements : public testing::TestWithParam<ElementCase> {};

// Index 0 is the shared identity entry, so argCount is checked only for other records. The
// parameters past mapOpParamCount must be 0 in every case; for example, scale stores three values,
// so params 3 to 8 stay zero.
TEST_P(Elements, BecomeTheListedRecord) {
    SceneRun run("build " + GetParam().element + " A;");
    ASSERT_EQ(run.error, "");
    const int index = elementIndex(run);
    EXPECT_EQ(run.mapText(index), GetParam().record);
    if (index != 0) {
        EXPECT_EQ(run.scene.mapOps[index].argCount, GetParam().argCount);
    }
    // Parameters beyond the op's count stay 0.
    const MapOp& op = run.scene.mapOps[index];
    // Nine parameter slots, indices 0 to 8.
    for (int k = mapOpParamCount(op.code); k < 9; ++k) EXPECT_EQ(op.params[k], 0.0) << k;
}

// A single scale value fills all three axes, and a bare number acts as a scale (0.5, 2e1).
// translate with two values gets z 0. rotate(45) becomes axis (0,0,1) with trailing 1,1, and
// inverse() defaults to (0,0,0,1). scale(1), 1, 1.0 and id() give index 0, while scale(1,1,1) gets
// its own record.
INSTANTIATE_TEST_SUITE_P(
    Maps, Elements,
    testing::Values(ElementCase{"scale(2)", " scale(2,2,2)", 1}, ElementCase{"scale(2,3,4)", " scale(2,3,4)", 3},
                    ElementCase{"scale(2*3)", " scale(6,6,6)", 1}, ElementCase{"scale(1)", "", 1},
                    ElementCase{"scale(1,1,1)", " scale(1,1,1)", 3}, ElementCase{"1", "", 1},
                    ElementCase{"1.0", "", 1}, ElementCase{"0.5", " scale(0.5,0.5,0.5)", 1},
                    ElementCase{"2e1", " scale(20,20,20)", 1}, ElementCase{"translate(1,2)", " translate(1,2,0)", 2},
                    ElementCase{"translate(1,2,3)", " translate(1,2,3)", 3},
                    ElementCase{"rotate(45)", " rotate(0,0,1,45,1,1)", 1},
                    ElementCase{"rotate(1,0,0,30)", " rotate(1,0,0,30,1,1)", 4},
                    ElementCase{"rotate(1,0,0,30,2,3)", " rotate(1,0,0,30,2,3)", 6},
                    ElementCase{"stretch(0,0,1,0.5)", " stretch(0,0,1,0.5)", 4},
                    ElementCase{"inverse()", " inverse(0,0,0,1)", 0},
                    ElementCase{"inverse(1,2,3,4)", " inverse(1,2,3,4)", 4},
                    ElementCase{"reflect(0,1,0)", " reflect(0,1,0)", 3},
                    ElementCase{"matrix(1,2,3,4,5,6,7,8,9)", " matrix(1,2,3,4,5,6,7,8,9)", 9},
                    ElementCase{"affine2d(1,2,3,4,5,6)", " affine2d(1,2,3,4,5,6)", 6},
                    ElementCase{"rotate_v(1,0,0,0,1,0)", " rotate_v(1,0,0,0,1,0)", 6},
                    ElementCase{"weight(0.3)", " weight(0.3)", 1}, ElementCase{"bound(1,2,3,4)", " bound(1,2,3,4)", 4},
                    ElementCase{"empty()", " empty()", 0}, ElementCase{"id()", "", 0}));

// Indices are handed out in the order records are first met. scale(2) and scale(2,2,2) share 1
// despite different argument counts, and rotate(30) and rotate(0,0,1,30) share 2. Every identity
// form gives 0, both empty() uses give 3, and a variable holding 2 matches scale(2). That leaves
// four entries, entry 0 being the identity with zero parameters.
TEST(MapTable, EqualRecordsAreInternedOnce) {
    SceneRun run(
        "build scale(2) A; build scale(2,2,2) A; build rotate(30) A; build rotate(0,0,1,30) A;"
        "build scale(2) A; build 1 A; build scale(1) A; build id() A; build empty() A; build empty() A;"
        "k = 2; build k A;");
    ASSERT_EQ(run.error, "");
    std::vector<int> indices;
    for (Digraph::Subset* build : run.builds()) indices.push_back(build->target->subsets->mapIndex);
    EXPECT_EQ(indices, (std::vector<int>{1, 1, 2, 2, 1, 0, 0, 0, 3, 3, 1}));
    ASSERT_EQ(run.scene.mapOps.size(), 4);
    const MapOp& identity = run.scene.mapOps[0];
    EXPECT_EQ(identity.code, kOpId);
    for (double p : identity.params) EXPECT_EQ(p, 0.0);
}

// Skipped elements create nothing, not even the identity entry 0, so the table stays empty.
TEST(MapTable, SkippedElementsStoreNothing) {
    SceneRun run("if (0) build scale(2) rotate(1,0,0,5) 3 A;");
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.scene.mapOps.empty());
}

struct ErrorCase {
    std::string script;
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.script; }

class ElementErrors : public testing::TestWithParam<ErrorCase> {};

// A failing element must leave the table empty, identity entry included.
TEST_P(ElementErrors, FailAtTheListedPosition) {
    SceneRun run(GetParam().script);
    EXPECT_EQ(run.error, GetParam().error);
    // Nothing is stored for an element that fails.
    EXPECT_TRUE(run.scene.mapOps.empty());
}

// A count that does not fit the map op reports at column 7, the element's first character. A count
// beyond the call's own limit reports at its opening parenthesis as "too many arguments in
// function call": rotate takes at most 6, so 7 fails there. A name needs '(' even when the map
// takes no arguments.
INSTANTIATE_TEST_SUITE_P(
    Maps, ElementErrors,
    testing::Values(ErrorCase{"build translate(1) A;", "line 1:7: wrong number of arguments in map"},
                    ErrorCase{"build inverse(1,2) A;", "line 1:7: wrong number of arguments in map"},
                    ErrorCase{"build rotate(1,2) A;", "line 1:7: wrong number of arguments in map"},
                    ErrorCase{"build rotate(1,2,3,4,5) A;", "line 1:7: wrong number of arguments in map"},
                    ErrorCase{"build scale() A;", "line 1:7: wrong number of arguments in map"},
                    ErrorCase{"build scale(1,2) A;", "line 1:7: wrong number of arguments in map"},
                    ErrorCase{"build matrix(1,2,3) A;", "line 1:7: wrong number of arguments in map"},
                    ErrorCase{"build rotate(1,2,3,4,5,6,7) A;", "line 1:13: too many arguments in function call"},
                    ErrorCase{"build empty(1) A;", "line 1:12: too many arguments in function call"},
                    ErrorCase{"build id A;", "line 1:10: expecting '(', found 'A'"},
                    ErrorCase{"build scale[2] A;", "line 1:12: expecting '(', found '['"}));

// Even after the call has too many arguments, each argument expression is still evaluated, so x =
// 7 runs before the error at the '(' ends the pass.
TEST(ElementErrors, ArgumentsBeyondTheCountAreStillEvaluated) {
    SceneRun run("x = 0; build rotate(1,2,3,4,5,6,x=7) A;");
    EXPECT_EQ(run.error, "line 1:20: too many arguments in function call");
    EXPECT_EQ(run.variables.at("x").value, 7.0);
}

}  // namespace
