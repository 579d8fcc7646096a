// Every text the scene statements and the type-detection pre-pass show to
// the user, so that each is found by grepping for it. Spellings are the
// language's own ("assigment", "expresion", "conficts").
#pragma once

#include <cstdint>
#include <string>

namespace scenemsg {

// Frames: save_frame and the end of a script.
inline constexpr const char* kNoSetDefined = "no set defined!";
// The end of a script reports this one; undefinedSet below names each Set in turn.
inline constexpr const char* kUndefinedSetsFound = "undefined sets found";
inline constexpr const char* kCameraNotFound = "camera statement not found";
inline constexpr const char* kCanceledByUser = "canceled by user";
inline constexpr const char* kBuildFrameError = "build frame error";
inline constexpr const char* kCannotSaveFrame = "can't save frame";

// Both shutter checks: the count must be a whole number of at least 1, and the statement must come
// before any frame is saved.
inline constexpr const char* kShutterCount = "shutter takes a whole number from 1 up";
inline constexpr const char* kShutterAfterFrames = "shutter comes before the first save_frame";
// Built from the two counts: taken 3 with shutter 8 reads "shutter: the last frame is the average
// of 3 exposures, not 8".
inline std::string shortLastFrame(uint32_t taken, uint32_t shutter) {
    return "shutter: the last frame is the average of " + std::to_string(taken) + " exposures, not " +
           std::to_string(shutter);
}

// A Set named "tree" gives "error: set 'tree' is used but not defined".
inline std::string undefinedSet(const std::string& name) {
    return "error: set '" + name + "' is used but not defined";
}

// Camera.
inline constexpr const char* kCameraPositionRequired = "camera position required";
inline constexpr const char* kCameraVerticalRequired = "camera vertical direction required";
inline constexpr const char* kLookAtWithDirection = "camera takes direction or look_at, not both";

// Lights and colours.
inline constexpr const char* kColorRequired = "color required";
inline constexpr const char* kPositionOrDirectionRequired = "position or direction required";
// colourArgument shows this for a count of 2, and fogStatement shows the fog text for 2 or 3
// values.
inline constexpr const char* kWrongColourArguments = "wrong number of arguments, should be 1,3 or 4";
inline constexpr const char* kFogArguments = "wrong number of arguments, should be 1 or 4";
// Lens points and occlusion rays need only lie in the range, and occlusionStatement casts the
// value to int; shadow rays must also be whole numbers, as the light statement's radius item
// checks.
inline constexpr const char* kOcclusionRays = "the number of occlusion rays should be from 1 to 1024";
inline constexpr const char* kFocusSamples = "the number of lens points should be from 1 to 1024";
inline constexpr const char* kShadowRays = "the number of shadow rays should be a whole number from 1 to 1024";

// Maps.
inline constexpr const char* kWrongMapArguments = "wrong number of arguments in map";

// Set expressions.
inline constexpr const char* kMapAddedToSet = "can't add map to a set";
inline constexpr const char* kNotSetLvalue = "not an l-value in assigment ";
inline constexpr const char* kSetRedefinition = "set redefinition!";
inline constexpr const char* kPlusAssignUndefined = "using += with undefined set!";
inline constexpr const char* kWrongSetExpression = "wrong set expression";

// A variable "r" gives "real-valued variable 'r' used as lvalue in set expresion".
inline std::string variableAsSetLvalue(const std::string& name) {
    return "real-valued variable '" + name + "' used as lvalue in set expresion";
}

// Type detection.
inline std::string mapConflict(const std::string& first, const std::string& second) {
    // Maps "scale" and "stretch" give "Can't detect fractal type: map 'scale' conficts with map
    // 'stretch'".
    return "Can't detect fractal type: map '" + first + "' conficts with map '" + second + "'";
}
inline constexpr const char* kExceptionPrefix = "exception: ";

}  // namespace scenemsg
