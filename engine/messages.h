// Every message the engine reports through the builder's error state.
#pragma once

namespace engine_messages {
constexpr const char* kNoMaps = "No maps found";
constexpr const char* kInvalidSet = "Invalid set";
constexpr const char* kInvalidMap = "Invalid map";
constexpr const char* kSetIsVoid = "Set is void";
// Both are followed by ": ", the set's name and the cause found.
constexpr const char* kSetIsUnbounded = "Set is unbounded";
constexpr const char* kInvalidDirection = "Invalid direction";
constexpr const char* kInvalidVertical = "Invalid vertical direction";
// Camera values no view can be set up from (engine/frame_limits.cpp).
constexpr const char* kInvalidFieldOfView = "invalid field of view";
constexpr const char* kInvalidCameraPosition = "invalid camera position";
constexpr const char* kInvalidCameraDirection = "invalid camera direction";
constexpr const char* kInvalidCameraVertical = "invalid camera vertical";
constexpr const char* kInvalidScreenDistance = "invalid stereo screen distance";
constexpr const char* kInvalidEyeDistance = "invalid stereo eye distance";
// A walk through the pieces needed more traversal states than a pool holds.
constexpr const char* kOutOfStates = "out of traversal states: the scene has too many pieces at once";
// A frame beyond what the renderer, the memory budget or the output files can hold.
constexpr const char* kPictureTooLarge = "picture too large";
}  // namespace engine_messages
