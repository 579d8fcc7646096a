// What one job works on: the script text and where it came from, the run's
// random generator, and the job's three parts: its settings, fixed once the
// job is loaded; the frame buffer the frame build draws into; the progress
// line.
#pragma once

#include <cstdint>
#include <string>

#include "engine/random_state.h"
#include "io/frame_buffer.h"
#include "io/job_settings.h"
#include "io/progress_line.h"
#include "io/text_buffer.h"

class Workspace {
public:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Appends the file's lines, of any length, to text; false (with errno
    // telling why, EISDIR for a folder) when it cannot be opened or read,
    // and the text is then unchanged. A script longer than
    // kLargestScriptBytes (a pipe or a FIFO that never ends) is read no
    // further: false with errno EFBIG.
    bool loadScript(const std::string& fileName);
    static constexpr size_t kLargestScriptBytes = size_t{256} << 20;
    // Seeds random for a new run from seed: the same seed gives the same
    // random numbers on every run.
    void randomizeRun(unsigned seed);

    JobSettings settings;
    FrameBuffer frame;
    ProgressLine progressLine;

    TextBuffer text{4096};
    // The file the text was read from; empty for a sample or a text given
    // otherwise. The script's includes are found from its folder.
    std::string scriptPath;
    RandomState random;
};
