// Uncompressed AVI animation: one video stream of bottom-up 24-bit DIB frames
// taken unchanged from the pictures stored. After every stored frame
// the index is rewritten and the header counts are patched, so the file on
// disk is a complete, playable AVI between frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "io/picture.h"

// At most this many segments: their super index fits the header space
// before the "movi" list at offset 2048.
constexpr size_t kMaxAviSegments = 64;

// An animation file being written. Every method that can fail returns false
// with errno telling why; the file then holds the frames stored before.
class AviWriter {
public:
    // Fills the headers and creates a new hidden file beside fileName (links
    // followed), or opens a device in place; nothing is written yet. Null
    // (with errno set) when the file cannot be created, when the output
    // cannot seek (ESPIPE: standard output, a FIFO) or when one frame would
    // not fit the 32-bit chunk size (EFBIG).
    //
    // The file shows with its first frame: under fileName when no file of
    // that name exists, else under partialAnimationName beside it, the
    // earlier file staying whole until close ends a complete run.
    static std::unique_ptr<AviWriter> create(const std::string& fileName, uint32_t width,
                                             uint32_t height, float fps);
    // Closes the file if it is still open; writes nothing more. The hidden
    // name goes: a file that never held a frame is thus removed, one that
    // did stays where its frames show.
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Appends one frame chunk of frameBytes() bytes (writing the headers
    // first for the first frame), then rewrites the index and patches the
    // header. False when the frame could not be stored; the file then still
    // holds the earlier frames only.
    bool addFrame(const void* data, uint32_t size);
    // The same for a picture, whose rows must make up exactly one frame of
    // the file (EINVAL otherwise).
    bool addFrame(const Picture& picture);
    // Writes the index at the end of the last frame, then the headers with
    // the sizes and counts in one write, returns to the end of the last frame
    // and flushes: a process killed at any point leaves a file whose header
    // counts only frames it holds. A writer without frames gets its headers
    // first, so the file is a valid AVI with zero frames. A file with frames
    // is then shown (see create).
    bool finish();
    // Finishes and closes the file. complete: the run succeeded, so the file
    // replaces any earlier one (and the partial name goes). Otherwise the
    // frames stay where they show and an earlier file stays as it was. A
    // file without frames is removed. Every method fails with EBADF
    // afterwards.
    bool close(bool complete);

    // Written as the INFO/ISFT tag when not empty; set before the first frame.
    void setSoftwareName(const std::string& softwareName);
    // A file goes on past this many bytes in a further RIFF segment (the
    // OpenDML extension), so that it can grow beyond 4 GiB. Until then it is
    // a plain AVI with one segment. Set before the first frame.
    void setSegmentBytes(uint64_t bytes);

    const std::string& name() const;  // the output name as given, for messages
    uint32_t frameBytes() const;      // the size every frame must have
    // Where the frames show while an earlier file is kept at the target;
    // empty when there is no such file or no frame yet.
    std::string keptBeside() const;
    // The hidden file beside the target; empty when written in place.
    const std::string& hiddenPath() const;
    // RIFF segments of an OpenDML file; 0 while the file is a plain AVI.
    size_t segmentCount() const;

    struct State;  // the file and its layout, kept in the writer's source

private:
    explicit AviWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The name a run's frames take when an earlier file holds the target:
// "anim.avi" gives "anim.partial.avi", any other name gets ".partial.avi".
// While another live run shows its frames there, a run takes
// "anim.partial-2.avi" (or -3, ...) instead.
std::string partialAnimationName(const std::string& target);

// Bytes of one frame of width x height: rows of 3 bytes per pixel padded to a
// multiple of 4, the same as the workspace frame buffer. Worked out in 64
// bits: a frame of more than 4 GiB is refused by AviWriter::create.
uint64_t aviFrameSize(uint32_t width, uint32_t height);

// The animation file of a run, open or not. A file still open when the
// Animation goes out of scope (the run failed, or memory ran out) is closed
// as a run that did not end complete closes it: its frames stay where they
// show and an earlier file of the output's name stays as it was.
struct Animation {
    Animation() = default;
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    std::unique_ptr<AviWriter> writer;  // null while no file is open
};

// The frame rate an animation file gets: the script's fps, or 23.98 when the
// script names none (or one that is not positive).
float animationFps(float scriptFps);
// Opens the animation file of width x height frames at the script's frame
// rate (closing one still open first). False (with errno set) when the file
// cannot be created.
bool openAnimation(Animation& animation, const std::string& outputName, uint32_t width, uint32_t height,
                   float scriptFps);
// Stores the picture as the next frame, with the ending signals held until
// the frame, its index and the header are written. Prints "can't write
// file" with the output name and the system's reason when it cannot.
bool storeFrame(Animation& animation, const Picture& picture);
// Where the frames of the open animation are while an earlier file is kept
// at its name; empty when there is no such file or no frame yet.
std::string animationKeptBeside(const Animation& animation);
// Finishes and closes the animation file and releases the writer.
// complete: the run succeeded, so its file replaces any earlier one (and the
// partial name goes). Otherwise the frames stay where they show and an
// earlier file stays as it was. A file without frames is removed. False
// (with errno set) when nothing was open or the final writes, the close or
// the rename failed.
bool closeAnimation(Animation& animation, bool complete = true);
