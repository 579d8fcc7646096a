// The renderer's side of a scene: settings, camera, materials, lights, the
// error state and the pool of traversal states. Digraph adds the scene graph;
// Affine and Mebius add the kind of maps.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/colour.h"
#include "engine/geometry.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/random_state.h"

#include "engine/ray_record.h"

class Workspace;

class Builder {
public:
    // One piece of the attractor during a traversal.
    struct State {
        virtual ~State() = default;
        // Makes this the root piece: measure 1, dimension 2, no rays, no material.
        virtual void reset();

        Point3 centre;               // bounding sphere, world coordinates
        double radius2 = 0.0;        // squared radius of that sphere
        double share = 1.0;          // measure of the piece, or its share of a pass
        double dimension = 2.0;      // running similarity-dimension estimate
        RayRecord* pendingRays = nullptr;  // handed back when the piece is finished
        Material* material = nullptr;      // inherited material; null = none
        State* next = nullptr;             // active list or free list
    };

    // Hard limit on traversal states: a push fails once more than this many
    // have been created, so at most kStateLimit + 1 ever exist.
    static constexpr int kStateLimit = 50000;

    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Virtual operations, in slot order.

    // Returns every active state to the free list and pushes one; false when
    // the pool is exhausted.
    virtual bool resetStates();
    virtual State* newState() = 0;
    virtual ~Builder();
    // The base version is the view setup (camera frame, automatic aim, stereo
    // eyes, lights in world coordinates); it lives in engine/view_setup.cpp.
    virtual void prepare();
    // Pushes one child per used Subset of the (already unlinked) state; false
    // when a push fails.
    virtual bool expand(State* state) = 0;

    // Traversal-state pool (engine/traversal.cpp).

    // Takes a recycled state (or a new one) and makes it the head of the
    // active list; nullptr when the pool is exhausted. Fields are stale.
    State* push();
    // Moves the state after `after` (the head when null) to the free list;
    // false when there is none.
    bool discard(State* after);
    // Unlinks and returns the head of the active list (nullptr when empty).
    State* popHead();
    // Puts an unlinked state on the free list.
    void recycle(State* state);
    // Replaces the head by its first descendants whose squared radius is
    // below factor x the head's; false when the pool runs out.
    bool refine(double factor);
    // Orders the states strictly between pre and stop by increasing squared
    // distance of their centres from reference.
    void sortByDistance(const Point3& reference, State* stop, State* pre);

    State* activeStates = nullptr;  // stack; the head is the current piece
    State* freeStates = nullptr;
    int stateCount = 0;             // states created so far

    // Materials: the first entry is the default material. Subsets hold
    // pointers into this list, so entries never move (std::list).
    std::list<Material> materials;
    Material* defaultMaterial() { return &materials.front(); }
    // Appends a material for a script's material list: default values with
    // diffuse 1.0.
    Material* addMaterial();
    // Back to the single default material.
    void resetMaterials();

    std::vector<Light> lights;
    Colour background;
    Colour ambient;
    uint32_t reflectBackground = 0;  // reflected rays that miss pick up the background

    int32_t tracingDepth = 1;   // ray passes; 1 = no reflections
    int32_t antialiasing = 1;   // subpixels per pixel side
    bool section = false;       // cross-section plane sectionNormal . x = sectionOffset
    Point3 sectionNormal;
    double sectionOffset = 0.0;
    bool stereo = false;
    double eyeDistance = 0.0;
    double screenDistance = 1.0;

    Point3 cameraPosition;
    Point3 cameraDirection;
    Point3 cameraVertical;
    double fieldOfView = 0.8726646259944445;  // vertical, radians (50 degrees)
    bool autoDirection = false;  // the camera statement gave no direction
    bool radianAngles = false;   // angle arguments are radians, else degrees

    double pieceDetail = 2.0;
    double shadowDetail = 2.0;
    double shadowCone = 1.0;
    double normalReach = 2.0;
    double coneFactor = 1.0;
    bool smoothing = false;  // hit normals by field estimation

    Workspace* workspace = nullptr;  // set by the run driver

    // A failed build sets stop and, mostly, errorMessage; the engine never throws.
    bool stop = false;
    std::string errorMessage;
    void fail(const char* message);

    // ---- Renderer: view, frame tiling, intersection and shading ----
    // Written by the view setup; read when rays are generated and shaded.
    Point3 forward;   // unit viewing direction
    Point3 up;        // unit, perpendicular to forward
    Point3 right;     // up x forward: picture columns increase along it
    Point3 leftEye;
    Point3 rightEye;
    double subpixelSize = 0.0;  // distance between subpixels on the screen plane
    // Renders the current scene into the workspace frame buffer.
    bool buildFrame();
    // A check run: the frame build prepares the scene and sets up the view
    // (bounding spheres, automatic aim, lights in world coordinates), then
    // draws nothing and leaves the frame buffer alone.
    bool checkOnly = false;

    // Frame tiling (engine/frame_build.cpp). Sizes and tile bounds are in
    // subpixels; row 0 is the bottom row.
    std::vector<RayRecord> rayRecords;  // the current tile's records, reused across tiles and frames
    int subpixelsPerSide = 1;           // antialiasing factor n in use (at least 1)
    int frameColumns = 0;               // W = n x picture width
    int frameRows = 0;                  // H = n x picture height
    int tileX0 = 0, tileX1 = 0;         // columns tileX0 <= x < tileX1
    int tileY0 = 0, tileY1 = 0;         // rows tileY0 <= y < tileY1
    Point3 currentEye;                  // origin of primary rays
    double tileIncrement = 0.0;         // progress percent of the current tile pass
    // Sets n, W and H from the antialiasing factor and the workspace's picture size.
    void setFrameSize();
    // The record of subpixel (x, y) of the current tile.
    RayRecord& tileRecord(int x, int y) {
        return rayRecords[static_cast<size_t>(y - tileY0) * (tileX1 - tileX0) + (x - tileX0)];
    }
    const RayRecord& tileRecord(int x, int y) const {
        return rayRecords[static_cast<size_t>(y - tileY0) * (tileX1 - tileX0) + (x - tileX0)];
    }
    // Starts ray at eye through subpixel (x, y) of the screen plane and sets
    // its footprint (engine/view_setup.cpp).
    void primaryRay(int x, int y, const Point3& eye, RayRecord& ray) const;

    // Passes over the current tile (engine/intersect.cpp, engine/shading.cpp).
    int bounce = 0;                     // 0 for rays from the eye
    double passIncrement = 0.0;         // progress percent of one pass
    RayRecord* activeRays = nullptr;    // rays the intersection pass traces
    RayRecord* litRays = nullptr;       // rays the current light reaches
    // Statistics since the builder was made: ray segments intersected with
    // the attractor (from the eye and reflected) and rays traced towards a
    // light for its shadows.
    uint64_t segmentsTraced = 0;
    uint64_t shadowRaysTraced = 0;
    double progressAtLastShow = 0.0;    // workspace progress when the line was last offered
    // Adds percent to the workspace's progress and offers the progress line
    // once it has risen by a hundredth of a percent: reading the processor
    // clock for every finished piece would cost more than the pieces.
    void addProgress(double percent);
    // Traces and shades the active records of the current tile through every
    // bounce; false when the stop flag ended a pass.
    bool renderTile();
    // Nearest hit for every ray of activeRays; false when the stop flag ended the walk.
    bool intersect();
    // Normals of the active records from the attractor's measure (or the
    // section plane); false when the stop flag ended the walk.
    bool normalsPass();
    // Refines the head with factor 0.7 and gives its new pieces measures
    // and dimension estimates; false when the state pool runs out.
    bool refineWithMeasures();
    // Ambient light, every light and the reflection step for the active
    // records; false when a shadow pass was stopped.
    bool shade();
    // Removes from litRays the rays whose way to light lightIndex is blocked;
    // false when the stop flag ended the walk.
    bool shadowPass(int lightIndex);
    // ---- end of renderer fields ----
};
