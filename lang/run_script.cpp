// One pass of the interpreter over a run's script: a fresh input buffer,
// scanner and parser, the scene reset, the program rule, and the report of
// the first error.
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include <antlr/ANTLRException.hpp>

#include "engine/digraph.h"
#include "engine/random_state.h"
#include "lang/fractal_lexer.h"
#include "lang/fractal_parser.h"
#include "lang/run_script.h"
#include "lang/lang_messages.h"
#include "lang/str_buffer.h"
#include "lang/var.h"


ScriptRun::FrameFate ScriptRun::storeBuiltFrame(bool drawn) {
    if (drawn && frameWanted()) {
        if (!storeFrame) return FrameFate::kNoHook;
        if (!storeFrame(frameCount)) return FrameFate::kNotStored;
        ++framesStored;
        ++frameCount;
        return FrameFate::kStored;
    }
    ++frameCount;
    return FrameFate::kPassedOver;
}

bool runScript(Digraph& scene, ScriptRun& run) {
    scene.tracingDepth = 1;
    scene.stop = false;
    scene.stereo = false;

    // The scanner reads the text in place: nothing changes it while the
    // pass runs (the camera report only reads it).
    StrBuffer buffer(run.text.data(), run.text.data() + run.text.size());
    FractalLexer lexer(buffer);
    // Error columns count characters: a tab is one column.
    lexer.setTabsize(1);
    lexer.setSubstitutionBudget(run.substitutionBudget);
    FractalParser parser(lexer);
    parser.frameSaved = false;
    parser.fps = 0.0;
    parser.scene = &scene;
    parser.setRun(run);

    step(parser.randomSource());
    run.frameCount = 0;
    run.framesStored = 0;
    scene.resetScene();

    try {
        parser.program();
        // ---- After the script: the scene statements' checks and the final build ----
        return parser.finishScript();
    } catch (const antlr::ANTLRException& e) {
        // After a failed frame build the scene has its own report.
        if (!scene.stop) run.diagnostics().errorLine(langmsg::kErrorPrefix + e.toString() + parser.hint(e, std::string(run.text)));
    } catch (const Var::varException& e) {
        run.diagnostics().errorLine(langmsg::kErrorPrefix + std::string(e.what()));
    } catch (const std::bad_alloc&) {
        // Memory that ran out ends the whole run, with its own message.
        throw;
    } catch (const std::exception& e) {
        run.diagnostics().errorLine(langmsg::kErrorPrefix + std::string(e.what()));
    }
    return false;
}
