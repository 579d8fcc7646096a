// How one frame sees the scene: the camera frame, the stereo eyes, the size
// of a subpixel, the lights in world coordinates and the factors the passes
// use. setUpView works it out from the scene as the script left it, which
// it only reads; the frame build keeps it beside the scene for the workers.
#pragma once

#include <vector>

#include "engine/geometry.h"
#include "engine/light.h"
#include "engine/ray_record.h"

class Scene;
class StatePool;

// A number in [0, 1) from the integers a, b, c: the same numbers give the
// same result in every run, on every worker. Jitter that depends on a
// subpixel's place in the frame only keeps pictures the same for any tile
// size and thread count.
double hashUnit(uint32_t a, uint32_t b, uint32_t c);

struct FrameView {
    // The camera the frame is seen from: the script's, or where the
    // automatic aim put it (then aimed is set).
    Point3 position;
    Point3 direction;
    bool aimed = false;

    Point3 forward;  // unit viewing direction
    Point3 up;       // unit, perpendicular to forward
    Point3 right;    // up x forward: picture columns increase along it
    Point3 leftEye;  // the stereo eyes; both at position without stereo
    Point3 rightEye;
    double screenDistance = 1.0;  // the screen plane lies this far ahead; 1 without stereo
    double subpixelSize = 0.0;    // distance between subpixels on the screen plane
    // Depth of field, as the camera statement set it.
    double focusDistance = 0.0;
    double apertureRadius = 0.0;

    // Frame size in subpixels.
    int subpixelsPerSide = 1;  // antialiasing factor n in use (at least 1)
    int frameColumns = 0;      // W = n x picture width
    int frameRows = 0;         // H = n x picture height

    // The script's lights in world coordinates: camera-attached ones moved
    // with the camera, directional ones as point lights far away, spot axes
    // of unit length, no shadows with a section plane.
    std::vector<Light> lights;
    // The section plane sectionNormal . x = sectionOffset with a unit normal.
    Point3 sectionNormal;
    double sectionOffset = 0.0;
    // Ray passes: the script's tracing depth, 1 with a section plane.
    int tracingDepth = 1;
    double coneFactor = 0.0;   // a ray's cone: this x its footprint x its length
    double normalReach = 0.0;  // pieces nearer than this many radii are split for the normals

    // Why no view could be set up (a message of engine/messages.h), or null.
    const char* failure = nullptr;

    bool depthOfField() const { return focusDistance > 0.0 && apertureRadius > 0.0; }
    // Starts ray at eye through subpixel (x, y) of the screen plane and sets
    // its footprint.
    // lensPass: which of the lensPasses passes of the tile the ray is for.
    void primaryRay(int x, int y, const Point3& eye, RayRecord& ray, int lensPass = 0) const;
    // Passes of each tile, each with its own lens points, so that a pixel
    // gets at least the lens points the camera asks for; 1 without.
    int lensPasses = 1;
};

// The view of the prepared scene: the frame size from the hooks' settings,
// the camera frame (aiming the camera when the script gave no direction),
// the eyes, the subpixel size and the lights. pool serves the root piece,
// whose sphere the aim and the far lights need. On an invalid camera the
// view has a failure and nothing after it is set.
FrameView setUpView(const Scene& scene, StatePool& pool);

// The point of the unit disc (x, y; z = 0) that subpixel (x, y) starts its
// ray from when the camera has depth of field, n subpixels to a pixel side.
Point3 lensPoint(int x, int y, int n);
// The same spread of points with a jitter of its own for each salt.
Point3 discPoint(int x, int y, int n, uint32_t salt);
// Point pass x n x n + (subpixel's place in its pixel) of passes x n x n
// points spread evenly over the unit disc for the pixel of subpixel (x, y).
Point3 lensSample(int x, int y, int n, int pass, int passes);
// The same with a jitter of its own for each salt; with one pass, the
// point discPoint gives.
Point3 discSample(int x, int y, int n, int pass, int passes, uint32_t salt);
