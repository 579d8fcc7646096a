// The type-detection pre-pass. It scans the whole text whatever the control
// flow says: elements in branches never taken, in loops never run and after
// the last "save_frame" all count, and so does every "fps".
#include "lang/type_detection.h"

#include <exception>
#include <iostream>
#include <new>
#include <string>

#include <antlr/ANTLRException.hpp>

#include "engine/affine.h"
#include "engine/moebius.h"
#include "lang/fractal_lexer.h"
#include "lang/fractal_parser.h"
#include "lang/lang_messages.h"
#include "lang/run_script.h"
#include "lang/scene_messages.h"
#include "lang/str_buffer.h"

namespace {

struct Detection {
    int mapClass = FractalParser::kEitherKind;  // until an element decides
    bool savesFrames = false;
    double fps = 0.0;
};

// Reads the token stream to its end; a map element that conflicts with the
// first deciding one raises a semantic error at its keyword.
Detection scan(FractalParser& parser) {
    Detection found;
    std::string decidingKeyword;
    for (;;) {
        const int type = parser.LA(1);
        if (type == FractalParser::END_OF_FILE) return found;
        if (FractalParser::canStartMapElement(type)) {
            const int mapClass = parser.mapElement();
            if (mapClass == FractalParser::kEitherKind) continue;
            if (found.mapClass == FractalParser::kEitherKind) {
                found.mapClass = mapClass;
                decidingKeyword = parser.mapKeyword->getText();
            } else if (mapClass != found.mapClass) {
                parser.semanticError(scenemsg::mapConflict(decidingKeyword, parser.mapKeyword->getText()),
                                     parser.mapKeyword);
            }
        } else if (type == FractalParser::KW_SAVE_FRAME) {
            parser.consume();
            found.savesFrames = true;
        } else if (type == FractalParser::KW_FPS && parser.LA(2) == FractalParser::LPAREN) {
            parser.consume();
            parser.consume();
            found.fps = parser.numberLiteral();
            parser.match(FractalParser::RPAREN);
        } else {
            parser.consume();
        }
    }
}

}  // namespace

DetectedType detectFractalType(const ScriptRun& run) {
    StrBuffer buffer(run.text.data(), run.text.data() + run.text.size());
    // The scanner keeps its default tab size of 8: columns in this pass's
    // messages count a tab as a move to the next tab stop.
    FractalLexer lexer(buffer);
    lexer.setSubstitutionBudget(run.substitutionBudget);
    FractalParser parser(lexer);
    parser.detectionMode = true;
    parser.skipDepth = 1;  // arguments are evaluated without effect
    parser.stepBudget = run.stepBudget;

    DetectedType detected;
    try {
        const Detection found = scan(parser);
        detected.animation = found.savesFrames;
        detected.fps = static_cast<float>(found.fps);
        detected.sceneType = found.mapClass == FractalParser::kMoebiusOnly ? kMoebiusScene : kAffineScene;
        return detected;
    } catch (const antlr::ANTLRException& e) {
        run.diagnostics().errorLine(langmsg::kErrorPrefix + e.toString());
    } catch (const std::bad_alloc&) {
        // Memory that ran out ends the whole run, with its own message.
        throw;
    } catch (const std::exception& e) {
        run.diagnostics().errorLine(scenemsg::kExceptionPrefix + std::string(e.what()));
    }
    return detected;
}

std::unique_ptr<Digraph> makeScene(SceneType sceneType) {
    if (sceneType == kMoebiusScene) return std::make_unique<Moebius>();
    return std::make_unique<Affine>();
}
