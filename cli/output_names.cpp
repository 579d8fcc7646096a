#include "cli/output_names.h"

#include <sys/stat.h>

#include <cctype>

#include "cli/messages.h"
#include "io/frame_files.h"
#include "io/output_file.h"
#include "io/video_writer.h"

namespace {

// The name ends in the extension (a dot and lower-case letters), in any mix
// of cases.
bool endsWith(const std::string& name, const std::string& extension) {
    if (name.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        char c = name[name.size() - extension.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}

bool isPictureName(const std::string& name) {
    return endsWith(name, ".png") || endsWith(name, ".bmp") || endsWith(name, ".exr");
}

// The name without its last four characters (an extension such as ".png"),
// or "out" in their place when nothing of the file's own name would be left.
std::string stem(const std::string& name) {
    std::string rest = name.substr(0, name.size() - 4);
    if (rest.empty() || rest.back() == '/') rest += "out";
    return rest;
}

// The verdict on the name alone.
OutputNameVerdict judgeName(const std::string& name, const FramePattern* pattern, bool animation) {
    OutputNameVerdict verdict;
    // Standard output takes a BMP, or a PNG as "-.png", and no animation;
    // the writers say so themselves.
    if (isStandardOutputName(name)) return verdict;
    if (pattern != nullptr) {
        if (endsWith(name, ".avi")) {
            // One AVI file holds every frame: the pictures, or the file, are meant.
            const std::string base = stem(name);
            const std::string single = stem(pattern->prefix + pattern->suffix) + ".avi";
            verdict.refused = true;
            verdict.message = messages::numberedAvi(name, base + ".png", base + ".bmp", single);
        } else if (!isPictureName(name)) {
            verdict.message = messages::writtenAs(name, messages::kPngOrBmp, messages::kWrittenAsBmpFrames);
        }
        return verdict;
    }
    if (animation) {
        if (isPictureName(name)) {
            const std::string base = stem(name);
            const std::string extension = name.substr(name.size() - 4);
            verdict.refused = true;
            verdict.message = messages::animationAsPicture(name, base + ".avi", base + "%04d" + extension);
        } else if (!endsWith(name, ".avi") && !isVideoName(name)) {
            verdict.message = messages::writtenAs(name, messages::kAvi, messages::kWrittenAsAvi);
        }
        return verdict;
    }
    if (!isPictureName(name)) verdict.message = messages::writtenAs(name, messages::kPngOrBmp, messages::kWrittenAsBmp);
    return verdict;
}

}  // namespace

OutputNameVerdict judgeOutputName(const std::string& name, const FramePattern* pattern, bool animation) {
    OutputNameVerdict verdict = judgeName(name, pattern, animation);
    // A device or a FIFO is written into as it is: its name promises no
    // format, so the format is not warned about.
    struct stat st;
    if (!verdict.refused && pattern == nullptr && stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        verdict.message.clear();
    return verdict;
}
