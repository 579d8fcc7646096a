#include "lang/camera_text.h"

#include <cstring>

#include "lang/token_tables.h"

namespace {

constexpr int kNone = -1;
constexpr int kCamera = FractalParserTokenTypes::KW_CAMERA;
constexpr int kPosition = FractalParserTokenTypes::KW_POSITION;
constexpr int kDirection = FractalParserTokenTypes::KW_DIRECTION;

// The token type of the keyword spelled by the word; kNone for other words.
int keywordType(const char* word, size_t length) {
    for (const tokentables::Keyword& keyword : tokentables::kKeywords) {
        if (std::strlen(keyword.text) == length && std::memcmp(keyword.text, word, length) == 0) return keyword.type;
    }
    return kNone;
}

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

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
            const int k = keywordType(text + start, i - start);
            if (k == kCamera) {
                keyword = kCamera;
                loc.keywordEnd = long(i);
            } else if (keyword == kNone) {
                // Words before the camera statement do not matter.
            } else if (!tokentables::hasRole(k, kwrole::kCamera)) {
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
