// Animations as numbered pictures: an output name holding one printf-style
// frame number ("frames/f%04d.png") names one picture file per frame.
#pragma once

#include <cstdint>
#include <string>

#include "engine/diagnostics.h"
#include "io/picture.h"

// The parts of a numbered output name: the text before and after the number,
// and the number's minimum width and filler ('0' or ' ').
struct FramePattern {
    std::string prefix;
    std::string suffix;
    unsigned width = 0;
    char filler = ' ';
};

// The widest frame number field a pattern may ask for.
constexpr unsigned kMaxFrameNumberWidth = 20;

// True when the name holds a '%' and is thus meant as a pattern.
bool looksLikeFramePattern(const std::string& name);

// Reads a name holding exactly one conversion "%d" (or "%i" or "%u"), with an
// optional '0' flag and an optional width, and no other '%'. False for
// anything else. The name is never used as a format.
bool parseFramePattern(const std::string& name, FramePattern& pattern);

// The name of frame number frame.
std::string frameFileName(const FramePattern& pattern, uint32_t frame);

// What a numbered animation's frames need: the pattern and the script's
// name for the text chunk of PNG pictures.
struct FrameFiles {
    FramePattern pattern;
    std::string scriptName;
    PictureFormat format;
};

// Writes the picture of frame number frame to its own file. Reports the file
// name and the system's reason through the sink's error lines and returns
// false when it cannot.
bool storeFrameFile(const FrameFiles& files, const Picture& picture, uint32_t frame, Diagnostics& sink);
