#include "io/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "io/job_settings.h"

namespace {

// The progress line; the carriage return lets the next line overwrite it.
const char* const kProgressFormat = "done %5.1f%%            \r";
const char* const kAnimationProgressFormat = "done %5.1f%%, Frame %u          \r";

// Processor time in microseconds, cut to 32 bits like the progress time.
uint32_t processorMicros() {
    uint64_t ticks = static_cast<uint64_t>(std::clock());
    return static_cast<uint32_t>(ticks * 1000000u / CLOCKS_PER_SEC);
}

// Seconds of the wall clock, for the time left: with several render
// threads, processor time runs faster than the user waits.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A time as the "finished:" line gives it: the first unit that is not 0 and
// the one after it.
std::string timeText(double seconds) {
    const unsigned long whole = static_cast<unsigned long>(seconds + 0.5);
    char text[64];
    if (whole < 60) std::snprintf(text, sizeof text, "%lu sec", whole);
    else if (whole < 3600) std::snprintf(text, sizeof text, "%lu min %lu sec", whole / 60, whole % 60);
    else std::snprintf(text, sizeof text, "%lu h %lu min", whole / 3600, whole / 60 % 60);
    return text;
}

}  // namespace

std::string progressDetailText(double progress, double elapsedSeconds, bool animation, uint32_t frame,
                               uint32_t first, uint32_t total) {
    std::string detail;
    char text[96];
    if (animation) {
        // The final line comes after the last frame, which has no place.
        if (total != 0 && frame >= first && frame - first < total) {
            std::snprintf(text, sizeof text, ", Frame %u (%u of %u)", frame, frame - first + 1, total);
        } else {
            std::snprintf(text, sizeof text, ", Frame %u", frame);
        }
        detail += text;
    }
    if (progress > 0.0 && progress < 100.0 && elapsedSeconds >= 0.0) {
        detail += ", " + timeText(elapsedSeconds * (100.0 - progress) / progress) + " left";
    }
    return detail;
}

void ProgressLine::show(bool final, const JobSettings& job, uint32_t frame) {
    if (!final && std::fabs(progress - progressShown) < 0.01) return;
    uint32_t now = processorMicros();
    // At most one line per quarter second of processor time; the product
    // wraps around like the 32-bit clock it is taken from.
    if (!final && (now - static_cast<uint32_t>(progressTime)) * 4u <= 1000000u) return;
    // Once standard output fails (its reader has gone), the job goes on
    // without the progress line. Asked only for a line to print: the
    // frame offers many more than the throttle lets through.
    if (std::ferror(stdout)) return;

    if (progressDetail) {
        char head[32];
        std::snprintf(head, sizeof head, "done %5.1f%%", progress);
        // The final line estimates nothing.
        const double elapsed = final ? -1.0 : wallSeconds() - frameStartSeconds;
        std::string line =
            head + progressDetailText(progress, elapsed, job.animation, frame, job.firstFrame, job.framesTotal);
        progressWidth = std::max(progressWidth, line.size());
        line.resize(progressWidth, ' ');
        std::printf("%s\r", line.c_str());
    } else if (job.animation) {
        std::printf(kAnimationProgressFormat, progress, frame);
    } else {
        std::printf(kProgressFormat, progress);
    }
    std::fflush(stdout);
    progressTime = static_cast<int32_t>(now);
    progressShown = progress;
}

void ProgressLine::startFrame() {
    progress = 0.0;
    frameStartSeconds = wallSeconds();
}

