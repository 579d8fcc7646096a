// What an output name asks for: a ".png" name gives a PNG picture, a ".bmp"
// name a BMP, an ".avi" name an AVI animation, and a name holding a frame
// number ("f%04d.png") one picture per frame. Names that ask for something
// the job cannot give are refused before anything is rendered; other names
// get the default format and a warning that names it (not a device or a
// FIFO, which is written into as it is).
#pragma once

#include <string>

struct FramePattern;

struct OutputNameVerdict {
    bool refused = false;
    // The line for standard error, ending in a newline: the error of a
    // refused name, or the warning for a name that says no format; empty
    // when the name says what is written.
    std::string message;
};

// Judges the name of the output: name as the user wrote it, pattern when it
// holds a frame number (null otherwise), animation when the script saves
// frames.
OutputNameVerdict judgeOutputName(const std::string& name, const FramePattern* pattern, bool animation);
