// Uncompressed AVI animation: one video stream of bottom-up 24-bit DIB frames
// taken unchanged from the workspace frame buffer. After every stored frame
// the index is rewritten and the header counts are patched, so the file on
// disk is a complete, playable AVI between frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class Workspace;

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

// At most this many segments: their super index fits the header space
// before the "movi" list at offset 2048.
constexpr size_t kMaxAviSegments = 64;

class AviWriter {
public:
    AviWriter() = default;
    // Closes the file if it is still open; writes nothing more. A file that
    // never held a frame is removed.
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    std::FILE* file = nullptr;  // binary, read-write: a new file beside the target
    std::string target;         // the output name
    std::string tempPath;       // the file's own name until it is renamed to target
    bool published = false;     // renamed to target once it held its first frame
    AviMainHeader mainHeader;
    AviBitmapFormat format;
    float fps = 0.0f;
    std::string softwareName;  // written as the INFO/ISFT tag when not empty
    bool updateAfterEachFrame = true;
    bool keyFrames = true;     // index entries carry the key-frame flag
    char handler[4] = {'D', 'I', 'B', ' '};
    int32_t quality = -1;
    // A file goes on past this many bytes in a further RIFF segment (the
    // OpenDML extension), so that it can grow beyond 4 GiB. Until then it is
    // a plain AVI with one segment and segments stays empty.
    uint64_t segmentBytes = uint64_t{1} << 30;
    std::vector<AviSegment> segments;
};

// Bytes of one frame of width x height: rows of 3 bytes per pixel padded to a
// multiple of 4, the same as the workspace frame buffer.
uint32_t aviFrameSize(uint32_t width, uint32_t height);

// Fills the headers and creates a new temporary file beside fileName;
// nothing is written yet. The file takes fileName's place once it holds its
// first frame, so until then an existing file of that name stays as it was.
// Null (with errno set) when the file cannot be created.
std::unique_ptr<AviWriter> aviCreate(const std::string& fileName, uint32_t width,
                                     uint32_t height, float fps);
// Appends one frame chunk (writing the headers first for the first frame),
// then rewrites the index and patches the header. 0, or -1 when the frame
// could not be stored; the file then still holds the earlier frames only.
int aviAddFrame(AviWriter& writer, const void* data, uint32_t size);
// Writes everything from offset 0 up to and including the "movi" code.
// 0, or -1 when the stream reports an error.
int aviWriteHeaders(AviWriter& writer);
// Writes the index at the current position (the end of the last frame),
// patches the sizes and counts, returns to the end of the last frame and
// flushes. A writer without frames gets its headers first, so the file is a
// valid AVI with zero frames. A file with frames that still has its
// temporary name is then renamed to the target. 0, or -1 when the stream
// reports an error or the rename fails.
int aviFinish(AviWriter& writer);

// Opens the animation file for the workspace: installs the writer and the
// frame hook. False (with errno set) when the file cannot be created.
bool openAnimation(Workspace& ws, const std::string& outputName);
// The frame rate an animation file gets: the script's fps, or 23.98 when the
// script names none.
float animationFps(const Workspace& ws);
// The workspace frame hook, whose argument is the Workspace: stores its
// current frame buffer as the next frame. Prints the system error when the
// frame cannot be written.
bool storeFrame(void* workspace);
// Finishes and closes the workspace's animation file and releases the
// writer; a file without frames is removed, leaving any earlier file of that
// name. False when nothing was open or the final writes or the close failed.
bool closeAnimation(Workspace& ws);
