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
    // Closes the file if it is still open; writes nothing more. The hidden
    // name goes: a file that never held a frame is thus removed, one that
    // did stays where its frames show.
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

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
    // A file goes on past this many bytes in a further RIFF segment (the
    // OpenDML extension), so that it can grow beyond 4 GiB. Until then it is
    // a plain AVI with one segment and segments stays empty.
    uint64_t segmentBytes = uint64_t{1} << 30;
    std::vector<AviSegment> segments;
};

// The name a run's frames take when an earlier file holds the target:
// "anim.avi" gives "anim.partial.avi", any other name gets ".partial.avi".
std::string partialAnimationName(const std::string& target);

// Bytes of one frame of width x height: rows of 3 bytes per pixel padded to a
// multiple of 4, the same as the workspace frame buffer. Worked out in 64
// bits: a frame of more than 4 GiB is refused by aviCreate.
uint64_t aviFrameSize(uint32_t width, uint32_t height);

// Fills the headers and creates a new hidden file beside fileName (links
// followed), or opens a device in place; nothing is written yet. Null (with
// errno set) when the file cannot be created, when the output cannot seek
// (ESPIPE: standard output, a FIFO) or when one frame would not fit the
// 32-bit chunk size (EFBIG).
//
// The file shows with its first frame: under fileName when no file of that
// name exists, else under partialAnimationName beside it, the earlier file
// staying whole until closeAnimation ends a complete run.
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
// then the headers with the sizes and counts in one write, returns to the
// end of the last frame and flushes: a process killed at any point leaves a
// file whose header counts only frames it holds. A writer without frames
// gets its headers first, so the file is a valid AVI with zero frames. A
// file with frames is then shown (see aviCreate). 0, or -1 when the stream
// reports an error or the file cannot be shown.
int aviFinish(AviWriter& writer);

// Opens the animation file for the workspace: installs the writer and the
// frame hook. False (with errno set) when the file cannot be created.
bool openAnimation(Workspace& ws, const std::string& outputName);
// The frame rate an animation file gets: the script's fps, or 23.98 when the
// script names none.
float animationFps(const Workspace& ws);
// The workspace frame hook, whose argument is the Workspace: stores its
// current frame buffer as the next frame, with the ending signals held until
// the frame, its index and the header are written. Prints "can't write
// file" with the output name and the system's reason when it cannot.
bool storeFrame(void* workspace);
// Where the frames of the open animation are while an earlier file is kept
// at its name; empty when there is no such file or no frame yet.
std::string animationKeptBeside(const Workspace& ws);
// Finishes and closes the workspace's animation file and releases the
// writer. complete: the run succeeded, so its file replaces any earlier one
// (and the partial name goes). Otherwise the frames stay where they show
// and an earlier file stays as it was. A file without frames is removed.
// False (with errno set) when nothing was open or the final writes, the
// close or the rename failed.
bool closeAnimation(Workspace& ws, bool complete = true);
