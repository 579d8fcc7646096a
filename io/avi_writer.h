// Uncompressed AVI animation: one video stream of bottom-up 24-bit DIB frames
// taken unchanged from the pictures stored. After every stored frame the
// index is rewritten and the header counts are patched, so the file on disk
// is a complete, playable AVI between frames. The bytes and where they go
// are worked out by AviPlan (io/avi_layout.h); this writer puts them into
// the file and gives the file its name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/animation_writer.h"
#include "io/avi_layout.h"

class AviWriter : public AnimationWriter {
public:
    // Fills the headers and creates a new hidden file beside fileName (links
    // followed), or opens a device in place; nothing is written yet. The
    // software tag is the program's version. Null (with errno set) when the
    // file cannot be created, when the output cannot seek (ESPIPE: standard
    // output, a FIFO) or when one frame would not fit the 32-bit chunk size
    // (EFBIG).
    static std::unique_ptr<AviWriter> create(const std::string& fileName, uint32_t width, uint32_t height,
                                             float fps);
    // A writer still open closes as a run that did not end complete. The
    // hidden name goes: a file that never held a frame is thus removed, one
    // that did stays where its frames show.
    ~AviWriter() override;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Appends one frame chunk of frameBytes() bytes (writing the headers
    // first for the first frame), then rewrites the index and patches the
    // header. False when the frame could not be stored; the file then still
    // holds the earlier frames only.
    bool addFrame(const void* data, uint32_t size);
    // The same for a picture, whose rows must make up exactly one frame of
    // the file (EINVAL otherwise).
    bool addFrame(const Picture& picture) override;
    // Writes the index at the end of the last frame, then the headers with
    // the sizes and counts: a process killed at any point leaves a file whose
    // header counts only frames it holds. A writer without frames gets its
    // headers first, so the file is a valid AVI with zero frames. A file with
    // frames is then shown.
    bool finish();
    bool close(bool complete) override;

    // Written as the INFO/ISFT tag when not empty; set before the first frame.
    void setSoftwareName(const std::string& softwareName);
    // A file goes on past this many bytes in a further RIFF segment (the
    // OpenDML extension), so that it can grow beyond 4 GiB. Until then it is
    // a plain AVI with one segment. Set before the first frame.
    void setSegmentBytes(uint64_t bytes);

    const std::string& name() const override;
    std::string keptBeside() const override;
    uint32_t frameBytes() const;  // the size every frame must have
    // The hidden file beside the target; empty when written in place.
    const std::string& hiddenPath() const;
    // RIFF segments of an OpenDML file; 0 while the file is a plain AVI.
    size_t segmentCount() const;

    struct State;  // the file and its layout, kept in the writer's source

private:
    explicit AviWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
