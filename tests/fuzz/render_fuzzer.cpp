// libFuzzer target: the whole path of a script, every frame drawn at 8x6
// and the picture or animation written.
#include "tests/fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runFuzzInput(data, size, FuzzRun::render);
    return 0;
}
