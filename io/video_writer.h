// Video files (H.264 in ".mp4", VP9 in ".webm", FFV1 in ".mkv"), encoded by
// the ffmpeg program: the frames go to it over a pipe as raw pictures, with
// the settings of farm/video_settings.txt, which the farm's assemble.sh
// uses too. ffmpeg runs in a process group of its own, so that Ctrl-C
// reaches vorn alone: a run that ends in any way, a kill included, closes
// the pipe, and ffmpeg then ends the file it was given, which plays up to
// the last frame it received.
//
// The frames go to NAME.partial.EXT beside the output; only a complete run
// renames that over NAME, so an earlier file of the name stays until then.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/animation_writer.h"

// True when the name ends in one of the video extensions, in any case.
bool isVideoName(const std::string& fileName);

// The encoder settings of one video extension.
struct VideoSettings {
    std::string extension;  // "mp4", without the dot
    std::string encoder;    // the ffmpeg encoder it needs: "libx264"
    std::vector<std::string> options;  // ffmpeg's output options
};
// The settings for the name's extension; null for another name.
const VideoSettings* videoSettingsFor(const std::string& fileName);

// Whether the encoder of the name can be run: empty when it can, else what
// is missing and what to install.
std::string missingVideoEncoder(const std::string& fileName);

class VideoWriter : public AnimationWriter {
public:
    // Starts ffmpeg writing NAME.partial.EXT for frames of width x height at
    // fps, with the metadata given as pairs of key and value. Null with errno
    // set when the partial file's folder cannot be written or ffmpeg cannot
    // be started.
    static std::unique_ptr<VideoWriter> create(const std::string& fileName, uint32_t width, uint32_t height,
                                               float fps,
                                               const std::vector<std::pair<std::string, std::string>>& metadata);
    ~VideoWriter() override;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    bool addFrame(const Picture& picture) override;
    bool close(bool complete) override;
    const std::string& name() const override { return name_; }
    std::string keptBeside() const override;
    // Where the frames go while the run lasts.
    const std::string& partialPath() const { return partial_; }

private:
    VideoWriter() = default;
    // Closes the pipe and waits for ffmpeg; false when it failed.
    bool endEncoder();

    std::string name_;     // as given, for messages
    std::string target_;   // links followed
    std::string partial_;  // NAME.partial.EXT beside the target
    uint32_t width_ = 0, height_ = 0;
    int pipe_ = -1;        // ffmpeg's standard input
    pid_t encoder_ = -1;
    uint32_t frames_ = 0;
    bool earlier_ = false;  // a file of the name existed when the run began
    std::vector<uint8_t> row_;  // one frame, top row first, without row padding
};
