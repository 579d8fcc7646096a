// The step budget: a pass reads at most that many tokens (tokens read again
// by loops included) and then fails, so that a harness can run scripts that
// loop for ever. Without a budget nothing is counted against the script.
#include <gtest/gtest.h>

#include <string>

#include "lang/check_run.h"
#include "script_run.h"

namespace {

// Sets the process's budget for the parsers made in its lifetime.
class Budget {
public:
    explicit Budget(uint64_t steps) : saved_(interpreterSettings().stepBudget) {
        interpreterSettings().stepBudget = steps;
    }
    ~Budget() { interpreterSettings().stepBudget = saved_; }

private:
    uint64_t saved_;
};

TEST(StepBudget, EndsEveryEndlessLoop) {
    const char* const loops[] = {
        "while (1);",
        "while (1) { }",
        "for (i = 0; 1; i++) ;",
        "do { } while (1);",
        "x = 0; do { x++; } while (x > 0);",
    };
    Budget budget(10000);
    for (const char* text : loops) {
        const langtest::Outcome outcome = langtest::run(text);
        EXPECT_EQ(outcome.error, kStepBudgetExhausted) << text;
    }
}

TEST(StepBudget, CountsTokensReadAgainByLoops) {
    // Five rounds read the test "x < 5 )" six times and the body "x ++ ;"
    // five times: with "x = 0 ;" and "while (", 4 + 2 + 6 * 4 + 5 * 3 = 45
    // tokens.
    const std::string text = "x = 0; while (x < 5) x++;";
    {
        Budget budget(45);
        const langtest::Outcome outcome = langtest::run(text);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.value("x"), 5);
    }
    {
        Budget budget(44);
        EXPECT_EQ(langtest::run(text).error, kStepBudgetExhausted);
    }
    {
        // The pass stops where the budget runs out, in the middle of the loop.
        Budget budget(30);
        const langtest::Outcome outcome = langtest::run(text);
        EXPECT_EQ(outcome.error, kStepBudgetExhausted);
        EXPECT_LT(outcome.value("x"), 5);
        EXPECT_GT(outcome.value("x"), 0);
    }
    {
        // No budget: a loop of 100000 rounds runs out.
        Budget none(0);
        const langtest::Outcome outcome = langtest::run("x = 0; while (x < 100000) x++;");
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.value("x"), 100000);
    }
}

}  // namespace
