// The camera statement as the script writes it: a light textual scan that
// finds the first camera statement and the argument texts of its position
// and direction, independent of the scanner and parser. The camera report
// quotes them beside the camera the view setup computed.
#pragma once

#include <cstddef>
#include <string>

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
// word after "camera" that is none of the camera statement's items (the
// items of the vocabulary table). Comments are skipped; words inside
// parentheses are not looked at.
CameraLocation locateCamera(const char* text, size_t length);

// The argument texts of the camera statement's position and direction, each
// empty when the statement has none. False, with both empty, when there is
// no camera statement.
bool readCameraArguments(const char* text, size_t length, std::string& position, std::string& direction);
