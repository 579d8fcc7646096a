/*
 * Reads back the "vorn." entries a program output carries, choosing the reader by file kind.
 * readOutputRecord first picks video files by name and sends them to ffprobe through a shell pipe.
 * Other files are sniffed by their leading bytes: EXR goes to readExrRecord, PNG to libpng's text
 * chunks, and anything else gives an empty record and success. Each reader only appends to a
 * record readOutputRecord has already cleared.
 */
#include "io/output_record.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "io/exr_file.h"
#include "io/png_writer.h"
#include "io/video_writer.h"

namespace {

const char* const kRecordPrefix = "vorn.";

// A key shorter than the prefix compares unequal. For example, "vorn.pass" is kept and "Comment"
// is dropped.
bool isRecordKey(const std::string& key) { return key.compare(0, std::strlen(kRecordPrefix), kRecordPrefix) == 0; }

// The text chunks before the pixels, kept apart from objects with
// destructors, as libpng leaves through longjmp.
bool readPngText(std::FILE* file, OutputRecord& record) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Every libpng error returns here through the longjmp set below. Both structs are freed, and
    // the caller turns false into EINVAL.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Errors must longjmp instead of returning, because libpng cannot go on after one. Warnings
    // are dropped so that nothing is printed.
    png_set_error_fn(png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                     [](png_structp, png_const_charp) {});
    png_init_io(png, file);
    // Reading stops at the first image data chunk, so text chunks placed after the pixels are
    // never seen.
    png_read_info(png, info);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i)
        if (isRecordKey(texts[i].key)) record.push_back({texts[i].key, texts[i].text});
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The container's tags as ffprobe prints them: "TAG:key=value" a line.
bool readVideoTags(const std::string& fileName, OutputRecord& record) {
    // The "file:" prefix makes ffprobe treat the name as a local path even when it contains a
    // colon.
    std::string command = "ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 'file:";
    // Each quote becomes '\'' so the name stays a single shell word whatever it contains.
    for (char c : fileName) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0) {
        // A shell exit status of 127, meaning the command was not found, arrives as 127 << 8 and
        // gives ENOENT. Any other failure gives EINVAL.
        errno = status == 127 << 8 ? ENOENT : EINVAL;
        return false;
    }
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 4, "TAG:") != 0) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(4, equals - 4);
        // Matroska keeps tag names in capitals.
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (isRecordKey(key)) record.push_back({key, line.substr(equals + 1)});
    }
    return true;
}

}  // namespace

bool readOutputRecord(const std::string& fileName, OutputRecord& record) {
    record.clear();
    if (isVideoName(fileName)) {
        // The file is opened first so that a missing or unreadable video fails with fopen's errno,
        // not with ffprobe's exit status.
        std::FILE* file = std::fopen(fileName.c_str(), "rb");
        if (file == nullptr) return false;
        std::fclose(file);
        return readVideoTags(fileName, record);
    }
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return false;
    // The array is zeroed so that a file shorter than eight bytes matches neither signature.
    unsigned char signature[8] = {};
    const bool isPng = std::fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
    const bool isExr = signature[0] == 0x76 && signature[1] == 0x2f && signature[2] == 0x31 && signature[3] == 0x01;
    bool ok = true;
    if (isExr) {
        std::fclose(file);
        return readExrRecord(fileName, record);
    }
    if (isPng) {
        std::rewind(file);
        ok = readPngText(file, record);
        if (!ok) errno = EINVAL;
    }
    std::fclose(file);
    return ok;
}
