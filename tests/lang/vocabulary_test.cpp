// The vocabulary table: every role a keyword has there is one the grammar
// gives it, and the display names that messages quote keep their numbers.
#include <gtest/gtest.h>

#include <string>

#include "lang/token_tables.h"
#include "script_run.h"

namespace {

using langtest::run;

// True when the error is the parser refusing text at column: the keyword
// was not taken where its role says it goes.
bool refusedAt(const std::string& error, int column, const std::string& text) {
    const std::string at = "line 1:" + std::to_string(column) + ": ";
    return error == at + "unexpected token: " + text || error.rfind(at + "expecting", 0) == 0;
}

TEST(Vocabulary, EveryRoleIsOneTheGrammarGives) {
    int checked = 0;
    for (const tokentables::Keyword& k : tokentables::kKeywords) {
        const std::string word = k.text;
        // include is taken below the parser, by the include stream.
        if ((k.roles & kwrole::kStatement) && k.type != FractalParserTokenTypes::KW_INCLUDE) {
            EXPECT_FALSE(refusedAt(run(word + " ").error, 1, word)) << word << " starts a statement";
            ++checked;
        }
        if (k.roles & kwrole::kValue) {
            const std::string script = "x = " + word + (k.parenthesis == kwrole::kCall ? "(1, 2, 3)" : "") + ";";
            EXPECT_FALSE(refusedAt(run(script).error, 5, word)) << script;
            ++checked;
        }
        if (k.roles & kwrole::kCamera) {
            const std::string script = "camera position(0,0,0) vertical(0,1,0) " + word + "(1, 2, 3);";
            EXPECT_FALSE(refusedAt(run(script).error, 40, word)) << script;
            ++checked;
        }
        if (k.roles & kwrole::kLight) {
            const std::string script = "light " + word + "(1, 2, 3);";
            EXPECT_FALSE(refusedAt(run(script).error, 7, word)) << script;
            ++checked;
        }
        if (k.roles & kwrole::kMap) {
            const std::string script = "set A = " + word + "() A;";
            EXPECT_FALSE(refusedAt(run(script).error, 9, word)) << script;
            ++checked;
        }
        if (k.roles & kwrole::kMaterial) {
            const std::string script = "set A = 0.5 A; build A; " + word + " 1;";
            EXPECT_FALSE(refusedAt(run(script).error, 25, word)) << script;
            ++checked;
        }
    }
    EXPECT_GT(checked, tokentables::kKeywordCount);
    // And a word that has none of these roles is refused where they are not.
    EXPECT_TRUE(refusedAt(run("camera position(0,0,0) vertical(0,1,0) fog(1);").error, 40, "fog"));
}

TEST(Vocabulary, DisplayNamesKeepTheirNumbers) {
    const struct {
        int type;
        const char* name;
    } cases[] = {{1, "EOF"},           {4, "\"save_frame\""}, {8, "';'"},
                 {29, "\"camera\""},   {45, "an identifier"}, {61, "DOUBLE"},
                 {79, "\"clear_lights\""}, {122, "\"E\""},   {128, "'|='"},
                 {139, "ALIAS"},       {140, "\"focus\""},    {141, "\"fog\""}};
    for (const auto& c : cases) EXPECT_STREQ(tokentables::kDisplayNames[c.type], c.name) << c.type;
}

}  // namespace
