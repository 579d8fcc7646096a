// The view setup: the camera frame, the automatic aim at the attractor, the
// stereo eyes, the size of a subpixel on the screen plane and the lights in
// world coordinates; and the mapping from a subpixel to its primary ray.
#include <cmath>

#include "engine/builder.h"
#include "engine/frame_limits.h"
#include "engine/messages.h"

namespace {

double dot(const Point3& a, const Point3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double length(const Point3& v) {
    return std::sqrt(dot(v, v));
}

// p.x along right + p.y along up + p.z along forward.
Point3 fromCamera(const Point3& p, const Point3& right, const Point3& up, const Point3& forward) {
    return Point3{p.x * right.x + p.y * up.x + p.z * forward.x,
                  p.x * right.y + p.y * up.y + p.z * forward.y,
                  p.x * right.z + p.y * up.z + p.z * forward.z};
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
    if (resetStates()) {
        centre = activeStates->centre;
        radius2 = activeStates->radius2;
    }
    const double radius = std::sqrt(std::fmax(radius2, 0.0));

    if (autoDirection) {
        // Back off along the line from the centre through the old position
        // until the bounding sphere just touches the top and bottom of the
        // picture.
        cameraDirection = Point3{centre.x - cameraPosition.x, centre.y - cameraPosition.y,
                                 centre.z - cameraPosition.z};
        normalize(cameraDirection);
        const double distance = radius / std::sin(fieldOfView / 2);
        cameraPosition = Point3{centre.x - distance * cameraDirection.x,
                                centre.y - distance * cameraDirection.y,
                                centre.z - distance * cameraDirection.z};
        if (hooks.cameraChanged) hooks.cameraChanged(cameraPosition, cameraDirection);
    }
    discard(nullptr);

    forward = cameraDirection;
    if (!normalize(forward)) return fail(kInvalidDirection);
    const double along = dot(up, forward);
    up = Point3{up.x - along * forward.x, up.y - along * forward.y, up.z - along * forward.z};
    if (!normalize(up)) return fail(kInvalidVertical);
    right = Point3{up.y * forward.z - forward.y * up.z, up.z * forward.x - forward.z * up.x,
                   forward.y * up.x - forward.x * up.y};

    if (stereo) {
        const double h = eyeDistance / 2;
        leftEye = Point3{cameraPosition.x - h * right.x, cameraPosition.y - h * right.y,
                         cameraPosition.z - h * right.z};
        rightEye = Point3{cameraPosition.x + h * right.x, cameraPosition.y + h * right.y,
                          cameraPosition.z + h * right.z};
    } else {
        screenDistance = 1.0;
        eyeDistance = 0.0;
        leftEye = rightEye = cameraPosition;
    }

    subpixelSize = 2 * screenDistance * std::tan(fieldOfView / 2) / frameRows;

    for (Light& light : lights) {
        if (light.attachment == 0) {
            const Point3 offset = fromCamera(light.position, right, up, forward);
            light.position = Point3{cameraPosition.x + offset.x, cameraPosition.y + offset.y,
                                    cameraPosition.z + offset.z};
            light.direction = fromCamera(light.direction, right, up, forward);
        }
        if (light.kind == kDirectionalLight) {
            // A point light a thousand bounding radii away, opposite to the
            // direction, shining with constant strength.
            Point3 towards{-light.direction.x, -light.direction.y, -light.direction.z};
            normalize(towards);
            const double reach = 1000 * radius;
            light.position = Point3{centre.x + reach * towards.x, centre.y + reach * towards.y,
                                    centre.z + reach * towards.z};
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

    coneFactor = 0.8;
    normalReach = 2.5;
    if (section) {
        // The plane n.x = d keeps its place when n becomes a unit vector.
        const double n = length(sectionNormal);
        if (normalize(sectionNormal)) sectionOffset /= n;
        tracingDepth = 1;
        coneFactor = 0.5;
    }
}

void Builder::primaryRay(int x, int y, const Point3& eye, RayRecord& ray) const {
    const double o = subpixelSize * (x - frameColumns / 2.0);
    const double u = subpixelSize * (y - frameRows / 2.0);
    // The point on the screen plane; both stereo eyes look through the same one.
    const Point3 q{cameraPosition.x + o * right.x + u * up.x + screenDistance * forward.x,
                   cameraPosition.y + o * right.y + u * up.y + screenDistance * forward.y,
                   cameraPosition.z + o * right.z + u * up.z + screenDistance * forward.z};
    Point3 d{q.x - eye.x, q.y - eye.y, q.z - eye.z};
    const double len = length(d);
    if (len >= 1e-15) d = Point3{d.x / len, d.y / len, d.z / len};
    ray.origin = eye;
    ray.direction = d;
    ray.footprint = static_cast<float>(subpixelsPerSide * subpixelSize / len);
}
