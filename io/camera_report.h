// The report of an automatically aimed camera: what the script's camera
// statement gave and where the camera went. The statement is found by a light
// textual scan, independent of the scene language's scanner and parser.
#pragma once

#include <cstddef>
#include <string>

#include "engine/geometry.h"

class Workspace;

// Where the camera statement's parts lie in the text. Offsets are character
// positions; argument ranges exclude the parentheses. kAbsent marks a part
// that was not found.
struct CameraLocation {
    static constexpr long kAbsent = -1;
    long keywordEnd = kAbsent;  // just after the word "camera"
    long positionStart = kAbsent;
    long positionEnd = kAbsent;
    long directionStart = kAbsent;
    long directionEnd = kAbsent;
};

// Scans the text for the first camera statement: the scan stops at the first
// word after "camera" that is not one of its keywords (position, direction,
// vertical, fov, stereo). Comments are skipped; words inside parentheses are
// not looked at.
CameraLocation locateCamera(const char* text, size_t length);

// The argument texts of the camera statement's position and direction, each
// empty when the statement has none. False, with both empty, when there is
// no camera statement.
bool readCameraArguments(const char* text, size_t length, std::string& position,
                         std::string& direction);

// Prints "camera changed:" with the camera statement's position and direction
// arguments as the script gives them, then the computed position and
// direction in the form the statement takes. The script text is only read:
// the run goes on with the camera it computed, and the text is not parsed
// again. Nothing happens in animation mode. True when the script has a
// camera statement.
bool reportCameraChange(const Workspace& ws, const Point3& position, const Point3& direction);
