// A PNG file read back through libpng for the tests that check what the
// program wrote: its size, bits, samples and text chunks.
#pragma once

#include <png.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorntest {

// A PNG's samples, top row first, channel by channel, and its text chunks.
struct PngData {
    unsigned width = 0, height = 0, bits = 0, channels = 0;
    std::vector<unsigned> samples;
    std::map<std::string, std::string> text;
    unsigned at(unsigned x, unsigned y, unsigned c) const { return samples[(size_t{y} * width + x) * channels + c]; }
};

// Empty (width 0) when the file is missing or not a whole PNG.
inline PngData readPng(const std::string& path) {
    PngData d;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return PngData{};
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.bits = png_get_bit_depth(png, info);
    d.channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (unsigned y = 0; y < d.height; ++y)
        for (unsigned i = 0; i < d.width * d.channels; ++i)
            d.samples.push_back(d.bits == 16 ? unsigned(rows[y][2 * i]) << 8 | rows[y][2 * i + 1] : rows[y][i]);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) d.text[texts[i].key] = texts[i].text;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return d;
}

}  // namespace vorntest
