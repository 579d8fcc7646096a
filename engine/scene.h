// The scene: what the script set (settings, camera, materials, lights), the
// error state, the pool of traversal states for preparation, and what the
// frame build keeps between frames (the last frame's view, the workers).
// Digraph adds the scene graph; Affine and Moebius add the kind of maps.
//
// Rendering leaves the script's settings as the script left them: a frame
// reads them through its FrameView (engine/frame_view.h). While a frame
// renders, everything here is only read: each worker changes just its own
// TileContext (engine/tile_context.h). The stop flag is the one field a
// worker may write, and it is atomic.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/colour.h"
#include "engine/frame_view.h"
#include "engine/geometry.h"
#include "engine/light.h"
#include "engine/angles.h"
#include "engine/material.h"
#include "engine/random_state.h"
#include "engine/ray_record.h"
#include "engine/state_pool.h"
#include "engine/tile_stats.h"
#include "engine/tiles.h"

// A frame buffer: rows of rowStride bytes, row 0 the bottom row, pixels
// blue-green-red. It holds the frame's pixels x0 <= x < x1, y0 <= y < y1
// (the whole frame, or the region rendered); its row 0 is frame row y0.
struct PixelRows {
    uint8_t* pixels = nullptr;
    size_t rowStride = 0;
    int x0 = 0, y0 = 0;
    int x1 = INT32_MAX, y1 = INT32_MAX;
    // The frame's pixels x0 <= x < x1, y0 <= y < y1 at full precision too,
    // when set: kFullPixelChannels floats a pixel, rows of x1 - x0 pixels,
    // row 0 the bottom row (see FullPixel).
    float* full = nullptr;
    // The first hit of each pixel's rays, when set: kPassChannels floats a
    // pixel, laid out as full (see PassPixel).
    float* passes = nullptr;
};

// The floats of a pixel at full precision, in order.
enum FullPixel {
    kFullRed, kFullGreen, kFullBlue,            // the colour as the picture shows it, 0..1
    kShapeRed, kShapeGreen, kShapeBlue,         // the mean colour of the subpixels whose ray met the
                                                // shape, not blended with the background; 0 where none did
    kCoverage,                                  // the share of the subpixels whose ray met the shape
    kFullPixelChannels
};

// The floats of a pixel's first hit, in order: what the rays from the eye
// met first, of the subpixels whose ray met the shape. The nearest of those
// hits gives the depth, the position and the build; the normal is the mean
// of their normals, made unit length again.
enum PassPixel {
    kPassDepth,                                 // distance along the ray; +infinity where every ray missed
    kPassNormalX, kPassNormalY, kPassNormalZ,   // shading normal, world space; 0 where every ray missed
    kPassPositionX, kPassPositionY, kPassPositionZ,  // world position; 0 where every ray missed
    kPassBuild,                                 // the build, from 0 in script order; -1 where every ray missed
    kPassChannels
};

// Keeps the tiles of a frame as they finish, so that a render ended
// outright can go on from where it was (the run driver's tile journal).
// The frame build calls it from one thread at a time.
class TileLog {
public:
    virtual ~TileLog() = default;
    // The frame's tiles are planned: tileCount tiles of side subpixels, n x n
    // subpixels to a pixel, of which rendered meet the region rendered, into
    // buffer. Tiles kept from before are written into the buffer now. A
    // message (the frame then fails) or null.
    virtual const char* begin(int side, int n, size_t tileCount, size_t rendered, const PixelRows& buffer) = 0;
    // Whether the tile's pixels are in the buffer already.
    virtual bool done(size_t tile) const = 0;
    // The tile's pixels, box (buffer pixels, row 0 the buffer's first row),
    // are in the buffer.
    virtual void finished(size_t tile, const PixelRect& box, const PixelRows& buffer) = 0;
};

// The picture a frame is rendered for.
struct FrameSettings {
    int width = 320;                 // picture size in pixels
    int height = 240;
    uint32_t memoryBudget = 512000;  // upper bound for one worker's ray records, bytes
    unsigned threads = 1;            // render workers
    size_t tileCapBytes = kTileCapBytes;  // upper bound for one tile's records, bytes
    // The part of the frame rendered, within width x height; the frame
    // buffer has its size. Whole by default.
    PixelRect region;
};

// What the frame build needs from the program around it, installed by the
// run driver. The engine calls these from one thread only.
struct FrameHooks {
    // A frame's preparation begins: the script has set its lights and
    // materials for it.
    std::function<void()> frameStarts;
    // Sizes the frame buffer for a new frame and resets the progress display;
    // no pixels when it cannot hold a frame of that size.
    std::function<PixelRows(int width, int height)> startFrame;
    // The frame's progress so far, in percent.
    std::function<void(double percent)> progress;
    // The camera aimed itself: its new position and direction.
    std::function<void(const Point3& position, const Point3& direction)> cameraChanged;
    // Where finished tiles are kept, or null.
    TileLog* tileLog = nullptr;
};

class TileContext;
class RenderThreads;

// The scene is the source of the pieces (the stop flag and the widest
// expansion live there). It has a pool of states for preparation, the
// bounds and the view setup (pool()); render workers have pools of their
// own.
class Scene : public PieceSource {
public:
    Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // One piece of the attractor during a traversal.
    using State = StatePool::State;

    // Virtual operations, in slot order.

    // Pushes the root piece onto pool; the base version pushes a bare state.
    // False when the pool is exhausted or there is nothing to traverse.
    bool resetRoot(StatePool& pool) const override;
    State* newState() const override = 0;
    ~Scene() override;
    // The scene's preparation before a frame; the base has nothing to
    // prepare.
    virtual void prepare() {}
    // Pushes onto pool one child per used Subset of the (already unlinked)
    // state; false when a push fails.
    bool expand(State* state, StatePool& pool) const override = 0;
    // The same on the scene's own pool.
    bool expand(State* state) { return expand(state, preparationPool); }

    // The pool of states that preparation, the bounds and the view setup
    // traverse with.
    StatePool& pool() { return preparationPool; }
    const StatePool& pool() const { return preparationPool; }
    // The error for a piece whose descendants stopped shrinking.
    std::string neverShrinks(const State& piece) const override;

    // Materials: the first entry is the default material. Subsets hold
    // pointers into this list, so entries never move (std::list).
    std::list<Material> materials;
    const Material* defaultMaterial() const {
        assert(!materials.empty());  // resetMaterials keeps the default
        return &materials.front();
    }
    // Appends a material for a script's material list: default values with
    // diffuse 1.0.
    Material* addMaterial();
    // Back to the single default material.
    void resetMaterials();

    std::vector<Light> lights;
    Colour background;
    Colour ambient;
    uint32_t reflectBackground = 0;  // reflected rays that miss pick up the background

    int32_t tracingDepth = 1;   // ray passes; 1 = no reflections (the view's is 1 with a section)
    int32_t antialiasing = 1;   // subpixels per pixel side
    bool section = false;       // cross-section plane sectionNormal . x = sectionOffset
    Point3 sectionNormal;
    double sectionOffset = 0.0;
    bool stereo = false;
    double eyeDistance = 0.0;
    double screenDistance = 1.0;
    // Depth of field: rays start from a lens of apertureRadius about the eye
    // and meet on the sharp plane focusDistance ahead; off when either is 0
    // (the frame build refuses negative and non-finite values). Set by the
    // camera statement.
    double focusDistance = 0.0;
    double apertureRadius = 0.0;
    bool depthOfField() const { return focusDistance > 0.0 && apertureRadius > 0.0; }
    // Fog: a hit at path length d shows its colour faded towards the fog
    // colour (the background unless given) by 1 - exp(-d / fogDistance); off
    // at 0 (the frame build refuses negative and non-finite values).
    double fogDistance = 0.0;
    // Ambient occlusion: the ambient light at a hit is darkened by strength
    // x the share of the hemisphere over it that pieces within distance
    // block, estimated with occlusionRays directions; off at strength 0.
    static constexpr int kDefaultOcclusionRays = 8;
    double occlusionStrength = 0.0;
    double occlusionDistance = 0.0;
    int occlusionRays = kDefaultOcclusionRays;
    // Lens points per pixel for depth of field, stratified over the lens;
    // 0: one for each subpixel of the antialiasing.
    int lensSamples = 0;
    bool fogHasColour = false;
    Colour fogColour;

    Point3 cameraPosition;
    Point3 cameraDirection;
    Point3 cameraVertical;
    double fieldOfView = kDefaultFieldOfView;  // vertical, radians
    bool autoDirection = false;  // the camera statement gave no direction
    bool radianAngles = false;   // angle arguments are radians, else degrees

    // Draft normals: every frame sums them from pieces nearer to the hit
    // points, faster and coarser.
    bool draftNormals = false;
    // A normal reach that replaces the view's for every frame, for measuring
    // the normals against a finer estimate; 0 leaves the view's reach.
    double normalReachGiven = 0.0;
    bool smoothing = false;  // hit normals by field estimation

    FrameHooks hooks;  // set by the run driver
    // The picture every frame is rendered for: the job's, set once by the
    // run driver before the script runs.
    FrameSettings frameSettings;

    std::string errorMessage;
    // What the error message tells of, for the program around the engine
    // to act on without comparing texts.
    enum class FailureKind { kNone, kPictureTooLarge, kOther };
    FailureKind failureKind = FailureKind::kNone;
    // Raises the stop flag with message, of kind.
    void fail(const char* message, FailureKind kind = FailureKind::kOther);

    // ---- Renderer: view, frame tiling, intersection and shading ----
    // Everything below is written by the frame build, never by the script,
    // and the frame build writes nothing above but the stop flag, the error
    // message and the camera of the automatic aim.

    // Renders the current scene into the frame buffer the hooks give.
    bool buildFrame();
    // A check run: the frame build prepares the scene and sets up the view
    // (bounding spheres, automatic aim, lights in world coordinates), then
    // draws nothing and leaves the frame buffer alone.
    bool checkOnly = false;
    // Everything of buildFrame but the rendering: the preparation and the
    // view setup, which leave the aimed camera to the frames that follow. A
    // frame that is passed over calls this instead, so the later frames come
    // out as in a run that renders every frame.
    bool prepareFrame();
    // The view setup of a prepared scene, into view. When the camera aimed
    // itself, the aimed camera is written back into cameraPosition and
    // cameraDirection, so that the frames that follow start from it as if
    // the script had placed it there, and hooks.cameraChanged hears of it.
    // False, with the stop flag raised, on an invalid camera.
    bool setUpFrameView();
    // The view of the frame being built, or of the last one: what the
    // workers render and the reports show.
    FrameView view;

    // The render workers of the last frame, kept so that their records and
    // pools are reused by the next one; workers[0] rendered the last tile
    // when the frame had one worker.
    std::vector<std::unique_ptr<TileContext>> workers;
    // The threads that run the workers besides the caller's, kept for the
    // frames that follow (made by the first frame with more than one
    // worker; they end before the workers are destroyed).
    std::unique_ptr<RenderThreads> renderThreads;
    // The picture when no hook gives a frame buffer.
    std::vector<uint8_t> ownPixels;
    // Statistics since the scene was made: what every tile rendered did,
    // summed after each frame.
    TileStats renderStats;
    // ---- end of renderer fields ----

private:
    StatePool preparationPool;
};
