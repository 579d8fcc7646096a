#include "io/png_writer.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/scene.h"
#include "support/test_support.h"

namespace {

// A PNG file read back by libpng: its size, bits, channels, rows top first
// and text chunks.
struct ReadPng {
    bool ok = false;
    unsigned width = 0, height = 0, bits = 0, channels = 0;
    std::vector<std::vector<uint32_t>> rows;  // samples of each row
    std::vector<std::pair<std::string, std::string>> texts;
};

// Reads an open PNG file into result; false when libpng refuses it.
bool readPngFrom(std::FILE* file, ReadPng& result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.bits = png_get_bit_depth(png, info);
    result.channels = png_get_channels(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (unsigned y = 0; y < result.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        std::vector<uint32_t> samples;
        for (size_t i = 0; i < row.size(); i += result.bits / 8)
            samples.push_back(result.bits == 16 ? uint32_t(row[i]) << 8 | row[i + 1] : row[i]);
        result.rows.push_back(samples);
    }
    png_read_end(png, info);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) result.texts.push_back({texts[i].key, texts[i].text});
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

ReadPng readPng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return ReadPng{};
    ReadPng result;
    result.ok = readPngFrom(file, result);
    std::fclose(file);
    return result.ok ? result : ReadPng{};
}

std::string textOf(const ReadPng& png, const std::string& key) {
    for (const auto& t : png.texts)
        if (t.first == key) return t.second;
    return "<none>";
}

// A 2 x 2 frame buffer, rows padded to 8 bytes, bottom row first, blue
// before red: bottom row (1, 2, 3) (4, 5, 6), top row (7, 8, 9) (10, 11, 12)
// as red-green-blue.
const uint8_t kPixels[16] = {3, 2, 1, 6, 5, 4, 0xee, 0xee, 9, 8, 7, 12, 11, 10, 0xee, 0xee};
const Picture kPicture{kPixels, 2, 2, 8};

TEST(PngWriter, WritesTheTopRowFirstInRedGreenBlueWithTheScriptAndRecord) {
    vorntest::TempDir dir;
    PictureFormat format;
    format.record.push_back({kRecordSeed, "42"});
    ASSERT_TRUE(savePng(kPicture, dir.file("p.png"), "scene.ifs", format)) << errno;
    const ReadPng png = readPng(dir.file("p.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 2u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.bits, 8u);
    EXPECT_EQ(png.channels, 3u);
    ASSERT_EQ(png.rows.size(), 2u);
    EXPECT_EQ(png.rows[0], (std::vector<uint32_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(png.rows[1], (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(textOf(png, "Title"), "scene.ifs");
    EXPECT_EQ(textOf(png, kRecordSeed), "42");
    EXPECT_EQ(textOf(png, "Software").rfind("Vantorel 3d", 0), 0u);
    // Without a script name there is no title.
    ASSERT_TRUE(savePng(kPicture, dir.file("q.png"), "", format));
    EXPECT_EQ(textOf(readPng(dir.file("q.png")), "Title"), "<none>");
}

// Sixteen bits and alpha come from the full pixels: with alpha the colour
// is the shape's own and the coverage its alpha. Without full pixels the
// write is refused and an existing file stays as it was.
TEST(PngWriter, SixteenBitsAndAlphaComeFromTheFullPixels) {
    std::vector<float> full(4 * kFullPixelChannels, 0.0f);
    // Pixel 2 (top row, left): a blend of half coverage.
    float* top = &full[2 * kFullPixelChannels];
    top[kFullRed] = 1.0f;
    top[kFullGreen] = 0.5f;
    top[kFullBlue] = 0.25f;
    top[kShapeRed] = 0.2f;
    top[kShapeGreen] = 0.4f;
    top[kShapeBlue] = 1.5f;  // beyond the range: the top level
    top[kCoverage] = 0.5f;
    Picture picture = kPicture;
    picture.full = full.data();

    vorntest::TempDir dir;
    PictureFormat sixteen;
    sixteen.bits = 16;
    ASSERT_TRUE(savePng(picture, dir.file("deep.png"), "s.ifs", sixteen));
    ReadPng png = readPng(dir.file("deep.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.bits, 16u);
    EXPECT_EQ(png.channels, 3u);
    ASSERT_EQ(png.rows.size(), 2u);
    EXPECT_EQ(png.rows[0], (std::vector<uint32_t>{65535, 32768, 16384, 0, 0, 0}));

    PictureFormat alpha;
    alpha.alpha = true;
    ASSERT_TRUE(savePng(picture, dir.file("alpha.png"), "s.ifs", alpha));
    png = readPng(dir.file("alpha.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.bits, 8u);
    EXPECT_EQ(png.channels, 4u);
    ASSERT_EQ(png.rows.size(), 2u);
    EXPECT_EQ(png.rows[0], (std::vector<uint32_t>{51, 102, 255, 128, 0, 0, 0, 0}));

    const std::string kept = dir.write("kept.png", "an older picture");
    errno = 0;
    EXPECT_FALSE(savePng(kPicture, kept, "s.ifs", sixteen));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(vorntest::readFile(kept), "an older picture");
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"alpha.png", "deep.png", "kept.png"}));
}

// The name chooses the format; a BMP takes neither 16 bits nor alpha.
TEST(PngWriter, TheNameChoosesTheFormat) {
    EXPECT_TRUE(isPngName("a.png"));
    EXPECT_TRUE(isPngName("A.PnG"));
    EXPECT_TRUE(isPngName(".png"));
    EXPECT_FALSE(isPngName("png"));
    EXPECT_FALSE(isPngName("a.png.bmp"));
    EXPECT_FALSE(isPngName("a.bmp"));

    vorntest::TempDir dir;
    ASSERT_TRUE(savePictureFile(kPicture, dir.file("a.PNG"), "s.ifs"));
    EXPECT_EQ(vorntest::readFile(dir.file("a.PNG")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_TRUE(savePictureFile(kPicture, dir.file("a.bmp"), "s.ifs"));
    EXPECT_EQ(vorntest::readFile(dir.file("a.bmp")).substr(0, 2), "BM");
    PictureFormat alpha;
    alpha.alpha = true;
    errno = 0;
    EXPECT_FALSE(savePictureFile(kPicture, dir.file("b.bmp"), "s.ifs", alpha));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"a.PNG", "a.bmp"}));
}

}  // namespace
