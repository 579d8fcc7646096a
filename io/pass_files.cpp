/*
 * Writes each pass named by format.passes's bits as a 16-bit PNG beside the picture. savePass
 * turns every hit value into a level from 1 to 65535 and leaves missed pixels at 0. It flips the
 * frame's rows into file order, then writes through openOutput, writePngStream and finishOutput,
 * so each file is replaced whole or not at all. The scale and offset go into the file's text so
 * that readers can turn levels back into values.
 */
#include "io/pass_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/scene.h"
#include "io/output_file.h"
#include "io/png_stream.h"

namespace {

constexpr double kTopLevel = 65535.0;

// How a pass's values become levels: level 1 is low, level 65535 high.
struct PassScale {
    double scale = 1.0;
    // With these defaults, value = level - 1, so a value of 0 becomes level 1.
    double offset = -1.0;
};

PassScale scaleFor(double low, double high) {
    PassScale s;
    // Level 1 maps to low and level 65535 to high, because offset + 65535 x scale = low + 65534 x
    // scale = high. For -1..1, scale = 2/65534. When high equals low, scale 1 puts that single
    // value at level 1.
    s.scale = high > low ? (high - low) / (kTopLevel - 1.0) : 1.0;
    s.offset = low - s.scale;
    return s;
}

// The pass's first channel and channel count.
void passChannels(unsigned pass, int& first, int& channels) {
    // Indexed by pass, so pass must be below kPassCount. Normal (1) and position (2) take three
    // channels, the others one.
    static const int firsts[kPassCount] = {kPassDepth, kPassNormalX, kPassPositionX, kPassBuild};
    first = firsts[pass];
    channels = pass == 1 || pass == 2 ? 3 : 1;
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

bool savePass(const Picture& picture, unsigned pass, const std::string& name, const std::string& scriptName,
              const PictureFormat& format) {
    int first = 0;
    int channels = 1;
    passChannels(pass, first, channels);
    const size_t count = size_t(picture.width) * picture.height;
    auto hit = [&picture](size_t pixel) {
        // An infinite depth marks a miss, and a NaN depth also fails the test. Such pixels are
        // skipped in the range and stay at level 0.
        return picture.passes[pixel * kPassChannels + kPassDepth] < std::numeric_limits<float>::infinity();
    };
    // Normals lie in -1..1 and builds count from 0; depths and positions
    // take the range of the picture's hits.
    PassScale scale;
    if (pass == 1) {
        scale = scaleFor(-1.0, 1.0);
    } else if (pass == 3) {
        scale = PassScale{1.0, -1.0};
    } else {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (size_t p = 0; p < count; ++p) {
            if (!hit(p)) continue;
            for (int c = 0; c < channels; ++c) {
                const double v = picture.passes[p * kPassChannels + first + c];
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        // low stays above high only when no pixel hit. In that case the defaults stand, since no
        // level is written anyway.
        if (low <= high) scale = scaleFor(low, high);
    }
    std::vector<uint16_t> levels(count * channels, 0);
    for (unsigned y = 0; y < picture.height; ++y) {
        for (unsigned x = 0; x < picture.width; ++x) {
            // The frame's row 0 is its bottom row; the file's its top one.
            const size_t p = size_t(picture.height - 1 - y) * picture.width + x;
            if (!hit(p)) continue;
            for (int c = 0; c < channels; ++c) {
                const double v = picture.passes[p * kPassChannels + first + c];
                // The value is rounded to the nearest level and clamped to 1..65535, so a hit
                // never reads as 0. For example, with low 2 and high 10, v = 2 gives floor(1 +
                // 0.5) = 1.
                const double level = std::floor((v - scale.offset) / scale.scale + 0.5);
                levels[(size_t(y) * picture.width + x) * channels + c] =
                    uint16_t(std::min(kTopLevel, std::max(1.0, level)));
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> entries = format.record;
    // format.record is copied so the picture's own entries lead and each pass file adds its own.
    entries.push_back({"vorn.pass", kPassNames[pass]});
    entries.push_back({"vorn.pass.scale", number(scale.scale)});
    entries.push_back({"vorn.pass.offset", number(scale.offset)});
    entries.push_back({"Comment", "value = vorn.pass.offset + vorn.pass.scale x level; level 0: every ray missed"});

    OutputFile out;
    if (!openOutput(name, out)) return false;
    // finishOutput turns a writeFailure of 0 into EIO, so errno is cleared and only a failure
    // inside the write is passed on.
    errno = 0;
    const size_t perRow = size_t(picture.width) * channels;
    const bool written = writePngStream(
        out.file, picture.width, picture.height, 16, channels == 3 ? PngColour::kRgb : PngColour::kGrey, scriptName,
        entries, [&](unsigned y, unsigned char* row) {
            for (size_t i = 0; i < perRow; ++i) {
                const uint16_t level = levels[y * perRow + i];
                // PNG stores 16-bit samples high byte first.
                row[2 * i] = static_cast<unsigned char>(level >> 8);
                row[2 * i + 1] = static_cast<unsigned char>(level);
            }
        });
    return finishOutput(out, written, errno);
}

}  // namespace

std::string passFileName(const std::string& pictureName, unsigned pass) {
    // The last four characters, the ".png", are dropped. For example, "out.png" with pass 1 gives
    // "out.normal.png".
    return pictureName.substr(0, pictureName.size() - 4) + "." + kPassNames[pass] + ".png";
}

bool savePassFiles(const Picture& picture, const std::string& pictureName, const std::string& scriptName,
                   const PictureFormat& format, std::string& failedName) {
    if (format.passes != 0 && picture.passes == nullptr) {
        errno = EINVAL;
        failedName = pictureName;
        return false;
    }
    // Passes are written in bit order, and the first failure stops the loop. Pass files written
    // before it stay replaced.
    for (unsigned pass = 0; pass < kPassCount; ++pass) {
        if (!(format.passes & (1u << pass))) continue;
        const std::string name = passFileName(pictureName, pass);
        if (!savePass(picture, pass, name, scriptName, format)) {
            failedName = name;
            return false;
        }
    }
    return true;
}
