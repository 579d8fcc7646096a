// The frame buffer the frame build draws into and the writers read.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scene.h"
#include "io/picture.h"

class FrameBuffer {
public:
    FrameBuffer() = default;
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Whether a frame buffer of that size fits the 32-bit fields of the
    // picture and animation headers.
    static bool frameFits(unsigned width, unsigned height, unsigned bitsPerPixel);
    // Sizes the frame buffer; keeps the old one when nothing changed. A new
    // buffer starts as zeros. Throws std::length_error "picture too large"
    // when the frame does not fit.
    void allocateFrame(unsigned width, unsigned height, unsigned bitsPerPixel);
    // A frame of width x height begins: the buffer sized for it (and the
    // full pixels and first hits cleared, when kept) as the frame build draws into it; no
    // pixels when a frame of that size does not fit.
    PixelRows startFrame(int width, int height);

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
};
