// A job run the way vorn runs it, with its lines kept off standard output,
// where a benchmark prints its figures.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/run_driver.h"
#include "io/frame_buffer.h"
#include "io/progress_line.h"

// runJob with standard output sent to /dev/null for its length; error lines
// still reach standard error. The picture is left in frame.
inline int runQuietJob(const RunOptions& options, FrameBuffer& frame) {
    ProgressLine progressLine;
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (saved >= 0 && sink >= 0) dup2(sink, STDOUT_FILENO);
    if (sink >= 0) close(sink);
    const int status = runJob(options, frame, progressLine);
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    return status;
}
