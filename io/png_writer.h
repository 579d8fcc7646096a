// The finished picture as a PNG file: 8-bit RGB, top row first, with text
// chunks naming the program and the script it was rendered from.
#pragma once

#include <cstdio>
#include <string>

#include "io/picture.h"

// True when the name ends in ".png", in any mix of cases.
bool isPngName(const std::string& fileName);

// Writes the picture as a PNG stream to an open file, with the script's name
// (when not empty) as its title. False when libpng reports an error.
bool writePng(std::FILE* file, const Picture& picture, const std::string& scriptName);

// Writes the picture to fileName as a PNG. The file is written
// beside the target and renamed over it when complete (a device, a FIFO or
// standard output, "-.png", is written straight into). False (with errno
// set) when the picture is empty or the file cannot be created or
// written; an existing file then stays as it was and nothing is left behind.
bool savePng(const Picture& picture, const std::string& fileName, const std::string& scriptName);

// Writes the picture in the format its name asks for: PNG for ".png",
// otherwise BMP.
bool savePictureFile(const Picture& picture, const std::string& fileName,
                     const std::string& scriptName);
