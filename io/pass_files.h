// The passes of a PNG picture, each in a 16-bit PNG file of its own beside
// the picture: NAME.depth.png (grey), NAME.normal.png (RGB = X, Y, Z),
// NAME.position.png (RGB = X, Y, Z) and NAME.id.png (grey). A level maps
// to a value as value = offset + scale x level, with the scale and the
// offset in the file's text ("vorn.pass.scale", "vorn.pass.offset"); level
// 0 in every channel marks a pixel whose rays all missed.
#pragma once

#include <string>

#include "io/picture.h"

// The names the passes go by, in the order of their bits.
inline const char* const kPassNames[] = {"depth", "normal", "position", "id"};
constexpr unsigned kPassCount = 4;

// The file of pass number pass (0 for depth ... 3 for id) beside the picture
// pictureName (a ".png" name).
std::string passFileName(const std::string& pictureName, unsigned pass);

// Writes a file for each pass of the format, each replaced whole or not at
// all. False with errno set, and the failing file's name in failedName, when
// one cannot be written (EINVAL for a picture without its passes).
bool savePassFiles(const Picture& picture, const std::string& pictureName, const std::string& scriptName,
                   const PictureFormat& format, std::string& failedName);
