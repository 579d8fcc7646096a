/*
 * Tests FrameBuffer through its public fields alone: the empty state, how allocateFrame derives
 * each row's byte stride from the width at 24 bits, when it keeps or replaces the buffer, and that
 * a size too large for 32 bits throws while leaving the previous frame in place.
 */
#include "io/frame_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

TEST(FrameBuffer, StartsWithoutAFrame) {
    FrameBuffer frame;
    EXPECT_EQ(frame.pixels, nullptr);
    EXPECT_EQ(frame.frameWidth, 0u);
    EXPECT_EQ(frame.frameHeight, 0u);
    EXPECT_FALSE(frame.keepsFullPixels);
    EXPECT_FALSE(frame.keepsPasses);
}

TEST(AllocateFrame, PadsRowsToFourBytes) {
    struct Case {
        unsigned width;
        unsigned height;
        unsigned stride;
    };
    // Three bytes a pixel, rounded up to a multiple of four: width 5 gives 15 bytes, padded to 16,
    // and width 4 gives 12 with no filler.
    const Case cases[] = {{1, 1, 4}, {2, 3, 8}, {3, 1, 12}, {4, 2, 12}, {5, 2, 16}, {320, 240, 960}};
    for (const Case& c : cases) {
        FrameBuffer frame;
        frame.allocateFrame(c.width, c.height, 24);
        EXPECT_EQ(frame.rowStride, c.stride) << c.width;
        EXPECT_EQ(frame.frameWidth, c.width);
        EXPECT_EQ(frame.frameHeight, c.height);
        EXPECT_EQ(frame.bitsPerPixel, 24u);
        ASSERT_NE(frame.pixels, nullptr);
        // the whole frame is writable
        std::memset(frame.pixels, 0x5a, size_t{c.stride} * c.height);
    }
}

TEST(AllocateFrame, KeepsTheBufferWhileTheSizeStays) {
    FrameBuffer frame;
    frame.allocateFrame(6, 4, 24);
    uint8_t* first = frame.pixels;
    first[0] = 17;
    // An identical size keeps both the pointer and the contents, so nothing is cleared.
    frame.allocateFrame(6, 4, 24);
    EXPECT_EQ(frame.pixels, first);
    EXPECT_EQ(frame.pixels[0], 17);

    // Width 7 needs 21 bytes, padded to 24. Each memset writes the whole new frame, so the buffer
    // must grow with each new size.
    frame.allocateFrame(7, 4, 24);
    EXPECT_EQ(frame.rowStride, 24u);
    std::memset(frame.pixels, 0, 24 * 4);
    frame.allocateFrame(7, 5, 24);
    EXPECT_EQ(frame.frameHeight, 5u);
    std::memset(frame.pixels, 0, 24 * 5);
}

TEST(AllocateFrame, ANewBufferStartsAsZeros) {
    FrameBuffer frame;
    frame.allocateFrame(3, 2, 24);
    std::memset(frame.pixels, 0xAB, frame.rowStride * 2);
    frame.allocateFrame(5, 3, 24);  // a new size: the row filler bytes start at zero
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.pixels), frame.rowStride * 3),
              std::string(frame.rowStride * 3, '\0'));
}

TEST(AllocateFrame, RefusesAFrameBeyondThirtyTwoBits) {
    FrameBuffer frame;
    frame.allocateFrame(2, 2, 24);
    // 100000 × 100000 × 3 is about 3e10 bytes, and 4294967295 × 3 bytes overflows one row; neither
    // fits in 32 bits.
    EXPECT_THROW(frame.allocateFrame(100000, 100000, 24), std::length_error);
    EXPECT_THROW(frame.allocateFrame(4294967295u, 1, 24), std::length_error);
    // the old frame stays as it was
    EXPECT_EQ(frame.frameWidth, 2u);
    EXPECT_EQ(frame.rowStride, 8u);
    EXPECT_NE(frame.pixels, nullptr);
}

}  // namespace
