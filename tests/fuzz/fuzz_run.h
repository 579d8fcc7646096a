// The harness's side of a fuzz run: one input is one scene script, run the
// way vorn runs a script file, with a fixed seed, a tiny picture and a step
// budget, so that every input ends and a quick one behaves the same each
// time. Frames that run past a time limit are stopped the way a failed build
// stops.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FuzzRun {
    check,   // type detection and the whole script; frames prepared, none drawn
    render,  // the same, with every frame drawn at 8x6 and written
};

// Tokens one pass of the interpreter may read before it gives up.
inline constexpr uint64_t kFuzzStepBudget = 50000;
// Characters that macro substitutions may read in one pass. Macros whose
// bodies are empty, or hold only other macros, give the parser no token to
// count: six levels of ten uses each took 24 seconds here, and every
// further level takes ten times as long.
inline constexpr uint64_t kFuzzSubstitutionBudget = 100000;

// Seconds one input's frames may take, in the instrumented build, before
// its stop flag is raised. Some scenes are slow by what they ask for: a
// mirror that sees a far-reaching piece takes a second and a half in a
// release build and twenty in this one, and a loop that saves frames until
// the step budget ends it may render a hundred of them. A walk that ignored
// the stop flag would still run into libFuzzer's own timeout.
inline constexpr int kFuzzRenderSeconds = 8;

void runFuzzInput(const uint8_t* data, size_t size, FuzzRun run);
