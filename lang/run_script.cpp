// One pass of the interpreter over a run's script: a fresh input buffer,
// scanner and parser, the scene reset, the program rule, and the report of
// the first error.
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include <antlr/ANTLRException.hpp>
#include <antlr/RecognitionException.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include "engine/digraph.h"
#include "engine/random_state.h"
#include "lang/fractal_lexer.h"
#include "lang/fractal_parser.h"
#include "lang/include_stream.h"
#include "lang/run_script.h"
#include "lang/lang_messages.h"
#include "lang/str_buffer.h"
#include "lang/var.h"


std::string sourceLineWithCaret(std::string_view text, int line, int column, int tabSize) {
    if (line < 1 || column < 1) return "";
    size_t at = 0;
    for (int l = 1; l < line; ++l) {
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        if (at >= text.size()) return "";
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        ++at;
    }
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view source = text.substr(at, end - at);
    // The characters before the column, as the scanner counted them.
    std::string under;
    int counted = 1;
    for (size_t i = 0; i < source.size() && counted < column; ++i) {
        if (source[i] == '\t') {
            under += '\t';
            counted = tabSize > 1 ? tabSize * ((counted - 1) / tabSize + 1) + 1 : counted + 1;
        } else {
            under += ' ';
            ++counted;
        }
    }
    // A place past the line's end (the end of the text): the caret follows it.
    while (counted < column && under.size() < source.size() + 1) {
        under += ' ';
        ++counted;
    }
    return std::string(source) + "\n" + under + "^\n";
}

void printErrorSource(Diagnostics& sink, const antlr::ANTLRException& error, std::string_view script,
                      const IncludeStream& tokens, int tabSize) {
    std::string file;
    int line = 0, column = 0;
    if (const auto* scanner = dynamic_cast<const antlr::TokenStreamRecognitionException*>(&error)) {
        file = scanner->getFilename();
        line = scanner->getLine();
        column = scanner->getColumn();
    } else if (const auto* parser = dynamic_cast<const antlr::RecognitionException*>(&error)) {
        file = parser->getFilename();
        line = parser->getLine();
        column = parser->getColumn();
    } else {
        return;
    }
    std::string_view text = script;
    if (!file.empty()) {
        const std::string* included = tokens.textOf(file);
        if (included == nullptr) return;
        text = *included;
    }
    std::string lines = sourceLineWithCaret(text, line, column, tabSize);
    if (lines.empty()) return;
    lines.pop_back();  // the sink ends the last line itself
    sink.errorLine(lines);
}

ScriptRun::FrameFate ScriptRun::storeBuiltFrame(bool drawn) {
    if (shutter > 1) {
        // One exposure of the output frame frameCount.
        const bool wanted = drawn && frameWanted();
        if (wanted) {
            if (!exposeFrame) return FrameFate::kNoHook;
            if (!exposeFrame(exposures)) return FrameFate::kNotStored;
        }
        if (++exposures < shutter) return wanted ? FrameFate::kStored : FrameFate::kPassedOver;
        return storeShortFrame();
    }
    if (drawn && frameWanted()) {
        return storeOutputFrame();
    }
    ++frameCount;
    return FrameFate::kPassedOver;
}

ScriptRun::FrameFate ScriptRun::storeOutputFrame() {
    if (!storeFrame) return FrameFate::kNoHook;
    if (!storeFrame(frameCount)) return FrameFate::kNotStored;
    ++framesStored;
    ++frameCount;
    return FrameFate::kStored;
}

ScriptRun::FrameFate ScriptRun::storeShortFrame() {
    // The output frame is wanted when its exposures were taken.
    const bool taken = frameWanted() && exposeFrame;
    exposures = 0;
    if (taken) {
        return storeOutputFrame();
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
    IncludeStream tokens(lexer, run.scriptPath, run.includeSizeLimit, 1, run.substitutionBudget);
    FractalParser parser(tokens);
    parser.frameSaved = false;
    parser.fps = 0.0;
    parser.scene = &scene;
    parser.setRun(run);

    step(parser.randomSource());
    run.frameCount = 0;
    run.framesStored = 0;
    run.shutter = 1;
    run.exposures = 0;
    scene.resetScene();

    try {
        parser.program();
        // ---- After the script: the scene statements' checks and the final build ----
        return parser.finishScript();
    } catch (const antlr::ANTLRException& e) {
        // After a failed frame build the scene has its own report.
        if (!scene.stop) {
            run.diagnostics().errorLine(langmsg::kErrorPrefix + e.toString() + parser.hint(e, std::string(run.text)));
            if (run.showSource) printErrorSource(run.diagnostics(), e, run.text, tokens, 1);
        }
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
