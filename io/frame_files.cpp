/*
 * Turns a numbered output name into per-frame file names and writes each frame there.
 * parseFramePattern splits the name once into prefix, padding and suffix, and frameFileName
 * rebuilds a name from those parts with no printf call. storeFrameFile checks each name against
 * the run's protected inputs, adds the frame's record and saves the picture, reporting failures
 * through the sink.
 */
#include "io/frame_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/output_file.h"
#include "io/png_writer.h"

bool looksLikeFramePattern(const std::string& name) {
    return name.find('%') != std::string::npos;
}

bool parseFramePattern(const std::string& name, FramePattern& pattern) {
    size_t percent = name.find('%');
    if (percent == std::string::npos) return false;
    // Only the one conversion may hold a '%'.
    if (name.find('%', percent + 1) != std::string::npos) return false;
    size_t at = percent + 1;
    char filler = ' ';
    if (at < name.size() && name[at] == '0') {
        filler = '0';
        ++at;
    }
    unsigned width = 0;
    size_t digits = 0;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) {
        width = width * 10 + static_cast<unsigned>(name[at] - '0');
        // The width is checked after each digit, so it never exceeds 20 and cannot overflow;
        // "%021d" is rejected once the second digit makes it 21.
        if (width > kMaxFrameNumberWidth) return false;
        ++at;
        ++digits;
    }
    if (filler == '0' && digits == 0) return false;  // "%0d" pads to nothing
    // For "f%04d.png" this yields prefix "f", filler '0', width 4 and suffix ".png"; a name ending
    // in "%" or using "%x" is rejected.
    if (at >= name.size() || (name[at] != 'd' && name[at] != 'i' && name[at] != 'u')) return false;
    pattern.prefix = name.substr(0, percent);
    pattern.suffix = name.substr(at + 1);
    pattern.width = width;
    pattern.filler = filler;
    return true;
}

std::string frameFileName(const FramePattern& pattern, uint32_t frame) {
    std::string number = std::to_string(frame);
    // With "f%04d.png", frame 7 gives "f0007.png"; a number wider than the width is kept whole, so
    // 12345 gives "f12345.png".
    if (number.size() < pattern.width) number.insert(0, pattern.width - number.size(), pattern.filler);
    return pattern.prefix + number + pattern.suffix;
}

namespace {

// The "can't write file" line of name, without its newline, through the sink.
void reportCantWrite(Diagnostics& sink, const std::string& name, const std::string& reason) {
    // The first call only measures the line; the second writes length + 1 bytes, the terminator
    // included, which the string's storage has room for.
    const int length = std::snprintf(nullptr, 0, kCantWriteFileText, name.c_str(), reason.c_str());
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    std::snprintf(&line[0], line.size() + 1, kCantWriteFileText, name.c_str(), reason.c_str());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    sink.errorLine(line);
}

}  // namespace

bool storeFrameFile(const FrameFiles& files, const Picture& picture, uint32_t frame, Diagnostics& sink) {
    const std::string name = frameFileName(files.pattern, frame);
    // A frame's name may fall on the script itself ("-t scene%d.ifs").
    if (const char* input = protectedInputAt(name)) {
        reportCantWrite(sink, name, std::string("it is ") + input);
        return false;
    }
    // A copy, so files.format stays the same for the next frame.
    PictureFormat recorded = files.format;
    addPictureRecord(recorded, picture, frame);
    errno = 0;
    std::string failed;
    if (savePictureFile(picture, name, files.scriptName, recorded, &failed)) return true;
    // errno was cleared before saving, so a failure that set none is reported as EIO, under the
    // file name savePictureFile gave back.
    int failure = errno != 0 ? errno : EIO;
    reportCantWrite(sink, failed, std::strerror(failure));
    return false;
}
