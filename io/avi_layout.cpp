#include "io/avi_layout.h"

#include <algorithm>

namespace {

// The "movi" list header sits at 2048 so that the frames start on a sector
// boundary; old-style index offsets count from its "movi" code.
const uint64_t kMoviListOffset = 2048;
const uint64_t kMoviCodeOffset = kMoviListOffset + 8;
const uint64_t kFirstFrameOffset = kMoviCodeOffset + 4;
// What the opening headers say until finishing counts the frames.
const uint32_t kOpeningRiffSize = 0;
const uint32_t kOpeningMoviSize = 172;

const uint32_t kFrameTimeScale = 50;
const uint32_t kHasIndexTrustChunkTypes = 0x810;
const uint32_t kKeyFrameFlag = 0x10;
const uint32_t kUnsetQuality = 0xffffffffu;
const size_t kMaxSoftwareNameLength = 255;
const uint32_t kOdmlHeaderWords = 62;  // the "dmlh" data: the frame count, then zeros

// A chunk whose size is patched in when it ends: the bytes appended after
// its size field (its form code included) up to then.
class Chunk {
public:
    Chunk(Bytes& out, const char* code, const char* form = nullptr) : out_(out), sizeAt_(out.size() + 4) {
        putCode(out, code);
        put32(out, 0);
        if (form != nullptr) putCode(out, form);
    }
    ~Chunk() { patch32(out_, sizeAt_, uint32_t(out_.size() - sizeAt_ - 4)); }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

private:
    Bytes& out_;
    size_t sizeAt_;
};

// The header of a chunk or list whose contents are not in the same bytes
// (the frames of a "movi" list, the whole file of a RIFF form).
void putOuterHeader(Bytes& out, const char* code, uint32_t size, const char* form) {
    putCode(out, code);
    put32(out, size);
    putCode(out, form);
}

// Header values are taken in extended precision from the float rate and
// truncated toward zero; values outside the 32-bit field saturate.
uint32_t toField(long double value) {
    if (!(value >= 0.0L)) return 0;
    if (value >= 4294967295.0L) return UINT32_MAX;
    return uint32_t(value);
}

// The "avih" data.
void putMainHeader(Bytes& out, const AviStream& stream, uint32_t frames) {
    put32(out, toField(1000000.0L / (long double)stream.fps));  // microseconds per frame
    put32(out, 0);                                              // maximum bytes per second
    put32(out, 0);                                              // padding granularity
    put32(out, kHasIndexTrustChunkTypes);
    put32(out, frames);
    put32(out, 0);  // initial frames
    put32(out, 1);  // streams
    put32(out, stream.frameSize);  // suggested buffer size
    put32(out, stream.width);
    put32(out, stream.height);
    putZeros(out, 16);  // reserved
}

// The "strh" data.
void putStreamHeader(Bytes& out, const AviStream& stream, uint32_t frames) {
    putCode(out, "vids");
    putCode(out, "DIB ");
    put32(out, 0);  // flags
    put16(out, 0);  // priority
    put16(out, 0);  // language
    put32(out, 0);  // initial frames
    put32(out, kFrameTimeScale);
    put32(out, toField((long double)stream.fps * kFrameTimeScale));
    put32(out, 0);  // start
    put32(out, frames);
    put32(out, 0);  // suggested buffer size
    put32(out, kUnsetQuality);
    put32(out, 0);  // sample size
    put16(out, 0);  // frame rectangle: left, top, right, bottom
    put16(out, 0);
    put16(out, stream.width);
    put16(out, stream.height);
}

// The "strf" data: a bitmap information header of bottom-up 24-bit rows.
void putFormat(Bytes& out, const AviStream& stream) {
    const size_t at = out.size();
    put32(out, 0);  // its own size, below
    put32(out, stream.width);
    put32(out, stream.height);  // positive: the bottom row comes first
    put16(out, 1);              // planes
    put16(out, 24);             // bits per pixel
    put32(out, 0);              // no compression
    put32(out, stream.frameSize);
    putZeros(out, 16);  // resolution and colours used
    patch32(out, at, uint32_t(out.size() - at));
}

// The "idx1" chunk of the first frames frames, all key frames; offsets count
// from the "movi" code.
void putOldIndex(Bytes& out, uint32_t frames, uint32_t frameSize) {
    out.reserve(out.size() + 8 + 16 * size_t(frames));
    Chunk index(out, "idx1");
    for (uint32_t i = 0; i < frames; ++i) {
        putCode(out, "00db");
        put32(out, kKeyFrameFlag);
        put32(out, (frameSize + 8) * i + 4);
        put32(out, frameSize);
    }
}

const uint64_t kOldIndexEntryBytes = 16;
const uint64_t kStandardIndexHeadBytes = 32;  // chunk header and index header
const uint64_t kStandardIndexEntryBytes = 8;
const uint64_t kAvixHeadBytes = 24;  // "RIFF", size, "AVIX", "LIST", size, "movi"

// The "ix00" chunk of a segment of n frames, its header included.
uint64_t standardIndexBytes(uint32_t frames) {
    return kStandardIndexHeadBytes + kStandardIndexEntryBytes * frames;
}

// What follows a segment's frames: its standard index and, in the first
// segment, the old-style index of its frames after the "movi" list.
uint64_t segmentTailBytes(size_t k, uint32_t frames) {
    return standardIndexBytes(frames) + (k == 0 ? 8 + kOldIndexEntryBytes * frames : 0);
}

// The index of the segment's frames as a standard index chunk; offsets point
// at the frame data and count from the segment's "RIFF" code.
void putStandardIndex(Bytes& out, const AviSegment& s, uint32_t frameSize) {
    Chunk index(out, "ix00");
    put16(out, 2);     // longs per entry
    out.push_back(0);  // sub type
    out.push_back(1);  // an index of chunks
    put32(out, s.frames);
    putCode(out, "00db");
    put64(out, s.riffStart);
    put32(out, 0);
    for (uint32_t i = 0; i < s.frames; ++i) {
        uint64_t data = s.framesStart + uint64_t(i) * (uint64_t(frameSize) + 8) + 8;
        put32(out, uint32_t(data - s.riffStart));
        // Every frame is a key frame: the top bit, which marks one that is
        // not, stays clear.
        put32(out, frameSize);
    }
}

}  // namespace

uint64_t aviFrameSize(uint32_t width, uint32_t height) {
    return ((uint64_t{width} * 3 + 3) & ~uint64_t{3}) * height;
}

Bytes aviFrameChunkHeader(uint32_t size) {
    Bytes out;
    putCode(out, "00db");
    put32(out, size);
    return out;
}

Bytes aviFrameSpaceHeader(uint32_t size) {
    Bytes out;
    putCode(out, "JUNK");
    put32(out, size);
    return out;
}

uint64_t AviPlan::segmentEnd(size_t k) const {
    const AviSegment& s = segments_[k];
    return segmentFramesEnd(s) + segmentTailBytes(k, s.frames);
}

// A segment of frames frames starting at riffStart stays within the
// segment size (unless it holds one frame) and the 32-bit RIFF size.
bool AviPlan::segmentFits(size_t k, uint64_t riffStart, uint64_t framesStart, uint32_t frames) const {
    uint64_t end = framesStart + uint64_t(frames) * chunkBytes() + segmentTailBytes(k, frames);
    return (frames <= 1 || end - riffStart <= segmentBytes_) && end - riffStart - 8 <= UINT32_MAX;
}

uint64_t AviPlan::framesEnd() const {
    return segments_.empty() ? kFirstFrameOffset + uint64_t(frames_) * chunkBytes()
                             : segmentFramesEnd(segments_.back());
}

uint64_t AviPlan::fileEnd() const {
    return segments_.empty() ? framesEnd() + 8 + kOldIndexEntryBytes * frames_ : segmentEnd(segments_.size() - 1);
}

bool AviPlan::placeNextFrame(uint64_t& chunkStart) {
    bool startsSegment = false;
    bool startsOpenDml = false;
    uint64_t start = framesEnd();
    if (segments_.empty()) {
        if (!segmentFits(0, 0, kFirstFrameOffset, frames_ + 1)) {
            // A first frame too large for a plain file fits nowhere.
            if (frames_ == 0) return false;
            startsSegment = startsOpenDml = true;
        }
    } else {
        const AviSegment& last = segments_.back();
        startsSegment = !segmentFits(segments_.size() - 1, last.riffStart, last.framesStart, last.frames + 1);
    }
    if (startsSegment) {
        std::vector<AviSegment> before = segments_;
        if (startsOpenDml) segments_.push_back(AviSegment{0, kFirstFrameOffset, 0, frames_});
        AviSegment next;
        next.riffStart = segmentEnd(segments_.size() - 1);
        next.framesStart = next.riffStart + kAvixHeadBytes;
        next.firstFrame = frames_;
        // A frame that fills a segment on its own, or a super index that is
        // full, ends the file's growth.
        if (segments_.size() >= kMaxAviSegments || !segmentFits(segments_.size(), next.riffStart, next.framesStart, 1)) {
            segments_ = std::move(before);
            return false;
        }
        segments_.push_back(next);
        start = next.framesStart;
    }
    ++frames_;
    if (!segments_.empty()) ++segments_.back().frames;
    chunkStart = start;
    return true;
}

// Everything from offset 0 up to and including the "movi" code. A file of
// several segments also carries the super index "indx" in its stream list and
// the "odml" list with the total frame count.
Bytes AviPlan::headers(const AviStream& stream, uint32_t riffSize, uint32_t moviSize) const {
    const bool openDml = !segments_.empty();
    Bytes out;
    out.reserve(kFirstFrameOffset);
    putOuterHeader(out, "RIFF", riffSize, "AVI ");
    {
        Chunk hdrl(out, "LIST", "hdrl");
        {
            Chunk avih(out, "avih");
            // With segments the main header counts the frames of the first one.
            putMainHeader(out, stream, openDml ? segments_[0].frames : frames_);
        }
        {
            Chunk strl(out, "LIST", "strl");
            {
                Chunk strh(out, "strh");
                putStreamHeader(out, stream, frames_);
            }
            {
                Chunk strf(out, "strf");
                putFormat(out, stream);
            }
            if (openDml) {
                // The super index: one entry per segment, naming its "ix00" chunk.
                Chunk indx(out, "indx");
                put16(out, 4);     // longs per entry
                out.push_back(0);  // sub type
                out.push_back(0);  // an index of indexes
                put32(out, uint32_t(segments_.size()));
                putCode(out, "00db");
                putZeros(out, 12);
                for (const AviSegment& s : segments_) {
                    put64(out, segmentFramesEnd(s));
                    put32(out, uint32_t(standardIndexBytes(s.frames)));
                    put32(out, s.frames);  // duration in frames
                }
            }
        }
        if (openDml) {
            Chunk odml(out, "LIST", "odml");
            Chunk dmlh(out, "dmlh");
            put32(out, frames_);
            putZeros(out, 4 * (kOdmlHeaderWords - 1));
        }
        if (!stream.softwareName.empty()) {
            // The name is padded with one or two zero bytes so the INFO data
            // stays even.
            const size_t length = std::min(stream.softwareName.size(), kMaxSoftwareNameLength);
            Chunk info(out, "LIST", "INFO");
            Chunk isft(out, "ISFT");
            out.insert(out.end(), stream.softwareName.begin(), stream.softwareName.begin() + length);
            putZeros(out, 2 - length % 2);
        }
    }
    {
        // Padding up to the "movi" list.
        const long junkAt = long(out.size());
        const long sector = long(kMoviListOffset);
        Chunk junk(out, "JUNK");
        putZeros(out, size_t(((sector - 8 - junkAt) % sector + sector) % sector));
    }
    putOuterHeader(out, "LIST", moviSize, "movi");
    return out;
}

Bytes AviPlan::openingHeaders(const AviStream& stream) const {
    return headers(stream, kOpeningRiffSize, kOpeningMoviSize);
}

std::vector<AviWrite> AviPlan::finishingWrites(const AviStream& stream) const {
    std::vector<AviWrite> writes;
    if (segments_.empty()) {
        const uint64_t end = framesEnd();
        Bytes index;
        putOldIndex(index, frames_, frameSize_);
        const uint64_t fileEnd = end + index.size();
        writes.push_back({end, std::move(index)});
        writes.push_back({0, headers(stream, uint32_t(fileEnd - 8), uint32_t(end - kMoviCodeOffset))});
        return writes;
    }
    for (size_t k = 0; k < segments_.size(); ++k) {
        const AviSegment& s = segments_[k];
        const uint64_t framesEnd = segmentFramesEnd(s);
        Bytes index;
        putStandardIndex(index, s, frameSize_);
        const uint64_t moviEnd = framesEnd + index.size();
        writes.push_back({framesEnd, std::move(index)});
        uint64_t end = moviEnd;
        if (k == 0) {
            Bytes oldIndex;
            putOldIndex(oldIndex, s.frames, frameSize_);
            end += oldIndex.size();
            writes.push_back({moviEnd, std::move(oldIndex)});
            writes.push_back({0, headers(stream, uint32_t(end - 8), uint32_t(moviEnd - kMoviCodeOffset))});
        } else {
            AviWrite head{s.riffStart, {}};
            putOuterHeader(head.bytes, "RIFF", uint32_t(end - s.riffStart - 8), "AVIX");
            putOuterHeader(head.bytes, "LIST", uint32_t(moviEnd - (s.riffStart + 20)), "movi");
            writes.push_back(std::move(head));
        }
    }
    return writes;
}
