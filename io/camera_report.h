// The report of an automatically aimed camera: what the script's camera
// statement gave and where the camera went.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/diagnostics.h"
#include "engine/geometry.h"

struct JobSettings;

// Reads the argument texts of the script's camera statement: its position
// and direction, each empty when the statement has none; false, with both
// empty, when the script has no camera statement. The scene language
// provides the reader (readCameraArguments), since it knows the statement's
// words.
using CameraTextReader = bool (*)(const char* text, size_t length, std::string& position,
                                  std::string& direction);

// Prints through the sink "camera changed:" with the camera statement's
// position and direction arguments as the script gives them (none without a
// reader), then the computed position and direction in the form the
// statement takes. The script text is only read: the run goes on with the
// camera it computed, and the text is not parsed again. Nothing happens in
// an animation (as the settings tell). True when the script has a camera
// statement.
bool reportCameraChange(Diagnostics& sink, const JobSettings& settings, std::string_view scriptText,
                        CameraTextReader readCamera, const Point3& position, const Point3& direction);
