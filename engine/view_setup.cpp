// The view setup: the camera frame, the automatic aim at the attractor, the
// stereo eyes, the size of a subpixel on the screen plane and the lights in
// world coordinates; and the mapping from a subpixel to its primary ray.
#include <cmath>
#include <cstdint>

#include "engine/detail.h"
#include "engine/builder.h"
#include "engine/frame_limits.h"
#include "engine/messages.h"

namespace {

// p.x along right + p.y along up + p.z along forward.
Point3 fromCamera(const Point3& p, const Point3& right, const Point3& up, const Point3& forward) {
    return right * p.x + up * p.y + forward * p.z;
}

}  // namespace

void Builder::prepare() {
    using namespace engine_messages;
    // Values no view can be set up from end the build before any work.
    if (const char* invalid = invalidViewValue(*this)) return fail(invalid);
    up = cameraVertical;

    // The root piece bounds the whole attractor.
    Point3 centre;
    double radius2 = 0.0;
    StatePool& states = pool();
    if (states.resetStates()) {
        centre = states.head()->centre;
        radius2 = states.head()->radius2;
    }
    const double radius = std::sqrt(std::fmax(radius2, 0.0));

    if (autoDirection) {
        // Back off along the line from the centre through the old position
        // until the bounding sphere just touches the top and bottom of the
        // picture.
        cameraDirection = centre - cameraPosition;
        normalize(cameraDirection);
        const double distance = radius / std::sin(fieldOfView / 2);
        cameraPosition = centre - distance * cameraDirection;
        if (hooks.cameraChanged) hooks.cameraChanged(cameraPosition, cameraDirection);
    }
    states.discard(nullptr);

    forward = cameraDirection;
    if (!normalize(forward)) return fail(kInvalidDirection);
    const double along = dot(up, forward);
    up = up - along * forward;
    if (!normalize(up)) return fail(kInvalidVertical);
    right = cross(up, forward);

    if (stereo) {
        const double h = eyeDistance / 2;
        leftEye = cameraPosition - h * right;
        rightEye = cameraPosition + h * right;
    } else {
        screenDistance = 1.0;
        eyeDistance = 0.0;
        leftEye = rightEye = cameraPosition;
    }

    subpixelSize = 2 * screenDistance * std::tan(fieldOfView / 2) / frameRows;

    for (Light& light : lights) {
        if (light.attachment == 0) {
            const Point3 offset = fromCamera(light.position, right, up, forward);
            light.position = cameraPosition + offset;
            light.direction = fromCamera(light.direction, right, up, forward);
        }
        if (light.kind == kDirectionalLight) {
            // A point light a thousand bounding radii away, opposite to the
            // direction, shining with constant strength.
            Point3 towards = -1.0 * light.direction;
            normalize(towards);
            const double reach = 1000 * radius;
            light.position = centre + reach * towards;
            light.kind = kPointLight;
            light.attenuation[0] = 0.0;
            light.attenuation[1] = 0.0;
            light.attenuation[2] = 1.0;
        } else if (light.kind == kSpotLight) {
            // The spot cosines compare with the cosine of the angle to the
            // axis, so the axis must be a unit vector.
            normalize(light.direction);
        }
        if (section) light.shadows = 0.0;
    }

    coneFactor = engine_detail::kConeFactor;
    normalReach = normalReachGiven > 0.0 ? normalReachGiven : engine_detail::kNormalReach;
    if (section) {
        // The plane n.x = d keeps its place when n becomes a unit vector.
        const double n = length(sectionNormal);
        if (normalize(sectionNormal)) sectionOffset /= n;
        tracingDepth = 1;
        coneFactor = engine_detail::kSectionConeFactor;
    }
}

namespace {

// A number in [0, 1) from the integers a, b, c: the same numbers give the
// same result in every run, on every worker.
double hashUnit(uint32_t a, uint32_t b, uint32_t c) {
    uint64_t h = (uint64_t(a) * 0x9E3779B1u) ^ (uint64_t(b) * 0x85EBCA77u) ^ (uint64_t(c) * 0xC2B2AE3Du);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return double(h >> 11) / double(1ull << 53);
}

}  // namespace

Point3 lensPoint(int x, int y, int n) {
    // Subpixel (i, j) of its pixel takes cell (i, j) of an n x n grid over
    // the unit square, at a place in the cell that differs from pixel to
    // pixel, so that the n x n subpixels of a pixel cover the whole lens.
    const uint32_t px = uint32_t(x / n), py = uint32_t(y / n);
    const int i = x % n, j = y % n;
    const double a = 2.0 * (i + hashUnit(px, py, uint32_t(2 * (j * n + i)))) / n - 1.0;
    const double b = 2.0 * (j + hashUnit(px, py, uint32_t(2 * (j * n + i) + 1))) / n - 1.0;
    // The square onto the disc, rings of the square onto rings of the disc:
    // equal areas stay equal.
    if (a == 0.0 && b == 0.0) return Point3{};
    const double quarter = 0.7853981633974483;
    double r, phi;
    if (std::fabs(a) > std::fabs(b)) {
        r = a;
        phi = quarter * (b / a);
    } else {
        r = b;
        phi = 2 * quarter - quarter * (a / b);
    }
    return Point3{r * std::cos(phi), r * std::sin(phi), 0.0};
}

void Builder::primaryRay(int x, int y, const Point3& eye, RayRecord& ray) const {
    const double o = subpixelSize * (x - frameColumns / 2.0);
    const double u = subpixelSize * (y - frameRows / 2.0);
    // The point on the screen plane; both stereo eyes look through the same one.
    const Point3 q = cameraPosition + o * right + u * up + screenDistance * forward;
    Point3 d = q - eye;
    const double len = length(d);
    if (len >= 1e-15) d = d / len;
    ray.origin = eye;
    ray.direction = d;
    ray.footprint = static_cast<float>(subpixelsPerSide * subpixelSize / len);
    if (!depthOfField()) return;

    // The ray leaves its own point of the lens about the eye and passes
    // through the point where the pinhole ray meets the sharp plane.
    const double along = dot(d, forward);
    if (!(along > 1e-15)) return;
    const Point3 sharp = eye + (focusDistance / along) * d;
    const Point3 l = lensPoint(x, y, subpixelsPerSide);
    const Point3 start = eye + apertureRadius * l.x * right + apertureRadius * l.y * up;
    Point3 towards = sharp - start;
    if (!normalize(towards)) return;
    ray.origin = start;
    ray.direction = towards;
}
