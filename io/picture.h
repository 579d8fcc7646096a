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
    // When the run keeps them: each pixel's first hit, the engine's
    // PassPixel floats, width a row, row 0 the bottom row.
    const float* passes = nullptr;
};

// The passes a picture may carry beside its colours, as bits.
enum PicturePass : unsigned {
    kDepthPass = 1u,     // "depth": distance along the ray to the first hit
    kNormalPass = 2u,    // "normal": the shading normal there, world space
    kPositionPass = 4u,  // "position": the world position of the hit
    kIdPass = 8u,        // "id": the build the hit belongs to, from 0 in script order
};

// The keys of the record of how an output was made.
inline const char* const kRecordVersion = "vorn.version";
inline const char* const kRecordScript = "vorn.script";  // the script's file name, or the sample
inline const char* const kRecordScriptSha256 = "vorn.script-sha256";
inline const char* const kRecordSeed = "vorn.seed";
inline const char* const kRecordResolution = "vorn.resolution";  // WxH
inline const char* const kRecordFrame = "vorn.frame";            // a video's first frame
inline const char* const kRecordOptions = "vorn.options";        // the options that change pixels

// How a picture file is written beyond its pixels.
struct PictureFormat {
    unsigned bits = 8;   // per channel: 8, or 16 (PNG only, from the full pixels)
    bool alpha = false;  // RGBA with the coverage as alpha (PNG and EXR, from the full pixels)
    unsigned passes = 0;  // PicturePass bits: EXR layers, or PNG files beside the picture
    // Text that a PNG carries besides its Software and Title chunks: key, value.
    std::vector<std::pair<std::string, std::string>> record;
};

// The format's record with the picture's size and its frame number added.
inline void addPictureRecord(PictureFormat& format, const Picture& picture, uint32_t frame) {
    format.record.push_back({kRecordResolution, std::to_string(picture.width) + "x" + std::to_string(picture.height)});
    format.record.push_back({kRecordFrame, std::to_string(frame)});
}
