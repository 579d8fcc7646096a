#include "io/bmp_writer.h"

#include <cerrno>
#include <cstdint>

#include "io/byte_packing.h"
#include "io/output_file.h"

namespace {

const uint32_t kFileHeaderSize = 14;
const uint32_t kInfoHeaderSize = 40;
const uint32_t kPixelsPerMetre = 3780;
const uint32_t kBitsPerPixel = 24;

}  // namespace

bool writeBitmap(std::FILE* file, const Picture& picture) {
    // The frame buffer keeps the image size within 32 bits.
    const uint32_t imageSize = picture.height * picture.rowStride;

    Bytes header = {'B', 'M'};
    put32(header, kFileHeaderSize + kInfoHeaderSize + imageSize);
    put32(header, 0);                                  // reserved
    put32(header, kFileHeaderSize + kInfoHeaderSize);  // pixels follow the headers
    put32(header, kInfoHeaderSize);
    put32(header, picture.width);
    put32(header, picture.height);  // positive: rows stored bottom-up
    put16(header, 1);               // planes
    put16(header, kBitsPerPixel);
    put32(header, 0);  // no compression
    put32(header, imageSize);
    put32(header, kPixelsPerMetre);
    put32(header, kPixelsPerMetre);
    put32(header, 0);  // colours used
    put32(header, 0);  // important colours

    bool written = std::fwrite(header.data(), header.size(), 1, file) == 1;
    // Each row's filler bytes are written as zeros, whatever the frame buffer
    // holds there, so one picture always gives the same file.
    const size_t pixelBytes = size_t{kBitsPerPixel} * picture.width / 8;
    const size_t filler = picture.rowStride - pixelBytes;
    const uint8_t zeros[4] = {0, 0, 0, 0};
    for (unsigned row = 0; written && row < picture.height; ++row) {
        const uint8_t* pixels = picture.pixels + size_t{row} * picture.rowStride;
        written = (pixelBytes == 0 || std::fwrite(pixels, pixelBytes, 1, file) == 1) &&
                  (filler == 0 || std::fwrite(zeros, filler, 1, file) == 1);
    }
    return written;
}

bool saveBitmap(const Picture& picture, const std::string& fileName) {
    if (picture.pixels == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Written beside the target and renamed over it only when complete, so a
    // failed write leaves an existing picture as it was.
    OutputFile out;
    if (!openOutput(fileName, out)) return false;
    errno = 0;
    const bool written = writeBitmap(out.file, picture);
    return finishOutput(out, written, errno);
}
