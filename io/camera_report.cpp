#include "io/camera_report.h"

#include <cstdio>
#include <cstring>

#include "io/text_buffer.h"
#include "io/workspace.h"

namespace {

const char* const kCameraChangedLine = "camera changed:";
const char* const kOldPositionPrefix = "old position(";
const char* const kOldDirectionPrefix = "old direction(";
const char* const kNewPositionPrefix = "new position(";
const char* const kNewDirectionPrefix = "new direction(";

enum CameraKeyword { kNone = -1, kCamera, kPosition, kDirection, kVertical, kFov, kStereo };

const char* const kCameraKeywords[] = {"camera", "position", "direction", "vertical", "fov", "stereo"};

int keywordIndex(const char* word, size_t length) {
    for (int k = 0; k < 6; ++k) {
        if (std::strlen(kCameraKeywords[k]) == length && std::memcmp(kCameraKeywords[k], word, length) == 0)
            return k;
    }
    return kNone;
}

bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isWordChar(char c) {
    return isWordStart(c) || (c >= '0' && c <= '9');
}

std::string formatPoint(const char* format, const Point3& p) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, p.x, p.y, p.z);
    return buffer;
}

}  // namespace

CameraLocation locateCamera(const char* text, size_t length) {
    CameraLocation loc;
    long depth = 0;
    int keyword = kNone;
    size_t i = 0;
    while (i < length) {
        char c = text[i];
        if (c == '(') {
            if (depth == 0 && keyword == kPosition) loc.positionStart = long(i + 1);
            if (depth == 0 && keyword == kDirection) loc.directionStart = long(i + 1);
            ++depth;
            ++i;
        } else if (c == ')') {
            --depth;
            if (depth == 0 && keyword == kPosition) loc.positionEnd = long(i);
            if (depth == 0 && keyword == kDirection) loc.directionEnd = long(i);
            if (depth < 0) {
                loc.positionStart = CameraLocation::kAbsent;
                break;
            }
            ++i;
        } else if (c == '#' || (c == '/' && i + 1 < length && text[i + 1] == '/')) {
            // A line comment runs to the next carriage return or line feed.
            while (i < length && text[i] != '\n' && text[i] != '\r') ++i;
            if (i == length) break;
            ++i;
        } else if (c == '/' && i + 1 < length && text[i + 1] == '*') {
            // Resume at the '/' of the closing "*/", so that a '/' or '*'
            // right after it starts another comment.
            size_t j = i + 2;
            while (j + 1 < length && !(text[j] == '*' && text[j + 1] == '/')) ++j;
            if (j + 1 >= length) break;
            i = j + 1;
        } else if (isWordStart(c)) {
            size_t start = i;
            while (i < length && isWordChar(text[i])) ++i;
            if (depth > 0) continue;
            int k = keywordIndex(text + start, i - start);
            if (k == kCamera) {
                keyword = kCamera;
                loc.keywordEnd = long(i);
            } else if (keyword == kNone) {
                // Words before the camera statement do not matter.
            } else if (k == kNone) {
                break;  // the next statement begins
            } else {
                keyword = k;
            }
        } else {
            ++i;
        }
    }
    return loc;
}

bool readCameraArguments(const char* text, size_t length, std::string& position,
                         std::string& direction) {
    position.clear();
    direction.clear();
    CameraLocation loc = locateCamera(text, length);
    if (loc.keywordEnd == CameraLocation::kAbsent) return false;
    // A range whose end lies before its start (its parentheses belong to
    // different keywords) counts as missing.
    auto argumentText = [text](long start, long end) {
        if (start == CameraLocation::kAbsent || end == CameraLocation::kAbsent || end < start)
            return std::string();
        return std::string(text + start, size_t(end - start));
    };
    position = argumentText(loc.positionStart, loc.positionEnd);
    direction = argumentText(loc.directionStart, loc.directionEnd);
    return true;
}

bool reportCameraChange(const Workspace& ws, const Point3& position, const Point3& direction) {
    if (ws.animation) return false;
    std::string newPosition = formatPoint("%.17g,%.17g,%.17g", position);
    std::string newDirection = formatPoint("%.4g,%.4g,%.4g", direction);
    std::string oldPosition, oldDirection;
    const bool found = readCameraArguments(ws.text.c_str(), ws.text.length(), oldPosition, oldDirection);

    std::printf("%s\n", kCameraChangedLine);
    if (!oldPosition.empty()) std::printf("%s%s)\n", kOldPositionPrefix, oldPosition.c_str());
    if (!oldDirection.empty()) std::printf("%s%s)\n", kOldDirectionPrefix, oldDirection.c_str());
    // Where the camera went, in the words and digits a camera statement
    // takes, ready to be pasted into the script.
    std::printf("%s%s)\n", kNewPositionPrefix, newPosition.c_str());
    std::printf("%s%s)\n", kNewDirectionPrefix, newDirection.c_str());
    return found;
}
