// The parser-interpreter of the scene language. It never builds a tree: each
// rule acts the moment it is recognised. Two devices make control flow work
// in one pass: the skip depth (while it is non-zero, rules parse completely
// but have no effect) and marks in the runtime's token buffer (a loop rewinds
// to the tokens of its condition and body and parses them again).
//
// The core rules live in lang/fractal_parser.cpp (program, statements,
// loops, echo) and lang/expressions.cpp (expressions, built-in functions,
// argument lists, literals); the scene statements in lang/scene_*.cpp.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include <antlr/ANTLRException.hpp>
#include <antlr/LLkParser.hpp>
#include <antlr/TokenStream.hpp>

#include "engine/random_state.h"
#include "lang/fractal_parser_token_types.h"
#include "lang/var.h"

class Diagnostics;
class Digraph;
class Set;
struct ScriptRun;

class FractalParser : public antlr::LLkParser, public FractalParserTokenTypes {
public:
    // Statements inside statements and expressions inside parentheses,
    // argument lists, index groups and assignments nest at most this deep
    // together; deeper input fails with "nesting too deep" instead of
    // exhausting the stack.
    static constexpr int kMaxNesting = 200;

    // Reads the lexer's tokens through a token buffer with two tokens of
    // look-ahead.
    explicit FractalParser(antlr::TokenStream& lexer);

    // ---- The pass ----

    // The scene the statements fill; null for a pass without a scene.
    Digraph* scene = nullptr;
    // The run the pass serves (its generator, frames and budgets); null for
    // a pass that saves no frame, such as the type-detection pre-pass.
    ScriptRun* run = nullptr;
    // Serves run: takes its step budget and scene report.
    void setRun(ScriptRun& served);
    // Where the pass prints: the run's sink, else standard output and error.
    Diagnostics& diagnostics() const;

    // program: statement { statement } EOF
    void program();

    // ---- Check runs and step budget (lang/check_run.h) ----

    // Taken from the run by setRun.
    std::ostream* sceneReport = nullptr;
    uint64_t stepBudget = 0;  // 0 = no limit
    uint64_t steps = 0;       // tokens read so far, reread tokens included
    // Every token the rules read passes here; past the step budget the pass
    // fails, so that no script runs for ever under a fuzzer.
    void consume() override;

    // ---- Statements ----

    void statement();
    void block();
    // One statement parsed without effect.
    void skippedStatement();
    void ifStatement();
    void forStatement();
    void whileStatement();
    void doStatement();
    void echoStatement();
    // "break" and "continue": the rest of the loop body is parsed without
    // effect (the skip depth is raised) and the loop that ran it takes the
    // jump after the body.
    void jumpStatement();

    // ---- Expressions (also the entry points of the scene statements) ----

    // expression: conditionalExpression [ assignment-operator expression ]
    double expression();
    double expression(Var*& slot);
    // commaExpression: expression { ',' expression }, the value of the last
    double commaExpression(Var*& slot);
    // '(' [ expression { ',' expression } ] ')': stores the first `maximum`
    // values, counts all, fails outside [minimum, maximum]; returns the count.
    int argumentList(double* values, int minimum, int maximum);
    // '(' [ expression { ',' expression } ] ')' with any number of values
    // from minimum up, all kept; returns the count.
    int argumentValues(std::vector<double>& values, int minimum);
    // One integer token, as a 32-bit value (saturated like a 32-bit strtol).
    int32_t integerLiteral();
    // One integer or DOUBLE token.
    double numberLiteral();

    // ---- Interpreter state ----

    int skipDepth = 0;
    bool skipping() const { return skipDepth != 0; }
    // The scene's stop flag: a frame build failed, the rest only parses.
    bool stopped() const;
    // 1 with radian angles, else pi/180 (also without a scene).
    double angleFactor() const;
    // The generator of "rnd" and "randomize": the run's, else the pass's own.
    RandomState& randomSource();

    // Variable name -> record; entries are never removed, so Var pointers
    // stay valid for the whole pass.
    std::map<std::string, Var> variables;

    // Appends ".i" to name, i being index truncated toward zero to 32 bits.
    static void appendIndex(std::string& name, double index);
    // Truncation toward zero to a 32-bit integer; NaN and values out of range
    // give INT32_MIN, as the x86 conversion does.
    static int32_t truncateToInt32(double value);

    // ---- Token verbs ----

    bool canStartStatement(int type) const;
    static bool canStartExpression(int type);
    static bool isAssignmentOperator(int type);
    // Matches type when it is the next token; tells whether it did.
    bool testNext(int type);

    // ---- Errors (all end the pass) ----

    // A positioned error: "line L:C: message".
    [[noreturn]] void semanticError(const std::string& message, const antlr::RefToken& at) const;
    [[noreturn]] void semanticError(const std::string& message, int line, int column) const;
    // "unexpected token: " (or "unexpected end of file") at the next token.
    [[noreturn]] void unexpectedToken();

    // A hint for a common mistake, to be added after the message of the error
    // that ended the pass over text; empty when there is none. Looks at the
    // next tokens and, for the word before a '(', at the text.
    std::string hint(const antlr::ANTLRException& error, const std::string& text);
    // The keyword nearest to word among those written with '(' after them,
    // when it is close enough to be meant; else empty.
    static std::string nearestKeyword(const std::string& word);

    // Counts one level of rule nesting for its lifetime; raises "nesting too
    // deep" at the next token beyond kMaxNesting levels. Every rule that can
    // recurse without consuming a closing token holds one.
    class NestingGuard {
    public:
        explicit NestingGuard(FractalParser& parser);
        ~NestingGuard() { --parser_.nesting_; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        FractalParser& parser_;
    };

    // ================= Scene statements =================
    // Written by the scene statement files (lang/scene_*.cpp). The dispatch
    // in statement() calls these; each parses its statement up to, but not
    // including, the ';' that statement() then matches. This section is the
    // scene statements' own and may grow with their helpers.

    // Per-run flags, cleared by program() (frameSaved and fps by the run).
    bool detectionMode = false;        // the type-detection pre-pass
    bool cameraSeen = false;           // a camera statement was parsed
    bool lightsSeen = false;           // a light statement added a light
    bool sceneStatementsSeen = false;  // a set, build or clearSets statement was parsed
    bool frameSaved = false;
    double fps = 0.0;
    // Set name -> Set, in byte-wise name order.
    std::map<std::string, Set*> setNames;
    // The name of the set whose definition is being read; the sets its
    // expression makes bear it. Empty outside a definition.
    std::string definedSetName;

    void saveFrameStatement();
    void fpsStatement();
    void precisionStatement();
    void anglesStatement();
    void tracingDepthStatement();
    void antialiasingStatement();
    void sectionStatement();
    void randomizeStatement();
    void randStateStatement();
    void cameraStatement();
    void ambientStatement();
    void lightStatement();
    void backgroundStatement();
    void reflectBackgroundStatement();
    void clearLightsStatement();
    void fogStatement();
    void occlusionStatement();
    void buildStatement();
    void setStatement();
    void clearSetsStatement();

    // Called by runScript after program() returned normally: the
    // checks and the final build of a script that saved no frame. Returns the
    // run's result; may raise an error.
    bool finishScript();

    // Statements store into the scene only when this holds: not skipping,
    // and a scene to fill (the type-detection pre-pass has none).
    bool storing() const { return skipDepth == 0 && scene != nullptr; }

    // mapElement: numberLiteral | map-keyword argumentList
    // The element's index in the MapOp table. In detection mode, and while
    // skipping, nothing is stored and the result is the element's map class
    // instead: kEitherKind, kAffineOnly or kMoebiusOnly.
    int mapElement();
    static constexpr int kEitherKind = -1;  // fits either digraph
    static constexpr int kAffineOnly = 0;   // needs an affine digraph
    static constexpr int kMoebiusOnly = 1;  // needs a Moebius digraph
    static bool canStartMapElement(int type);
    // The keyword of the most recent keyword element (its text, line and
    // column); the pre-pass names it when two maps conflict.
    antlr::RefToken mapKeyword;

    // Writes "error: set '<name>' is used but not defined" on standard error
    // for every named set still without subsets, in name order; true when
    // there was one.
    bool reportUndefinedSets();

    // Set expressions (lang/scene_sets.cpp). Each is evaluated against a
    // containing set: `contained` tells whether there is one at all (the
    // left side of a "set" statement has none), `container` is that set, or
    // null while skipping, when nothing is created.
    struct SetValue;
    SetValue setAssignment(bool contained, Set* container);
    SetValue setSum(bool contained, Set* container);
    SetValue setProduct(bool contained, Set* container);
    SetValue setTerm(bool contained, Set* container);
    // The end of a "set" or "build" statement: ';' followed by a token that
    // can start a statement, '}', "else" or the end of the script.
    void setStatementEnd();
    // ================= end of scene statements =================

    // ---- The runtime's interface ----
    antlr::RefAST getAST() override;
    const char* getTokenName(int type) const override;
    const char* const* getTokenNames() const override;
    int getNumTokens() const override;

private:
    // Expression levels, loosest binding first.
    double conditionalExpression(Var*& slot);
    double orExpression(Var*& slot);
    double andExpression(Var*& slot);
    double equalityExpression(Var*& slot);
    double relationalExpression(Var*& slot);
    double additiveExpression(Var*& slot);
    double multiplicativeExpression(Var*& slot);
    double powerExpression(Var*& slot);
    double unaryExpression(Var*& slot);
    double primaryExpression(Var*& slot);
    double variableReference(Var*& slot);
    std::string variableName();
    double builtinCall();
    // A value from the variable table as the reference rule sees it.
    double readVariable(const std::string& name, int prefixStep, int postfixStep, int line, Var*& slot);
    // Raises "unexpected token: " unless the next token may follow an expression.
    void followCheck();
    // Parses one operand without effect.
    double skipped(double (FractalParser::*rule)(Var*&));

    // A jump a "break" or "continue" has started and the innermost running
    // loop has still to take; its raise of the skip depth is still on.
    enum class Jump { kNone, kBreak, kContinue };
    Jump jump_ = Jump::kNone;
    // Loop bodies being parsed, run or not: "break" and "continue" need one.
    int loopBodies_ = 0;
    // Runs a loop's body statement. When it ran with effect and started a
    // jump, the jump is taken: the skip depth goes back to 0 and the jump is
    // returned; otherwise kNone.
    Jump loopBody(bool block = false);

    int nesting_ = 0;
    RandomState ownRandom_;
};
