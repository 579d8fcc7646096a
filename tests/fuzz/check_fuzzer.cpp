// libFuzzer target: the scanner, the parser and the interpreter over any
// text, with every frame prepared (bounds, view, scene report) but none
// drawn.
#include "tests/fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runFuzzInput(data, size, FuzzRun::check);
    return 0;
}
