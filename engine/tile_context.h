// What one render worker changes while it renders a tile: the tile's ray
// records and ray lists, its own pool of traversal states, the counters and
// its share of the progress. The frame it renders (scene, materials, lights,
// camera, settings) is only read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/scene.h"
#include "engine/frame_view.h"
#include "engine/ray_record.h"
#include "engine/state_pool.h"
#include "engine/tile_stats.h"
#include "engine/tiles.h"
#include "engine/walk_figures.h"

// The frame's progress, shared by the workers: each adds what it finished,
// one of them shows it.
class FrameProgress;

// What a pass does with a ray at a piece (engine/piece_walk.h).
enum class RayFate {
    kDone,    // finished with this piece; it waits for the piece's siblings
    kRefine,  // needs the piece's children
    kLeaves,  // leaves the walk (a section hit, a blocked shadow ray)
};

// How a pass replaced a piece by its children.
enum class Split {
    kChildren,    // the children head the active list
    kNoChildren,  // nothing replaced the piece
    kEndWalk,     // the walk ends here (a stop, or the pass has its answer)
};

// A render worker. Its fields are written all through a walk (the pool's
// lists, the counts), so each worker starts on a line of its own and fills
// whole lines: two workers made one after the other would otherwise share
// the line where one ends and the next begins, and every write of one would
// take it from the other's processor. 128 bytes, since processors fetch
// lines in pairs.
class alignas(128) TileContext {
public:
    using State = StatePool::State;

    TileContext(const Scene& scene, const FrameView& view)
        : pool(static_cast<const PieceSource&>(scene)), scene(scene), view(view) {}

    // Readies the worker for a frame: an array of records ray records (with
    // their tints in a tinted scene and their first hits when the frame keeps
    // passes), no failure, and its share of the
    // frame's progress, which it shows when showsProgress. cover is the
    // rectangle of subpixels the progress counts.
    void startFrame(size_t records, bool tinted, bool passes, FrameProgress* progress, bool showsProgress, const TileRect& cover);
    // Hands the progress not yet added to the frame's, and leaves it.
    void endFrame();
    // Renders one tile into pixels: its records traced and shaded through
    // every bounce (both eyes for stereo), misses given the background, and
    // the n x n blocks resolved into their pixels. The tile's counts, or
    // nothing when the stop flag ended a pass.
    std::optional<TileStats> renderTileInto(const TileRect& tile, const PixelRows& frameBuffer);
    void resolveFullPixel(const PixelRows& frameBuffer, int bx, int by, const double sum[3]);
    // The first hit of the n x n block at (bx, by) into frameBuffer.passes.
    void resolvePassPixel(const PixelRows& frameBuffer, int bx, int by);

    // The record of subpixel (x, y) of the current tile.
    RayRecord& tileRecord(int x, int y) {
        return rayRecords[static_cast<size_t>(y - tileY0) * (tileX1 - tileX0) + (x - tileX0)];
    }
    const RayRecord& tileRecord(int x, int y) const {
        return rayRecords[static_cast<size_t>(y - tileY0) * (tileX1 - tileX0) + (x - tileX0)];
    }

    // Traces and shades the active records of the current tile through every
    // bounce; false when the stop flag ended a pass.
    bool renderTile();
    // renderTile once for each of the view's lens passes, each pass's
    // colours (the background for misses) averaged into the records.
    bool renderLensPasses(size_t count, double share);
    // Nearest hit for every ray of activeRays; false when the stop flag ended the walk.
    bool intersect();
    // Normals of the active records from the attractor's measure (or the
    // section plane); false when the stop flag ended the walk.
    bool normalsPass();
    // Ambient light, every light and the reflection step for the active
    // records; false when a shadow pass was stopped.
    bool shade();
    // Adds percent to the frame's progress. Offering the line for every
    // finished piece would cost more than the pieces: it goes to the frame
    // a hundredth of a percent at a time.
    void addProgress(double percent) {
        unreported += percent;
        if (unreported >= 0.01 && progress) reportProgress();
    }
    // Hands the unreported progress to the frame.
    void reportProgress();
    // Walks the pieces with rays for one pass (engine/piece_walk.h); the rays
    // still in the walk at its end go to *left. False when the stop flag
    // ended it.
    template <class Pass>
    bool walkPieces(RayRecord* rays, Pass& pass, RayRecord** left = nullptr);
    // Calls visit(record) for every active record of the current tile,
    // columns outer and rows inner: the order the ray lists are built in.
    template <class Visit>
    void forActiveRecords(Visit visit) {
        for (int x = tileX0; x < tileX1; ++x) {
            for (int y = tileY0; y < tileY1; ++y) {
                RayRecord& r = tileRecord(x, y);
                if (r.flags & kRayActive) visit(r);
            }
        }
    }
    // The active records of the current tile as a list, in reverse scan order.
    RayRecord* activeList() {
        RayRecord* list = nullptr;
        forActiveRecords([&list](RayRecord& r) {
            r.next = list;
            list = &r;
        });
        return list;
    }

    // This worker's traversal states: no other worker touches them.
    StatePool pool;
    const Scene& scene;
    const FrameView& view;
    std::vector<RayRecord> rayRecords;  // the current tile's records, reused across tiles and frames
    std::vector<RayTint> rayTints;      // one for each record in a tinted scene, else none
    std::vector<RayFirstHit> firstHits;  // one for each record when the frame keeps first hits, else none
    // Rays that shading sends from the hit points (occlusion, lights with a
    // size), and a number for each record that they gather.
    std::vector<RayRecord> hitRays;
    std::vector<float> hitShares;
    // The share of a light's shadow rays that reached it, for each record,
    // when a light with a size sends more than one ray from a subpixel.
    std::vector<float> litShares;
    int tileX0 = 0, tileX1 = 0;         // columns tileX0 <= x < tileX1, in subpixels
    int tileY0 = 0, tileY1 = 0;         // rows tileY0 <= y < tileY1; row 0 is the bottom row
    Point3 currentEye;                  // origin of primary rays
    double tileIncrement = 0.0;         // progress percent of the current tile pass
    int coverColumns = 0;               // the subpixels the frame's progress counts:
    int coverRows = 0;                  // the tiles it renders span this many (0: the frame)
    int bounce = 0;                     // 0 for rays from the eye
    int lensPass = 0;                   // of the view's lensPasses
    std::vector<float> lensSums;        // colours summed over the lens passes
    double passIncrement = 0.0;         // progress percent of one pass
    RayRecord* activeRays = nullptr;    // rays the intersection pass traces
    RayRecord* litRays = nullptr;       // rays the current light reaches
    uint64_t segmentsTraced = 0;        // the current tile's counts (TileStats)
    uint64_t shadowRaysTraced = 0;
    // What the walks did for the current tile, pass by pass; pieceVisits
    // counts up as the walks go.
    WalkFigures walkFigures;
    uint64_t pieceVisits = 0;
    FrameProgress* progress = nullptr;  // null: progress is not counted
    bool showsProgress = false;         // this worker offers the progress line
    double unreported = 0.0;            // progress not yet added to the frame's
};
