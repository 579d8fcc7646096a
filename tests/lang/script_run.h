// Runs scene-language text through a fresh scanner and parser in this
// process, the way one pass of the interpreter does, and collects what the
// pass printed and the error that ended it.
#pragma once

#include <antlr/ANTLRException.hpp>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lang/fractal_lexer.h"
#include "lang/fractal_parser.h"
#include "lang/run_script.h"
#include "lang/str_buffer.h"
#include "lang/var.h"

namespace langtest {

// Redirects std::cout (or another stream) into a string for its lifetime.
class Capture {
public:
    explicit Capture(std::ostream& stream = std::cout) : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
    ~Capture() { stream_.rdbuf(saved_); }
    std::string text() const { return text_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream text_;
    std::streambuf* saved_;
};

struct Outcome {
    std::string out;    // standard output of the pass
    std::string error;  // the text printed after "error: "; empty when the pass succeeded
    std::map<std::string, Var> variables;

    bool has(const std::string& name) const { return variables.count(name) != 0; }
    double value(const std::string& name) const {
        auto entry = variables.find(name);
        return entry == variables.end() ? -12345.678 : entry->second.value;
    }
};

struct Options {
    int tabSize = 1;            // as in the main pass
    RandomState* random = nullptr;  // the generator of rnd; a fresh one when null
    Digraph* scene = nullptr;
    uint64_t stepBudget = 0;    // the pass's budgets; 0 = no limit
    uint64_t substitutionBudget = 0;
};

inline Outcome run(const std::string& text, const Options& options = {}) {
    Outcome outcome;
    StrBuffer buffer(text.data(), text.data() + text.size());
    ScriptRun scriptRun;
    scriptRun.text = text;
    scriptRun.random = options.random;
    scriptRun.stepBudget = options.stepBudget;
    scriptRun.substitutionBudget = options.substitutionBudget;
    FractalLexer lexer(buffer);
    lexer.setTabsize(options.tabSize);
    lexer.setSubstitutionBudget(options.substitutionBudget);
    FractalParser parser(lexer);
    parser.setRun(scriptRun);
    parser.scene = options.scene;
    {
        Capture out;
        try {
            parser.program();
        } catch (const antlr::ANTLRException& e) {
            outcome.error = e.toString();
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        outcome.out = out.text();
    }
    outcome.variables = parser.variables;
    return outcome;
}

struct Scanned {
    int type;
    std::string text;
    int line;
    int column;
};

// Every token up to the end of file (not included); error gets the text of a
// scanner error.
inline std::vector<Scanned> scan(const std::string& text, std::string* error = nullptr, int tabSize = 8) {
    std::vector<Scanned> tokens;
    StrBuffer buffer(text.data(), text.data() + text.size());
    FractalLexer lexer(buffer);
    lexer.setTabsize(tabSize);
    try {
        for (;;) {
            antlr::RefToken token = lexer.nextToken();
            if (token->getType() == FractalParserTokenTypes::END_OF_FILE) break;
            tokens.push_back({token->getType(), token->getText(), token->getLine(), token->getColumn()});
        }
    } catch (const antlr::ANTLRException& e) {
        if (error != nullptr) *error = e.toString();
    }
    return tokens;
}

}  // namespace langtest
