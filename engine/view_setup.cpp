// The view setup: the camera frame, the automatic aim at the attractor, the
// stereo eyes, the size of a subpixel on the screen plane and the lights in
// world coordinates; and the mapping from a subpixel to its primary ray.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/detail.h"
#include "engine/scene.h"
#include "engine/frame_limits.h"
#include "engine/frame_view.h"
#include "engine/messages.h"

namespace {

// p.x along right + p.y along up + p.z along forward.
Point3 fromCamera(const Point3& p, const Point3& right, const Point3& up, const Point3& forward) {
    return right * p.x + up * p.y + forward * p.z;
}

}  // namespace

FrameView setUpView(const Scene& scene, StatePool& pool) {
    using namespace engine_messages;
    FrameView view;
    // Values no view can be set up from end the build before any work.
    if (const char* invalid = invalidViewValue(scene)) {
        view.failure = invalid;
        return view;
    }

    // The frame size in subpixels; an antialiasing factor below 1 draws one
    // subpixel per pixel.
    const FrameSettings& settings = scene.frameSettings;
    view.subpixelsPerSide = std::max(1, static_cast<int>(scene.antialiasing));
    view.frameColumns = view.subpixelsPerSide * settings.width;
    view.frameRows = view.subpixelsPerSide * settings.height;

    Point3 up = scene.cameraVertical;
    view.position = scene.cameraPosition;
    view.direction = scene.cameraDirection;

    // The root piece bounds the whole attractor.
    Point3 centre;
    double radius2 = 0.0;
    if (pool.resetStates()) {
        centre = pool.head()->centre;
        radius2 = pool.head()->radius2;
    }
    const double radius = std::sqrt(std::fmax(radius2, 0.0));

    if (scene.autoDirection) {
        // Back off along the line from the centre through the old position
        // until the bounding sphere just touches the top and bottom of the
        // picture.
        view.direction = centre - view.position;
        normalize(view.direction);
        const double distance = radius / std::sin(scene.fieldOfView / 2);
        view.position = centre - distance * view.direction;
        view.aimed = true;
    }
    pool.discard(nullptr);

    Point3 forward = view.direction;
    if (!normalize(forward)) {
        view.failure = kInvalidDirection;
        return view;
    }
    const double along = dot(up, forward);
    up = up - along * forward;
    if (!normalize(up)) {
        view.failure = kInvalidVertical;
        return view;
    }
    const Point3 right = cross(up, forward);
    view.forward = forward;
    view.up = up;
    view.right = right;

    if (scene.stereo) {
        const double h = scene.eyeDistance / 2;
        view.leftEye = view.position - h * right;
        view.rightEye = view.position + h * right;
        view.screenDistance = scene.screenDistance;
    } else {
        view.leftEye = view.rightEye = view.position;
        view.screenDistance = 1.0;
    }
    view.focusDistance = scene.focusDistance;
    view.apertureRadius = scene.apertureRadius;
    // Lens points beyond the subpixels' own take whole passes of the tile
    // (not for stereo, whose two eyes already take two).
    {
        const int perPass = view.subpixelsPerSide * view.subpixelsPerSide;
        view.lensPasses = view.depthOfField() && !scene.stereo && scene.lensSamples > perPass
                              ? (scene.lensSamples + perPass - 1) / perPass
                              : 1;
    }

    view.subpixelSize = 2 * view.screenDistance * std::tan(scene.fieldOfView / 2) / view.frameRows;

    view.lights = scene.lights;
    for (Light& light : view.lights) {
        if (light.attachment == 0) {
            const Point3 offset = fromCamera(light.position, right, up, forward);
            light.position = view.position + offset;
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
            light.radius = 0.0;  // only point and spot lights have a size
            light.attenuation[0] = 0.0;
            light.attenuation[1] = 0.0;
            light.attenuation[2] = 1.0;
        } else if (light.kind == kSpotLight) {
            // The spot cosines compare with the cosine of the angle to the
            // axis, so the axis must be a unit vector.
            normalize(light.direction);
        }
        if (scene.section) light.shadows = 0.0;
    }

    view.tracingDepth = scene.tracingDepth;
    view.coneFactor = engine_detail::kConeFactor;
    view.sectionNormal = scene.sectionNormal;
    view.sectionOffset = scene.sectionOffset;
    if (scene.section) {
        // The plane n.x = d keeps its place when n becomes a unit vector.
        const double n = length(view.sectionNormal);
        if (normalize(view.sectionNormal)) view.sectionOffset /= n;
        view.tracingDepth = 1;
        view.coneFactor = engine_detail::kSectionConeFactor;
    }
    // Frames that trace reflections sum normals from pieces farther away;
    // drafts from nearer ones. A reach given from outside replaces them all.
    const bool reflects = view.tracingDepth > 1;
    if (scene.normalReachGiven > 0.0)
        view.normalReach = scene.normalReachGiven;
    else if (scene.draftNormals)
        view.normalReach = reflects ? engine_detail::kDraftReflectedNormalReach : engine_detail::kDraftNormalReach;
    else
        view.normalReach = reflects ? engine_detail::kReflectedNormalReach : engine_detail::kNormalReach;
    return view;
}

double hashUnit(uint32_t a, uint32_t b, uint32_t c) {
    uint64_t h = (uint64_t(a) * 0x9E3779B1u) ^ (uint64_t(b) * 0x85EBCA77u) ^ (uint64_t(c) * 0xC2B2AE3Du);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return double(h >> 11) / double(1ull << 53);
}

namespace {

// The point (a, b) of the square [-1, 1]^2 on the unit disc, rings of the
// square onto rings of the disc: equal areas stay equal.
Point3 squareToDisc(double a, double b) {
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

}  // namespace

Point3 lensPoint(int x, int y, int n) { return discPoint(x, y, n, 0); }

Point3 discPoint(int x, int y, int n, uint32_t salt) {
    // Subpixel (i, j) of its pixel takes cell (i, j) of an n x n grid over
    // the unit square, at a place in the cell that differs from pixel to
    // pixel, so that the n x n subpixels of a pixel cover the whole lens.
    return discSample(x, y, n, 0, 1, salt);
}

Point3 lensSample(int x, int y, int n, int pass, int passes) { return discSample(x, y, n, pass, passes, 200000); }

Point3 discSample(int x, int y, int n, int pass, int passes, uint32_t salt) {
    const uint32_t px = uint32_t(x / n), py = uint32_t(y / n);
    const int total = passes * n * n;
    const int s = pass * n * n + (y % n) * n + (x % n);
    double a, b;
    const int side = static_cast<int>(std::lround(std::sqrt(double(total))));
    if (side * side == total) {
        // A square count: one point in each cell of a side x side grid.
        a = 2.0 * (s % side + hashUnit(px, py, salt + uint32_t(2 * s))) / side - 1.0;
        b = 2.0 * (s / side + hashUnit(px, py, salt + uint32_t(2 * s + 1))) / side - 1.0;
    } else {
        // Otherwise a lattice of equal rows, shifted as a whole per pixel.
        const double shiftA = hashUnit(px, py, salt);
        const double shiftB = hashUnit(px, py, salt + 1);
        a = 2.0 * (s + shiftA) / total - 1.0;
        const double f = s * 0.6180339887498949 + shiftB;
        b = 2.0 * (f - std::floor(f)) - 1.0;
    }
    return squareToDisc(a, b);
}

void FrameView::primaryRay(int x, int y, const Point3& eye, RayRecord& ray, int lensPass) const {
    const double o = subpixelSize * (x - frameColumns / 2.0);
    const double u = subpixelSize * (y - frameRows / 2.0);
    // The point on the screen plane; both stereo eyes look through the same one.
    const Point3 q = position + o * right + u * up + screenDistance * forward;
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
    const Point3 l = lensPasses > 1 ? lensSample(x, y, subpixelsPerSide, lensPass, lensPasses)
                                    : lensPoint(x, y, subpixelsPerSide);
    const Point3 start = eye + apertureRadius * l.x * right + apertureRadius * l.y * up;
    Point3 towards = sharp - start;
    if (!normalize(towards)) return;
    ray.origin = start;
    ray.direction = towards;
}
