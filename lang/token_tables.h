// The two fixed tables of the vocabulary: the display name of every token
// type (the runtime quotes these in "expecting ..." messages) and the keyword
// table the scanner loads into its literal table. static_asserts below keep
// both in step with the token numbers.
#pragma once

#include "lang/fractal_parser_token_types.h"

namespace tokentables {

// Keywords display as "word", operators as 'op'; the rest have plain names.
inline constexpr const char* kDisplayNames[] = {
    "<0>",  // 0
    "EOF",  // 1
    "<2>",  // 2
    "NULL_TREE_LOOKAHEAD",  // 3
    "\"save_frame\"",  // 4
    "\"fps\"",  // 5
    "'('",  // 6
    "')'",  // 7
    "';'",  // 8
    "'{'",  // 9
    "'}'",  // 10
    "\"if\"",  // 11
    "\"else\"",  // 12
    "\"for\"",  // 13
    "\"while\"",  // 14
    "\"do\"",  // 15
    "\"echo\"",  // 16
    "','",  // 17
    "double-quoted string",  // 18
    "quoted string",  // 19
    "\"randomize\"",  // 20
    "\"randState\"",  // 21
    "\"precision\"",  // 22
    "\"angles\"",  // 23
    "\"degree\"",  // 24
    "\"radian\"",  // 25
    "\"tracing_depth\"",  // 26
    "\"antialiasing\"",  // 27
    "\"section\"",  // 28
    "\"camera\"",  // 29
    "\"position\"",  // 30
    "\"direction\"",  // 31
    "\"vertical\"",  // 32
    "\"fov\"",  // 33
    "\"stereo\"",  // 34
    "\"build\"",  // 35
    "\"set\"",  // 36
    "\"clearSets\"",  // 37
    "'='",  // 38
    "'+='",  // 39
    "'+'",  // 40
    "'*'",  // 41
    "'|'",  // 42
    "'%'",  // 43
    "integer",  // 44
    "an identifier",  // 45
    "'['",  // 46
    "']'",  // 47
    "\"id\"",  // 48
    "\"scale\"",  // 49
    "\"translate\"",  // 50
    "\"rotate\"",  // 51
    "\"reflect\"",  // 52
    "\"stretch\"",  // 53
    "\"inverse\"",  // 54
    "\"matrix\"",  // 55
    "\"affine2d\"",  // 56
    "\"rotate_v\"",  // 57
    "\"weight\"",  // 58
    "\"bound\"",  // 59
    "\"empty\"",  // 60
    "DOUBLE",  // 61
    "\"color\"",  // 62
    "\"diffuse\"",  // 63
    "\"specular\"",  // 64
    "\"ambient\"",  // 65
    "\"metall\"",  // 66
    "\"metal\"",  // 67
    "\"shininess\"",  // 68
    "\"reflection\"",  // 69
    "\"power\"",  // 70
    "\"light\"",  // 71
    "\"attenuation\"",  // 72
    "\"spot_angles\"",  // 73
    "\"beam_distribution\"",  // 74
    "\"shadows\"",  // 75
    "\"attachment\"",  // 76
    "\"background\"",  // 77
    "\"reflect_background\"",  // 78
    "\"clear_lights\"",  // 79
    "'-='",  // 80
    "'*='",  // 81
    "'/='",  // 82
    "'%='",  // 83
    "'^='",  // 84
    "'?'",  // 85
    "':'",  // 86
    "'||'",  // 87
    "'&&'",  // 88
    "'=='",  // 89
    "'!='",  // 90
    "'<'",  // 91
    "'<='",  // 92
    "'>'",  // 93
    "'>='",  // 94
    "'-'",  // 95
    "'/'",  // 96
    "'^'",  // 97
    "'!'",  // 98
    "'&'",  // 99
    "'~'",  // 100
    "'++'",  // 101
    "'--'",  // 102
    "\"true\"",  // 103
    "\"false\"",  // 104
    "\"sin\"",  // 105
    "\"cos\"",  // 106
    "\"tan\"",  // 107
    "\"atan\"",  // 108
    "\"atan2\"",  // 109
    "\"arg\"",  // 110
    "\"ln\"",  // 111
    "\"log\"",  // 112
    "\"exp\"",  // 113
    "\"sqrt\"",  // 114
    "\"abs\"",  // 115
    "\"rnd\"",  // 116
    "\"sign\"",  // 117
    "\"max\"",  // 118
    "\"min\"",  // 119
    "\"int\"",  // 120
    "\"PI\"",  // 121
    "\"E\"",  // 122
    "VOCABULARY",  // 123
    "'->'",  // 124
    "'>>'",  // 125
    "'<<'",  // 126
    "'&='",  // 127
    "'|='",  // 128
    "WHITESPACE",  // 129
    "WS",  // 130
    "new line",  // 131
    "BASH_COMMENT",  // 132
    "SL_COMMENT",  // 133
    "ML_COMMENT",  // 134
    "DIGIT",  // 135
    "EXPONENT",  // 136
    "DOT",  // 137
    "HEXNUMBER",  // 138
    "ALIAS",  // 139
    "\"focus\"",  // 140
    "\"fog\"",  // 141
};

struct Keyword {
    const char* text;
    int type;
};

inline constexpr Keyword kKeywords[] = {
    {"save_frame", FractalParserTokenTypes::KW_SAVE_FRAME},
    {"fps", FractalParserTokenTypes::KW_FPS},
    {"if", FractalParserTokenTypes::KW_IF},
    {"else", FractalParserTokenTypes::KW_ELSE},
    {"for", FractalParserTokenTypes::KW_FOR},
    {"while", FractalParserTokenTypes::KW_WHILE},
    {"do", FractalParserTokenTypes::KW_DO},
    {"echo", FractalParserTokenTypes::KW_ECHO},
    {"randomize", FractalParserTokenTypes::KW_RANDOMIZE},
    {"randState", FractalParserTokenTypes::KW_RAND_STATE},
    {"precision", FractalParserTokenTypes::KW_PRECISION},
    {"angles", FractalParserTokenTypes::KW_ANGLES},
    {"degree", FractalParserTokenTypes::KW_DEGREE},
    {"radian", FractalParserTokenTypes::KW_RADIAN},
    {"tracing_depth", FractalParserTokenTypes::KW_TRACING_DEPTH},
    {"antialiasing", FractalParserTokenTypes::KW_ANTIALIASING},
    {"section", FractalParserTokenTypes::KW_SECTION},
    {"camera", FractalParserTokenTypes::KW_CAMERA},
    {"position", FractalParserTokenTypes::KW_POSITION},
    {"direction", FractalParserTokenTypes::KW_DIRECTION},
    {"vertical", FractalParserTokenTypes::KW_VERTICAL},
    {"fov", FractalParserTokenTypes::KW_FOV},
    {"stereo", FractalParserTokenTypes::KW_STEREO},
    {"build", FractalParserTokenTypes::KW_BUILD},
    {"set", FractalParserTokenTypes::KW_SET},
    {"clearSets", FractalParserTokenTypes::KW_CLEAR_SETS},
    {"id", FractalParserTokenTypes::KW_ID},
    {"scale", FractalParserTokenTypes::KW_SCALE},
    {"translate", FractalParserTokenTypes::KW_TRANSLATE},
    {"rotate", FractalParserTokenTypes::KW_ROTATE},
    {"reflect", FractalParserTokenTypes::KW_REFLECT},
    {"stretch", FractalParserTokenTypes::KW_STRETCH},
    {"inverse", FractalParserTokenTypes::KW_INVERSE},
    {"matrix", FractalParserTokenTypes::KW_MATRIX},
    {"affine2d", FractalParserTokenTypes::KW_AFFINE2D},
    {"rotate_v", FractalParserTokenTypes::KW_ROTATE_V},
    {"weight", FractalParserTokenTypes::KW_WEIGHT},
    {"bound", FractalParserTokenTypes::KW_BOUND},
    {"empty", FractalParserTokenTypes::KW_EMPTY},
    {"color", FractalParserTokenTypes::KW_COLOR},
    {"diffuse", FractalParserTokenTypes::KW_DIFFUSE},
    {"specular", FractalParserTokenTypes::KW_SPECULAR},
    {"ambient", FractalParserTokenTypes::KW_AMBIENT},
    {"metall", FractalParserTokenTypes::KW_METALL},
    {"metal", FractalParserTokenTypes::KW_METAL},
    {"shininess", FractalParserTokenTypes::KW_SHININESS},
    {"reflection", FractalParserTokenTypes::KW_REFLECTION},
    {"power", FractalParserTokenTypes::KW_POWER},
    {"light", FractalParserTokenTypes::KW_LIGHT},
    {"attenuation", FractalParserTokenTypes::KW_ATTENUATION},
    {"spot_angles", FractalParserTokenTypes::KW_SPOT_ANGLES},
    {"beam_distribution", FractalParserTokenTypes::KW_BEAM_DISTRIBUTION},
    {"shadows", FractalParserTokenTypes::KW_SHADOWS},
    {"attachment", FractalParserTokenTypes::KW_ATTACHMENT},
    {"background", FractalParserTokenTypes::KW_BACKGROUND},
    {"reflect_background", FractalParserTokenTypes::KW_REFLECT_BACKGROUND},
    {"clear_lights", FractalParserTokenTypes::KW_CLEAR_LIGHTS},
    {"true", FractalParserTokenTypes::KW_TRUE},
    {"false", FractalParserTokenTypes::KW_FALSE},
    {"sin", FractalParserTokenTypes::KW_SIN},
    {"cos", FractalParserTokenTypes::KW_COS},
    {"tan", FractalParserTokenTypes::KW_TAN},
    {"atan", FractalParserTokenTypes::KW_ATAN},
    {"atan2", FractalParserTokenTypes::KW_ATAN2},
    {"arg", FractalParserTokenTypes::KW_ARG},
    {"ln", FractalParserTokenTypes::KW_LN},
    {"log", FractalParserTokenTypes::KW_LOG},
    {"exp", FractalParserTokenTypes::KW_EXP},
    {"sqrt", FractalParserTokenTypes::KW_SQRT},
    {"abs", FractalParserTokenTypes::KW_ABS},
    {"rnd", FractalParserTokenTypes::KW_RND},
    {"sign", FractalParserTokenTypes::KW_SIGN},
    {"max", FractalParserTokenTypes::KW_MAX},
    {"min", FractalParserTokenTypes::KW_MIN},
    {"int", FractalParserTokenTypes::KW_INT},
    {"PI", FractalParserTokenTypes::KW_PI},
    {"E", FractalParserTokenTypes::KW_E},
    {"focus", FractalParserTokenTypes::KW_FOCUS},
    {"fog", FractalParserTokenTypes::KW_FOG},
};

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

inline constexpr Operator kOneCharOperators[] = {
    {"=", FractalParserTokenTypes::ASSIGN},  {"<", FractalParserTokenTypes::LESS},
    {">", FractalParserTokenTypes::GREATER}, {"/", FractalParserTokenTypes::SLASH},
    {"+", FractalParserTokenTypes::PLUS},    {"-", FractalParserTokenTypes::MINUS},
    {"*", FractalParserTokenTypes::STAR},    {"%", FractalParserTokenTypes::PERCENT},
    {"^", FractalParserTokenTypes::CARET},   {"!", FractalParserTokenTypes::NOT},
    {"&", FractalParserTokenTypes::AMPERSAND}, {"|", FractalParserTokenTypes::BAR},
};

inline constexpr int kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);

namespace detail {

// True when name is text wrapped in the quote character.
constexpr bool isQuoted(const char* name, const char* text, char quote) {
    if (*name != quote) return false;
    ++name;
    while (*text != '\0') {
        if (*name != *text) return false;
        ++name;
        ++text;
    }
    return name[0] == quote && name[1] == '\0';
}

constexpr bool keywordsMatchDisplayNames() {
    for (const Keyword& keyword : kKeywords) {
        if (keyword.type < 0 || keyword.type >= FractalParserTokenTypes::TOKEN_TYPE_COUNT) return false;
        if (!isQuoted(kDisplayNames[keyword.type], keyword.text, '"')) return false;
    }
    return true;
}

template <int N>
constexpr bool operatorsMatchDisplayNames(const Operator (&operators)[N]) {
    for (const Operator& op : operators) {
        if (op.type < 0 || op.type >= FractalParserTokenTypes::TOKEN_TYPE_COUNT) return false;
        if (!isQuoted(kDisplayNames[op.type], op.text, '\'')) return false;
    }
    return true;
}

constexpr int countQuoted(char quote) {
    int count = 0;
    for (const char* name : kDisplayNames) {
        if (*name == quote) ++count;
    }
    return count;
}

}  // namespace detail

static_assert(sizeof(kDisplayNames) / sizeof(kDisplayNames[0]) == FractalParserTokenTypes::TOKEN_TYPE_COUNT,
              "one display name per token type");
static_assert(kKeywordCount == 79, "the language has 79 kKeywords");
static_assert(detail::keywordsMatchDisplayNames(), "keyword texts, token numbers and display names agree");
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
static_assert(detail::isQuoted(kDisplayNames[FractalParserTokenTypes::SEMI], ";", '\''), "';' is token 8");

}  // namespace tokentables
