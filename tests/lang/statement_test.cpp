// Statements: the program rule, blocks, if, the three loops with their
// token marks, echo, skip mode, the stop flag and the nesting limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/affine.h"
#include "script_run.h"

namespace {

using langtest::Outcome;
using langtest::run;

// One script with the exact output and error text its run must give; out is checked even when an
// error is expected, so it fixes what printed before the failure.
struct RunCase {
    std::string script;
    std::string out;
    std::string error;  // empty: the pass succeeds
};

// Lets gtest show a failing parameter as its script text instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const RunCase& c) { return os << c.script; }

class Runs : public testing::TestWithParam<RunCase> {};

TEST_P(Runs, PrintAndFailAsListed) {
    Outcome o = run(GetParam().script);
    EXPECT_EQ(o.out, GetParam().out);
    EXPECT_EQ(o.error, GetParam().error);
}

// The init of a for runs even when the test fails at once, so the second case prints 0, and an
// unset x reads as 0 after 'while (0) x++;'. In the mixed for/do case the do body runs once for i
// = 0 and 1 and twice for i = 2, so n = 1 + 1 + 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Loops, Runs,
    testing::Values(
        RunCase{"for (i = 0; i < 3; i++) echo i;", "0\n1\n2\n", ""},
        RunCase{"for (i = 0; i < 0; i++) echo i; echo i;", "0\n", ""},
        RunCase{"for (i = 1; i < 100; i *= 2) echo i;", "1\n2\n4\n8\n16\n32\n64\n", ""},
        RunCase{"for (i = 0; i < 2; i++) for (j = 0; j < 2; j++) echo i, j;", "00\n01\n10\n11\n", ""},
        RunCase{"for (i = 0; i < 2; i++) echo i; echo \"done\";", "0\n1\ndone\n", ""},
        RunCase{"for (i = 0; i < 3; i++) ; echo i;", "3\n", ""},
        RunCase{"i = 0; while (i < 3) { echo i; i++; } echo \"after\", i;", "0\n1\n2\nafter3\n", ""},
        RunCase{"i = 0; while (++i < 3) echo i;", "1\n2\n", ""},
        RunCase{"while (0) x++; echo x;", "0\n", ""},
        RunCase{"do { echo 1; } while (0);", "1\n", ""},
        RunCase{"i = 0; do { i++; } while (i < 5); echo i;", "5\n", ""},
        RunCase{"i = 0; do { j = 0; while (j < i) { j++; } echo i, j; i++; } while (i < 3); echo \"end\";",
                "00\n11\n22\nend\n", ""},
        RunCase{"n = 0; for (i = 0; i < 3; i++) { k = 0; do { k++; n++; } while (k < i); } echo n;", "4\n", ""},
        RunCase{"s = 0; i = 1; while (i <= 100) { s += i; i++; } echo s;", "5050\n", ""},
        RunCase{"i = 5; f = 1; do { f *= i; i--; } while (i > 1); echo f;", "120\n", ""},
        RunCase{"K := 2;\nfor (i = 0; i < 3; i++) x += K; echo x;", "6\n", ""},
        RunCase{"for (i = 0; i < 3; i++) { A := 5; x += A; } echo x;", "15\n", ""},
        RunCase{"if (0) { for (i = 0; i < 3; i++) echo i; while (1) echo 2; do { echo 3; } while (1); }", "", ""},
        RunCase{"do echo 1; while (0);", "", "line 1:4: expecting '{', found 'echo'"},
        RunCase{"for (;;) ;", "", "line 1:6: unexpected token: ;"},
        RunCase{"for (i = 0, j = 0; i < 1; i++) ;", "", "line 1:11: expecting ';', found ','"},
        RunCase{"for (i = 0; i < 1) ;", "", "line 1:18: expecting ';', found ')'"},
        RunCase{"while (1, 2) ;", "", "line 1:9: expecting ')', found ','"},
        // Errors in a body show in the first pass, which parses all of it.
        RunCase{"for (i = 0; i < 5; i++) { echo i; if (i == 3) y = sqrt(); }", "0\n",
                "line 1:55: too few arguments in function call"},
        RunCase{"for (i = 0; i < 5; i++) { echo i; y = 1 2; }", "0\n", "line 1:41: unexpected token: 2"}));

// Zero and -0 are false while 0/0 (NaN) is true. An else binds to the nearest if, so 'if (0) if
// (1) echo 1; else echo 2;' prints nothing. An else with no statement after it is left to the
// program rule, which reports it as text after the end.
INSTANTIATE_TEST_SUITE_P(
    Conditions, Runs,
    testing::Values(RunCase{"if (1) echo 1; else echo 2;", "1\n", ""},
                    RunCase{"if (0) echo 1; else echo 2;", "2\n", ""},
                    RunCase{"if (0/0) echo \"nan is true\";", "nan is true\n", ""},
                    RunCase{"if (-0) echo 1; else echo 0;", "0\n", ""},
                    RunCase{"if (1) if (0) echo 1; else echo 2;", "2\n", ""},
                    RunCase{"if (0) if (1) echo 1; else echo 2;", "", ""},
                    RunCase{"x = 3; if (x == 1) echo 1; else if (x == 2) echo 2; else if (x == 3) echo 3; else echo 4;",
                            "3\n", ""},
                    RunCase{"x = 1; if (x == 1) echo 1; else if (x == 1) echo 2; else echo 3; echo 9;", "1\n9\n", ""},
                    RunCase{"x = 5; if (x == 1) echo 1; else if (x == 2) echo 2; else echo 4;", "4\n", ""},
                    RunCase{"if (0) { echo 1; } else { if (1) { echo 2; } } echo 3;", "2\n3\n", ""},
                    // Skip mode parses without the l-value test but finds syntax errors.
                    RunCase{"if (1) echo 1; else 3 = x;", "1\n", ""},
                    RunCase{"if (1) echo 1; else x = 1 2;", "1\n", "line 1:27: unexpected token: 2"},
                    RunCase{"if (a, b) x = 1;", "", "line 1:6: expecting ')', found ','"},
                    RunCase{"if (1) echo 1; else", "1\n", "line 1:16: expecting EOF, found 'else'"}));

// Source with no tokens, including source with only comments, fails at 0:0, while a lone ';' or
// empty blocks are whole programs. A stray token before any statement is reported as unexpected,
// and after one as text after the end; a string token is named by its contents.
INSTANTIATE_TEST_SUITE_P(
    Program, Runs,
    testing::Values(RunCase{"", "", "line 0:0: Empty source file!"},
                    RunCase{"  // only comments\n/* and blanks */\n", "", "line 0:0: Empty source file!"},
                    RunCase{";", "", ""}, RunCase{"{}", "", ""}, RunCase{"{ { } ; }", "", ""},
                    RunCase{"}", "", "line 1:1: unexpected token: }"},
                    RunCase{"x = 1; }", "", "line 1:8: expecting EOF, found '}'"},
                    RunCase{"else x = 1;", "", "line 1:1: unexpected token: else"},
                    RunCase{"\"s\";", "", "line 1:1: unexpected token: s"},
                    RunCase{"x = 1;\n~", "", "line 2:1: expecting EOF, found '~'"},
                    RunCase{"{ x = 1;", "", "line 1:9: expecting '}', found ''"},
                    RunCase{"echo 1;\necho 2 3;\necho 4;", "1\n", "line 2:8: unexpected token: 3"}));

// Numbers print as %.18g would, so 0.1 shows its binary error. Items join with nothing between
// them, commas may be left out or repeated, and an assignment is an item (44). The line prints
// once the item list ends: '1 )' prints before the missing ';' fails, while '1 2' fails inside the
// list and prints nothing.
INSTANTIATE_TEST_SUITE_P(
    Echo, Runs,
    testing::Values(RunCase{"echo 100;", "100\n", ""}, RunCase{"echo 0.1;", "0.100000000000000006\n", ""},
                    RunCase{"echo 1/3;", "0.333333333333333315\n", ""}, RunCase{"echo 1e20;", "1e+20\n", ""},
                    RunCase{"echo -0.5;", "-0.5\n", ""}, RunCase{"echo 1/0, \" \", -1/0;", "inf -inf\n", ""},
                    RunCase{"echo;", "\n", ""}, RunCase{"echo \"a\" \"b\";", "ab\n", ""},
                    RunCase{"echo 1, 2;", "12\n", ""}, RunCase{"x = 3; echo \"x=\", x;", "x=3\n", ""},
                    RunCase{"echo 'single', \"double\";", "singledouble\n", ""},
                    RunCase{"echo \"a\\\"b\";", "a\\\"b\n", ""}, RunCase{"echo 1 \"a\" 2 'b';", "1a2b\n", ""},
                    RunCase{"echo ,, 1 ,, ;", "1\n", ""}, RunCase{"echo x = 4, x;", "44\n", ""},
                    RunCase{"if (0) echo 1;", "", ""}, RunCase{"echo 1 2;", "", "line 1:8: unexpected token: 2"},
                    RunCase{"echo 1 )", "1\n", "line 1:8: expecting ';', found ')'"}));

// A NaN's printed text, its sign in particular, can vary with the C library, so the expected text
// comes from the same %.18g format; volatile keeps 0/0 from being folded while compiling.
TEST(Echo, NanPrintsAsTheCLibraryPrintsIt) {
    volatile double zero = 0.0;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.18g\n", zero / zero);
    EXPECT_EQ(run("echo 0/0;").out, expected);
}

TEST(Loops, LeaveTheirVariablesAtTheLastValues) {
    Outcome o = run("for (i = 0; i < 3; i++) ; for (j = 0; j < 0; j++) ; k = 0; while (k < 4) k++;");
    ASSERT_EQ(o.error, "");
    // i stays at the first value that failed the test, 3, not the last one the body saw.
    EXPECT_EQ(o.value("i"), 3);
    EXPECT_EQ(o.value("j"), 0);  // the step never ran
    EXPECT_EQ(o.value("k"), 4);
}

TEST(Loops, SkippedLoopRunsNoIterationAndAssignsNothing) {
    Outcome o = run("if (0) { for (i = 0; i < 3; i++) x++; }");
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.out, "");
    // In skip mode the init is parsed but not performed, so i is never created.
    EXPECT_FALSE(o.has("i"));
    EXPECT_FALSE(o.has("x"));
}

// Many iterations of a loop re-parse the same buffered tokens.
TEST(Loops, ManyIterations) {
    Outcome o = run("s = 0; for (i = 0; i < 20000; i++) { if (i % 2) s += i; else s -= 1; }");
    ASSERT_EQ(o.error, "");
    // The odd i from 1 to 19999 add up to 10000 squared, and each of the 10000 even i subtracts 1.
    EXPECT_EQ(o.value("s"), 100000000.0 - 10000.0);
}

// Once the stop flag is set every statement only parses and loops stop.
TEST(StopFlag, LaterStatementsOnlyParse) {
    Affine scene;
    // Stop is set before the run, so even its first statement only parses.
    scene.stop = true;
    langtest::Options options;
    options.scene = &scene;
    Outcome o = run("x = 1; echo 2; while (1) y++; do { z++; } while (1); for (i = 0; 1; i++) w++;", options);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "");
    // Not even x from 'x = 1' exists: assignments parse without storing.
    EXPECT_TRUE(o.variables.empty());

    // options still carries the stopped scene, yet the syntax error at column 15 is reported and
    // the echo before it prints nothing.
    o = run("echo 1; x = 1 2;", options);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.error, "line 1:15: unexpected token: 2");
}

// Deep nesting fails with a positioned error instead of exhausting the stack;
// long flat chains are not nesting.
std::string repeat(const std::string& piece, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += piece;
    return all;
}

// Only this suffix is compared, since the position before it depends on where each shape meets the
// limit.
const std::string tooDeep = ": nesting too deep";

bool endsWith(const std::string& text, const std::string& end) {
    // The size test comes first so that the subtraction cannot wrap around below zero.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Nesting, DeepScriptsFailWithAnError) {
    const int deep = 20000;
    // Eight nesting shapes, each 20000 deep: parentheses, blocks, if and while bodies, calls,
    // indexing, chained assignment and ternaries nested in their middle part.
    const std::string scripts[] = {
        "x = " + repeat("(", deep) + "1" + repeat(")", deep) + ";",
        repeat("{", deep) + repeat("}", deep),
        repeat("if (1) ", deep) + "x = 1;",
        repeat("while (0) ", deep) + ";",
        "x = " + repeat("sin(", deep) + "0" + repeat(")", deep) + ";",
        "x = " + repeat("a[", deep) + "0" + repeat("]", deep) + ";",
        repeat("a = ", deep) + "1;",
        "x = 1 ? " + repeat("1 ? ", deep) + "2" + repeat(" : 3", deep) + " : 4;",
    };
    for (const std::string& script : scripts) {
        Outcome o = run(script);
        EXPECT_TRUE(endsWith(o.error, tooDeep)) << script.substr(0, 40) << ": " << o.error;
    }
}

TEST(Nesting, ErrorIsAtTheFirstTokenTooDeep) {
    const int limit = FractalParser::kMaxNesting;
    // One block per line: the statement on line limit + 1 is one too many.
    Outcome o = run(repeat("{\n", limit + 5) + repeat("}\n", limit + 5));
    EXPECT_EQ(o.error, "line " + std::to_string(limit + 1) + ":1" + tooDeep);
    // Exactly limit nested blocks still run, so the limit itself is allowed.
    o = run(repeat("{\n", limit) + repeat("}\n", limit));
    EXPECT_EQ(o.error, "");
}

// Half the limit runs for the nesting shapes, and flat chains as long as the failing scripts run
// too: 20001 '!' over 0 give 1, 20000 '-' over 5 give 5, 20000 '1 +' over 1 give 20001, and the
// ternary and else-if chains end in their last branch.
TEST(Nesting, NormalDepthsAndLongFlatChainsRun) {
    const int depth = FractalParser::kMaxNesting / 2;
    const int longChain = 20000;
    struct Case {
        std::string script;
        double x;
    } cases[] = {
        {"x = " + repeat("(", depth) + "1" + repeat(")", depth) + ";", 1},
        {repeat("{", depth) + "x = 2;" + repeat("}", depth), 2},
        {repeat("if (1) ", depth) + "x = 3;", 3},
        {"x = " + repeat("sin(", depth) + "0" + repeat(")", depth) + ";", 0},
        {"x = " + repeat("!", longChain + 1) + "0;", 1},
        {"x = " + repeat("- ", longChain) + "5;", 5},
        {"x = " + repeat("0 ? 1 : ", longChain) + "7;", 7},
        {"x = " + repeat("1 + ", longChain) + "1;", longChain + 1},
        {"x = 0;" + repeat(" if (x == -1) x = 1; else", longChain) + " x = 8;", 8},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.script);
        EXPECT_EQ(o.error, "") << c.script.substr(0, 40);
        EXPECT_EQ(o.value("x"), c.x) << c.script.substr(0, 40);
    }
}

}  // namespace
