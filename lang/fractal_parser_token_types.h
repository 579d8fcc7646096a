// The token numbers shared by the scanner and the parser. The numbers are part
// of the language's fixed vocabulary: the keywords take theirs from the table
// in lang/vocabulary.h, the other tokens are listed here; lang/token_tables.h
// checks that every number has exactly one token.
#pragma once

#include "lang/vocabulary.h"

struct FractalParserTokenTypes {
    enum {
        END_OF_FILE = 1,
        NULL_TREE_LOOKAHEAD = 3,
        LPAREN = 6,
        RPAREN = 7,
        SEMI = 8,
        LCURLY = 9,
        RCURLY = 10,
        COMMA = 17,
        STRING = 18,         // double-quoted
        QUOTED_STRING = 19,  // single-quoted
        ASSIGN = 38,
        PLUS_ASSIGN = 39,
        PLUS = 40,
        STAR = 41,
        BAR = 42,
        PERCENT = 43,
        INTEGER = 44,
        IDENT = 45,
        LBRACKET = 46,
        RBRACKET = 47,
        DOUBLE = 61,  // a number with a decimal point or an exponent
        MINUS_ASSIGN = 80,
        STAR_ASSIGN = 81,
        SLASH_ASSIGN = 82,
        PERCENT_ASSIGN = 83,
        CARET_ASSIGN = 84,
        QUESTION = 85,
        COLON = 86,
        OR = 87,
        AND = 88,
        EQUAL = 89,
        NOT_EQUAL = 90,
        LESS = 91,
        LESS_EQUAL = 92,
        GREATER = 93,
        GREATER_EQUAL = 94,
        MINUS = 95,
        SLASH = 96,
        CARET = 97,
        NOT = 98,
        AMPERSAND = 99,
        TILDE = 100,
        INCREMENT = 101,
        DECREMENT = 102,
        VOCABULARY = 123,  // declares the character range 3..255; never produced
        ARROW = 124,
        SHIFT_RIGHT = 125,
        SHIFT_LEFT = 126,
        AND_ASSIGN = 127,
        OR_ASSIGN = 128,
        // The scanner's own rules; none of these reaches the parser except
        // DOT and HEXNUMBER, which no statement accepts.
        WHITESPACE = 129,
        WS = 130,
        NEW_LINE = 131,
        BASH_COMMENT = 132,
        SL_COMMENT = 133,
        ML_COMMENT = 134,
        DIGIT = 135,
        EXPONENT = 136,
        DOT = 137,
        HEXNUMBER = 138,
        ALIAS = 139,
        LAST_FIXED_TOKEN = ALIAS,
        // The keywords.
#define VORN_KEYWORD_TOKEN(name, number, text, roles, parenthesis) KW_##name = number,
        VORN_KEYWORDS(VORN_KEYWORD_TOKEN)
#undef VORN_KEYWORD_TOKEN
        TOKEN_TYPE_COUNT = (vocabulary::lastKeywordType() > LAST_FIXED_TOKEN ? vocabulary::lastKeywordType()
                                                                             : int(LAST_FIXED_TOKEN)) + 1
    };
};
