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

// Everything a pass of the interpreter reads and writes besides the scene:
// the text, the generator of "rnd", which frames are wanted and how many went
// by, the hook that stores a frame, and what a check run or a fuzzer asks
// for. The program around the interpreter fills it in; the interpreter knows
// nothing else of it.
struct ScriptRun {
    // The script, read in place: nothing changes it while the pass runs.
    std::string_view text;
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
};

// Runs the script of run over scene, builds the picture (or the frames it
// saves) and reports the first error; true on success. The frame build
// reaches the program around it through scene.hooks.
bool runScript(Digraph& scene, ScriptRun& run);
