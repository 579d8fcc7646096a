#include "io/frame_buffer.h"

#include <stdexcept>

#include "engine/messages.h"

FrameBuffer::~FrameBuffer() { delete[] pixels; }

// Sizes are worked out in 64 bits: the stride and the image size must fit
// the 32-bit fields of the picture and animation headers, and a size that
// wrapped around would leave a buffer smaller than the frame.
bool FrameBuffer::frameFits(unsigned width, unsigned height, unsigned bitsPerPixel) {
    const uint64_t stride = (uint64_t{bitsPerPixel} * width / 8 + 3) / 4 * 4;
    return stride <= UINT32_MAX && stride * height <= UINT32_MAX;
}

void FrameBuffer::allocateFrame(unsigned newWidth, unsigned newHeight, unsigned newBitsPerPixel) {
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

// A size the buffer cannot hold gives no pixels: the engine then fails the
// frame rather than meet the allocation's exception.
PixelRows FrameBuffer::startFrame(int width, int height) {
    if (width < 0 || height < 0 || !frameFits(static_cast<unsigned>(width), static_cast<unsigned>(height), 24))
        return PixelRows{};
    allocateFrame(static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
    PixelRows rows{pixels, rowStride};
    if (keepsFullPixels) {
        fullPixels.assign(size_t(width) * size_t(height) * kFullPixelChannels, 0.0f);
        rows.full = fullPixels.data();
    }
    if (keepsPasses) {
        passPixels.assign(size_t(width) * size_t(height) * kPassChannels, 0.0f);
        rows.passes = passPixels.data();
    }
    return rows;
}
