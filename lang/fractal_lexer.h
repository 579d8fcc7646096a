// The scanner of the scene language: tokens, keywords, numbers, strings,
// comments, line and column counting, and the ":=" macros. Macro
// substitution happens entirely here: the parser never sees a macro name,
// only the tokens of its body, carrying the positions of the definition.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <antlr/CharScanner.hpp>

#include "lang/fractal_parser_token_types.h"
#include "lang/str_buffer.h"

class FractalLexer : public antlr::CharScanner, public FractalParserTokenTypes {
public:
    explicit FractalLexer(StrBuffer& input);

    // The next token; END_OF_FILE at the end of the text. Scanner errors leave
    // as antlr::TokenStreamRecognitionException.
    antlr::RefToken nextToken() override;
    bool getCaseSensitiveLiterals() const override { return true; }
    // Characters that macro substitutions may read in this pass (0: no
    // limit, as after construction); past it the scan fails with
    // kStepBudgetExhausted.
    void setSubstitutionBudget(uint64_t characters) { substitutionBudget_ = characters; }

private:
    // A macro: where its body starts in the text and the position there.
    struct AliasEntry {
        unsigned int bodyOffset = 0;
        int bodyLine = 0;
        int bodyColumn = 0;
        bool active = false;  // a substitution of this macro is in progress
    };
    // One substitution in progress: where its body starts, and where scanning
    // resumes after it.
    struct SubstitutionFrame {
        unsigned int bodyOffset;
        unsigned int resumeOffset;
        int resumeColumn;
        int resumeLine;
        AliasEntry* alias;
    };

    // Scans one rule; returns the token type, or kNoToken for rules that
    // produce nothing (blanks, comments, macro definitions and uses).
    int scanRule();
    int identifierRule();
    int semicolonRule();
    int numberRule();
    int hexNumberRule();
    void stringRule(int quote);
    void exponentRule();
    void newLineRule();
    // The part of a line comment after "//" or '#', through the line end.
    void lineCommentRest();
    void blockCommentRule();
    void skipBlanksAndComments();
    void defineAlias(const std::string& name);
    void substituteAlias(AliasEntry& alias);
    [[noreturn]] void unexpectedChar();
    // Fails with "unexpected char" when the next character is a NUL byte.
    void rejectNul();

    static constexpr int kNoToken = -1;

    // Map values never move, so frames may point into the table.
    std::map<std::string, AliasEntry> aliases_;
    std::vector<SubstitutionFrame> substitutions_;
    StrBuffer& text_;
    // Characters read by the substitutions that have ended, and the most
    // they may read in this pass (0: no limit).
    uint64_t substitutedCharacters_ = 0;
    uint64_t substitutionBudget_ = 0;
};
