// The step budget: a pass reads at most that many tokens (tokens read again
// by loops included) and then fails, so that a harness can run scripts that
// loop for ever. Without a budget nothing is counted against the script.
#include <gtest/gtest.h>

#include <string>

#include "lang/check_run.h"
#include "script_run.h"

namespace {

// A pass with these budgets.
langtest::Options budget(uint64_t steps, uint64_t substituted = 0) {
    langtest::Options options;
    options.stepBudget = steps;
    options.substitutionBudget = substituted;
    return options;
}

// Macros nested five deep, each using the one below ten times; the
// innermost is empty, so no use gives a token and only the scanner works,
// through 111,111 substitutions.
std::string nestedEmptyMacros() {
    std::string text = "m0 := ;\n";
    for (int level = 1; level <= 5; ++level) {
        const std::string inner = "m" + std::to_string(level - 1);
        text += "m" + std::to_string(level) + " :=";
        for (int use = 0; use < 10; ++use) text += " " + inner;
        text += ";\n";
    }
    return text + "m5 x = 1;";
}

TEST(StepBudget, EndsEveryEndlessLoop) {
    const char* const loops[] = {
        "while (1);",
        "while (1) { }",
        "for (i = 0; 1; i++) ;",
        "do { } while (1);",
        "x = 0; do { x++; } while (x > 0);",
    };
    const langtest::Options limits = budget(10000);
    for (const char* text : loops) {
        const langtest::Outcome outcome = langtest::run(text, limits);
        EXPECT_EQ(outcome.error, kStepBudgetExhausted) << text;
    }
}

TEST(StepBudget, CountsTokensReadAgainByLoops) {
    // Five rounds read the test "x < 5 )" six times and the body "x ++ ;"
    // five times: with "x = 0 ;" and "while (", 4 + 2 + 6 * 4 + 5 * 3 = 45
    // tokens.
    const std::string text = "x = 0; while (x < 5) x++;";
    {
        const langtest::Options limits = budget(45);
        const langtest::Outcome outcome = langtest::run(text, limits);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.value("x"), 5);
    }
    {
        const langtest::Options limits = budget(44);
        EXPECT_EQ(langtest::run(text, limits).error, kStepBudgetExhausted);
    }
    {
        // The pass stops where the budget runs out, in the middle of the loop.
        const langtest::Options limits = budget(30);
        const langtest::Outcome outcome = langtest::run(text, limits);
        EXPECT_EQ(outcome.error, kStepBudgetExhausted);
        EXPECT_LT(outcome.value("x"), 5);
        EXPECT_GT(outcome.value("x"), 0);
    }
    {
        // No budget: a loop of 100000 rounds runs out.
        const langtest::Options limits = budget(0);
        const langtest::Outcome outcome = langtest::run("x = 0; while (x < 100000) x++;", limits);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.value("x"), 100000);
    }
}

TEST(StepBudget, EndsMacrosThatOnlyExpand) {
    const std::string text = nestedEmptyMacros();
    {
        // The parser's budget alone cannot see them.
        const langtest::Options limits = budget(10000, 100000);
        EXPECT_EQ(langtest::run(text, limits).error, kStepBudgetExhausted);
    }
    {
        const langtest::Options limits = budget(0, 0);
        const langtest::Outcome outcome = langtest::run(text, limits);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.value("x"), 1);
    }
}

TEST(StepBudget, CountsTheCharactersOfEachBody) {
    // A body runs from just after ":=" through its ';': "1+2;" and "a*a;"
    // have four characters each. The use of b reads its own body and a's
    // twice, the use of a before it a's once: 16 characters. The macros
    // are text: x = 1+2 + 1+2*1+2.
    const std::string text = "a :=1+2; b :=a*a; x = a + b;";
    {
        const langtest::Options limits = budget(0, 16);
        const langtest::Outcome outcome = langtest::run(text, limits);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.value("x"), 8);
    }
    {
        const langtest::Options limits = budget(0, 15);
        EXPECT_EQ(langtest::run(text, limits).error, kStepBudgetExhausted);
    }
}

}  // namespace
