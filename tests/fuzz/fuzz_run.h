// The harness's side of a fuzz run: one input is one scene script, run the
// way vorn runs a script file, with a fixed seed, a tiny picture and a step
// budget, so that every input behaves the same each time and ends. A render
// that runs past a time limit is stopped the way a failed build stops.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FuzzRun {
    check,   // type detection and the whole script; frames prepared, none drawn
    render,  // the same, with every frame drawn at 8x6 and written
};

// Tokens one pass of the interpreter may read before it gives up.
inline constexpr uint64_t kFuzzStepBudget = 50000;

// Seconds one input's frames may take, in the instrumented build, before
// its stop flag is raised. Some scenes are slow by what they ask for (a
// mirror that sees a far-reaching piece, antialiasing(40)); a release build
// renders them in a second or two, this one in tens of seconds. A walk that
// ignored the stop flag would still run into libFuzzer's own timeout.
inline constexpr int kFuzzRenderSeconds = 8;

void runFuzzInput(const uint8_t* data, size_t size, FuzzRun run);
