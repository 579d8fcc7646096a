/*
 * Prints the camera report: the camera statement's old arguments as the reader returns them, then
 * the computed position and direction, formatted for pasting into a camera statement; an animation
 * prints nothing and returns false.
 */
#include "io/camera_report.h"

#include <cstdio>
#include <ostream>

#include "io/job_settings.h"

namespace {

const char* const kCameraChangedLine = "camera changed:";
const char* const kOldPositionPrefix = "old position(";
const char* const kOldDirectionPrefix = "old direction(";
const char* const kNewPositionPrefix = "new position(";
const char* const kNewDirectionPrefix = "new direction(";

// Fills a printf format that takes three numbers; a longer result is cut at 127 characters.
std::string formatPoint(const char* format, const Point3& p) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, p.x, p.y, p.z);
    return buffer;
}

}  // namespace

bool reportCameraChange(Diagnostics& sink, const JobSettings& settings, std::string_view scriptText,
                        CameraTextReader readCamera, const Point3& position, const Point3& direction) {
    if (settings.animation) return false;
    // Seventeen significant digits let the pasted position read back as the same value; the
    // direction keeps four.
    std::string newPosition = formatPoint("%.17g,%.17g,%.17g", position);
    std::string newDirection = formatPoint("%.4g,%.4g,%.4g", direction);
    std::string oldPosition, oldDirection;
    // Without a reader, found is false and both old texts stay empty, so only the new lines print.
    const bool found =
        readCamera != nullptr && readCamera(scriptText.data(), scriptText.size(), oldPosition, oldDirection);

    std::ostream& out = sink.out();
    out << kCameraChangedLine << '\n';
    // An argument the statement lacks, or a script without a camera statement, leaves out its old
    // line.
    if (!oldPosition.empty()) out << kOldPositionPrefix << oldPosition << ")\n";
    if (!oldDirection.empty()) out << kOldDirectionPrefix << oldDirection << ")\n";
    // Where the camera went, in the words and digits a camera statement
    // takes, ready to be pasted into the script.
    out << kNewPositionPrefix << newPosition << ")\n";
    out << kNewDirectionPrefix << newDirection << ")\n";
    return found;
}
