/*
 * Writes one PNG stream through libpng for a caller that supplies rows through a callback.
 * writePngStream assembles the text chunks and a row buffer sized to the colour and bit depth,
 * then writeStream sets up libpng, writes the header and chunks, and asks fillRow for each row
 * from the top before writing it. Errors longjmp back into writeStream and become a false return;
 * warnings are dropped.
 */
#include "io/png_stream.h"

#include <png.h>

#include <csetjmp>

#include "io/version.h"

namespace {

// libpng's own lines stay out of the output: a failure is reported once,
// by the caller, with the system's reason (which errno still holds).
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are discarded and do not stop the write.
void quietWarning(png_structp, png_const_charp) {}

int colourType(PngColour colour) {
    switch (colour) {
        case PngColour::kGrey:
            return PNG_COLOR_TYPE_GRAY;
        case PngColour::kRgb:
            return PNG_COLOR_TYPE_RGB;
        case PngColour::kRgbAlpha:
            break;
    }
    // kRgbAlpha, and any value the switch does not name, gives RGBA.
    return PNG_COLOR_TYPE_RGB_ALPHA;
}

unsigned channelsOf(PngColour colour) {
    return colour == PngColour::kGrey ? 1 : colour == PngColour::kRgb ? 3 : 4;
}

// The stream itself, kept apart from the objects with destructors, as
// libpng leaves through longjmp.
bool writeStream(std::FILE* file, unsigned width, unsigned height, unsigned bits, PngColour colour,
                 std::vector<png_text>& texts, std::vector<png_byte>& row,
                 const std::function<void(unsigned, unsigned char*)>& fillRow) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error from any call below, including one raised inside png_write_row, returns here
    // with the structs freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, int(bits), colourType(colour), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // chunks always holds at least the Software entry, so the count passed is never 0.
    png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y) {
        fillRow(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePngStream(std::FILE* file, unsigned width, unsigned height, unsigned bits, PngColour colour,
                    const std::string& scriptName, const PngTexts& texts,
                    const std::function<void(unsigned y, unsigned char* bytes)>& fillRow) {
    std::vector<png_text> chunks;
    // Keys and texts are borrowed pointers into kVersionText, scriptName and texts, all of which
    // stay alive until writeStream returns.
    auto addText = [&chunks](const char* key, const char* text) {
        png_text t = {};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(key);
        t.text = const_cast<png_charp>(text);
        chunks.push_back(t);
    };
    addText("Software", kVersionText);
    if (!scriptName.empty()) addText("Title", scriptName.c_str());
    for (const auto& entry : texts) addText(entry.first.c_str(), entry.second.c_str());
    // Bytes per row: a width of 100 in RGBA at 16 bits gives 100 * 4 * 2 = 800.
    std::vector<png_byte> row(size_t{width} * channelsOf(colour) * (bits / 8));
    return writeStream(file, width, height, bits, colour, chunks, row, fillRow);
}
