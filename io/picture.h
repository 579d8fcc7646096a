// A finished frame as the picture writers read it: height rows of rowStride
// bytes, row 0 the bottom row, 3 bytes per pixel in blue-green-red order,
// the bytes past 3 * width in each row filler.
#pragma once

#include <cstdint>

struct Picture {
    const uint8_t* pixels = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    unsigned rowStride = 0;
};
