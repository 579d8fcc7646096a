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
}  // namespace engine_messages
