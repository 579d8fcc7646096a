// The harness's side of a fuzz run: one input is one scene script, run the
// way vorn runs a script file, with a fixed seed, a tiny picture and a step
// budget, so that every input behaves the same each time and ends.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FuzzRun {
    check,   // type detection and the whole script; frames prepared, none drawn
    render,  // the same, with every frame drawn at 8x6 and written
};

// Tokens one pass of the interpreter may read before it gives up.
inline constexpr uint64_t kFuzzStepBudget = 50000;

void runFuzzInput(const uint8_t* data, size_t size, FuzzRun run);
