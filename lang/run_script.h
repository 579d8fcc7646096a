// One pass of the interpreter over a script, and what the pass is given: the
// ScriptRun.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "engine/diagnostics.h"
#include "engine/random_state.h"

class Digraph;
class IncludeStream;
namespace antlr {
class ANTLRException;
}

// Everything a pass of the interpreter reads and writes besides the scene:
// the text, the generator of "rnd", which frames are wanted and how many went
// by, the hook that stores a frame, and what a check run or a fuzzer asks
// for. The program around the interpreter fills it in; the interpreter knows
// nothing else of it.
struct ScriptRun {
    // The script, read in place: nothing changes it while the pass runs.
    std::string_view text;
    // The script's file, whose folder its includes are found from; empty
    // for a script that is no file (they are found from the working
    // folder). An included file larger than includeSizeLimit bytes is
    // refused.
    std::string scriptPath;
    uint64_t includeSizeLimit = uint64_t{256} << 20;
    // After the message of an error at a place in the text, show that line
    // and a caret under the column (for a person at a terminal).
    bool showSource = false;
    // The generator of "rnd" and "randomize"; when none is given, the pass
    // draws from a fresh one of its own.
    RandomState* random = nullptr;

    // The animation frames to render, counted from 0; the others are
    // prepared and passed over.
    uint32_t firstFrame = 0;
    uint32_t lastFrame = UINT32_MAX;
    // Frames saved in this run (the number of the next one), passed-over
    // ones included, and those of them that storeFrame stored.
    uint32_t frameCount = 0;
    uint32_t framesStored = 0;
    // Stores the frame just built, whose number is given; false when it
    // could not (the hook has then said why).
    std::function<bool(uint32_t frame)> storeFrame;

    // Motion blur: with a shutter of n, every n frames the script saves are
    // exposures of one frame of the output, their average. The frame numbers
    // above count output frames. exposeFrame adds the frame just built to
    // the output frame being made (exposure counts from 0 in it); storeFrame
    // then stores their average. exposures is the number taken so far.
    uint32_t shutter = 1;
    uint32_t exposures = 0;
    std::function<bool(uint32_t exposure)> exposeFrame;

    // When set, every frame build writes its scene report here.
    std::ostream* sceneReport = nullptr;
    // Where echo, warnings and errors go; null is standard output and error.
    Diagnostics* sink = nullptr;
    Diagnostics& diagnostics() const { return sink ? *sink : Diagnostics::standard(); }
    // Tokens one pass may read, tokens read again by loops included; 0 is
    // no limit. Past it the pass fails with kStepBudgetExhausted.
    uint64_t stepBudget = 0;
    // Characters that macro substitutions may read in one pass: each
    // substitution's body up to its ';', bodies of nested macros counted
    // where they are read; 0 is no limit. Macros whose bodies hold only other
    // macros give no token for the step budget to count, so nesting them
    // could make a pass scan for ever. Past it the pass fails with
    // kStepBudgetExhausted.
    uint64_t substitutionBudget = 0;

    bool frameWanted() const { return frameCount >= firstFrame && frameCount <= lastFrame; }

    // What became of a frame that save_frame (or the end of an animation
    // that never reached it) has built.
    enum class FrameFate {
        kStored,      // the hook stored it
        kPassedOver,  // outside the frames wanted, or not drawn
        kNoHook,      // wanted, but there is no hook to store it
        kNotStored,   // the hook could not store it, and has said why
    };
    // The steps after a frame build: a wanted frame that was drawn goes to
    // storeFrame, and the frame count moves on unless storing failed.
    FrameFate storeBuiltFrame(bool drawn);
    // Ends an output frame made of fewer exposures than the shutter's (the
    // script saved no more): stores their average as storeBuiltFrame would.
    FrameFate storeShortFrame();

private:
    // Gives the output frame frameCount to storeFrame and counts it.
    FrameFate storeOutputFrame();
};

// Runs the script of run over scene, builds the picture (or the frames it
// saves) and reports the first error; true on success. The frame build
// reaches the program around it through scene.hooks.
bool runScript(Digraph& scene, ScriptRun& run);

// The line of text at line (counted from 1) and a caret under column, each
// with its line end; a tab in the line before the column stays a tab under
// it, so the caret lines up. tabSize is the scanner's: the column a tab
// moves to the next multiple of it, plus one. Empty when the text has no
// such place.
std::string sourceLineWithCaret(std::string_view text, int line, int column, int tabSize);

// Writes through the sink the line and caret of the place of error, in the
// script or in the included file it names; nothing for an error without a
// place.
void printErrorSource(Diagnostics& sink, const antlr::ANTLRException& error, std::string_view script, const IncludeStream& tokens,
                      int tabSize);

