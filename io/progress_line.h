// The progress line: "done ...%" ending in a carriage return, so that the
// next line overwrites it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct JobSettings;

// The detail of the progress line on a terminal, from its first ", ": the
// frame's number and its place among total frames (counted from first; total
// 0 when not known; no place for a frame outside them) for an animation,
// then the time left for the frame,
// estimated from the seconds spent on it so far. Nothing is estimated at 0%,
// at 100% or for elapsed seconds below 0.
std::string progressDetailText(double progress, double elapsedSeconds, bool animation, uint32_t frame,
                               uint32_t first, uint32_t total);

class ProgressLine {
public:
    // Prints the line for progress, of frame frame of the job; throttled
    // unless final. With progressDetail the line also tells the frame's
    // place in the run and the time left for the frame.
    void show(bool final, const JobSettings& job, uint32_t frame);
    // A frame build begins: progress 0, and the clock of its time left starts.
    void startFrame();

    double progress = -1.0;           // percent
    int32_t progressTime = 0;         // processor time of the last line, microseconds
    double progressShown = 0.0;
    // On a terminal a person watches the line: it then tells the time left
    // for the frame and, in an animation, the frame's place among the frames
    // of the run. Elsewhere the line stays the plain one that scripts read.
    bool progressDetail = false;
    double frameStartSeconds = 0.0;  // wall clock when the frame build began
    size_t progressWidth = 0;        // the longest line printed, padded to so no old text shows
};
