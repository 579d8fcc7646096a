#include "io/png_writer.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "io/bmp_writer.h"
#include "io/output_file.h"
#include "io/version.h"

namespace {

const char* const kSoftwareName = kVersionText;

// libpng's own lines stay out of the output: a failure is reported once,
// by the caller, with the system's reason (which errno still holds).
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// The PNG stream, kept apart from the caller's objects with destructors, as
// libpng leaves through longjmp; false when libpng reports an error.
bool writePngStream(std::FILE* file, const Picture& picture, const std::string& scriptName,
                    std::vector<png_byte>& row) {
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
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // No time chunk: one picture always gives the same file.
    png_text text[2] = {};
    text[0].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = const_cast<png_charp>("Software");
    text[0].text = const_cast<png_charp>(kSoftwareName);
    text[1].compression = PNG_TEXT_COMPRESSION_NONE;
    text[1].key = const_cast<png_charp>("Title");
    text[1].text = const_cast<png_charp>(scriptName.c_str());
    png_set_text(png, info, text, scriptName.empty() ? 1 : 2);
    png_write_info(png, info);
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
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool isPngName(const std::string& fileName) {
    const std::string extension = ".png";
    if (fileName.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        char c = fileName[fileName.size() - extension.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}

bool writePng(std::FILE* file, const Picture& picture, const std::string& scriptName) {
    std::vector<png_byte> row(size_t{3} * picture.width);
    return writePngStream(file, picture, scriptName, row);
}

bool savePng(const Picture& picture, const std::string& fileName, const std::string& scriptName) {
    if (picture.pixels == nullptr || picture.width == 0 || picture.height == 0) {
        errno = EINVAL;
        return false;
    }
    OutputFile out;
    if (!openOutput(fileName, out)) return false;
    errno = 0;
    const bool written = writePng(out.file, picture, scriptName);
    return finishOutput(out, written, errno);
}

bool savePictureFile(const Picture& picture, const std::string& fileName,
                     const std::string& scriptName) {
    return isPngName(fileName) ? savePng(picture, fileName, scriptName) : saveBitmap(picture, fileName);
}
