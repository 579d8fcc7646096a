#include "lang/fractal_lexer.h"

#include <antlr/CommonToken.hpp>
#include <antlr/NoViableAltForCharException.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include "lang/check_run.h"
#include "lang/lang_messages.h"
#include "lang/token_tables.h"
#include "lang/var.h"

namespace {

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

// The vocabulary is 3..255: characters 0, 1 and 2 belong to no class.
bool inVocabulary(int c) { return c >= 3 && c <= 255; }

// Every control character except 0, 1, 2, line feed and carriage return, and
// the space. Characters from 127 up are no blanks: outside strings and
// comments they are "unexpected char", so typographic quotes or a non-ASCII
// letter in a statement stop the run at their place instead of vanishing.
bool isWhitespaceChar(int c) { return inVocabulary(c) && !isLineEnd(c) && c <= ' '; }

bool inLineComment(int c) { return inVocabulary(c) && !isLineEnd(c); }
bool inBlockComment(int c) { return inLineComment(c) && c != '*'; }
bool inString(int c, int quote) { return inVocabulary(c) && c != quote && c != '\\'; }
bool inAliasBody(int c) { return inLineComment(c) && c != '#' && c != '/' && c != ';'; }

}  // namespace

FractalLexer::FractalLexer(StrBuffer& input)
    : antlr::CharScanner(input, true), text_(input) {
    setTokenObjectFactory(&antlr::CommonToken::factory);
    for (const tokentables::Keyword& keyword : tokentables::kKeywords) {
        literals[keyword.text] = keyword.type;
    }
}

antlr::RefToken FractalLexer::nextToken() {
    for (;;) {
        resetText();
        int type;
        try {
            type = scanRule();
        } catch (antlr::RecognitionException& e) {
            throw antlr::TokenStreamRecognitionException(e);
        }
        if (type == kNoToken) continue;
        antlr::RefToken token = makeToken(type);
        token->setText(text);
        return token;
    }
}

void FractalLexer::unexpectedChar() {
    throw antlr::NoViableAltForCharException(LA(1), getFilename(), getLine(), getColumn());
}

// A NUL byte ends a string, a block comment or a macro body with the same
// report as anywhere else, rather than as a missing closing character.
void FractalLexer::rejectNul() {
    if (LA(1) == 0) unexpectedChar();
}

int FractalLexer::scanRule() {
    const int c = LA(1);
    switch (c) {
    case '"':
        stringRule('"');
        return STRING;
    case '\'':
        stringRule('\'');
        return QUOTED_STRING;
    case '#':
        consume();
        lineCommentRest();
        return kNoToken;
    case ';':
        return semicolonRule();
    default:
        break;
    }
    for (const tokentables::Operator& op : tokentables::kSingleCharTokens) {
        if (c == op.text[0]) {
            consume();
            return op.type;
        }
    }
    if (isLetter(c)) return identifierRule();

    const int c2 = LA(2);
    for (const tokentables::Operator& op : tokentables::kTwoCharOperators) {
        if (c == op.text[0] && c2 == op.text[1]) {
            consume();
            consume();
            return op.type;
        }
    }
    if (c == '/' && c2 == '/') {
        match("//");
        lineCommentRest();
        return kNoToken;
    }
    if (c == '/' && c2 == '*') {
        blockCommentRule();
        return kNoToken;
    }
    if (c == '0' && c2 == 'x') return hexNumberRule();
    for (const tokentables::Operator& op : tokentables::kOneCharOperators) {
        if (c == op.text[0]) {
            consume();
            return op.type;
        }
    }

    if (isWhitespaceChar(c)) {
        consume();
        return kNoToken;
    }
    if (isLineEnd(c)) {
        newLineRule();
        return kNoToken;
    }
    if (c == '.' || isDigit(c)) return numberRule();
    if (c == EOF_CHAR) return END_OF_FILE;
    unexpectedChar();
}

// identifier: letter or '_', then letters, digits and '_'; the blanks and
// comments after it are consumed before deciding between a keyword, a plain
// identifier, a macro definition and a macro use.
int FractalLexer::identifierRule() {
    while (isLetter(LA(1)) || isDigit(LA(1))) consume();
    const std::string name = text;
    const int type = testLiteralsTable(name, IDENT);
    skipBlanksAndComments();
    if (type == IDENT) {
        if (LA(1) == ':' && LA(2) == '=') {
            defineAlias(name);
            return kNoToken;
        }
        auto alias = aliases_.find(name);
        if (alias != aliases_.end()) {
            substituteAlias(alias->second);
            return kNoToken;
        }
    }
    text = name;
    return type;
}

void FractalLexer::skipBlanksAndComments() {
    for (;;) {
        const int c = LA(1);
        if (isWhitespaceChar(c)) {
            consume();
        } else if (isLineEnd(c)) {
            newLineRule();
        } else if (c == '#') {
            consume();
            lineCommentRest();
        } else if (c == '/' && LA(2) == '/') {
            match("//");
            lineCommentRest();
        } else if (c == '/' && LA(2) == '*') {
            blockCommentRule();
        } else {
            return;
        }
    }
}

// name ":=" body ';' -- the body is only skipped here; it is scanned as
// tokens at each use.
void FractalLexer::defineAlias(const std::string& name) {
    match(":=");
    AliasEntry& alias = aliases_[name];
    alias.bodyOffset = mark();
    alias.bodyLine = getLine();
    alias.bodyColumn = getColumn();
    alias.active = false;

    // Strings are not recognised here: a ';' or '#' inside quotes acts as it
    // would outside them.
    for (;;) {
        const int c = LA(1);
        if (isLineEnd(c)) {
            newLineRule();
        } else if (c == '#') {
            consume();
            lineCommentRest();
        } else if (c == '/') {
            const int c2 = LA(2);
            if (c2 == '/') {
                match("//");
                lineCommentRest();
            } else if (c2 == '*') {
                blockCommentRule();
            } else if (c2 != EOF_CHAR) {
                consume();
            } else {
                unexpectedChar();
            }
        } else if (inAliasBody(c)) {
            consume();
        } else {
            rejectNul();
            match(';');
            return;
        }
    }
}

void FractalLexer::substituteAlias(AliasEntry& alias) {
    if (alias.active) {
        throw antlr::RecognitionException(langmsg::kSubstitutionRecursion, getFilename(), inputState->tokenStartLine,
                                          inputState->tokenStartColumn);
    }
    alias.active = true;
    substitutions_.push_back(SubstitutionFrame{alias.bodyOffset, mark(), getColumn(), getLine(), &alias});
    rewind(alias.bodyOffset);
    setLine(alias.bodyLine);
    setColumn(alias.bodyColumn);
}

// ';' is a token of its own, unless it ends the innermost substitution: then
// scanning resumes after the macro's use and no token is produced, so a body
// never contributes its terminating ';'.
int FractalLexer::semicolonRule() {
    match(';');
    if (substitutions_.empty()) return SEMI;
    SubstitutionFrame frame = substitutions_.back();
    substitutions_.pop_back();
    frame.alias->active = false;
    // The body's own text; a macro used inside it has counted its body.
    const unsigned int end = text_.offset();
    if (end > frame.bodyOffset) substitutedCharacters_ += end - frame.bodyOffset;
    if (substitutionBudget_ != 0 && substitutedCharacters_ > substitutionBudget_) {
        throw Var::varException(kStepBudgetExhausted);
    }
    rewind(frame.resumeOffset);
    setLine(frame.resumeLine);
    setColumn(frame.resumeColumn);
    return kNoToken;
}

// number: '.' digits [exponent] | digits ['.' digits*] [exponent]; a '.'
// without a digit after it is DOT, which no statement accepts.
int FractalLexer::numberRule() {
    if (LA(1) == '.') {
        consume();
        if (!isDigit(LA(1))) return DOT;
        while (isDigit(LA(1))) consume();
        if (LA(1) == 'e' || LA(1) == 'E') exponentRule();
        return DOUBLE;
    }
    int type = INTEGER;
    while (isDigit(LA(1))) consume();
    if (LA(1) == '.') {
        consume();
        while (isDigit(LA(1))) consume();
        type = DOUBLE;
    }
    if (LA(1) == 'e' || LA(1) == 'E') {
        exponentRule();
        type = DOUBLE;
    }
    return type;
}

// exponent: ('e' | 'E') ['+' | '-'] digits -- "2exp" fails here rather than
// scanning as 2 followed by a name.
void FractalLexer::exponentRule() {
    consume();
    if (LA(1) == '+' || LA(1) == '-') consume();
    if (!isDigit(LA(1))) unexpectedChar();
    while (isDigit(LA(1))) consume();
}

// hexadecimal number: "0x" hex digits; the text keeps only the digits.
int FractalLexer::hexNumberRule() {
    match("0x");
    if (!isHexDigit(LA(1))) unexpectedChar();
    while (isHexDigit(LA(1))) consume();
    text.erase(0, 2);
    return HEXNUMBER;
}

// string: quote { backslash quote | other character } quote. The text is what
// stands between the quotes, escapes left as written. Line ends inside a
// string are not counted as lines.
void FractalLexer::stringRule(int quote) {
    match(quote);
    for (;;) {
        const int c = LA(1);
        if (c == '\\') {
            consume();
            match(quote);
        } else if (inString(c, quote)) {
            consume();
        } else {
            break;
        }
    }
    rejectNul();
    match(quote);
    text = text.substr(1, text.size() - 2);
}

void FractalLexer::newLineRule() {
    if (LA(1) == '\r') {
        consume();
        if (LA(1) == '\n') consume();
    } else {
        match('\n');
    }
    newline();
}

// A line comment needs its line end: one that ends the text fails.
void FractalLexer::lineCommentRest() {
    while (inLineComment(LA(1))) consume();
    if (!isLineEnd(LA(1))) unexpectedChar();
    newLineRule();
}

// "/*" ... "*/", not nested.
void FractalLexer::blockCommentRule() {
    match("/*");
    for (;;) {
        const int c = LA(1);
        if (c == '*' && LA(2) != '/') {
            consume();
        } else if (isLineEnd(c)) {
            newLineRule();
        } else if (inBlockComment(c)) {
            consume();
        } else {
            break;
        }
    }
    rejectNul();
    match("*/");
}
