// One pass of the interpreter over the Workspace's script: a fresh input
// buffer, scanner and parser, the scene reset, the program rule, and the
// report of the first error.
#include <exception>
#include <iostream>

#include <antlr/ANTLRException.hpp>

#include "engine/digraph.h"
#include "engine/random_state.h"
#include "io/workspace.h"
#include "lang/fractal_lexer.h"
#include "lang/fractal_parser.h"
#include "lang/lang_messages.h"
#include "lang/str_buffer.h"
#include "lang/var.h"

bool Digraph::runScript() {
    tracingDepth = 1;
    stop = false;
    stereo = false;

    Workspace& ws = workspace != nullptr ? *workspace : ::workspace();
    const char* text = ws.text.c_str();
    StrBuffer buffer(text, text + ws.text.length());
    FractalLexer lexer(buffer);
    // Error columns count characters: a tab is one column.
    lexer.setTabsize(1);
    FractalParser parser(lexer);
    parser.frameSaved = false;
    parser.fps = 0.0;
    parser.digraph = this;
    parser.workspace = &ws;

    step(ws.random);
    ws.frameCount = 0;
    resetScene();

    try {
        parser.program();
        // ---- After the script: the scene statements' checks and the final build ----
        return parser.finishScript();
    } catch (const antlr::ANTLRException& e) {
        // After a failed frame build the builder has its own report.
        if (!stop) std::cerr << langmsg::errorPrefix << e.toString() << std::endl;
    } catch (const Var::varException& e) {
        std::cerr << langmsg::errorPrefix << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << langmsg::errorPrefix << e.what() << std::endl;
    }
    return false;
}
