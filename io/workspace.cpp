#include "io/workspace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "engine/messages.h"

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

Workspace::Workspace() = default;

Workspace::~Workspace() { delete[] pixels; }

// Sizes are worked out in 64 bits: the stride and the image size must fit
// the 32-bit fields of the picture and animation headers, and a size that
// wrapped around would leave a buffer smaller than the frame.
bool Workspace::frameFits(unsigned width, unsigned height, unsigned bitsPerPixel) {
    const uint64_t stride = (uint64_t{bitsPerPixel} * width / 8 + 3) / 4 * 4;
    return stride <= UINT32_MAX && stride * height <= UINT32_MAX;
}

void Workspace::allocateFrame(unsigned newWidth, unsigned newHeight, unsigned newBitsPerPixel) {
    if (pixels && newWidth == frameWidth && newHeight == frameHeight &&
        newBitsPerPixel == bitsPerPixel)
        return;
    if (!frameFits(newWidth, newHeight, newBitsPerPixel))
        throw std::length_error(engine_messages::kPictureTooLarge);
    const uint64_t stride = (uint64_t{newBitsPerPixel} * newWidth / 8 + 3) / 4 * 4;
    const uint64_t bytes = stride * newHeight;

    frameWidth = newWidth;
    frameHeight = newHeight;
    bitsPerPixel = newBitsPerPixel;
    rowStride = static_cast<unsigned>(stride);
    delete[] pixels;
    pixels = nullptr;
    // Cleared once: every build overwrites the pixels, and the filler bytes at
    // the row ends, which no build writes, stay zero in the saved frames.
    pixels = new uint8_t[bytes ? bytes : 1]();
}

void Workspace::showProgress(bool final) {
    // Once standard output fails (its reader has gone), the job goes on
    // without the progress line.
    if (std::ferror(stdout)) return;
    if (!final && std::fabs(progress - progressShown) < 0.01) return;
    uint32_t now = processorMicros();
    // At most one line per quarter second of processor time; the product
    // wraps around like the 32-bit clock it is taken from.
    if (!final && (now - static_cast<uint32_t>(progressTime)) * 4u <= 1000000u) return;

    if (progressDetail) {
        char head[32];
        std::snprintf(head, sizeof head, "done %5.1f%%", progress);
        // The final line estimates nothing.
        const double elapsed = final ? -1.0 : wallSeconds() - frameStartSeconds;
        std::string line =
            head + progressDetailText(progress, elapsed, animation, frameCount, firstFrame, framesTotal);
        progressWidth = std::max(progressWidth, line.size());
        line.resize(progressWidth, ' ');
        std::printf("%s\r", line.c_str());
    } else if (animation) {
        std::printf(kAnimationProgressFormat, progress, frameCount);
    } else {
        std::printf(kProgressFormat, progress);
    }
    std::fflush(stdout);
    progressTime = static_cast<int32_t>(now);
    progressShown = progress;
}

void Workspace::startFrameProgress() {
    progress = 0.0;
    frameStartSeconds = wallSeconds();
}

bool Workspace::loadScript(const std::string& fileName) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return false;

    // The whole file byte for byte, so lines have any length and a NUL byte
    // stays in the text, where the scanner reports it. Nothing after the
    // first NUL byte could be used, so the reading stops there: a device
    // that never ends, such as /dev/zero, is read no further.
    std::string loaded;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        const void* nul = std::memchr(block, '\0', got);
        const size_t used = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - block + 1) : got;
        if (loaded.size() + used > kLargestScriptBytes) {
            std::fclose(file);
            errno = EFBIG;
            return false;
        }
        loaded.append(block, used);
        if (nul != nullptr) break;
    }
    bool readFailed = std::ferror(file) != 0;
    int failure = errno;
    std::fclose(file);
    if (readFailed) {
        // A folder opens like a file but cannot be read: the text stays as it was.
        errno = failure;
        return false;
    }
    // Every line ends in a newline, the last one included.
    if (!loaded.empty() && loaded.back() != '\n') loaded += '\n';
    text.appendBytes(loaded.data(), loaded.size());
    return true;
}

void Workspace::randomizeRun(unsigned seed) {
    std::srand(seed);
    // Stir the generator: when the first value's low 15 bits are not all
    // zero, draw until a value is no greater than the number of draws.
    if (std::rand() & 0x7fff) {
        for (int draws = 1; std::rand() > draws; ++draws) {
        }
    }
    int a = std::rand();
    int b = std::rand();
    int c = std::rand();
    random.r0 = static_cast<uint32_t>(c) & 0x3fff;
    random.r1 = static_cast<uint32_t>(b) & 0x3fff;
    random.r2 = static_cast<uint32_t>(a) & 0xfff;
}
