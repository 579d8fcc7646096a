// Expressions: the arithmetic of every operator, assignments and l-values,
// variables and their warning, built-in functions, rnd, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/affine.h"
#include "engine/random_state.h"
#include "script_run.h"

namespace {

using langtest::Outcome;
using langtest::run;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Each case is evaluated as the right side of an assignment to x; value is the expected result,
// with NaN meaning the result only has to be NaN, since NaN never compares equal to itself.
struct ValueCase {
    std::string expression;
    double value;  // NaN: the result must be NaN
};

// Lets gtest print a parameter as its expression text when a case fails.
std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << c.expression; }

// Three kinds of check, picked by the expected value. NaN is tested with isnan. Infinities and
// zeros must match exactly and also in sign bit, because 0.0 == -0.0 holds and a plain comparison
// would accept "-0 && 5" giving +0. Every other value goes through EXPECT_DOUBLE_EQ, which allows
// a few units of rounding, so sin(30) can be matched against std::sin(M_PI / 6).
void expectValue(double expected, double actual, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    } else if (std::isinf(expected) || expected == 0.0) {
        EXPECT_EQ(actual, expected) << what;
        EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << what << " sign";
    } else {
        EXPECT_DOUBLE_EQ(actual, expected) << what;
    }
}

// One fixture shared by the Arithmetic, Comparisons, Logic, Conditional and Builtins
// instantiations below.
class Values : public testing::TestWithParam<ValueCase> {};

// ASSERT stops the case on a run error, so x is only read after a run that succeeded.
TEST_P(Values, Evaluate) {
    Outcome o = run("x = " + GetParam().expression + ";");
    ASSERT_EQ(o.error, "");
    expectValue(GetParam().value, o.value("x"), GetParam().expression);
}

// The remainder takes the dividend's sign and works on fractions: 7 % -3 is 1, -7 % 3 is -1, and
// 5.5 % 2 is 1.5. Division by zero and the overflowing literal 1e400 give signed infinities, and 0
// / 0 gives NaN.
INSTANTIATE_TEST_SUITE_P(Arithmetic, Values,
                         testing::Values(ValueCase{"1 + 2 * 3", 7}, ValueCase{"(1 + 2) * 3", 9},
                                         ValueCase{"7 - 2 - 1", 4}, ValueCase{"8 / 2 / 2", 2},
                                         ValueCase{"7 % -3", 1}, ValueCase{"-7 % 3", -1},
                                         ValueCase{"5.5 % 2", 1.5}, ValueCase{"1 / 0", inf},
                                         ValueCase{"-1 / 0", -inf}, ValueCase{"0 / 0", nan},
                                         ValueCase{"1e400", inf}, ValueCase{".5", 0.5}, ValueCase{"1.", 1},
                                         ValueCase{"2.5e-1", 0.25}));

// '^' is the C library's pow, and unary minus binds tighter than '^'. The
// results are compared exactly: through exp and ln, 2 ^ 3 == 8 was false and
// 10 ^ 2 was 100.000000000000043, while every negative base gave NaN.
struct PowerCase {
    std::string expression;
    double value;  // NaN: the result must be NaN
};

std::ostream& operator<<(std::ostream& os, const PowerCase& c) { return os << c.expression; }

class Powers : public testing::TestWithParam<PowerCase> {};

// Unlike expectValue, every non-NaN power must match exactly, so 10 ^ 2 has to be exactly 100 and
// not merely within rounding of it.
TEST_P(Powers, AreExact) {
    Outcome o = run("x = " + GetParam().expression + ";");
    ASSERT_EQ(o.error, "");
    const double expected = GetParam().value;
    const double actual = o.value("x");
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << GetParam().expression << " gave " << actual;
    } else {
        EXPECT_EQ(actual, expected) << GetParam().expression;
        EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << GetParam().expression << " sign";
    }
}

// "2 ^ 3 ^ 2" is 64, so '^' groups from the left: (2 ^ 3) ^ 2 = 8 ^ 2, where right grouping would
// give 512. "-2 ^ 2" is 4 because the minus applies to 2 first. A negative base with a fractional
// exponent gives NaN. A zero exponent gives 1 even for a NaN base, and 0 ^ -1 is infinity.
INSTANTIATE_TEST_SUITE_P(
    Power, Powers,
    testing::Values(PowerCase{"2 ^ 3", 8}, PowerCase{"2 ^ 3 == 8", 1}, PowerCase{"10 ^ 2", 100}, PowerCase{"10 ^ 15", 1e15},
                    PowerCase{"3 ^ 4", 81}, PowerCase{"2 ^ 3 ^ 2", 64}, PowerCase{"2 ^ -1", 0.5},
                    PowerCase{"2 ^ -3", 0.125}, PowerCase{"-2 ^ 2", 4}, PowerCase{"(-2) ^ 2", 4},
                    PowerCase{"(-2) ^ 3", -8}, PowerCase{"(-2) ^ -1", -0.5}, PowerCase{"(-8) ^ (1/3)", nan},
                    PowerCase{"(-1) ^ 0.5", nan}, PowerCase{"0 ^ 0", 1}, PowerCase{"0 ^ 2", 0},
                    PowerCase{"0 ^ -1", inf}, PowerCase{"4 ^ 0.5", 2}, PowerCase{"2 * 3 ^ 2", 18},
                    PowerCase{"(0/0) ^ 0", 1}, PowerCase{"(0/0) ^ 2", nan}, PowerCase{"(1/0) ^ -1", 0}));

// Comparisons give 1 or 0 and chain from the left: "3 > 2 > 1" is (3 > 2) > 1, which is 1 > 1, so
// 0. Every comparison with NaN is false except '!='.
INSTANTIATE_TEST_SUITE_P(Comparisons, Values,
                         testing::Values(ValueCase{"1 < 2 < 3", 1}, ValueCase{"3 > 2 > 1", 0},
                                         ValueCase{"2 <= 2", 1}, ValueCase{"2 >= 3", 0}, ValueCase{"1 == 1", 1},
                                         ValueCase{"1 != 1", 0}, ValueCase{"1 + 1 == 2", 1},
                                         ValueCase{"0/0 == 0/0", 0}, ValueCase{"0/0 != 0/0", 1},
                                         ValueCase{"0/0 < 1", 0}, ValueCase{"0/0 <= 1", 0},
                                         ValueCase{"0/0 > 1", 0}, ValueCase{"0/0 >= 1", 0}));

// '||' and '&&' give an operand itself; NaN is true, -0 is false.
INSTANTIATE_TEST_SUITE_P(Logic, Values,
                         testing::Values(ValueCase{"2 || 0", 2}, ValueCase{"0 || 5", 5}, ValueCase{"0 || 0", 0},
                                         ValueCase{"3 && 5", 5}, ValueCase{"0 && 5", 0}, ValueCase{"-0 && 5", -0.0},
                                         ValueCase{"0/0 && 4", 4}, ValueCase{"0/0 || 4", nan},
                                         ValueCase{"0 || 2 && 3", 3}, ValueCase{"!0", 1}, ValueCase{"!3", 0},
                                         ValueCase{"!(0/0)", 0}, ValueCase{"!!7", 1}, ValueCase{"- -3", 3},
                                         ValueCase{"+-+2", -2}, ValueCase{"true + true", 2}, ValueCase{"false", 0}));

// The conditional nests to the right in its last operand, and a comma expression is allowed
// between '?' and ':', where it yields its last operand, 5. A NaN condition counts as true.
INSTANTIATE_TEST_SUITE_P(Conditional, Values,
                         testing::Values(ValueCase{"1 ? 2 : 3", 2}, ValueCase{"0 ? 2 : 3", 3},
                                         ValueCase{"0/0 ? 1 : 2", 1}, ValueCase{"0 ? 1 : 0 ? 2 : 3", 3},
                                         ValueCase{"0 ? 1 : 1 ? 2 : 3", 2}, ValueCase{"1 ? 0 ? 4 : 5 : 6", 5},
                                         ValueCase{"1 ? 2, 5 : 3", 5}, ValueCase{"(1, 2)", 2},
                                         ValueCase{"1 < 2 ? 3 + 4 : 5", 7}));

// Angles are in degrees unless the scene says radians.
INSTANTIATE_TEST_SUITE_P(Builtins, Values,
                         testing::Values(ValueCase{"sin(90)", 1}, ValueCase{"sin(30)", std::sin(M_PI / 6)},
                                         ValueCase{"cos(0)", 1}, ValueCase{"tan(45)", std::tan(M_PI / 4)},
                                         ValueCase{"atan(1)", 45}, ValueCase{"atan2(1, 0)", 90},
                                         ValueCase{"arg(0, 1)", 90}, ValueCase{"arg(1, 0)", 0},
                                         ValueCase{"arg(-1, 0)", 180}, ValueCase{"ln(E)", 1},
                                         ValueCase{"log(100)", std::log(100.0)}, ValueCase{"exp(1)", M_E},
                                         ValueCase{"sqrt(16)", 4}, ValueCase{"sqrt(-1)", nan},
                                         ValueCase{"abs(-3)", 3}, ValueCase{"sign(0)", 0},
                                         ValueCase{"sign(-0.5)", -1}, ValueCase{"sign(7)", 1},
                                         ValueCase{"sign(0/0)", 1}, ValueCase{"max(1, 2)", 2},
                                         ValueCase{"max(0/0, 2)", 2}, ValueCase{"max(2, 0/0)", nan},
                                         ValueCase{"min(1, 2)", 1}, ValueCase{"min(2, 0/0)", nan},
                                         ValueCase{"int(-2.7)", -2}, ValueCase{"int(2.7)", 2},
                                         ValueCase{"PI", M_PI}, ValueCase{"E", M_E},
                                         ValueCase{"sin(90) + cos(90) * 0", 1}));

// Trigonometric functions read the angle mode from the scene passed in options, so here atan(1) is
// PI / 4 rather than 45, and sin takes its argument in radians.
TEST(Builtins, RadianAnglesWhenTheSceneSaysSo) {
    Affine scene;
    scene.radianAngles = true;
    langtest::Options options;
    options.scene = &scene;
    Outcome o = run("s = sin(PI / 2); a = atan(1); t = atan2(1, 0); g = arg(0, 1);", options);
    ASSERT_EQ(o.error, "");
    EXPECT_DOUBLE_EQ(o.value("s"), 1);
    EXPECT_DOUBLE_EQ(o.value("a"), M_PI / 4);
    EXPECT_DOUBLE_EQ(o.value("t"), M_PI / 2);
    EXPECT_DOUBLE_EQ(o.value("g"), M_PI / 2);
}

// rnd(x) is x times the generator's fraction before the step; untaken
// branches and short-circuited operands leave the sequence alone.
TEST(Builtins, RndDrawsFromTheRunsGenerator) {
    // Fixed seeds make the run repeatable. expected is a copy taken before the run, so the test
    // can replay the same draws.
    RandomState random{1234, 5678, 910};
    RandomState expected = random;
    langtest::Options options;
    options.random = &random;

    // Only a and b draw from the generator: the if (0) body and the right operand of "1 || rnd(1)"
    // are skipped. The first draw goes to a, the second to b.
    Outcome o = run("if (0) z = rnd(1); y = 1 || rnd(1); a = rnd(10); b = 0 ? rnd(1) : rnd(10);", options);
    ASSERT_EQ(o.error, "");
    // Each expected value is 10 times the fraction read before a step, which mirrors how rnd is
    // stated to work above.
    const double first = 10 * fraction(expected);
    step(expected);
    const double second = 10 * fraction(expected);
    step(expected);
    EXPECT_DOUBLE_EQ(o.value("a"), first);
    EXPECT_DOUBLE_EQ(o.value("b"), second);
    EXPECT_NE(first, second);
    // Equal final states show that the run stepped the generator exactly twice. A draw from a
    // skipped operand would leave random one step ahead of expected.
    EXPECT_EQ(random.r0, expected.r0);
    EXPECT_EQ(random.r1, expected.r1);
    EXPECT_EQ(random.r2, expected.r2);
}

// 500 draws of rnd(10). lo starts at the top of the range and hi at the bottom, so min and max
// narrow onto the extremes seen. The draws must stay in [0, 10), and a spread above 5 rules out a
// constant result.
TEST(Builtins, RndStaysInRange) {
    RandomState random{1, 0, 0};
    langtest::Options options;
    options.random = &random;
    Outcome o = run("lo = 10; hi = 0; for (i = 0; i < 500; i++) { r = rnd(10); lo = min(lo, r); hi = max(hi, r); }",
                    options);
    ASSERT_EQ(o.error, "");
    EXPECT_GE(o.value("lo"), 0.0);
    EXPECT_LT(o.value("hi"), 10.0);
    EXPECT_GT(o.value("hi") - o.value("lo"), 5.0);  // the draws spread over the range
}

// Assignments: the value is the right operand; the slot keeps the target.
struct AssignCase {
    // The slot that is read afterwards. It can differ from the one the last assignment targets, so
    // one script can check both the result and the side effect.
    std::string script;
    std::string variable;
    double value;
};

std::ostream& operator<<(std::ostream& os, const AssignCase& c) { return os << c.script; }

class Assignments : public testing::TestWithParam<AssignCase> {};

TEST_P(Assignments, Store) {
    Outcome o = run(GetParam().script);
    ASSERT_EQ(o.error, "");
    // A missing slot fails here rather than being read as a default value.
    ASSERT_TRUE(o.has(GetParam().variable)) << GetParam().variable;
    expectValue(GetParam().value, o.value(GetParam().variable), GetParam().script);
}

// "y = (x += 2)" with x never set reads x as 0, so both x and y become 2. "(x = 3) += 1" gives 4
// because an assignment, a parenthesised name and the last operand of a comma can all be
// assignment targets.
INSTANTIATE_TEST_SUITE_P(
    Operators, Assignments,
    testing::Values(AssignCase{"x = 5; x += 2;", "x", 7}, AssignCase{"x = 5; x -= 2;", "x", 3},
                    AssignCase{"x = 5; x *= 2;", "x", 10}, AssignCase{"x = 5; x /= 2;", "x", 2.5},
                    AssignCase{"x = 5; x %= 3;", "x", 2}, AssignCase{"x = -5; x %= 3;", "x", -2},
                    AssignCase{"x = 2; x ^= 3;", "x", 8}, AssignCase{"x = -2; x ^= 2;", "x", 4},
                    AssignCase{"x = 10; x ^= 2; y = (x == 100);", "y", 1},
                    AssignCase{"x = -2; x ^= 0.5;", "x", nan},
                    AssignCase{"y = (x += 2);", "y", 2}, AssignCase{"y = (x += 2);", "x", 2},
                    AssignCase{"x = 1; y = (x *= 5);", "y", 5}, AssignCase{"y = (x = 4) + 1;", "x", 4},
                    AssignCase{"y = (x = 4) + 1;", "y", 5}, AssignCase{"(x = 3) += 1;", "x", 4},
                    AssignCase{"(x) = 2;", "x", 2}, AssignCase{"((x)) = 2;", "x", 2},
                    AssignCase{"x = y = 3;", "y", 3}, AssignCase{"x = y = 3;", "x", 3},
                    AssignCase{"(a, x) = 6;", "x", 6}));

// Indices are truncated toward zero and joined to the name with '.': a[1.9] and a[1] share slot
// "a.1", and a[-0.5] is "a.0". "a[1, 2]" indexes with the comma's last operand, 2. A NaN index
// gives the 32-bit int minimum as its key.
INSTANTIATE_TEST_SUITE_P(
    Names, Assignments,
    testing::Values(AssignCase{"a[1.9] = 1; a[1] += 2;", "a.1", 3}, AssignCase{"a[-1] = 3;", "a.-1", 3},
                    AssignCase{"a[-0.5] = 4;", "a.0", 4}, AssignCase{"i = 1; j = -3; m[i][j] = 6;", "m.1.-3", 6},
                    AssignCase{"a[1, 2] = 4;", "a.2", 4}, AssignCase{"a[0/0] = 5;", "a.-2147483648", 5},
                    AssignCase{"a[2] = 7; i = 2; b = a[i];", "b", 7}, AssignCase{"y = x;", "x", 0},
                    AssignCase{"y = x;", "y", 0}));

// Variable references: a plain read creates the variable silently; an
// increment of a variable never seen warns, once.
struct ReferenceCase {
    // The exact standard output expected from the run, including warnings.
    std::string script;
    std::string variable;
    double value;
    std::string out;
};

std::ostream& operator<<(std::ostream& os, const ReferenceCase& c) { return os << c.script; }

class References : public testing::TestWithParam<ReferenceCase> {};

TEST_P(References, CountAndWarn) {
    Outcome o = run(GetParam().script);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.out, GetParam().out);
    ASSERT_TRUE(o.has(GetParam().variable)) << GetParam().variable;
    EXPECT_EQ(o.value(GetParam().variable), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, References,
    testing::Values(ReferenceCase{"x++;", "x", 1, "warning: line 1: variable 'x' is undefined\n"},
                    ReferenceCase{"x++;\nx++;", "x", 2, "warning: line 1: variable 'x' is undefined\n"},
                    ReferenceCase{"x = 5; x++;", "x", 6, ""}, ReferenceCase{"y = x;", "x", 0, ""},
                    ReferenceCase{"y = x++;", "y", 0, "warning: line 1: variable 'x' is undefined\n"},
                    ReferenceCase{"y = x++;", "x", 1, "warning: line 1: variable 'x' is undefined\n"},
                    ReferenceCase{"y = ++x;", "y", 1, "warning: line 1: variable 'x' is undefined\n"},
                    ReferenceCase{"x = 3; y = --x;", "y", 2, ""}, ReferenceCase{"x = 3; y = x--;", "y", 3, ""},
                    ReferenceCase{"x = 3; y = x--;", "x", 2, ""},
                    ReferenceCase{"\n\n  ++a[2];", "a.2", 1, "warning: line 3: variable 'a.2' is undefined\n"},
                    ReferenceCase{"i = 0;\nz = a[i++];", "i", 1, ""}));

// Short-circuited operands and untaken conditional parts have no effect.
TEST(Variables, SkippedOperandsTouchNothing) {
    // None of these five skipped parts may run, so x is never created and no warning is printed.
    Outcome o = run("a = 1 || x++; b = 0 && x++; c = 1 ? 2 : (x = 3); d = 0 ? x++ : 4; if (0) e = x++;");
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(o.has("x"));
    EXPECT_FALSE(o.has("e"));
    EXPECT_EQ(o.value("a"), 1);
    EXPECT_EQ(o.value("b"), 0);
    EXPECT_EQ(o.value("c"), 2);
    EXPECT_EQ(o.value("d"), 4);
}

// error is the full message the run reports, in the form "line L:C: text".
struct ErrorCase {
    std::string script;
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.script; }

class Errors : public testing::TestWithParam<ErrorCase> {};

// Each script must stop with exactly this message, position included.
TEST_P(Errors, EndThePass) { EXPECT_EQ(run(GetParam().script).error, GetParam().error); }

// The column is that of the '=' or compound operator that found a non-l-value on its left. In "y =
// 1 ? 2 : x = 3" that is the second '=', column 15, because the whole conditional is its left
// side. A leading tab counts as a single column, so the last case reports 8 where the case without
// the tab reports 7.
INSTANTIATE_TEST_SUITE_P(
    Lvalues, Errors,
    testing::Values(ErrorCase{"3 = x;", "line 1:3: not a l-value in assigment"},
                    ErrorCase{"x + 1 = 2;", "line 1:7: not a l-value in assigment"},
                    ErrorCase{"x++ = 2;", "line 1:5: not a l-value in assigment"},
                    ErrorCase{"-x = 2;", "line 1:4: not a l-value in assigment"},
                    ErrorCase{"sin(x) = 2;", "line 1:8: not a l-value in assigment"},
                    ErrorCase{"y = 1 ? 2 : x = 3;", "line 1:15: not a l-value in assigment"},
                    ErrorCase{"x = 1;\n  x || y += 1;", "line 2:10: not a l-value in assigment"},
                    ErrorCase{"\tx + 1 = 2;", "line 1:8: not a l-value in assigment"}));

// Argument counts are checked while parsing and reported at the call's '(', so "min(1)" fails even
// in an untaken branch. arg requires its second argument by syntax, so "arg(1)" gets a token error
// at ')' instead. PI is a constant and takes no call.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Errors,
    testing::Values(ErrorCase{"x = max(1, 2, 3);", "line 1:8: too many arguments in function call"},
                    ErrorCase{"x = sqrt();", "line 1:9: too few arguments in function call"},
                    ErrorCase{"x = sin(1, 2);", "line 1:8: too many arguments in function call"},
                    ErrorCase{"x = atan2(1);", "line 1:10: too few arguments in function call"},
                    ErrorCase{"if (0) x = min(1);", "line 1:15: too few arguments in function call"},
                    ErrorCase{"x = arg(1);", "line 1:10: expecting ',', found ')'"},
                    ErrorCase{"x = PI();", "line 1:7: unexpected token: ("},
                    ErrorCase{"x = sin 1;", "line 1:9: expecting '(', found '1'"},
                    ErrorCase{"x = sin(1,);", "line 1:11: unexpected token: )"},
                    ErrorCase{"x = sin(;", "line 1:9: unexpected token: ;"}));

// Hexadecimal numbers, bitwise and shift operators, '~' and strings are not part of expressions. A
// statement left without ';' reports end of file at the column just past the last character.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Errors,
    testing::Values(ErrorCase{"x = 0x10;", "line 1:5: unexpected token: 10"},
                    ErrorCase{"x = 1 2;", "line 1:7: unexpected token: 2"},
                    ErrorCase{"x = 1 (2);", "line 1:7: unexpected token: ("},
                    ErrorCase{"x = a | b;", "line 1:7: unexpected token: |"},
                    ErrorCase{"x = a & b;", "line 1:7: unexpected token: &"},
                    ErrorCase{"x = a << 1;", "line 1:7: unexpected token: <<"},
                    ErrorCase{"x = ~1;", "line 1:5: unexpected token: ~"},
                    ErrorCase{"x = \"s\";", "line 1:5: unexpected token: s"},
                    ErrorCase{"x = .;", "line 1:5: unexpected token: ."},
                    ErrorCase{"x = ;", "line 1:5: unexpected token: ;"},
                    ErrorCase{"x = (1;", "line 1:7: expecting ')', found ';'"},
                    ErrorCase{"x = a[1;", "line 1:8: expecting ']', found ';'"},
                    ErrorCase{"++5;", "line 1:3: expecting an identifier, found '5'"},
                    ErrorCase{"x = 1 ? 2;", "line 1:10: expecting ':', found ';'"},
                    ErrorCase{"x = 1", "line 1:6: unexpected end of file"},
                    ErrorCase{"x = 1 }", "line 1:7: expecting ';', found '}'"}));

// integerLiteral and numberLiteral, the entries of the scene statements.
TEST(Literals, ReadOnlyPlainNumbers) {
    // integer selects which literal rule is called. Both rules reject a leading '-', because the
    // sign is not part of the literal.
    struct Case {
        std::string text;
        bool integer;    // integerLiteral, else numberLiteral
        double value;    // when error is empty
        std::string error;
    } cases[] = {
        {"42", true, 42, ""},
        {"007", true, 7, ""},
        {"99999999999", true, 2147483647, ""},
        {"2.5", true, 0, "line 1:1: expecting integer, found '2.5'"},
        {"-1", true, 0, "line 1:1: expecting integer, found '-'"},
        {"2.5", false, 2.5, ""},
        {"3", false, 3, ""},
        {"1e3", false, 1000, ""},
        {"-1", false, 0, "line 1:1: unexpected token: -"},
        {"x", false, 0, "line 1:1: unexpected token: x"},
    };
    // Every case gets a fresh buffer, lexer and parser. Matching END_OF_FILE after the literal
    // shows that the whole text was read as one token, so "1e3" is a single number.
    for (const Case& c : cases) {
        StrBuffer buffer(c.text.data(), c.text.data() + c.text.size());
        FractalLexer lexer(buffer);
        FractalParser parser(lexer);
        double value = 0;
        std::string error;
        // Parse errors surface as ANTLR exceptions, and their toString text is compared against
        // the expected message.
        try {
            value = c.integer ? parser.integerLiteral() : parser.numberLiteral();
            parser.match(FractalParserTokenTypes::END_OF_FILE);
        } catch (const antlr::ANTLRException& e) {
            error = e.toString();
        }
        EXPECT_EQ(error, c.error) << c.text;
        if (c.error.empty()) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// argumentList is given room for two values. It evaluates all four arguments, so the assignment x
// = 4 takes effect, stores only the first two, and then fails on the count. The error's column 1
// is the opening '('.
TEST(ArgumentList, StoresTheFirstValuesAndCountsAll) {
    const std::string text = "(1, x = 2, 3, x = 4)";
    StrBuffer buffer(text.data(), text.data() + text.size());
    FractalLexer lexer(buffer);
    FractalParser parser(lexer);
    double values[2] = {0, 0};
    std::string error;
    try {
        parser.argumentList(values, 0, 2);
    } catch (const antlr::ANTLRException& e) {
        error = e.toString();
    }
    // The values beyond the maximum are evaluated before the count fails.
    EXPECT_EQ(error, "line 1:1: too many arguments in function call");
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(parser.variables["x"].value, 4);
}

}  // namespace
