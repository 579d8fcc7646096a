// Writing an automatically aimed camera back into the script text. The camera
// statement is found by a light textual scan, independent of the scene
// language's scanner and parser.
#pragma once

#include <cstddef>
#include <string>

#include "engine/geometry.h"

class TextBuffer;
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

// Replaces the camera's position arguments with newPosition and, when
// newDirection is not null, its direction arguments with newDirection; a
// missing part is inserted as " position(...)" / " direction(...)". The old
// argument texts (empty when missing) are returned. False, with the text
// unchanged, when there is no camera statement.
bool rewriteCamera(TextBuffer& text, const std::string& newPosition, const char* newDirection,
                   std::string& oldPosition, std::string& oldDirection);

// Writes the computed camera into the workspace script and prints
// "camera changed:" with the replaced arguments, then the new position and
// direction as the statement now has them. Nothing happens in animation
// mode. True when a camera statement was rewritten.
bool reportCameraChange(Workspace& ws, const Point3& position, const Point3& direction);
