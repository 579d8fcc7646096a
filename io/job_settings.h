// The record of one job: what the command line, the script's type
// detection and the machine fix once the job is loaded, read by the frame
// build, the progress line and the writers. Nothing changes it while the
// script runs.
#pragma once

#include <cstdint>

#include "engine/scene.h"
#include "engine/tiles.h"

// How the normals are estimated: in full, or the faster draft
// ("--normals=fast").
enum class NormalsMode { kFull, kFast };

// What the job writes: one picture (to a file or standard output), one
// numbered picture per frame (a "-t" name holding a frame number, for an
// animation or a still), an animation file, a video through the encoder, or
// nothing at all (a check run).
enum class JobOutput { kStill, kNumberedPictures, kAnimationFile, kVideo, kCheck };

struct JobSettings {
    int32_t width = 320;             // the picture, in pixels
    int32_t height = 240;
    uint32_t memoryBudget = 512000;  // bytes the frame build may spend on pixel records
    unsigned threads = 1;            // render workers
    PixelRect region;                // the part of the picture rendered; whole by default
    bool animation = false;          // the script saves frames (type detection)
    float fps = 0.0f;                // frames per second the script gives; 0 = not given
    // The first frame of the run's range, from which the progress line
    // counts a frame's place among the framesTotal frames the run renders
    // (0 = not known).
    uint32_t firstFrame = 0;
    uint32_t framesTotal = 0;
    unsigned seed = 0;  // of the run's random numbers: named, from the clock, or a resumed journal's
    NormalsMode normals = NormalsMode::kFull;
    double normalReach = 0.0;  // "--normal-reach" in pixels; 0 = not given
    JobOutput output = JobOutput::kStill;

    // What the frame build reads of it.
    FrameSettings frameSettings() const {
        FrameSettings frame;
        frame.width = width;
        frame.height = height;
        frame.memoryBudget = memoryBudget;
        frame.threads = threads;
        frame.region = region;
        return frame;
    }
};
