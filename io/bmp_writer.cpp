#include "io/bmp_writer.h"

#include <cstdint>
#include <cerrno>
#include <cstdio>

#include "io/output_file.h"
#include "io/workspace.h"

namespace {

const uint32_t kFileHeaderSize = 14;
const uint32_t kInfoHeaderSize = 40;
const uint32_t kPixelsPerMetre = 3780;

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool saveBitmap(const Workspace& ws, const std::string& fileName) {
    if (ws.pixels == nullptr) return false;
    // allocateFrame keeps the image size within 32 bits.
    uint32_t imageSize = ws.frameHeight * ws.rowStride;

    uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, kFileHeaderSize + kInfoHeaderSize + imageSize);
    put32(header + 10, kFileHeaderSize + kInfoHeaderSize);  // pixels follow the headers
    uint8_t* info = header + kFileHeaderSize;
    put32(info + 0, kInfoHeaderSize);
    put32(info + 4, ws.frameWidth);
    put32(info + 8, ws.frameHeight);  // positive: rows stored bottom-up
    put16(info + 12, 1);              // planes
    put16(info + 14, static_cast<uint16_t>(ws.bitsPerPixel));
    put32(info + 16, 0);  // no compression
    put32(info + 20, imageSize);
    put32(info + 24, kPixelsPerMetre);
    put32(info + 28, kPixelsPerMetre);

    // Written beside the target and renamed over it only when complete, so a
    // failed write leaves an existing picture as it was.
    OutputFile out;
    if (!openOutput(fileName, out)) return false;
    std::FILE* file = out.file;
    bool written = std::fwrite(header, sizeof header, 1, file) == 1;
    // Each row's filler bytes are written as zeros, whatever the frame buffer
    // holds there, so one picture always gives the same file.
    const size_t pixelBytes = size_t{ws.bitsPerPixel} * ws.frameWidth / 8;
    const size_t filler = ws.rowStride - pixelBytes;
    const uint8_t zeros[4] = {0, 0, 0, 0};
    for (unsigned row = 0; written && row < ws.frameHeight; ++row) {
        const uint8_t* pixels = ws.pixels + size_t{row} * ws.rowStride;
        written = (pixelBytes == 0 || std::fwrite(pixels, pixelBytes, 1, file) == 1) &&
                  (filler == 0 || std::fwrite(zeros, filler, 1, file) == 1);
    }
    return finishOutput(out, written, errno);
}
