// The fixed tables of the vocabulary: the display name of every token type
// (the runtime quotes these in "expecting ..." messages), the keywords (read
// from lang/vocabulary.h) and the operators the scanner knows.
// static_asserts below keep them in step with the token numbers.
#pragma once

#include <array>

#include "lang/fractal_parser_token_types.h"
#include "lang/vocabulary.h"

namespace tokentables {

// Pairs a token number with the text the runtime shows for it; displayNames() folds this table and
// the keyword table into one array indexed by number.
struct DisplayName {
    int type;
    const char* name;
};

// Operators display as 'op'; the other tokens that are no keywords have
// plain names.
inline constexpr DisplayName kFixedDisplayNames[] = {
    {0, "<0>"},
    {FractalParserTokenTypes::END_OF_FILE, "EOF"},
    {2, "<2>"},
    {FractalParserTokenTypes::NULL_TREE_LOOKAHEAD, "NULL_TREE_LOOKAHEAD"},
    {FractalParserTokenTypes::LPAREN, "'('"},
    {FractalParserTokenTypes::RPAREN, "')'"},
    {FractalParserTokenTypes::SEMI, "';'"},
    {FractalParserTokenTypes::LCURLY, "'{'"},
    {FractalParserTokenTypes::RCURLY, "'}'"},
    {FractalParserTokenTypes::COMMA, "','"},
    {FractalParserTokenTypes::STRING, "double-quoted string"},
    {FractalParserTokenTypes::QUOTED_STRING, "quoted string"},
    {FractalParserTokenTypes::ASSIGN, "'='"},
    {FractalParserTokenTypes::PLUS_ASSIGN, "'+='"},
    {FractalParserTokenTypes::PLUS, "'+'"},
    {FractalParserTokenTypes::STAR, "'*'"},
    {FractalParserTokenTypes::BAR, "'|'"},
    {FractalParserTokenTypes::PERCENT, "'%'"},
    {FractalParserTokenTypes::INTEGER, "integer"},
    {FractalParserTokenTypes::IDENT, "an identifier"},
    {FractalParserTokenTypes::LBRACKET, "'['"},
    {FractalParserTokenTypes::RBRACKET, "']'"},
    {FractalParserTokenTypes::DOUBLE, "DOUBLE"},
    {FractalParserTokenTypes::MINUS_ASSIGN, "'-='"},
    {FractalParserTokenTypes::STAR_ASSIGN, "'*='"},
    {FractalParserTokenTypes::SLASH_ASSIGN, "'/='"},
    {FractalParserTokenTypes::PERCENT_ASSIGN, "'%='"},
    {FractalParserTokenTypes::CARET_ASSIGN, "'^='"},
    {FractalParserTokenTypes::QUESTION, "'?'"},
    {FractalParserTokenTypes::COLON, "':'"},
    {FractalParserTokenTypes::OR, "'||'"},
    {FractalParserTokenTypes::AND, "'&&'"},
    {FractalParserTokenTypes::EQUAL, "'=='"},
    {FractalParserTokenTypes::NOT_EQUAL, "'!='"},
    {FractalParserTokenTypes::LESS, "'<'"},
    {FractalParserTokenTypes::LESS_EQUAL, "'<='"},
    {FractalParserTokenTypes::GREATER, "'>'"},
    {FractalParserTokenTypes::GREATER_EQUAL, "'>='"},
    {FractalParserTokenTypes::MINUS, "'-'"},
    {FractalParserTokenTypes::SLASH, "'/'"},
    {FractalParserTokenTypes::CARET, "'^'"},
    {FractalParserTokenTypes::NOT, "'!'"},
    {FractalParserTokenTypes::AMPERSAND, "'&'"},
    {FractalParserTokenTypes::TILDE, "'~'"},
    {FractalParserTokenTypes::INCREMENT, "'++'"},
    {FractalParserTokenTypes::DECREMENT, "'--'"},
    {FractalParserTokenTypes::VOCABULARY, "VOCABULARY"},
    {FractalParserTokenTypes::ARROW, "'->'"},
    {FractalParserTokenTypes::SHIFT_RIGHT, "'>>'"},
    {FractalParserTokenTypes::SHIFT_LEFT, "'<<'"},
    {FractalParserTokenTypes::AND_ASSIGN, "'&='"},
    {FractalParserTokenTypes::OR_ASSIGN, "'|='"},
    {FractalParserTokenTypes::WHITESPACE, "WHITESPACE"},
    {FractalParserTokenTypes::WS, "WS"},
    {FractalParserTokenTypes::NEW_LINE, "new line"},
    {FractalParserTokenTypes::BASH_COMMENT, "BASH_COMMENT"},
    {FractalParserTokenTypes::SL_COMMENT, "SL_COMMENT"},
    {FractalParserTokenTypes::ML_COMMENT, "ML_COMMENT"},
    {FractalParserTokenTypes::DIGIT, "DIGIT"},
    {FractalParserTokenTypes::EXPONENT, "EXPONENT"},
    {FractalParserTokenTypes::DOT, "DOT"},
    {FractalParserTokenTypes::HEXNUMBER, "HEXNUMBER"},
    {FractalParserTokenTypes::ALIAS, "ALIAS"},
};

using Keyword = vocabulary::Keyword;
// Refers to the vocabulary's own keyword table rather than a copy, so the checks below test the
// very entries the scanner and parser use.
inline constexpr const auto& kKeywords = vocabulary::kKeywords;
inline constexpr int kKeywordCount = vocabulary::kKeywordCount;

namespace detail {

// Keywords display as "word".
#define VORN_KEYWORD_DISPLAY_NAME(name, number, text, roles, parenthesis) DisplayName{number, "\"" text "\""},
// Each keyword's text is wrapped in double quotes by string-literal concatenation, so text
// "position" gives the name "\"position\"", which is how keywordsMatchDisplayNames and
// countQuoted('"') recognise keyword names.
inline constexpr DisplayName kKeywordDisplayNames[] = {VORN_KEYWORDS(VORN_KEYWORD_DISPLAY_NAME)};
#undef VORN_KEYWORD_DISPLAY_NAME

using DisplayNames = std::array<const char*, FractalParserTokenTypes::TOKEN_TYPE_COUNT>;

// Every token type's name by its number; a number without a token is
// "<unused>", one with two tokens stays null (and fails the checks below).
constexpr DisplayNames displayNames() {
    // Every slot starts null and every count at zero; uses records how many table entries claim
    // each number.
    DisplayNames names{};
    int uses[FractalParserTokenTypes::TOKEN_TYPE_COUNT] = {};
    for (const DisplayName& entry : kFixedDisplayNames) {
        // A number outside 0..TOKEN_TYPE_COUNT-1 indexes past the arrays, which stops the constant
        // evaluation of kDisplayNames and so the build.
        names[entry.type] = entry.name;
        ++uses[entry.type];
    }
    for (const DisplayName& entry : kKeywordDisplayNames) {
        names[entry.type] = entry.name;
        ++uses[entry.type];
    }
    // For example, if a keyword and an operator both had number 30, uses[30] would be 2 and
    // names[30] null, and everyTypeNamedOnce fails.
    for (int type = 0; type < FractalParserTokenTypes::TOKEN_TYPE_COUNT; ++type) {
        if (uses[type] == 0) names[type] = "<unused>";
        if (uses[type] > 1) names[type] = nullptr;
    }
    return names;
}

}  // namespace detail

// Computed at compile time; kDisplayNames[FractalParserTokenTypes::SEMI] is "';'".
inline constexpr detail::DisplayNames kDisplayNames = detail::displayNames();

namespace detail {

// Numbers that belong to no keyword keep 0, so hasRole is false for operators and plain tokens.
constexpr std::array<unsigned, FractalParserTokenTypes::TOKEN_TYPE_COUNT> rolesByType() {
    std::array<unsigned, FractalParserTokenTypes::TOKEN_TYPE_COUNT> roles{};
    for (const Keyword& keyword : kKeywords) roles[keyword.type] = keyword.roles;
    return roles;
}

inline constexpr std::array<unsigned, FractalParserTokenTypes::TOKEN_TYPE_COUNT> kRoles = rolesByType();

}  // namespace detail

// Whether the token is a keyword with one of the kwrole flags in roles.
constexpr bool hasRole(int type, unsigned roles) {
    // The range test comes first, so a negative or too large type gives false instead of reading
    // outside kRoles; with several flags in roles, one shared flag is enough.
    return type >= 0 && type < FractalParserTokenTypes::TOKEN_TYPE_COUNT && (detail::kRoles[type] & roles) != 0;
}

// The keyword's text ("position" for KW_POSITION); null for other tokens.
constexpr const char* keywordText(int type) {
    // Linear search, usable in constant expressions; returns the first keyword with that number.
    for (const Keyword& keyword : kKeywords) {
        if (keyword.type == type) return keyword.text;
    }
    return nullptr;
}

// The characters the scanner matches and the token type they yield.
struct Operator {
    const char* text;
    int type;
};

// The scanner tries these groups in this order: single characters that start
// no longer token, then two-character operators (so '<=' wins over '<'), then
// the one-character operators that are prefixes of them. The ';' has a rule
// of its own because it also ends macro substitutions.
inline constexpr Operator kSingleCharTokens[] = {
    {"(", FractalParserTokenTypes::LPAREN},    {")", FractalParserTokenTypes::RPAREN},
    {",", FractalParserTokenTypes::COMMA},     {":", FractalParserTokenTypes::COLON},
    {"?", FractalParserTokenTypes::QUESTION},  {"[", FractalParserTokenTypes::LBRACKET},
    {"]", FractalParserTokenTypes::RBRACKET},  {"{", FractalParserTokenTypes::LCURLY},
    {"}", FractalParserTokenTypes::RCURLY},    {"~", FractalParserTokenTypes::TILDE},
};

// Every entry starts with a character that is also in kOneCharOperators, which is why this group
// must be tried first: "->" would otherwise scan as '-' then '>'.
inline constexpr Operator kTwoCharOperators[] = {
    {"->", FractalParserTokenTypes::ARROW},         {"==", FractalParserTokenTypes::EQUAL},
    {"!=", FractalParserTokenTypes::NOT_EQUAL},     {"<=", FractalParserTokenTypes::LESS_EQUAL},
    {">=", FractalParserTokenTypes::GREATER_EQUAL}, {"/=", FractalParserTokenTypes::SLASH_ASSIGN},
    {"+=", FractalParserTokenTypes::PLUS_ASSIGN},   {"++", FractalParserTokenTypes::INCREMENT},
    {"-=", FractalParserTokenTypes::MINUS_ASSIGN},  {"--", FractalParserTokenTypes::DECREMENT},
    {"*=", FractalParserTokenTypes::STAR_ASSIGN},   {"%=", FractalParserTokenTypes::PERCENT_ASSIGN},
    {">>", FractalParserTokenTypes::SHIFT_RIGHT},   {"<<", FractalParserTokenTypes::SHIFT_LEFT},
    {"^=", FractalParserTokenTypes::CARET_ASSIGN},  {"&&", FractalParserTokenTypes::AND},
    {"||", FractalParserTokenTypes::OR},            {"&=", FractalParserTokenTypes::AND_ASSIGN},
    {"|=", FractalParserTokenTypes::OR_ASSIGN},
};

// ';' is absent here; its own rule is counted by the "+ 1" below.
inline constexpr Operator kOneCharOperators[] = {
    {"=", FractalParserTokenTypes::ASSIGN},  {"<", FractalParserTokenTypes::LESS},
    {">", FractalParserTokenTypes::GREATER}, {"/", FractalParserTokenTypes::SLASH},
    {"+", FractalParserTokenTypes::PLUS},    {"-", FractalParserTokenTypes::MINUS},
    {"*", FractalParserTokenTypes::STAR},    {"%", FractalParserTokenTypes::PERCENT},
    {"^", FractalParserTokenTypes::CARET},   {"!", FractalParserTokenTypes::NOT},
    {"&", FractalParserTokenTypes::AMPERSAND}, {"|", FractalParserTokenTypes::BAR},
};

namespace detail {

// True when name is text wrapped in the quote character.
constexpr bool isQuoted(const char* name, const char* text, char quote) {
    // Walks name behind the opening quote in step with text: name "'<='" and text "<=" match on
    // '<' and '=', then name[0] is the closing quote and name[1] the end, giving true.
    if (*name != quote) return false;
    ++name;
    while (*text != '\0') {
        if (*name != *text) return false;
        ++name;
        ++text;
    }
    // The closing quote must be the last character, so a longer name such as "'<=x'" fails even
    // though its start matches.
    return name[0] == quote && name[1] == '\0';
}

// A keyword whose number in the vocabulary differs from the one its name is stored under fails
// here, because the slot then holds another token's name.
constexpr bool keywordsMatchDisplayNames() {
    for (const Keyword& keyword : kKeywords) {
        if (keyword.type < 0 || keyword.type >= FractalParserTokenTypes::TOKEN_TYPE_COUNT) return false;
        if (!isQuoted(kDisplayNames[keyword.type], keyword.text, '"')) return false;
    }
    return true;
}

// Taking the array by reference keeps its length N, so one template checks each of the three
// operator groups.
template <int N>
constexpr bool operatorsMatchDisplayNames(const Operator (&operators)[N]) {
    for (const Operator& op : operators) {
        if (op.type < 0 || op.type >= FractalParserTokenTypes::TOKEN_TYPE_COUNT) return false;
        if (!isQuoted(kDisplayNames[op.type], op.text, '\'')) return false;
    }
    return true;
}

// Looks only at the first character: "<unused>", "EOF" and "an identifier" are not counted under
// either quote.
constexpr int countQuoted(char quote) {
    int count = 0;
    for (const char* name : kDisplayNames) {
        if (*name == quote) ++count;
    }
    return count;
}

// Null comes only from a number claimed twice; "<unused>" gaps pass.
constexpr bool everyTypeNamedOnce() {
    for (const char* name : kDisplayNames) {
        if (name == nullptr) return false;
    }
    return true;
}

}  // namespace detail

static_assert(detail::everyTypeNamedOnce(), "no two tokens share a number");
static_assert(detail::keywordsMatchDisplayNames(), "keyword texts, token numbers and display names agree");
// keywordsMatchDisplayNames proves each keyword has a "..." name; the equal count proves no other
// entry, such as a fixed one, has one.
static_assert(detail::countQuoted('"') == kKeywordCount, "no keyword display name without a keyword");
static_assert(detail::operatorsMatchDisplayNames(kSingleCharTokens) &&
                  detail::operatorsMatchDisplayNames(kTwoCharOperators) &&
                  detail::operatorsMatchDisplayNames(kOneCharOperators),
              "operator texts, token numbers and display names agree");
// Every operator display name has a scanner entry; ';' is the one with a rule of its own.
static_assert(detail::countQuoted('\'') == sizeof(kSingleCharTokens) / sizeof(Operator) +
                                               sizeof(kTwoCharOperators) / sizeof(Operator) +
                                               sizeof(kOneCharOperators) / sizeof(Operator) + 1,
              "every operator is scanned");
// ';' is in no operator table, so operatorsMatchDisplayNames never checks it; this pins SEMI's
// display name to "';'".
static_assert(detail::isQuoted(kDisplayNames[FractalParserTokenTypes::SEMI], ";", '\''), "';' is token 8");

}  // namespace tokentables
