// The values a frame is built from, checked before any work: the camera
// values a view can be set up from, and a frame size that the renderer, the
// memory budget and the output files can hold.
#pragma once

#include <cstdint>

class Scene;

// The largest frame buffer: one frame and the headers of a BMP file or of a
// one-frame AVI file must fit their 32-bit size fields.
constexpr uint64_t kLargestFrameBytes = UINT32_MAX - 2092;

// Whether a picture of width x height pixels with antialiasing n (below 1
// counts as 1) can be built, every product taken in 64 bits: the subpixel
// frame, n x width by n x height, must fit the renderer's 32-bit
// coordinates (both sides together), one pixel's n x n ray records must fit
// the memory budget, and the frame buffer must fit kLargestFrameBytes.
// Sizes below 1 are refused as well. A region rendered alone has a frame
// buffer of its own size, bufferWidth x bufferHeight (0: the whole frame's).
bool frameWithinLimits(int64_t width, int64_t height, int64_t antialiasing, uint64_t memoryBudget,
                       int64_t bufferWidth = 0, int64_t bufferHeight = 0);

// Whether the region (pixels, X1 and Y1 excluded) is a non-empty rectangle
// within a frame of width x height.
bool regionWithinFrame(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width, int64_t height);

// For the scene's antialiasing and the picture size and budget its hooks
// give: fails the build with "picture too large" and returns false when the
// frame is beyond the limits. The frame build calls it first, before
// anything is sized or allocated.
bool requireFrameWithinLimits(Scene& scene);

// The build failed because its frame was refused for its size.
bool refusedForSize(const Scene& scene);

// The message naming the first camera value no view can be set up from, or
// null: a field of view that is not finite or not strictly between 0 and
// 180 degrees; a position, vertical, or given direction with a component
// that is not finite or too large to take its length; with stereo, a screen
// distance that is not finite or not above 0, or an eye distance that is
// not finite.
const char* invalidViewValue(const Scene& scene);
