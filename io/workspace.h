// The application object shared by the whole run: script text, picture size,
// frame buffer, progress display, memory budget, the run's random generator
// and the animation settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/random_state.h"
#include "engine/tiles.h"
#include "io/picture.h"
#include "io/text_buffer.h"

// The detail of the progress line on a terminal, from its first ", ": the
// frame's number and its place among total frames (counted from first; total
// 0 when not known; no place for a frame outside them) for an animation,
// then the time left for the frame,
// estimated from the seconds spent on it so far. Nothing is estimated at 0%,
// at 100% or for elapsed seconds below 0.
std::string progressDetailText(double progress, double elapsedSeconds, bool animation, uint32_t frame,
                               uint32_t first, uint32_t total);

class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Whether a frame buffer of that size fits the 32-bit fields of the
    // picture and animation headers.
    static bool frameFits(unsigned width, unsigned height, unsigned bitsPerPixel);
    // Sizes the frame buffer; keeps the old one when nothing changed. A new
    // buffer starts as zeros. Throws std::length_error "picture too large"
    // when the frame does not fit.
    void allocateFrame(unsigned width, unsigned height, unsigned bitsPerPixel);
    // Prints "done ...%" ending in a carriage return; throttled unless final.
    // With progressDetail the line also tells the frame's place in the run
    // and the time left for the frame.
    void showProgress(bool final);
    // A frame build begins: progress 0, and the clock of its time left starts.
    void startFrameProgress();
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

    // Frame buffer: frameHeight rows of rowStride bytes, row 0 the bottom row,
    // pixels blue-green-red, rows padded to a multiple of 4 bytes.
    uint8_t* pixels = nullptr;
    unsigned bitsPerPixel = 0;
    unsigned frameWidth = 0;
    unsigned frameHeight = 0;
    unsigned rowStride = 0;
    // The frame buffer as the picture writers read it.
    Picture picture() const {
        return Picture{pixels, frameWidth, frameHeight, rowStride, keepsFullPixels ? fullPixels.data() : nullptr,
                       keepsPasses ? passPixels.data() : nullptr};
    }
    // The frames are also kept at full precision (16-bit and alpha outputs):
    // the engine's FullPixel floats of every pixel.
    bool keepsFullPixels = false;
    std::vector<float> fullPixels;
    // The frames' first hits are kept too (EXR pictures, and pictures with
    // passes): the engine's PassPixel floats of every pixel.
    bool keepsPasses = false;
    std::vector<float> passPixels;

    int32_t height = 240;
    int32_t width = 320;
    TextBuffer text{4096};
    // The file the text was read from; empty for a sample or a text given
    // otherwise. The script's includes are found from its folder.
    std::string scriptPath;

    double progress = -1.0;           // percent
    int32_t progressTime = 0;         // processor time of the last line, microseconds
    double progressShown = 0.0;
    // On a terminal a person watches the line: it then tells the time left
    // for the frame and, in an animation, the frame's place among the
    // framesTotal frames of the run (0 = not known). Elsewhere the line stays
    // the plain one that scripts read.
    bool progressDetail = false;
    uint32_t framesTotal = 0;
    double frameStartSeconds = 0.0;  // wall clock when the frame build began
    size_t progressWidth = 0;        // the longest line printed, padded to so no old text shows

    bool animation = false;
    float fps = 0.0f;
    // The frame being built, as the progress line shows it, and the first
    // frame of the run's range, from which it counts the frame's place.
    uint32_t frameCount = 0;
    uint32_t firstFrame = 0;
    uint32_t memoryBudget = 512000;  // bytes the frame build may spend on pixel records
    unsigned threads = 1;            // render workers
    PixelRect region;                // the part of the picture rendered; whole by default
    RandomState random;
};

