/*
 * Stacks PNG bands into one PNG in two passes. stitchPngBands first opens every band with
 * openBand, which checks that it is 8-bit RGB without interlacing, and sums the heights against a
 * common width. It then reopens the first band and hands it to writeStitched, which writes the
 * header and that band's text chunks and copies rows one at a time, opening each later band only
 * when its turn comes. A single row buffer is held throughout. libpng errors return through
 * setjmp/longjmp to the function that armed the jump buffer, and the output goes through
 * OutputFile, with finishOutput told whether writing succeeded.
 */
#include "io/png_stitch.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/output_file.h"
#include "io/picture.h"

namespace {

// One band being read, row by row.
struct BandReader {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0, height = 0;

    // Destroys the read struct and its info before closing the file libpng reads from; members
    // left null by an early failure in openBand are skipped.
    ~BandReader() {
        if (png) png_destroy_read_struct(&png, &info, nullptr);
        if (file) std::fclose(file);
    }
};

// Never returns: it jumps to the latest setjmp armed on this png, so openBand or readRow returns
// false, and libpng's message is dropped in favour of the caller's own text.
void throwError(png_structp png, png_const_charp) {
    longjmp(png_jmpbuf(png), 1);
}

// Opens the band and reads its header; false with the reason.
bool openBand(const std::string& name, BandReader& band, std::string& error) {
    band.file = std::fopen(name.c_str(), "rb");
    if (!band.file) {
        error = "can't read '" + name + "': " + std::strerror(errno);
        return false;
    }
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, band.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        error = "'" + name + "' is not a PNG picture";
        return false;
    }
    band.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, throwError, nullptr);
    if (!band.png) {
        error = "out of memory";
        return false;
    }
    band.info = png_create_info_struct(band.png);
    if (!band.info) {
        error = "out of memory";
        return false;
    }
    // Pictures beyond libpng's default limits are what stitching is for.
    png_set_user_limits(band.png, 0x7fffffff, 0x7fffffff);
    // Any libpng error while reading the header lands here; the jump buffer must be armed after
    // the structs exist and before png_read_info.
    if (setjmp(png_jmpbuf(band.png))) {
        error = "'" + name + "' is not a whole PNG picture";
        return false;
    }
    png_init_io(band.png, band.file);
    // The eight signature bytes were already consumed by fread, so libpng is told not to look for
    // them again.
    png_set_sig_bytes(band.png, 8);
    png_read_info(band.png, band.info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(band.png, band.info, &band.width, &band.height, &depth, &colour, &interlace, nullptr, nullptr);
    // Rows are copied unchanged, so only the layout the writer declares is accepted: a 1000-pixel
    // band gives 3000-byte rows matching the 8-bit RGB header.
    if (depth != 8 || colour != PNG_COLOR_TYPE_RGB || interlace != PNG_INTERLACE_NONE) {
        error = "'" + name + "' is not an 8-bit RGB picture without interlacing";
        return false;
    }
    return true;
}

bool readRow(BandReader& band, png_bytep row) {
    // Armed again for every row, because openBand's setjmp belongs to a function that has already
    // returned; a truncated band makes png_read_row jump here and the row reports failure.
    if (setjmp(png_jmpbuf(band.png))) return false;
    png_read_row(band.png, row, nullptr);
    return true;
}

// The PNG stream of the stitched picture, its rows read band after band.
// The error names the band that failed.
bool writeStitched(std::FILE* out, const std::vector<std::string>& names, BandReader& first,
                   png_uint_32 height, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // One row at the output width, reused for every band; stitchPngBands has already checked that
    // all bands share this width.
    std::vector<png_byte> row(size_t{3} * first.width);
    std::unique_ptr<BandReader> band;
    // The first band's text chunks, with the record's size made the whole
    // picture's: the file a single run writes.
    std::vector<png_text> texts;
    // The whole picture's size for the record: a first band 800 wide and a total height of 1200
    // give "800x1200". It is declared here so it outlives png_write_info, which reads the pointer
    // set below.
    const std::string size = std::to_string(first.width) + "x" + std::to_string(height);
    // A libpng write error anywhere below returns here; the write structs are freed and error is
    // left for the caller to fill.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    // The same raised limits as the readers, so a stitched picture taller than libpng's defaults
    // can still be written.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, first.width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_textp text = nullptr;
    // text points into first's info struct and the copies share its key and text pointers, so
    // first must stay open until png_set_text has taken them.
    const int count = png_get_text(first.png, first.info, &text, nullptr);
    if (count > 0) texts.assign(text, text + count);
    for (png_text& chunk : texts) {
        // Only the resolution entry changes; every other chunk of the first band is written as it
        // was.
        if (std::strcmp(chunk.key, kRecordResolution) != 0) continue;
        chunk.text = const_cast<char*>(size.c_str());
        chunk.text_length = size.size();
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    // Band 0 reuses first, already past its header. Each later band is opened in turn, and
    // assigning band destroys the previous reader, so only one later band is open at a time.
    for (size_t i = 0; i < names.size(); ++i) {
        BandReader* reader = &first;
        if (i > 0) {
            band = std::make_unique<BandReader>();
            if (!openBand(names[i], *band, error)) {
                png_destroy_write_struct(&png, &info);
                return false;
            }
            reader = band.get();
        }
        for (png_uint_32 y = 0; y < reader->height; ++y) {
            if (!readRow(*reader, row.data())) {
                error = "'" + names[i] + "' is not a whole PNG picture";
                png_destroy_write_struct(&png, &info);
                return false;
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool stitchPngBands(const std::vector<std::string>& bands, const std::string& output, std::string& error) {
    if (bands.empty()) {
        error = "no band to stitch";
        return false;
    }
    // Every band is looked at before anything is written.
    uint64_t height = 0;
    png_uint_32 width = 0;
    for (const std::string& name : bands) {
        BandReader band;
        if (!openBand(name, band, error)) return false;
        if (width == 0) width = band.width;
        if (band.width != width) {
            error = "'" + name + "' is " + std::to_string(band.width) + " pixels wide, not " + std::to_string(width);
            return false;
        }
        // Summed in 64 bits so that many tall bands cannot wrap around before the limit check
        // below.
        height += band.height;
    }
    // PNG heights stop at 0x7fffffff: two bands of 0x40000000 rows sum to 0x80000000 and are
    // refused before anything is written.
    if (height > 0x7fffffff) {
        error = "the picture would be taller than a PNG picture can be";
        return false;
    }
    BandReader first;
    // The checking loop closed every band as it went, so the first is opened again and stays open
    // through the whole write.
    if (!openBand(bands[0], first, error)) return false;
    OutputFile out;
    if (!openOutput(output, out)) {
        error = "can't write file '" + output + "': " + std::strerror(errno);
        return false;
    }
    // Cleared so that the failure handed to finishOutput comes from the write itself, not from an
    // earlier call.
    errno = 0;
    const bool written = writeStitched(out.file, bands, first, png_uint_32(height), error);
    const int failure = errno;
    if (!finishOutput(out, written, failure)) {
        // A band's reason set by writeStitched is kept; otherwise errno at this point is used, or
        // EIO when nothing set it.
        if (error.empty()) error = "can't write file '" + output + "': " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

int stitchCommand(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorn --stitch OUTPUT.png BAND.png...\n");
        return 2;
    }
    // argv here starts at the output name, so every argument after it is a band, in the order
    // given.
    std::vector<std::string> bands(argv + 1, argv + argc);
    std::string error;
    removeTemporariesOnSignals();
    if (!stitchPngBands(bands, argv[0], error)) {
        std::fprintf(stderr, "error: can't stitch '%s': %s\n", argv[0], error.c_str());
        return 1;
    }
    std::printf("stitched \"%s\" from %zu bands\n", argv[0], bands.size());
    return 0;
}
