#include "engine/frame_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/angles.h"
#include "engine/scene.h"
#include "engine/messages.h"
#include "engine/ray_record.h"

namespace {

// Every component finite and the length too, so that the vector can be
// normalised without overflow.
bool usable(const Point3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
           std::isfinite(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The largest focus distance or aperture: far beyond any scene, and small
// enough that the lens arithmetic of a ray (a point on the sharp plane, seen
// at a slant, less a point of the lens) never overflows.
const double kLargestLensValue = 1e100;

// A lens value: 0 (no lens) or a finite positive number within reach.
bool usableLensValue(double v) {
    return v >= 0.0 && v <= kLargestLensValue;
}

}  // namespace

bool frameWithinLimits(int64_t width, int64_t height, int64_t antialiasing, uint64_t memoryBudget,
                       int64_t bufferWidth, int64_t bufferHeight) {
    if (width < 1 || height < 1) return false;
    const uint64_t n = antialiasing < 1 ? 1 : uint64_t(antialiasing);
    const uint64_t w = uint64_t(width);
    const uint64_t h = uint64_t(height);
    const uint64_t largestSide = uint64_t(std::numeric_limits<int32_t>::max());

    // Subpixel columns and rows, and the single tile of both sides together,
    // are 32-bit in the renderer. Each factor is bounded before multiplying.
    if (n > largestSide || w > largestSide || h > largestSide) return false;
    if (n * w > largestSide || n * h > largestSide || n * w + n * h > largestSide) return false;
    // The records of one pixel's n x n subpixels are held at once.
    if (double(n) * double(n) * double(sizeof(RayRecord)) > double(memoryBudget)) return false;
    // The frame buffer: rows of 3 bytes per pixel padded to 4 bytes.
    const uint64_t bw = bufferWidth > 0 ? std::min(uint64_t(bufferWidth), w) : w;
    const uint64_t bh = bufferHeight > 0 ? std::min(uint64_t(bufferHeight), h) : h;
    const uint64_t stride = (3 * bw + 3) / 4 * 4;
    return stride * bh <= kLargestFrameBytes;
}

bool regionWithinFrame(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width, int64_t height) {
    return 0 <= x0 && x0 < x1 && x1 <= width && 0 <= y0 && y0 < y1 && y1 <= height;
}

bool requireFrameWithinLimits(Scene& scene) {
    const FrameSettings& settings = scene.frameSettings;
    const PixelRect& region = settings.region;
    if (!region.whole() &&
        !regionWithinFrame(region.x0, region.y0, region.x1, region.y1, settings.width, settings.height)) {
        scene.fail(engine_messages::kRegionOutsideFrame);
        return false;
    }
    if (frameWithinLimits(settings.width, settings.height, scene.antialiasing, settings.memoryBudget,
                          region.whole() ? 0 : region.columns(), region.whole() ? 0 : region.rows()))
        return true;
    scene.fail(engine_messages::kPictureTooLarge, Scene::FailureKind::kPictureTooLarge);
    return false;
}

bool refusedForSize(const Scene& scene) {
    return scene.stop && scene.failureKind == Scene::FailureKind::kPictureTooLarge;
}

const char* invalidViewValue(const Scene& scene) {
    using namespace engine_messages;
    if (!(scene.fieldOfView > 0.0 && scene.fieldOfView < kPi)) return kInvalidFieldOfView;
    if (!usable(scene.cameraPosition)) return kInvalidCameraPosition;
    if (!scene.autoDirection && !usable(scene.cameraDirection)) return kInvalidCameraDirection;
    if (!usable(scene.cameraVertical)) return kInvalidCameraVertical;
    if (scene.stereo) {
        if (!(scene.screenDistance > 0.0 && std::isfinite(scene.screenDistance))) return kInvalidScreenDistance;
        if (!std::isfinite(scene.eyeDistance)) return kInvalidEyeDistance;
    }
    // NaN fails every comparison, and so every check below.
    if (!usableLensValue(scene.focusDistance)) return kInvalidFocusDistance;
    if (!usableLensValue(scene.apertureRadius)) return kInvalidFocusAperture;
    // 0 is no fog; an infinite distance would fog nothing.
    if (!(scene.fogDistance >= 0.0 && std::isfinite(scene.fogDistance))) return kInvalidFogDistance;
    if (scene.fogHasColour) {
        const Colour& c = scene.fogColour;
        for (double component : {c.red, c.green, c.blue})
            if (!(component >= 0.0 && std::isfinite(component))) return kInvalidFogColour;
    }
    return nullptr;
}
