// The parser's frame and the statement rules: program, dispatch, blocks,
// if, for, while, do and echo.
#include "lang/fractal_parser.h"

#include <iostream>

#include <antlr/NoViableAltException.hpp>
#include <antlr/SemanticException.hpp>

#include "engine/angles.h"
#include "engine/digraph.h"
#include "lang/check_run.h"
#include "lang/lang_messages.h"
#include "lang/run_script.h"
#include "lang/token_tables.h"

FractalParser::FractalParser(antlr::TokenStream& lexer) : antlr::LLkParser(lexer, 2) {}

Diagnostics& FractalParser::diagnostics() const {
    return run ? run->diagnostics() : Diagnostics::standard();
}

void FractalParser::setRun(ScriptRun& served) {
    run = &served;
    sceneReport = served.sceneReport;
    stepBudget = served.stepBudget;
}

void FractalParser::consume() {
    if (stepBudget != 0 && ++steps > stepBudget) throw Var::varException(kStepBudgetExhausted);
    antlr::LLkParser::consume();
}

// ---- The runtime's interface ----

antlr::RefAST FractalParser::getAST() { return antlr::nullAST; }

const char* FractalParser::getTokenName(int type) const {
    if (type < 0 || type >= TOKEN_TYPE_COUNT) return "<invalid>";
    return tokentables::kDisplayNames[type];
}

const char* const* FractalParser::getTokenNames() const { return tokentables::kDisplayNames.data(); }

int FractalParser::getNumTokens() const { return TOKEN_TYPE_COUNT; }

// ---- Interpreter state ----

bool FractalParser::stopped() const { return scene != nullptr && scene->stop; }

double FractalParser::angleFactor() const {
    if (scene != nullptr && scene->radianAngles) return 1.0;
    return kRadiansPerDegree;
}

RandomState& FractalParser::randomSource() {
    return run != nullptr && run->random != nullptr ? *run->random : ownRandom_;
}

// ---- Token verbs ----

bool FractalParser::canStartExpression(int type) {
    switch (type) {
    case LPAREN:
    case PLUS:
    case MINUS:
    case NOT:
    case INCREMENT:
    case DECREMENT:
    case INTEGER:
    case DOUBLE:
    case IDENT:
        return true;
    default:
        // "true", "false", the functions, "PI" and "E".
        return tokentables::hasRole(type, kwrole::kValue);
    }
}

bool FractalParser::canStartStatement(int type) const {
    if (type == SEMI || type == LCURLY) return true;
    return tokentables::hasRole(type, kwrole::kStatement) || canStartExpression(type);
}

bool FractalParser::isAssignmentOperator(int type) {
    switch (type) {
    case ASSIGN:
    case PLUS_ASSIGN:
    case MINUS_ASSIGN:
    case STAR_ASSIGN:
    case SLASH_ASSIGN:
    case PERCENT_ASSIGN:
    case CARET_ASSIGN:
        return true;
    default:
        return false;
    }
}

bool FractalParser::testNext(int type) {
    if (LA(1) != type) return false;
    consume();
    return true;
}

// ---- Errors ----

void FractalParser::semanticError(const std::string& message, const antlr::RefToken& at) const {
    throw antlr::SemanticException(message, getFilename(), at->getLine(), at->getColumn());
}

void FractalParser::semanticError(const std::string& message, int line, int column) const {
    throw antlr::SemanticException(message, getFilename(), line, column);
}

void FractalParser::unexpectedToken() { throw antlr::NoViableAltException(LT(1), getFilename()); }

FractalParser::NestingGuard::NestingGuard(FractalParser& parser) : parser_(parser) {
    if (parser_.nesting_ >= kMaxNesting) parser_.semanticError(langmsg::kNestingTooDeep, parser_.LT(1));
    ++parser_.nesting_;
}

// ---- Statements ----

// program: statement { statement } EOF
void FractalParser::program() {
    detectionMode = false;
    cameraSeen = false;
    lightsSeen = false;
    sceneStatementsSeen = false;

    if (LA(1) == END_OF_FILE) semanticError(langmsg::kEmptySource, 0, 0);
    if (!canStartStatement(LA(1))) unexpectedToken();
    skipDepth = 0;
    while (canStartStatement(LA(1))) statement();
    match(END_OF_FILE);
}

// statement: dispatched by its first token; the statements that end in ';'
// have it matched here.
void FractalParser::statement() {
    NestingGuard guard(*this);
    // Once a frame build has failed the rest of the script only parses, and
    // every loop stops at its next test.
    if (stopped()) skipDepth = 1;

    switch (LA(1)) {
    case SEMI:
        consume();
        return;
    case LCURLY:
        block();
        return;
    case KW_IF:
        ifStatement();
        return;
    case KW_FOR:
        forStatement();
        return;
    case KW_WHILE:
        whileStatement();
        return;
    case KW_DO:
        doStatement();
        return;
    case KW_ECHO:
        echoStatement();
        break;
    case KW_BREAK:
    case KW_CONTINUE:
        jumpStatement();
        break;
    case KW_SAVE_FRAME:
        saveFrameStatement();
        break;
    case KW_FPS:
        fpsStatement();
        break;
    case KW_PRECISION:
        precisionStatement();
        break;
    case KW_ANGLES:
        anglesStatement();
        break;
    case KW_TRACING_DEPTH:
        tracingDepthStatement();
        break;
    case KW_ANTIALIASING:
        antialiasingStatement();
        break;
    case KW_SECTION:
        sectionStatement();
        break;
    case KW_RANDOMIZE:
        randomizeStatement();
        break;
    case KW_RAND_STATE:
        randStateStatement();
        break;
    case KW_CAMERA:
        cameraStatement();
        break;
    case KW_AMBIENT:
        ambientStatement();
        break;
    case KW_LIGHT:
        lightStatement();
        break;
    case KW_BACKGROUND:
        backgroundStatement();
        break;
    case KW_REFLECT_BACKGROUND:
        reflectBackgroundStatement();
        break;
    case KW_CLEAR_LIGHTS:
        clearLightsStatement();
        break;
    case KW_FOG:
        fogStatement();
        break;
    case KW_OCCLUSION:
        occlusionStatement();
        break;
    case KW_BUILD:
        buildStatement();
        break;
    case KW_SET:
        setStatement();
        break;
    case KW_CLEAR_SETS:
        clearSetsStatement();
        break;
    default:
        if (!canStartExpression(LA(1))) unexpectedToken();
        {
            Var* slot = nullptr;
            commaExpression(slot);
        }
        break;
    }
    match(SEMI);
}

// block: '{' { statement } '}'
void FractalParser::block() {
    match(LCURLY);
    while (canStartStatement(LA(1))) statement();
    match(RCURLY);
}

// One statement parsed without effect.
void FractalParser::skippedStatement() {
    ++skipDepth;
    statement();
    if (skipDepth > 0) --skipDepth;
}

// ifStatement: "if" '(' expression ')' statement [ "else" statement ]
//
// An "else if" chain is followed in a loop rather than by recursion, so that
// a long chain does not count as deep nesting; the skip depth raised for the
// else branches of taken conditions is lowered at the end, as the nested
// form would lower it.
void FractalParser::ifStatement() {
    int raised = 0;
    for (;;) {
        match(KW_IF);
        match(LPAREN);
        const bool taken = expression() != 0.0;  // NaN counts as true
        match(RPAREN);
        if (taken) {
            statement();
        } else {
            skippedStatement();
        }
        if (LA(1) != KW_ELSE || !canStartStatement(LA(2))) break;
        consume();
        if (taken) {
            ++skipDepth;
            ++raised;
        }
        if (LA(1) != KW_IF) {
            statement();
            break;
        }
        // The else branch is itself an if statement: it starts as any
        // statement does.
        if (stopped()) skipDepth = 1;
    }
    skipDepth = skipDepth > raised ? skipDepth - raised : 0;
}

// Runs a loop body; see the header.
FractalParser::Jump FractalParser::loopBody(bool block) {
    const bool running = skipDepth == 0;
    ++loopBodies_;
    if (block) {
        this->block();
    } else {
        statement();
    }
    --loopBodies_;
    if (!running || jump_ == Jump::kNone) return Jump::kNone;
    const Jump taken = jump_;
    jump_ = Jump::kNone;
    skipDepth = stopped() ? 1 : 0;
    return taken;
}

// jumpStatement: "break" | "continue"; statement() matches the ';'.
void FractalParser::jumpStatement() {
    const antlr::RefToken keyword = LT(1);
    consume();
    if (loopBodies_ == 0)
        semanticError(keyword->getType() == KW_BREAK ? langmsg::kBreakOutsideLoop : langmsg::kContinueOutsideLoop,
                      keyword);
    if (skipping()) return;
    jump_ = keyword->getType() == KW_BREAK ? Jump::kBreak : Jump::kContinue;
    ++skipDepth;
}

// whileStatement: "while" '(' expression ')' statement
void FractalParser::whileStatement() {
    match(KW_WHILE);
    match(LPAREN);
    unsigned int conditionMark = mark();
    const bool entered = expression() != 0.0;
    match(RPAREN);
    bool broken = false;
    if (entered) {
        broken = loopBody() == Jump::kBreak;
    } else {
        ++skipDepth;
        loopBody();
        if (skipDepth > 0) --skipDepth;
    }
    const unsigned int afterMark = mark();

    if (entered && !broken) {
        while (skipDepth == 0 && !stopped()) {
            rewind(conditionMark);
            conditionMark = mark();
            if (expression() == 0.0) break;
            match(RPAREN);
            if (loopBody() == Jump::kBreak) break;
        }
    }
    rewind(conditionMark);
    rewind(afterMark);
}

// forStatement: "for" '(' expression ';' expression ';' expression ')' statement
void FractalParser::forStatement() {
    match(KW_FOR);
    match(LPAREN);
    expression();
    match(SEMI);
    unsigned int conditionMark = mark();
    const bool entered = expression() != 0.0;
    match(SEMI);
    // The step does not run before the first iteration.
    unsigned int stepMark = mark();
    skipped(&FractalParser::expression);
    match(RPAREN);
    unsigned int bodyMark = mark();
    bool broken = false;
    if (entered) {
        broken = loopBody() == Jump::kBreak;
    } else {
        ++skipDepth;
        loopBody();
        if (skipDepth > 0) --skipDepth;
    }
    const unsigned int afterMark = mark();

    if (entered && !broken) {
        while (skipDepth == 0 && !stopped()) {
            rewind(stepMark);
            stepMark = mark();
            expression();
            rewind(conditionMark);
            conditionMark = mark();
            if (expression() == 0.0) break;
            rewind(bodyMark);
            bodyMark = mark();
            if (loopBody() == Jump::kBreak) break;
        }
    }
    rewind(conditionMark);
    rewind(stepMark);
    rewind(bodyMark);
    rewind(afterMark);
}

// doStatement: "do" block "while" '(' expression ')' ';'
// After a "break" in the first run of the block the condition is parsed
// without effect; "continue" goes on to the condition.
void FractalParser::doStatement() {
    match(KW_DO);
    unsigned int bodyMark = mark();
    const bool broken = loopBody(true) == Jump::kBreak;
    match(KW_WHILE);
    match(LPAREN);
    unsigned int conditionMark = mark();
    bool again;
    if (broken) {
        skipped(&FractalParser::expression);
        again = false;
    } else {
        again = expression() != 0.0;
    }
    match(RPAREN);
    match(SEMI);
    const unsigned int afterMark = mark();

    if (again) {
        while (skipDepth == 0 && !stopped()) {
            rewind(bodyMark);
            bodyMark = mark();
            if (loopBody(true) == Jump::kBreak) break;
            rewind(conditionMark);
            conditionMark = mark();
            if (expression() == 0.0) break;
        }
    }
    rewind(bodyMark);
    rewind(conditionMark);
    rewind(afterMark);
}

// echoStatement: "echo" { separator } [ expression { separator } ... ]
// where a separator is ',' or a string. Items print with nothing between
// them; values with 18 significant digits, which stay set on the stream.
void FractalParser::echoStatement() {
    match(KW_ECHO);
    for (;;) {
        for (;;) {
            const int type = LA(1);
            if (type == COMMA) {
                consume();
            } else if (type == STRING || type == QUOTED_STRING) {
                if (!skipping()) diagnostics().out() << LT(1)->getText();
                consume();
            } else {
                break;
            }
        }
        if (!canStartExpression(LA(1))) break;
        const double value = expression();
        if (!skipping()) {
            diagnostics().out().precision(18);
            diagnostics().out() << value;
        }
        const int next = LA(1);
        if (next != COMMA && next != STRING && next != QUOTED_STRING) break;
    }
    if (!skipping()) diagnostics().out() << std::endl;
}
