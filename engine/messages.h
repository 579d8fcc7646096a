// Every message the engine reports through the scene's error state.
#pragma once

#include <cstdio>
#include <string>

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
constexpr const char* kInvalidFocusDistance = "invalid focus distance";
constexpr const char* kInvalidFocusAperture = "invalid focus aperture";
constexpr const char* kInvalidFogDistance = "invalid fog distance";
constexpr const char* kInvalidFogColour = "invalid fog colour";
// A walk through the pieces needed more traversal states than a pool holds.
constexpr const char* kOutOfStates = "out of traversal states: the scene has too many pieces at once";
// A frame beyond what the renderer, the memory budget or the output files can hold.
constexpr const char* kPictureTooLarge = "picture too large";
constexpr const char* kRegionOutsideFrame = "the region is not a rectangle within the picture";

// Causes of a void or unbounded set, each after the set's description.
constexpr const char* kNotFinite = " has a map with numbers that are not finite";
constexpr const char* kNoCentre = " has no centre: the images of its pieces' centres never settle";
constexpr const char* kSinglePoint = " is a single point";
constexpr const char* kNoBallSentIntoItself =
    " has pieces that never shrink and no ball its maps send into itself: give it a bound";
constexpr const char* kNeverShrinks = " has pieces that never shrink: give it a bound that its maps send into itself";
// A piece with no set to name.
constexpr const char* kPiecesNeverShrink = "its pieces never shrink";

// A set as a message names it: the script's name, or what made it.
inline std::string setDescription(const std::string& name) {
    if (name.empty()) return "a set of a build";
    return "set '" + name + "'";
}

// The one form of every set failure: "Set is void: set 'A' is a single point".
inline std::string setFailure(const char* words, const std::string& cause) {
    return std::string(words) + ": " + cause;
}

// The cause "<set> has a map that does not shrink (factor F)".
inline std::string mapDoesNotShrink(const std::string& set, double factor) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", factor);
    return set + " has a map that does not shrink (factor " + text + ")";
}
}  // namespace engine_messages
