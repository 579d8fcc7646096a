#include "io/avi_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/byte_packing.h"
#include "io/output_file.h"
#include "io/version.h"

// The 56 bytes of the "avih" chunk.
struct AviMainHeader {
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;  // the frame counter
    uint32_t initialFrames = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved[4] = {0, 0, 0, 0};
};

// The 40 bytes of the "strf" chunk: a bitmap information header.
struct AviBitmapFormat {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // positive: frames are stored bottom row first
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// One RIFF segment of an OpenDML file: the first is the "AVI " form, the
// others "AVIX" forms; each holds a "movi" list of frames and its own
// standard index chunk "ix00".
struct AviSegment {
    uint64_t riffStart = 0;    // offset of its "RIFF" code
    uint64_t framesStart = 0;  // offset of its first frame chunk
    uint32_t firstFrame = 0;   // number of its first frame in the file
    uint32_t frames = 0;
};

// The file and its layout.
struct AviWriter::State {
    State() = default;
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::FILE* file = nullptr;  // binary, written and seeked
    std::string name;           // the output name as given, for messages
    std::string target;         // the file the animation replaces, links followed
    // The hidden file beside the target, whose name belongs to this run; empty
    // when the output is written in place (a device) or the folder's file
    // system keeps one name per file.
    std::string tempPath;
    // Where the frames show once the first is stored: the target when no
    // file of that name existed, else its partial name beside it.
    std::string shownAt;
    bool published = false;     // the frames show under shownAt (always, in place)
    bool inPlace = false;       // a device such as /dev/null, written straight into
    bool keepsEarlier = false;  // an earlier file stays at the target until success
    uint64_t device = 0, inode = 0;  // the file's identity
    AviMainHeader mainHeader;
    AviBitmapFormat format;
    float fps = 0.0f;
    std::string softwareName;  // written as the INFO/ISFT tag when not empty
    char handler[4] = {'D', 'I', 'B', ' '};
    int32_t quality = -1;
    uint64_t segmentBytes = uint64_t{1} << 30;
    std::vector<AviSegment> segments;  // empty while the file is a plain AVI
};

namespace {

using AviState = AviWriter::State;

// The writer's software tag and the prefix of its system-error lines.
const char* const kSoftwareNameText = kVersionText;
// Frame rate when the script sets none (stored as the float nearest to it).
const float kDefaultFps = 23.98f;

// Fixed offsets of the layout: the "movi" list header sits at 2048 so that the
// frames start on a sector boundary; index offsets count from its "movi" code.
const uint32_t kMoviListOffset = 2048;
const uint32_t kMoviCodeOffset = 2056;
const uint32_t kFirstFrameOffset = 2060;
const size_t kHdrlSizeOffset = 16;
const long kTotalFramesOffset = 48;
const long kStreamLengthOffset = 140;
const uint32_t kFrameTimeScale = 50;
const uint32_t kHasIndexTrustChunkTypes = 0x810;
const uint32_t kKeyFrameFlag = 0x10;
const size_t kMaxSoftwareNameLength = 255;

bool writeAt(std::FILE* file, long offset, const Bytes& bytes) {
    return fseeko(file, offset, SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Header values are taken in extended precision from the float rate and
// truncated toward zero; values outside the 32-bit field saturate.
uint32_t toField(long double value) {
    if (!(value >= 0.0L)) return 0;
    if (value >= 4294967295.0L) return UINT32_MAX;
    return uint32_t(value);
}

void putMainHeader(Bytes& out, const AviMainHeader& h) {
    put32(out, h.microSecPerFrame);
    put32(out, h.maxBytesPerSec);
    put32(out, h.paddingGranularity);
    put32(out, h.flags);
    put32(out, h.totalFrames);
    put32(out, h.initialFrames);
    put32(out, h.streams);
    put32(out, h.suggestedBufferSize);
    put32(out, h.width);
    put32(out, h.height);
    for (uint32_t r : h.reserved) put32(out, r);
}

void putStreamHeader(Bytes& out, const AviState& w) {
    putCode(out, "vids");
    out.insert(out.end(), w.handler, w.handler + 4);
    put32(out, 0);  // flags
    put16(out, 0);  // priority
    put16(out, 0);  // language
    put32(out, 0);  // initial frames
    put32(out, kFrameTimeScale);
    put32(out, toField((long double)w.fps * kFrameTimeScale));
    put32(out, 0);  // start
    put32(out, w.mainHeader.totalFrames);
    put32(out, 0);  // suggested buffer size
    put32(out, uint32_t(w.quality));
    put32(out, 0);  // sample size
    put16(out, 0);  // frame rectangle: left, top, right, bottom
    put16(out, 0);
    put16(out, w.mainHeader.width);
    put16(out, w.mainHeader.height);
}

void putFormat(Bytes& out, const AviBitmapFormat& f) {
    put32(out, f.size);
    put32(out, uint32_t(f.width));
    put32(out, uint32_t(f.height));
    put16(out, f.planes);
    put16(out, f.bitCount);
    put32(out, f.compression);
    put32(out, f.sizeImage);
    put32(out, uint32_t(f.xPelsPerMeter));
    put32(out, uint32_t(f.yPelsPerMeter));
    put32(out, f.clrUsed);
    put32(out, f.clrImportant);
}

uint32_t frameSizeOf(const AviState& w) {
    return w.format.sizeImage;
}

// Where the frame chunks end: worked out from the counter rather than taken
// from the stream, so that a failed write cannot move the index elsewhere.
off_t framesEndOf(const AviState& w) {
    return off_t(kFirstFrameOffset) + off_t(w.mainHeader.totalFrames) * (off_t(frameSizeOf(w)) + 8);
}

// ---- OpenDML segments ----

uint64_t chunkBytes(const AviState& w) {
    return uint64_t(frameSizeOf(w)) + 8;
}

uint64_t segmentFramesEnd(const AviState& w, const AviSegment& s) {
    return s.framesStart + uint64_t(s.frames) * chunkBytes(w);
}

// The "ix00" chunk of a segment of n frames, its header included.
uint64_t standardIndexBytes(uint32_t frames) {
    return 8 + 24 + 8 * uint64_t(frames);
}

// What follows a segment's frames: its standard index and, in the first
// segment, the old-style index of its frames after the "movi" list.
uint64_t segmentTailBytes(size_t k, uint32_t frames) {
    return standardIndexBytes(frames) + (k == 0 ? 8 + 16 * uint64_t(frames) : 0);
}

uint64_t segmentEnd(const AviState& w, size_t k) {
    const AviSegment& s = w.segments[k];
    return segmentFramesEnd(w, s) + segmentTailBytes(k, s.frames);
}

// A segment of frames frames starting at riffStart stays within the
// writer's segment size (unless it holds one frame) and the 32-bit RIFF size.
bool segmentFits(const AviState& w, size_t k, uint64_t riffStart, uint64_t framesStart,
                 uint32_t frames) {
    uint64_t end = framesStart + uint64_t(frames) * chunkBytes(w) + segmentTailBytes(k, frames);
    // A segment takes at least one frame, however large.
    return (frames <= 1 || end - riffStart <= w.segmentBytes) && end - riffStart - 8 <= UINT32_MAX;
}

}  // namespace

AviWriter::State::~State() {
    if (file) std::fclose(file);
    removeTemporary(tempPath);
}

AviWriter::AviWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

AviWriter::~AviWriter() = default;

uint64_t aviFrameSize(uint32_t width, uint32_t height) {
    return ((uint64_t{width} * 3 + 3) & ~uint64_t{3}) * height;
}

std::string partialAnimationName(const std::string& target) {
    const std::string extension = ".avi";
    std::string stem = target;
    if (stem.size() > extension.size()) {
        std::string end = stem.substr(stem.size() - extension.size());
        for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (end == extension) stem.erase(stem.size() - extension.size());
    }
    return stem + ".partial.avi";
}

std::unique_ptr<AviWriter> AviWriter::create(const std::string& fileName, uint32_t width,
                                             uint32_t height, float fps) {
    const uint64_t wideFrameSize = aviFrameSize(width, height);
    if (wideFrameSize > UINT32_MAX) {
        errno = EFBIG;
        return nullptr;
    }
    const uint32_t frameSize = uint32_t(wideFrameSize);
    auto w = std::make_unique<AviState>();
    w->fps = fps;

    AviMainHeader& h = w->mainHeader;
    h.microSecPerFrame = toField(1000000.0L / (long double)fps);
    h.flags = kHasIndexTrustChunkTypes;
    h.streams = 1;
    h.suggestedBufferSize = frameSize;
    h.width = width;
    h.height = height;

    w->format.width = int32_t(width);
    w->format.height = int32_t(height);
    w->format.sizeImage = frameSize;

    w->name = fileName;
    OutputFile out;
    if (isStandardOutputName(fileName)) {
        errno = ESPIPE;
        return nullptr;
    }
    if (!openOutput(fileName, out)) return nullptr;
    w->file = out.file;
    w->target = out.target;
    w->tempPath = out.tempPath;
    w->inPlace = out.kind != OutputKind::kBeside;
    struct stat identity;
    // The frames are written at their offsets and the header patched: an
    // output that cannot seek (a FIFO, a terminal) cannot hold an AVI.
    if ((w->inPlace && fseeko(w->file, 0, SEEK_SET) != 0) || fstat(fileno(w->file), &identity) != 0) {
        int failure = errno;
        w.reset();
        errno = failure;
        return nullptr;
    }
    w->device = identity.st_dev;
    w->inode = identity.st_ino;
    if (w->inPlace) {
        w->shownAt = w->target;
        w->published = true;
    }
    // Unbuffered: every block goes straight to the file, so a failed write
    // shows at once and leaves no bytes behind in a buffer that a later seek
    // would try to write again.
    std::setvbuf(w->file, nullptr, _IONBF, 0);
    return std::unique_ptr<AviWriter>(new AviWriter(std::move(w)));
}

namespace {

// Everything from offset 0 up to and including the "movi" code. The RIFF
// size and the first "movi" list size are placeholders for finishFile. A file
// of several segments also carries the super index "indx" in its stream
// list and the "odml" list with the total frame count.
Bytes headerBytes(const AviState& w) {
    const bool openDml = !w.segments.empty();
    Bytes out;
    out.reserve(kFirstFrameOffset);

    putCode(out, "RIFF");
    put32(out, 0);  // patched by finishFile
    putCode(out, "AVI ");
    putCode(out, "LIST");
    put32(out, 192);  // hdrl without the software tag
    putCode(out, "hdrl");
    putCode(out, "avih");
    put32(out, 56);
    AviMainHeader main = w.mainHeader;
    // With segments the main header counts the frames of the first one.
    if (openDml) main.totalFrames = w.segments[0].frames;
    putMainHeader(out, main);
    const size_t strlAt = out.size();
    putCode(out, "LIST");
    put32(out, 116);
    putCode(out, "strl");
    putCode(out, "strh");
    put32(out, 56);
    putStreamHeader(out, w);
    putCode(out, "strf");
    put32(out, 40);
    putFormat(out, w.format);

    if (openDml) {
        // The super index: one entry per segment, naming its "ix00" chunk.
        uint32_t entries = uint32_t(w.segments.size());
        putCode(out, "indx");
        put32(out, 24 + 16 * entries);
        put16(out, 4);  // longs per entry
        out.push_back(0);  // sub type
        out.push_back(0);  // an index of indexes
        put32(out, entries);
        putCode(out, "00db");
        putZeros(out, 12);
        for (size_t k = 0; k < w.segments.size(); ++k) {
            const AviSegment& s = w.segments[k];
            uint64_t at = segmentFramesEnd(w, s);
            put32(out, uint32_t(at));
            put32(out, uint32_t(at >> 32));
            put32(out, uint32_t(standardIndexBytes(s.frames)));
            put32(out, s.frames);  // duration in frames
        }
        patch32(out, strlAt + 4, uint32_t(out.size() - strlAt - 8));

        putCode(out, "LIST");
        put32(out, 4 + 8 + 248);
        putCode(out, "odml");
        putCode(out, "dmlh");
        put32(out, 248);
        put32(out, w.mainHeader.totalFrames);
        putZeros(out, 244);
    }

    if (!w.softwareName.empty()) {
        // The name is padded with one or two zero bytes so the INFO data
        // stays even and the name is always terminated.
        uint32_t length = uint32_t(std::min(w.softwareName.size(), kMaxSoftwareNameLength));
        uint32_t pad = 2 - length % 2;
        putCode(out, "LIST");
        put32(out, length + pad + 12);
        putCode(out, "INFO");
        putCode(out, "ISFT");
        put32(out, length + pad);
        out.insert(out.end(), w.softwareName.begin(), w.softwareName.begin() + length);
        putZeros(out, pad);
    }
    patch32(out, kHdrlSizeOffset, uint32_t(out.size() - 20));

    long junkAt = long(out.size());
    uint32_t junkSize = uint32_t(((2040 - junkAt) % 2048 + 2048) % 2048);
    putCode(out, "JUNK");
    put32(out, junkSize);
    putZeros(out, junkSize);

    putCode(out, "LIST");
    put32(out, 172);  // patched by finishFile
    putCode(out, "movi");
    return out;
}

// The "idx1" chunk of the first frames frames, all key frames; offsets count
// from the "movi" code.
void putOldIndex(Bytes& out, uint32_t frames, uint32_t frameSize) {
    out.reserve(out.size() + 8 + 16 * size_t(frames));
    putCode(out, "idx1");
    put32(out, 16 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        putCode(out, "00db");
        put32(out, kKeyFrameFlag);
        put32(out, (frameSize + 8) * i + 4);
        put32(out, frameSize);
    }
}

// The index of the segment's frames as a standard index chunk; offsets point
// at the frame data and count from the segment's "RIFF" code.
Bytes standardIndex(const AviState& w, const AviSegment& s) {
    Bytes out;
    putCode(out, "ix00");
    put32(out, uint32_t(standardIndexBytes(s.frames) - 8));
    put16(out, 2);     // longs per entry
    out.push_back(0);  // sub type
    out.push_back(1);  // an index of chunks
    put32(out, s.frames);
    putCode(out, "00db");
    put64(out, s.riffStart);
    put32(out, 0);
    for (uint32_t i = 0; i < s.frames; ++i) {
        uint64_t data = s.framesStart + uint64_t(i) * chunkBytes(w) + 8;
        put32(out, uint32_t(data - s.riffStart));
        // Every frame is a key frame: the top bit, which marks one that is
        // not, stays clear.
        put32(out, frameSizeOf(w));
    }
    return out;
}

// finishFile for a file of several segments: every segment's index and sizes,
// then the headers with the super index and the counts.
bool finishSegments(AviState& w) {
    bool ok = true;
    uint32_t frameSize = frameSizeOf(w);
    for (size_t k = 0; k < w.segments.size() && ok; ++k) {
        const AviSegment& s = w.segments[k];
        uint64_t framesEnd = segmentFramesEnd(w, s);
        Bytes tail = standardIndex(w, s);
        uint64_t moviEnd = framesEnd + tail.size();
        if (k == 0) putOldIndex(tail, s.frames, frameSize);
        ok = writeAt(w.file, off_t(framesEnd), tail);
        uint64_t end = framesEnd + tail.size();
        if (k == 0) {
            Bytes headers = headerBytes(w);
            patch32(headers, 4, uint32_t(end - 8));
            patch32(headers, kMoviListOffset + 4, uint32_t(moviEnd - kMoviCodeOffset));
            ok = ok && writeAt(w.file, 0, headers);
        } else {
            Bytes riff;
            putCode(riff, "RIFF");
            put32(riff, uint32_t(end - s.riffStart - 8));
            putCode(riff, "AVIX");
            putCode(riff, "LIST");
            put32(riff, uint32_t(moviEnd - (s.riffStart + 20)));
            putCode(riff, "movi");
            ok = ok && writeAt(w.file, off_t(s.riffStart), riff);
        }
    }
    return ok;
}

// Whether name is this writer's file.
bool isWritersFile(const AviState& w, const std::string& name) {
    struct stat file;
    return stat(name.c_str(), &file) == 0 && uint64_t(file.st_dev) == w.device &&
           uint64_t(file.st_ino) == w.inode;
}

// Shows the file with its first frame: under the target when no file has
// that name (link never replaces one), else under the partial name, the
// earlier file staying whole. The hidden name stays the run's own, for the
// final rename.
bool showFrames(AviState& w) {
    if (link(w.tempPath.c_str(), w.target.c_str()) == 0) {
        w.shownAt = w.target;
        w.published = true;
        return true;
    }
    const std::string partial = partialAnimationName(w.target);
    if (errno == EEXIST) {
        // A partial name of its own: another live run's stays untouched.
        std::string own;
        if (!linkAsOwnName(w.tempPath, partial, own)) return false;
        w.shownAt = own;
        w.keepsEarlier = true;
        w.published = true;
        return true;
    }
    // A file system with one name per file (FAT): the hidden file is
    // renamed, and the run goes on without a name of its own.
    struct stat earlier;
    const bool hasEarlier = lstat(w.target.c_str(), &earlier) == 0;
    const std::string& shownAt = hasEarlier ? partial : w.target;
    if (std::rename(w.tempPath.c_str(), shownAt.c_str()) != 0) return false;
    forgetTemporary(w.tempPath);
    w.tempPath.clear();
    w.shownAt = shownAt;
    w.keepsEarlier = hasEarlier;
    w.published = true;
    return true;
}

// After a complete run, the file takes the target's name, replacing an
// earlier file there, and the partial name goes.
bool settleComplete(AviState& w) {
    if (w.inPlace || !w.published) return true;
    if (!w.tempPath.empty()) {
        if (w.shownAt == w.target && isWritersFile(w, w.target)) {
            // Already there: renaming one name of a file over another does nothing.
            removeTemporary(w.tempPath);
        } else if (std::rename(w.tempPath.c_str(), w.target.c_str()) == 0) {
            forgetTemporary(w.tempPath);
        } else {
            return false;
        }
        w.tempPath.clear();
    } else if (w.shownAt != w.target && std::rename(w.shownAt.c_str(), w.target.c_str()) != 0) {
        return false;
    }
    // Another run may have taken the partial name since: only this run's file goes.
    if (w.keepsEarlier && w.shownAt != w.target && isWritersFile(w, w.shownAt))
        unlink(w.shownAt.c_str());
    w.shownAt = w.target;
    w.keepsEarlier = false;
    return true;
}

// Everything from offset 0 up to and including the "movi" code.
bool writeHeaders(AviState& w) {
    return writeAt(w.file, 0, headerBytes(w)) && !std::ferror(w.file);
}

bool finishFile(AviState& w) {
    // Without frames the headers were never written; writing them now leaves
    // a valid file with an empty "movi" list instead of a broken one.
    if (w.mainHeader.totalFrames == 0 && !writeHeaders(w)) return false;
    if (!w.segments.empty()) {
        bool ok = finishSegments(w);
        ok = fseeko(w.file, off_t(segmentFramesEnd(w, w.segments.back())), SEEK_SET) == 0 && ok;
        ok = std::fflush(w.file) == 0 && ok;
        ok = ok && !std::ferror(w.file);
        if (ok && !w.published) ok = showFrames(w);
        return ok;
    }

    off_t framesEnd = framesEndOf(w);
    if (fseeko(w.file, framesEnd, SEEK_SET) != 0) return false;
    uint32_t frames = w.mainHeader.totalFrames;
    uint32_t frameSize = frameSizeOf(w);

    // Write the index over whatever followed the last frame.
    Bytes index;
    putOldIndex(index, frames, frameSize);
    bool ok = std::fwrite(index.data(), 1, index.size(), w.file) == index.size();
    off_t fileEnd = framesEnd + off_t(index.size());

    // Only now, with the frame and the index on disk, does the header count
    // them: the sizes and counts go in one write of the whole header, so a
    // process killed at any point leaves a header that claims only frames
    // the file holds.
    Bytes headers = headerBytes(w);
    patch32(headers, 4, uint32_t(fileEnd - 8));
    patch32(headers, kMoviListOffset + 4, uint32_t(framesEnd - kMoviCodeOffset));
    ok = ok && writeAt(w.file, 0, headers);

    // The next frame chunk replaces the index.
    ok = fseeko(w.file, framesEnd, SEEK_SET) == 0 && ok;
    ok = std::fflush(w.file) == 0 && ok;
    ok = ok && !std::ferror(w.file);
    // The first complete frame shows the file; later frames go on into the
    // same file, which stays valid after each.
    if (ok && frames > 0 && !w.published) ok = showFrames(w);
    return ok;
}

bool addFrameChunk(AviState& w, const void* data, uint32_t size) {
    // Every index entry assumes the writer's frame size: refuse another.
    if (size != frameSizeOf(w)) {
        errno = EINVAL;
        return false;
    }
    const uint32_t frames = w.mainHeader.totalFrames;
    // Where the frame goes: on in the last segment while it keeps within the
    // segment size, else at the start of a new segment. The first segment
    // becomes an OpenDML one only when a second is needed.
    bool startsSegment = false;
    bool startsOpenDml = false;
    uint64_t frameStart = 0;
    if (w.segments.empty()) {
        frameStart = uint64_t(framesEndOf(w));
        if (!segmentFits(w, 0, 0, kFirstFrameOffset, frames + 1)) {
            startsSegment = startsOpenDml = frames > 0;
            if (!startsSegment) {
                errno = EFBIG;
                return false;
            }
        }
    } else {
        const AviSegment& last = w.segments.back();
        frameStart = segmentFramesEnd(w, last);
        startsSegment = !segmentFits(w, w.segments.size() - 1, last.riffStart, last.framesStart,
                                     last.frames + 1);
    }
    if (startsSegment) {
        if (startsOpenDml) w.segments.push_back(AviSegment{0, kFirstFrameOffset, 0, frames});
        AviSegment next;
        next.riffStart = segmentEnd(w, w.segments.size() - 1);
        next.framesStart = next.riffStart + 24;
        next.firstFrame = frames;
        // A frame that fills a segment on its own, or a super index that is
        // full, ends the file's growth.
        if (w.segments.size() >= kMaxAviSegments ||
            !segmentFits(w, w.segments.size(), next.riffStart, next.framesStart, 1)) {
            if (startsOpenDml) w.segments.clear();
            errno = EFBIG;
            return false;
        }
        w.segments.push_back(next);
        frameStart = next.framesStart;
    }

    bool ok = (frames != 0 || writeHeaders(w)) &&
              fseeko(w.file, off_t(frameStart), SEEK_SET) == 0;
    if (ok) {
        Bytes chunk;
        putCode(chunk, "00db");
        put32(chunk, size);
        ok = std::fwrite(chunk.data(), 1, chunk.size(), w.file) == chunk.size() &&
             std::fwrite(data, 1, size, w.file) == size && !std::ferror(w.file);
    }
    if (ok) {
        ++w.mainHeader.totalFrames;
        if (!w.segments.empty()) ++w.segments.back().frames;
        // A frame counts as stored only once the index and the patches are
        // written too: otherwise the file on disk would not show it.
        if (finishFile(w)) return true;
        --w.mainHeader.totalFrames;
        if (!w.segments.empty()) --w.segments.back().frames;
    }

    // Put the file back as it was after the last stored frame: cut the
    // partial chunk away and write the index of the earlier frames again.
    int failure = errno;
    std::clearerr(w.file);
    if (startsSegment) {
        w.segments.pop_back();
        if (startsOpenDml) w.segments.clear();
    }
    if (finishFile(w)) {
        // Bytes past the new index would be harmless; cutting them keeps the
        // file no longer than what it describes.
        off_t fileEnd = w.segments.empty()
                            ? framesEndOf(w) + 8 + 16 * off_t(w.mainHeader.totalFrames)
                            : off_t(segmentEnd(w, w.segments.size() - 1));
        int cut = ftruncate(fileno(w.file), fileEnd);
        (void)cut;
    }
    std::clearerr(w.file);
    errno = failure;
    return false;
}

// The end of a run: finishes and closes the file, and after a complete run
// gives it the target's name.
bool closeFile(AviState& w, bool complete) {
    errno = 0;
    bool ok = finishFile(w);
    int failure = errno;
    if (std::fclose(w.file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    w.file = nullptr;
    if (ok && complete && !settleComplete(w)) {
        ok = false;
        failure = errno;
    }
    // The hidden name goes, and with it a file that never held a frame.
    removeTemporary(w.tempPath);
    w.tempPath.clear();
    if (ok) return true;
    errno = failure != 0 ? failure : EIO;
    return false;
}

}  // namespace

bool AviWriter::addFrame(const void* data, uint32_t size) {
    if (!state_->file) {
        errno = EBADF;
        return false;
    }
    return addFrameChunk(*state_, data, size);
}

bool AviWriter::addFrame(const Picture& picture) {
    // Rows of another size than the file's frames would be read past their
    // end or stored with a wrong index.
    if (picture.pixels == nullptr || uint64_t(picture.rowStride) * picture.height != frameBytes()) {
        errno = EINVAL;
        return false;
    }
    return addFrame(picture.pixels, frameBytes());
}

bool AviWriter::finish() {
    if (!state_->file) {
        errno = EBADF;
        return false;
    }
    return finishFile(*state_);
}

bool AviWriter::close(bool complete) {
    if (!state_->file) {
        errno = EBADF;
        return false;
    }
    return closeFile(*state_, complete);
}

void AviWriter::setSoftwareName(const std::string& softwareName) { state_->softwareName = softwareName; }
void AviWriter::setSegmentBytes(uint64_t bytes) { state_->segmentBytes = bytes; }
const std::string& AviWriter::name() const { return state_->name; }
uint32_t AviWriter::frameBytes() const { return state_->format.sizeImage; }
std::string AviWriter::keptBeside() const { return state_->keepsEarlier ? state_->shownAt : ""; }
const std::string& AviWriter::hiddenPath() const { return state_->tempPath; }
size_t AviWriter::segmentCount() const { return state_->segments.size(); }

float animationFps(float scriptFps) { return scriptFps > 0.0f ? scriptFps : kDefaultFps; }

Animation::~Animation() {
    if (!writer) return;
    try {
        closeAnimation(*this, false);
    } catch (...) {
        // Memory ran out on the way: the file is closed as it stands, and
        // its hidden name goes.
        writer.reset();
    }
}

bool openAnimation(Animation& animation, const std::string& outputName, uint32_t width, uint32_t height,
                   float scriptFps) {
    if (animation.writer) closeAnimation(animation);
    std::unique_ptr<AviWriter> w = AviWriter::create(outputName, width, height, animationFps(scriptFps));
    if (!w) return false;
    w->setSoftwareName(kSoftwareNameText);
    animation.writer = std::move(w);
    return true;
}

bool storeFrame(Animation& animation, const Picture& picture) {
    if (!animation.writer) return false;
    int failure = 0;
    {
        // Ctrl-C or a kill waits for the frame, its index and the header.
        SignalHold hold;
        errno = 0;
        if (animation.writer->addFrame(picture)) return true;
        failure = errno != 0 ? errno : EIO;
    }
    std::fflush(stdout);  // keep both streams in program order
    std::fprintf(stderr, kCantWriteFileText, animation.writer->name().c_str(), std::strerror(failure));
    return false;
}

std::string animationKeptBeside(const Animation& animation) {
    return animation.writer ? animation.writer->keptBeside() : "";
}

bool closeAnimation(Animation& animation, bool complete) {
    if (!animation.writer) {
        errno = EBADF;
        return false;
    }
    SignalHold hold;
    std::unique_ptr<AviWriter> w = std::move(animation.writer);
    const bool ok = w->close(complete);
    const int failure = errno;
    w.reset();
    errno = failure;
    return ok;
}
