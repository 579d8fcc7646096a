#include "io/workspace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "io/avi_writer.h"

namespace {

// The progress line; the carriage return lets the next line overwrite it.
const char* const kProgressFormat = "done %5.1f%%            \r";
const char* const kAnimationProgressFormat = "done %5.1f%%, Frame %u          \r";
const char* const kPictureTooLarge = "picture too large";

// Script lines are read into an area of this many characters, terminator included.
const int kLineArea = 300;

// Processor time in microseconds, cut to 32 bits like the progress time.
uint32_t processorMicros() {
    uint64_t ticks = static_cast<uint64_t>(std::clock());
    return static_cast<uint32_t>(ticks * 1000000u / CLOCKS_PER_SEC);
}

}  // namespace

Workspace::Workspace() = default;

Workspace::~Workspace() {
    delete aviWriter;  // only when a run ended without closing its animation
    delete[] pixels;
}

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

void Workspace::allocateFrame(unsigned newWidth, unsigned newHeight, unsigned newBitsPerPixel) {
    if (pixels && newWidth == frameWidth && newHeight == frameHeight &&
        newBitsPerPixel == bitsPerPixel)
        return;
    // Sizes are worked out in 64 bits: the stride and the image size must fit
    // the 32-bit fields of the picture and animation headers, and a size that
    // wrapped around would leave a buffer smaller than the frame.
    uint64_t stride = (uint64_t{newBitsPerPixel} * newWidth / 8 + 3) / 4 * 4;
    uint64_t bytes = stride * newHeight;
    if (stride > UINT32_MAX || bytes > UINT32_MAX) throw std::length_error(kPictureTooLarge);

    frameWidth = newWidth;
    frameHeight = newHeight;
    bitsPerPixel = newBitsPerPixel;
    rowStride = static_cast<unsigned>(stride);
    delete[] pixels;
    pixels = nullptr;
    cursor = nullptr;
    pixels = new uint8_t[bytes ? bytes : 1];  // not cleared: every build overwrites it
    cursor = pixels;
}

void Workspace::showProgress(bool final) {
    if (!final && std::fabs(progress - progressShown) < 0.01) return;
    uint32_t now = processorMicros();
    // At most one line per quarter second of processor time; the product
    // wraps around like the 32-bit clock it is taken from.
    if (!final && (now - static_cast<uint32_t>(progressTime)) * 4u <= 1000000u) return;

    if (animation) std::printf(kAnimationProgressFormat, progress, frameCount);
    else std::printf(kProgressFormat, progress);
    std::fflush(stdout);
    progressTime = static_cast<int32_t>(now);
    progressShown = progress;
}

bool Workspace::loadScript(const std::string& fileName) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return false;

    char line[kLineArea];
    for (;;) {
        // Read one line of at most kLineArea - 1 characters; the newline is
        // consumed and not stored. A longer line ends the reading after its
        // first characters, which still count as a line.
        int stored = 0;
        bool atEnd = false;
        bool tooLong = false;
        for (;;) {
            int c = std::getc(file);
            if (c == EOF) {
                atEnd = true;
                break;
            }
            if (c == '\n') break;
            if (stored == kLineArea - 1) {
                tooLong = true;
                break;
            }
            line[stored++] = static_cast<char>(c);
        }
        line[stored] = '\0';
        if (!atEnd || stored > 0) {
            // A NUL byte ends the line's text, so the script stays one C string.
            text.append(line);
            text.append("\n");
        }
        if (atEnd || tooLong || std::ferror(file)) break;
    }
    std::fclose(file);
    return true;
}

void Workspace::randomizeRun() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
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
