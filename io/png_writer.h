// The finished picture as a PNG file: RGB or RGBA of 8 or 16 bits a
// channel, top row first, with text chunks naming the program, the script it
// was rendered from and how it was made.
#pragma once

#include <cstdio>
#include <string>

#include "io/picture.h"

// True when the name ends in ".png", in any mix of cases.
bool isPngName(const std::string& fileName);

// Whether the format is written from the full pixels (16 bits, or alpha).
bool usesFullPixels(const PictureFormat& format);

// Writes the picture as a PNG stream to an open file, with the script's name
// (when not empty) as its title and the format's record as further text.
// 16 bits a channel or alpha take the picture's full pixels (EINVAL without
// them); with alpha the colour is the shape's own, unblended. False when
// libpng reports an error.
bool writePng(std::FILE* file, const Picture& picture, const std::string& scriptName,
              const PictureFormat& format = {});

// Writes the picture to fileName as a PNG. The file is written
// beside the target and renamed over it when complete (a device, a FIFO or
// standard output, "-.png", is written straight into). False (with errno
// set) when the picture is empty or the file cannot be created or
// written; an existing file then stays as it was and nothing is left behind.
bool savePng(const Picture& picture, const std::string& fileName, const std::string& scriptName,
             const PictureFormat& format = {});

// Writes the picture in the format its name asks for: PNG for ".png" (with
// its passes in files beside it), EXR for ".exr", otherwise BMP (EINVAL for
// a format of 16 bits, alpha or passes). On failure, failedName (when
// given) gets the name of the file that could not be written.
bool savePictureFile(const Picture& picture, const std::string& fileName, const std::string& scriptName,
                     const PictureFormat& format = {}, std::string* failedName = nullptr);
