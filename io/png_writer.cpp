/*
 * Turns a finished Picture into files. savePictureFile chooses by name: EXR goes to saveExr; PNG
 * goes to savePng and then savePassFiles for the passes; anything else becomes a BMP, refused for
 * formats a BMP cannot hold. savePng opens the output, and writePng validates the format and
 * streams rows through writePngStream with fillPictureRow as the callback. fillPictureRow reads
 * the 8-bit frame buffer, or the full pixels when usesFullPixels says 16 bits or alpha are wanted.
 */
#include "io/png_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/scene.h"
#include "io/bmp_writer.h"
#include "io/exr_file.h"
#include "io/pass_files.h"
#include "io/output_file.h"
#include "io/png_stream.h"

namespace {

// A value of 0..1 as a level of 0..top, rounded; limited to the range, NaN 0.
uint32_t toLevel(float value, double top) {
    // 0.5 at 255 gives floor(128.0) = 128; 1.2 gives 306, clamped to 255.
    const double level = std::floor(double(value) * top + 0.5);
    // The negated comparison also catches NaN, which compares false with everything, so it gives
    // 0.
    if (!(level > 0.0)) return 0;
    return uint32_t(std::min(level, top));
}

// The rows of the picture, top first: from the frame buffer (bottom row
// first, blue before red), or for 16 bits and alpha from the full pixels,
// where with alpha the colour is the shape's own, not blended with the
// background.
void fillPictureRow(const Picture& picture, const PictureFormat& format, unsigned top, unsigned char* row) {
    // top counts from the top, but buffers hold the bottom row first: in a 4-row picture, top 0
    // reads row 3.
    const unsigned y = picture.height - 1 - top;
    if (!usesFullPixels(format)) {
        const uint8_t* source = picture.pixels + size_t{y} * picture.rowStride;
        for (unsigned x = 0; x < picture.width; ++x) {
            // The frame buffer's blue-green-red order is reversed to PNG's red-green-blue.
            row[3 * x] = source[3 * x + 2];
            row[3 * x + 1] = source[3 * x + 1];
            row[3 * x + 2] = source[3 * x];
        }
        return;
    }
    const int colour = format.alpha ? kShapeRed : kFullRed;
    const unsigned channels = format.alpha ? 4 : 3;
    const double topLevel = format.bits == 16 ? 65535.0 : 255.0;
    const float* source = picture.full + size_t{y} * picture.width * kFullPixelChannels;
    size_t at = 0;
    for (unsigned x = 0; x < picture.width; ++x, source += kFullPixelChannels) {
        for (unsigned c = 0; c < channels; ++c) {
            // Channel 3, present only with alpha, takes the pixel's coverage.
            const uint32_t value = toLevel(c < 3 ? source[colour + int(c)] : source[kCoverage], topLevel);
            // Sixteen-bit samples go high byte first: 0.5 gives 32768, written as 0x80 then 0x00.
            if (format.bits == 16) row[at++] = static_cast<unsigned char>(value >> 8);
            row[at++] = static_cast<unsigned char>(value);
        }
    }
}

}  // namespace

bool usesFullPixels(const PictureFormat& format) { return format.bits != 8 || format.alpha; }

bool isPngName(const std::string& fileName) {
    const std::string extension = ".png";
    if (fileName.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        // The last four characters are lowercased before comparing, so "A.PNG" and "b.Png" both
        // match.
        char c = fileName[fileName.size() - extension.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}

bool writePng(std::FILE* file, const Picture& picture, const std::string& scriptName, const PictureFormat& format) {
    // Checked before any byte is written; EINVAL is left in errno for savePng to pass on.
    if ((format.bits != 8 && format.bits != 16) || (usesFullPixels(format) && picture.full == nullptr)) {
        errno = EINVAL;
        return false;
    }
    return writePngStream(file, picture.width, picture.height, format.bits,
                          format.alpha ? PngColour::kRgbAlpha : PngColour::kRgb, scriptName, format.record,
                          [&](unsigned y, unsigned char* row) { fillPictureRow(picture, format, y, row); });
}

bool savePng(const Picture& picture, const std::string& fileName, const std::string& scriptName,
             const PictureFormat& format) {
    if (picture.pixels == nullptr || picture.width == 0 || picture.height == 0) {
        errno = EINVAL;
        return false;
    }
    OutputFile out;
    if (!openOutput(fileName, out)) return false;
    // Cleared so that finishOutput sees only the errno the write itself sets.
    errno = 0;
    const bool written = writePng(out.file, picture, scriptName, format);
    return finishOutput(out, written, errno);
}

bool savePictureFile(const Picture& picture, const std::string& fileName, const std::string& scriptName,
                     const PictureFormat& format, std::string* failedName) {
    // Set before any write, so a failure of the EXR or of the main PNG names fileName; only a
    // pass-file failure replaces it.
    if (failedName) *failedName = fileName;
    if (isExrName(fileName)) return saveExr(picture, fileName, scriptName, format);
    if (isPngName(fileName)) {
        if (!savePng(picture, fileName, scriptName, format)) return false;
        std::string failed;
        // Pass files are written only after the main PNG has been saved.
        const bool saved = savePassFiles(picture, fileName, scriptName, format, failed);
        if (!saved && failedName) *failedName = failed;
        return saved;
    }
    // The driver refuses these before rendering; a BMP has 8 bits, no alpha
    // and no passes.
    if (usesFullPixels(format) || format.passes != 0) {
        errno = EINVAL;
        return false;
    }
    return saveBitmap(picture, fileName);
}
