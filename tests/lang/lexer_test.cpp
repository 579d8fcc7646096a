// The scanner: token types and texts, positions, comments and blanks,
// scanner errors, and macro substitution.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "lang/token_tables.h"
#include "script_run.h"

namespace {

using langtest::scan;
using langtest::Scanned;

// "type:text" for every token, separated by blanks.
std::string describe(const std::vector<Scanned>& tokens) {
    // Separators go in only between tokens, so the result has no leading or trailing blank; the
    // type is printed as its number, which is why the expected strings spell tokens as numeric
    // codes such as "45:a".
    std::string all;
    for (const Scanned& t : tokens) {
        if (!all.empty()) all += ' ';
        all += std::to_string(t.type) + ":" + t.text;
    }
    return all;
}

// "line:column" for every token.
std::string positions(const std::vector<Scanned>& tokens) {
    // Built the same way as describe, so a case's expected positions line up one to one with its
    // tokens.
    std::string all;
    for (const Scanned& t : tokens) {
        if (!all.empty()) all += ' ';
        all += std::to_string(t.line) + ":" + std::to_string(t.column);
    }
    return all;
}

// The name becomes the test's name suffix and its printed form; text is what is scanned, and
// tokens is the exact describe string expected for it.
struct TokenCase {
    const char* name;
    std::string text;
    std::string tokens;
};

// A case prints as its name, so that test lists (ctest -N) show no bytes of
// the struct, which hold addresses and change from build to build.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

// A parameter-only fixture: each TokenCase listed below runs through ScanAsListed once.
class Tokens : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, ScanAsListed) {
    // scan reports failure through this string, so it must come back empty for every listed case
    // before the tokens are compared.
    std::string error;
    std::vector<Scanned> tokens = scan(GetParam().text, &error);
    EXPECT_EQ(error, "");
    // The whole sequence is compared as one string, so a failure shows every token of the case,
    // not just the first that differs.
    EXPECT_EQ(describe(tokens), GetParam().tokens);
}

// The name generator makes each case's name its test name; gtest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Scanner, Tokens,
    testing::Values(
        TokenCase{"TwoCharacterOperatorsWin", "<= < = == != >= > -> >> << &= |= && || ++ -- += -= *= /= %= ^=",
                  "92:<= 91:< 38:= 89:== 90:!= 94:>= 93:> 124:-> 125:>> 126:<< 127:&= 128:|= 88:&& 87:|| "
                  "101:++ 102:-- 39:+= 80:-= 81:*= 82:/= 83:%= 84:^="},
        TokenCase{"OperatorsWithoutBlanks", "a<=-b", "45:a 92:<= 95:- 45:b"},
        TokenCase{"SingleCharacters", "(){}[],:?~;+-*/%^!&|",
                  "6:( 7:) 9:{ 10:} 46:[ 47:] 17:, 86:: 85:? 100:~ 8:; 40:+ 95:- 41:* 96:/ 43:% 97:^ 98:! "
                  "99:& 42:|"},
        TokenCase{"NumberForms", "12 1. 1e5 2E-3 3.5e+2 .5 . 1..2 007",
                  "44:12 61:1. 61:1e5 61:2E-3 61:3.5e+2 61:.5 137:. 61:1. 61:.2 44:007"},
        TokenCase{"HexNumbers", "0x1F 0X1F 0xab", "138:1F 44:0 45:X1F 138:ab"},
        TokenCase{"KeywordIsNoMacroName", "sin := 1;", "105:sin 86:: 38:= 44:1 8:;"},
        TokenCase{"KeywordsAreCaseSensitive", "PI pi Pi E e randState randstate clearSets",
                  "121:PI 45:pi 45:Pi 122:E 45:e 21:randState 45:randstate 37:clearSets"},
        TokenCase{"SimilarKeywords", "metal metall angles degree radian metals",
                  "67:metal 66:metall 23:angles 24:degree 25:radian 45:metals"},
        TokenCase{"Identifiers", "_a b_2 x1y", "45:_a 45:b_2 45:x1y"},
        TokenCase{"StringsKeepEscapes", "\"a\\\"b\" 'it\\'s' \"x'y\" 'x\"y'",
                  "18:a\\\"b 19:it\\'s 18:x'y 19:x\"y"},
        TokenCase{"StringsSpanLines", "\"a\nb\"", "18:a\nb"},
        TokenCase{"HighBytesStayInStringsAndComments",
                  "\"\xe2\x80\x9c\" '\xc3\xa9' a # \xff\n/* \x7f */ b // \xe2\x80\x9d\nc",
                  "18:\xe2\x80\x9c 19:\xc3\xa9 45:a 45:b 45:c"},
        TokenCase{"ControlCharactersAreBlanks", "a\x03\x0b\x0c\x1f" "b", "45:a 45:b"},
        TokenCase{"CommentsAndBlanksVanish", "a # c\nb // d\r\nc /* e\n * f */ d /**/ e",
                  "45:a 45:b 45:c 45:d 45:e"},
        TokenCase{"CommentMarksInsideStrings", "\"# no\" '// no' \"/* no\"", "18:# no 19:// no 18:/* no"}),
    [](const testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

TEST(Scanner, EveryKeywordScansToItsToken) {
    // Checks every entry of the keyword table, so each new keyword is scanned without a case of
    // its own.
    for (const tokentables::Keyword& keyword : tokentables::kKeywords) {
        std::string error;
        std::vector<Scanned> tokens = scan(keyword.text, &error);
        // ASSERT rather than EXPECT because tokens[0] is read next; a failure ends the whole test,
        // leaving later keywords unchecked.
        ASSERT_EQ(tokens.size(), 1u) << keyword.text << " " << error;
        EXPECT_EQ(tokens[0].type, keyword.type) << keyword.text;
        EXPECT_EQ(tokens[0].text, keyword.text);
    }
}

struct PositionCase {
    const char* name;
    std::string text;
    // Passed to scan as its tab width: with 8, "ab\tc\t\td" puts c at column 9 and d at 25 (9+1 is
    // 10, the next stops are 17 and 25); with 1, each tab counts one column, giving 1:1 1:4 1:7.
    int tabSize;
    std::string positions;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class Positions : public testing::TestWithParam<PositionCase> {};

TEST_P(Positions, TokensStartWhereListed) {
    std::string error;
    // Unlike the other suites, this one sets the tab size itself instead of using scan's default.
    std::vector<Scanned> tokens = scan(GetParam().text, &error, GetParam().tabSize);
    EXPECT_EQ(error, "");
    EXPECT_EQ(positions(tokens), GetParam().positions);
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, Positions,
    testing::Values(PositionCase{"LineEndsOfAllKinds", "a\n  b\r\nc\rd", 8, "1:1 2:3 3:1 4:1"},
                    PositionCase{"TabStopsOfEight", "ab\tc\t\td", 8, "1:1 1:9 1:25"},
                    PositionCase{"TabCountsOneInMainPass", "ab\tc\t\td", 1, "1:1 1:4 1:7"},
                    PositionCase{"CommentsCountLines", "a /* x\n\n */ b # y\n c // z\nd", 8, "1:1 3:5 4:2 5:1"},
                    PositionCase{"LineEndsInStringsDoNotCount", "\"x\ny\" z\nw", 8, "1:1 1:7 2:1"},
                    PositionCase{"IdentifierKeepsItsStart", "abc  \n  def", 8, "1:1 2:3"}),
    [](const testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

struct ErrorCase {
    const char* name;
    std::string text;
    // The error text must match in full unless it ends in "...", in which case only the part
    // before the dots has to match.
    std::string error;  // the whole text, or its start when it ends in "..."
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ScanErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ScanErrors, FailAtThePosition) {
    std::string error;
    // Only the error text is checked; whatever tokens were scanned before the failure are
    // discarded.
    scan(GetParam().text, &error);
    const std::string& expected = GetParam().error;
    const std::string dots = "...";
    // The length check keeps an expected text of just "..." from turning into an empty prefix that
    // would match anything; it is compared in full instead.
    if (expected.size() > dots.size() && expected.compare(expected.size() - 3, 3, dots) == 0) {
        EXPECT_EQ(error.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3)) << error;
    } else {
        EXPECT_EQ(error, expected);
    }
}

// The NUL cases build their text with an explicit length, because a string built from a plain
// literal would stop at the zero byte and never scan past it.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScanErrors,
    testing::Values(
        ErrorCase{"HashCommentAtEndOfText", "a # x", "line 1:6: unexpected char: EOF"},
        ErrorCase{"SlashCommentAtEndOfText", "a\n// x", "line 2:5: unexpected char: EOF"},
        ErrorCase{"ExponentWithoutDigits", "2exp", "line 1:3: unexpected char: 'x'"},
        ErrorCase{"ExponentSignWithoutDigits", "1e+;", "line 1:4: unexpected char: ';'"},
        ErrorCase{"HexWithoutDigits", "0xg", "line 1:3: unexpected char: 'g'"},
        ErrorCase{"ControlCharacter", "a \x01", "line 1:3: unexpected char: 0x01"},
        // A NUL byte is reported where it stands, whatever it is inside.
        ErrorCase{"NulByte", std::string("x = 1;\0 y = 2;\n", 15), "line 1:7: unexpected char: 0x00"},
        ErrorCase{"NulInString", std::string("echo(\"a\0b\");", 12), "line 1:8: unexpected char: 0x00"},
        ErrorCase{"NulInLineComment", std::string("a // x\0y\nb", 11), "line 1:7: unexpected char: 0x00"},
        ErrorCase{"NulInBlockComment", std::string("a\n/* x\0 */", 11), "line 2:5: unexpected char: 0x00"},
        ErrorCase{"NulInMacroBody", std::string("A := 1\0;", 8), "line 1:7: unexpected char: 0x00"},
        // Bytes from 127 up are no blanks outside strings and comments.
        ErrorCase{"TypographicQuote", "echo \xe2\x80\x9chello\xe2\x80\x9d;", "line 1:6: unexpected char: 0xE2"},
        ErrorCase{"HighByteInsideAWord", "a\xc3\xa9" "b", "line 1:2: unexpected char: 0xC3"},
        ErrorCase{"DeleteCharacter", "c \x7f" "d", "line 1:3: unexpected char: 0x7F"},
        ErrorCase{"HighestByte", "x = 1;\n\xff", "line 2:1: unexpected char: 0xFF"},
        ErrorCase{"UnterminatedString", "\"abc", "line 1:5: expecting ..."},
        ErrorCase{"BadEscape", "x 'a\\b'", "line 1:6: expecting ..."},
        ErrorCase{"UnterminatedBlockComment", "/* x *", "line 1:7: expecting ..."},
        ErrorCase{"MacroBodyWithoutSemicolon", "A := 1", "line 1:7: expecting ..."},
        ErrorCase{"MacroBodyEndsInSlash", "A := 1/", "line 1:7: unexpected char: '/'"},
        ErrorCase{"DirectRecursion", "C := C;\nC", "line 1:6: recursion found in substitution "},
        ErrorCase{"IndirectRecursion", "A := B; B := A; A", "line 1:14: recursion found in substitution "}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Macros: the tokens of the body replace the name, with the positions of
// the definition; the body's own ';' never reaches the parser.
struct MacroCase {
    // A name for the test list, the text with its definitions and uses, and the tokens expected
    // once the macros are expanded.
    const char* name;
    std::string text;
    std::string tokens;
    // "" stays unchecked because only some cases need positions, those where a token comes from a
    // macro body.
    std::string positions;  // empty: not checked
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.name; }

class Macros : public testing::TestWithParam<MacroCase> {};

// In NestedSubstitution, x and y keep their own places (3:1, 3:5), A's body tokens report their
// places in A's definition (1:8, 1:10), and B, used inside that body, reports 2:6, the place in
// its own definition.
TEST_P(Macros, SubstituteAsListed) {
    std::string error;
    // The definitions themselves produce no tokens: only the expanded uses and the other tokens of
    // the text appear.
    std::vector<Scanned> tokens = scan(GetParam().text, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(describe(tokens), GetParam().tokens);
    // Positions are compared only when a case lists them.
    if (!GetParam().positions.empty()) {
        EXPECT_EQ(positions(tokens), GetParam().positions);
    }
}

// The same name generator as the other suites, so each macro case appears under its own name.
INSTANTIATE_TEST_SUITE_P(
    Scanner, Macros,
    testing::Values(
        MacroCase{"NestedSubstitution", "A := B + 1;\nB := 2;\nx A y", "45:x 44:2 40:+ 44:1 45:y",
                  "3:1 2:6 1:8 1:10 3:5"},
        MacroCase{"WholeIdentifiersOnly", "A := 5;\nAB A", "45:AB 44:5", ""},
        MacroCase{"NotInStringsOrComments", "A := 5;\n\"A\" # A\n'A'", "18:A 19:A", ""},
        MacroCase{"CommentBeforeDefinition", "A /* c */ # d\n := 4; A", "44:4", ""},
        MacroCase{"HashHidesSemicolonInBody", "A := 1 # ; still the body\n + 2;\nA", "44:1 40:+ 44:2", ""},
        MacroCase{"SlashesInBody", "A := 6/3 // ; comment\n/ 1;\nA", "44:6 96:/ 44:3 96:/ 44:1", ""},
        MacroCase{"RedefinitionReplaces", "A := 1;\nA\nA := 2;\nA", "44:1 44:2", ""},
        MacroCase{"EmptyBody", "A :=;\nx A y", "45:x 45:y", ""},
        MacroCase{"UseAtEndOfBodyOfAnother", "B := 7;\nA := 1 B;\nA x", "44:1 44:7 45:x", "2:6 1:6 3:3"}),
    [](const testing::TestParamInfo<MacroCase>& info) { return info.param.name; });

}  // namespace
