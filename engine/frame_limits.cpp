#include "engine/frame_limits.h"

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

}  // namespace

bool frameWithinLimits(int64_t width, int64_t height, int64_t antialiasing, uint64_t memoryBudget) {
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
    const uint64_t stride = (3 * w + 3) / 4 * 4;
    return stride * h <= kLargestFrameBytes;
}

bool requireFrameWithinLimits(Scene& scene) {
    const FrameSettings settings = scene.hooks.settings ? scene.hooks.settings() : FrameSettings();
    if (frameWithinLimits(settings.width, settings.height, scene.antialiasing, settings.memoryBudget))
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
    return nullptr;
}
