/*
 * Turns rendered pictures into OpenEXR files and reads back their record; VORN_OPENEXR chooses
 * between two builds. With OpenEXR, saveExr checks the picture against the format and opens the
 * output through openOutput. writeExrStream then fills half RGBA and float pass buffers and hands
 * them to the library through a FileStream over the output's FILE, and finishOutput settles the
 * file. readExrRecord opens a file with the library and keeps its "vorn." string attributes.
 * Without OpenEXR every call fails with ENOSYS, and in both builds errno carries the reason for a
 * failure.
 */
#include "io/exr_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ios>
#include <vector>

#include "engine/scene.h"
#include "io/output_file.h"
#include "io/version.h"

#ifdef VORN_OPENEXR
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <half.h>
#endif

// Compares the last four characters without regard to case, so "Pic.EXR" passes, while a name
// shorter than four characters, such as "exr", fails before any index could go below zero.
bool isExrName(const std::string& fileName) {
    const std::string extension = ".exr";
    if (fileName.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        char c = fileName[fileName.size() - extension.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}

float linearLight(float value) {
    const double v = std::fabs(double(value));
    const double light = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    return static_cast<float>(value < 0.0f ? -light : light);
}

#ifdef VORN_OPENEXR

// An empty string means the writer and the reader are built in.
std::string exrSupport() { return std::string(); }

namespace {

// The library writes through this stream into the output's open file.
class FileStream : public Imf::OStream {
public:
    // Wraps the output's already open FILE; a short write or a failed seek throws
    // std::ios_base::failure, which writeExrStream catches as std::exception.
    FileStream(std::FILE* file, const std::string& name) : Imf::OStream(name.c_str()), file(file) {}
    void write(const char c[], int n) override {
        if (std::fwrite(c, 1, size_t(n), file) != size_t(n)) throw std::ios_base::failure("write failed");
    }
    uint64_t tellp() override { return uint64_t(std::ftell(file)); }
    void seekp(uint64_t pos) override {
        if (std::fseek(file, long(pos), SEEK_SET) != 0) throw std::ios_base::failure("seek failed");
    }

private:
    std::FILE* file;
};

// One layer of pass floats: the channel's name and its place in a pixel.
struct PassChannel {
    unsigned pass;
    const char* name;
    int channel;
};

// An entry is written only when its bit is set in format.passes, and its channel picks the float
// inside each pixel's kPassChannels block, so the normal pass alone gives three layers.
const PassChannel kPassChannelsWritten[] = {
    {kDepthPass, "Z", kPassDepth},
    {kNormalPass, "N.X", kPassNormalX},
    {kNormalPass, "N.Y", kPassNormalY},
    {kNormalPass, "N.Z", kPassNormalZ},
    {kPositionPass, "P.X", kPassPositionX},
    {kPositionPass, "P.Y", kPassPositionY},
    {kPositionPass, "P.Z", kPassPositionZ},
    {kIdPass, "id", kPassBuild},
};

// The EXR stream: false with errno set, after an exception of the library.
bool writeExrStream(std::FILE* file, const std::string& fileName, const Picture& picture,
                    const std::string& scriptName, const PictureFormat& format) {
    const unsigned width = picture.width;
    const unsigned height = picture.height;
    // The pixel count is worked out in size_t so that width times height cannot wrap in unsigned
    // arithmetic.
    const size_t count = size_t(width) * height;
    // Rows top first, as the file keeps them.
    std::vector<half> rgba(count * 4);
    std::vector<float> passes;
    for (unsigned y = 0; y < height; ++y) {
        // File row y comes from picture row height - 1 - y, turning bottom-first rows into
        // top-first ones: with height 3, file row 0 reads picture row 2.
        const unsigned source = height - 1 - y;
        for (unsigned x = 0; x < width; ++x) {
            half* out = &rgba[(size_t(y) * width + x) * 4];
            if (!picture.full) {
                // A picture of bytes alone (a draft): blue, green, red.
                const uint8_t* bytes = picture.pixels + size_t(source) * picture.rowStride + 3 * size_t(x);
                for (int c = 0; c < 3; ++c) out[c] = half(linearLight(bytes[2 - c] / 255.0f));
                out[3] = half(1.0f);
                continue;
            }
            const float* full = picture.full + (size_t(source) * width + x) * kFullPixelChannels;
            if (format.alpha) {
                // With alpha, the shape's colour is multiplied by its coverage after linearizing:
                // shape red 0.5 at coverage 0.5 gives R ≈ 0.107 and A = 0.5.
                const float coverage = full[kCoverage];
                for (int c = 0; c < 3; ++c) out[c] = half(linearLight(full[kShapeRed + c]) * coverage);
                out[3] = half(coverage);
            } else {
                for (int c = 0; c < 3; ++c) out[c] = half(linearLight(full[kFullRed + c]));
                out[3] = half(1.0f);
            }
        }
    }
    if (format.passes) {
        passes.resize(count * kPassChannels);
        for (unsigned y = 0; y < height; ++y) {
            // The same row flip as above, copying a whole row of pass floats at a time.
            const float* source = picture.passes + size_t(height - 1 - y) * width * kPassChannels;
            std::copy(source, source + size_t(width) * kPassChannels, &passes[size_t(y) * width * kPassChannels]);
        }
    }
    try {
        Imf::Header header(static_cast<int>(width), static_cast<int>(height));
        header.compression() = Imf::ZIP_COMPRESSION;
        header.insert("software", Imf::StringAttribute(kVersionText));
        if (!scriptName.empty()) header.insert("comments", Imf::StringAttribute(scriptName));
        for (const auto& entry : format.record) header.insert(entry.first, Imf::StringAttribute(entry.second));
        Imf::FrameBuffer buffer;
        const char* const names[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::HALF));
            // Each slice points into the interleaved rgba vector at channel c of pixel 0, with an
            // x stride of one four-half pixel and a y stride of one row, so the library picks R,
            // G, B and A from their slots in every pixel.
            buffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(&rgba[c]), sizeof(half) * 4,
                                               sizeof(half) * 4 * width));
        }
        for (const PassChannel& layer : kPassChannelsWritten) {
            if (!(format.passes & layer.pass)) continue;
            header.channels().insert(layer.name, Imf::Channel(Imf::FLOAT));
            buffer.insert(layer.name,
                          Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&passes[size_t(layer.channel)]),
                                     sizeof(float) * kPassChannels, sizeof(float) * kPassChannels * width));
        }
        FileStream stream(file, fileName);
        // The library runs with one thread, and writePixels takes all height rows from the frame
        // buffer set above.
        Imf::OutputFile out(stream, header, 1);
        out.setFrameBuffer(buffer);
        out.writePixels(int(height));
    } catch (const std::exception&) {
        // An errno left by a failed fwrite or fseek is kept; a library error that sets none
        // becomes EIO, so the caller always has a reason.
        if (errno == 0) errno = EIO;
        return false;
    }
    return true;
}

}  // namespace

bool saveExr(const Picture& picture, const std::string& fileName, const std::string& scriptName,
             const PictureFormat& format) {
    // A failure here is reported as EINVAL before anything is opened, so no output file is
    // created.
    if (picture.pixels == nullptr || picture.width == 0 || picture.height == 0 ||
        (format.alpha && picture.full == nullptr) || (format.passes != 0 && picture.passes == nullptr)) {
        errno = EINVAL;
        return false;
    }
    OutputFile out;
    if (!openOutput(fileName, out)) return false;
    // errno is cleared so that a failure without a system error can be told apart; finishOutput
    // flushes and closes the file and reports the first failure through errno.
    errno = 0;
    const bool written = writeExrStream(out.file, fileName, picture, scriptName, format);
    return finishOutput(out, written, errno);
}

bool readExrRecord(const std::string& fileName, OutputRecord& record) {
    // Cleared first, so entries from an earlier call never remain in the record.
    record.clear();
    errno = 0;
    try {
        Imf::InputFile file(fileName.c_str(), 1);
        for (auto it = file.header().begin(); it != file.header().end(); ++it) {
            const std::string name = it.name();
            // For a name shorter than five characters, compare simply reports a mismatch, and the
            // attribute is skipped.
            if (name.compare(0, 5, "vorn.") != 0) continue;
            // Attributes of any other type under a "vorn." name are skipped.
            if (const auto* text = dynamic_cast<const Imf::StringAttribute*>(&it.attribute()))
                record.push_back({name, text->value()});
        }
    } catch (const std::exception&) {
        // A file the library cannot parse, which leaves no errno, is reported as EINVAL.
        if (errno == 0) errno = EINVAL;
        return false;
    }
    return true;
}

#else

std::string exrSupport() {
    return "this vorn was built without OpenEXR: install libopenexr-dev and build it again";
}

bool saveExr(const Picture&, const std::string&, const std::string&, const PictureFormat&) {
    errno = ENOSYS;
    return false;
}

// The record is still cleared, so callers see it empty whichever build runs.
bool readExrRecord(const std::string&, OutputRecord& record) {
    record.clear();
    errno = ENOSYS;
    return false;
}

#endif
