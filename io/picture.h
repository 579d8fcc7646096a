// A finished frame as the picture writers read it: height rows of rowStride
// bytes, row 0 the bottom row, 3 bytes per pixel in blue-green-red order,
// the bytes past 3 * width in each row filler.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Picture {
    const uint8_t* pixels = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    unsigned rowStride = 0;
    // When the run keeps them: the same pixels at full precision, the
    // engine's FullPixel floats, width a row, row 0 the bottom row.
    const float* full = nullptr;
};

// How a picture file is written beyond its pixels.
struct PictureFormat {
    unsigned bits = 8;   // per channel: 8, or 16 (PNG only, from the full pixels)
    bool alpha = false;  // RGBA with the coverage as alpha (PNG only, from the full pixels)
    // Text that a PNG carries besides its Software and Title chunks: key, value.
    std::vector<std::pair<std::string, std::string>> record;
};
