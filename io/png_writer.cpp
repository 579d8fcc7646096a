#include "io/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "engine/scene.h"
#include "io/bmp_writer.h"
#include "io/exr_file.h"
#include "io/pass_files.h"
#include "io/output_file.h"
#include "io/version.h"

namespace {

const char* const kSoftwareName = kVersionText;

// A value of 0..1 as a level of 0..top, rounded; limited to the range, NaN 0.
uint32_t toLevel(float value, double top) {
    const double level = std::floor(double(value) * top + 0.5);
    if (!(level > 0.0)) return 0;
    return uint32_t(std::min(level, top));
}

// libpng's own lines stay out of the output: a failure is reported once,
// by the caller, with the system's reason (which errno still holds).
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// The PNG stream, kept apart from the caller's objects with destructors, as
// libpng leaves through longjmp; false when libpng reports an error.
bool writePngStream(std::FILE* file, const Picture& picture, const std::string& scriptName,
                    const PictureFormat& format, std::vector<png_byte>& row, std::vector<png_text>& texts) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, int(format.bits),
                 format.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // No time chunk: one picture always gives the same file.
    auto addText = [&texts](const char* key, const char* text) {
        png_text t = {};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(key);
        t.text = const_cast<png_charp>(text);
        texts.push_back(t);
    };
    addText("Software", kSoftwareName);
    if (!scriptName.empty()) addText("Title", scriptName.c_str());
    for (const auto& entry : format.record) addText(entry.first.c_str(), entry.second.c_str());
    png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    if (!usesFullPixels(format)) {
        // The frame buffer holds the bottom row first, blue before red.
        for (unsigned y = picture.height; y-- > 0;) {
            const uint8_t* source = picture.pixels + size_t{y} * picture.rowStride;
            for (unsigned x = 0; x < picture.width; ++x) {
                row[3 * x] = source[3 * x + 2];
                row[3 * x + 1] = source[3 * x + 1];
                row[3 * x + 2] = source[3 * x];
            }
            png_write_row(png, row.data());
        }
    } else {
        // With alpha the colour is the shape's own, not blended with the background.
        const int colour = format.alpha ? kShapeRed : kFullRed;
        const unsigned channels = format.alpha ? 4 : 3;
        const double top = format.bits == 16 ? 65535.0 : 255.0;
        for (unsigned y = picture.height; y-- > 0;) {
            const float* source = picture.full + size_t{y} * picture.width * kFullPixelChannels;
            size_t at = 0;
            for (unsigned x = 0; x < picture.width; ++x, source += kFullPixelChannels) {
                for (unsigned c = 0; c < channels; ++c) {
                    const uint32_t value = toLevel(c < 3 ? source[colour + int(c)] : source[kCoverage], top);
                    if (format.bits == 16) row[at++] = png_byte(value >> 8);
                    row[at++] = png_byte(value);
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool usesFullPixels(const PictureFormat& format) { return format.bits != 8 || format.alpha; }

bool isPngName(const std::string& fileName) {
    const std::string extension = ".png";
    if (fileName.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        char c = fileName[fileName.size() - extension.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}

bool writePng(std::FILE* file, const Picture& picture, const std::string& scriptName, const PictureFormat& format) {
    if ((format.bits != 8 && format.bits != 16) || (usesFullPixels(format) && picture.full == nullptr)) {
        errno = EINVAL;
        return false;
    }
    std::vector<png_byte> row(size_t{format.alpha ? 4u : 3u} * (format.bits / 8) * picture.width);
    std::vector<png_text> texts;
    return writePngStream(file, picture, scriptName, format, row, texts);
}

bool savePng(const Picture& picture, const std::string& fileName, const std::string& scriptName,
             const PictureFormat& format) {
    if (picture.pixels == nullptr || picture.width == 0 || picture.height == 0) {
        errno = EINVAL;
        return false;
    }
    OutputFile out;
    if (!openOutput(fileName, out)) return false;
    errno = 0;
    const bool written = writePng(out.file, picture, scriptName, format);
    return finishOutput(out, written, errno);
}

bool savePictureFile(const Picture& picture, const std::string& fileName, const std::string& scriptName,
                     const PictureFormat& format, std::string* failedName) {
    if (failedName) *failedName = fileName;
    if (isExrName(fileName)) return saveExr(picture, fileName, scriptName, format);
    if (isPngName(fileName)) {
        if (!savePng(picture, fileName, scriptName, format)) return false;
        std::string failed;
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
