// The byte layout of an uncompressed AVI file of bottom-up 24-bit DIB frames:
// what goes where, worked out from the stream's settings and the frames
// stored so far. Pure: nothing here touches a file. The writer asks for the
// bytes and their offsets and writes them.
//
// A plain file is one "AVI " RIFF form: the headers, padded so that the
// "movi" list starts at 2048, the frame chunks from 2060 on and the old-style
// index "idx1" after the last frame. A file that outgrows its segment size
// goes on in further "AVIX" forms (the OpenDML extension): every segment then
// has its own standard index "ix00", and the headers gain a super index and
// the total frame count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/byte_packing.h"

// At most this many segments: their super index fits the header space
// before the "movi" list at offset 2048.
constexpr size_t kMaxAviSegments = 64;

// A chunk's code and size, before its data.
constexpr uint64_t kAviChunkHeaderBytes = 8;

// Bytes of one frame of width x height: rows of 3 bytes per pixel padded to a
// multiple of 4, the same as the frame buffer. Worked out in 64
// bits: a frame of more than 4 GiB cannot be stored.
uint64_t aviFrameSize(uint32_t width, uint32_t height);

// What the headers say of the stream; fixed before the first frame.
struct AviStream {
    uint32_t width = 0;
    uint32_t height = 0;
    float fps = 0.0f;
    uint32_t frameSize = 0;    // aviFrameSize of the picture
    std::string softwareName;  // written as the INFO/ISFT tag when not empty
};

// One RIFF segment of an OpenDML file: the first is the "AVI " form, the
// others "AVIX" forms; each holds a "movi" list of frames and its own
// standard index.
struct AviSegment {
    uint64_t riffStart = 0;    // offset of its "RIFF" code
    uint64_t framesStart = 0;  // offset of its first frame chunk
    uint32_t firstFrame = 0;   // number of its first frame in the file
    uint32_t frames = 0;
};

// Bytes to be written at an offset of the file.
struct AviWrite {
    uint64_t offset = 0;
    Bytes bytes;
};

// Where the frames of a file lie, and where the next one goes.
class AviPlan {
public:
    AviPlan(uint32_t frameSize, uint64_t segmentBytes) : frameSize_(frameSize), segmentBytes_(segmentBytes) {}

    uint32_t frames() const { return frames_; }
    // RIFF segments of an OpenDML file; empty while the file is a plain AVI.
    const std::vector<AviSegment>& segments() const { return segments_; }
    // A file goes on past this many bytes in a further segment.
    void setSegmentBytes(uint64_t bytes) { segmentBytes_ = bytes; }

    // Counts one more frame and says where its chunk starts: on in the last
    // segment while that keeps within the segment size, else at the start of
    // a new segment (the first segment becoming an OpenDML one only when a
    // second is needed). False, with the plan unchanged, when the frame
    // cannot be placed: it alone passes the 32-bit chunk sizes, or the super
    // index is full.
    bool placeNextFrame(uint64_t& chunkStart);

    // Where the last frame chunk ends.
    uint64_t framesEnd() const;
    // Where the file ends once finished: after the last index.
    uint64_t fileEnd() const;

    // Everything from offset 0 up to and including the first "movi" code as
    // the first frame finds it: sizes and counts that only finishing fills in
    // are placeholders.
    Bytes openingHeaders(const AviStream& stream) const;
    // What finishing writes, in order: the indexes after the frames of each
    // segment, each segment's RIFF and "movi" sizes, and the headers with
    // the counts. The headers come after the index they count, so that a file
    // cut short anywhere claims only frames whose index is on disk.
    std::vector<AviWrite> finishingWrites(const AviStream& stream) const;

private:
    uint64_t chunkBytes() const { return uint64_t(frameSize_) + 8; }
    uint64_t segmentFramesEnd(const AviSegment& s) const { return s.framesStart + s.frames * chunkBytes(); }
    uint64_t segmentEnd(size_t k) const;
    bool segmentFits(size_t k, uint64_t riffStart, uint64_t framesStart, uint32_t frames) const;
    Bytes headers(const AviStream& stream, uint32_t riffSize, uint32_t moviSize) const;

    uint32_t frameSize_;
    uint64_t segmentBytes_;
    uint32_t frames_ = 0;
    std::vector<AviSegment> segments_;
};

// The chunk header of a frame of size bytes; the frame data follows it.
Bytes aviFrameChunkHeader(uint32_t size);
// A padding chunk header of the same size, written where a frame goes
// before its data: until the frame's own header replaces it, a reader that
// looks past the counted frames finds a chunk it skips whole, whatever part
// of the data (or of either header) reached the file.
Bytes aviFrameSpaceHeader(uint32_t size);
