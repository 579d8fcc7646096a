// The frame build: preparation, view setup, then the frame tile by tile.
// Workers take tiles from a shared counter (engine/parallel_tiles.h); each
// traces and shades a tile through its own ray records and state pool and
// resolves it into the tile's own pixels, so the picture is the same bytes
// for any number of workers.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "engine/scene.h"
#include "engine/frame_limits.h"
#include "engine/frame_progress.h"
#include "engine/messages.h"
#include "engine/parallel_tiles.h"
#include "engine/tile_context.h"
#include "engine/tiles.h"

bool Scene::setUpFrameView() {
    view = setUpView(*this, pool());
    if (view.aimed) {
        // The automatic aim moves the camera for the rest of the run.
        cameraPosition = view.position;
        cameraDirection = view.direction;
        if (hooks.cameraChanged) hooks.cameraChanged(cameraPosition, cameraDirection);
    }
    if (view.failure) {
        fail(view.failure);
        return false;
    }
    return true;
}

bool Scene::prepareFrame() {
    if (hooks.frameStarts) hooks.frameStarts();
    if (!requireFrameWithinLimits(*this)) return false;
    // The scene graph's preparation, then the view.
    prepare();
    if (stop) return false;
    return setUpFrameView() && !stop;
}

bool Scene::buildFrame() {
    if (!prepareFrame()) return false;
    const FrameSettings& settings = frameSettings;
    const int W = view.frameColumns;
    const int H = view.frameRows;
    if (checkOnly) return true;

    const TilePlan plan = planTiles(settings.memoryBudget, W, H, view.subpixelsPerSide, settings.tileCapBytes);
    const std::vector<TileRect> tiles = tileOrder(plan.side, W, H);
    const int n = view.subpixelsPerSide;

    // A region keeps the frame's tiles and renders those that meet it,
    // whole, so that its pixels are those of the whole frame's render.
    PixelRect region = settings.region;
    if (region.whole()) region = PixelRect{0, 0, settings.width, settings.height};
    std::vector<size_t> meeting;
    for (size_t i = 0; i < tiles.size(); ++i)
        if (tilePixels(tiles[i], n, region).x1 != 0) meeting.push_back(i);

    PixelRows frameBuffer;
    if (hooks.startFrame) {
        frameBuffer = hooks.startFrame(region.columns(), region.rows());
        if (!frameBuffer.pixels) {
            fail(engine_messages::kPictureTooLarge, FailureKind::kPictureTooLarge);
            return false;
        }
    } else {
        // No program around the engine: the scene keeps the picture itself.
        frameBuffer.rowStride = (static_cast<size_t>(region.columns()) * 3 + 3) / 4 * 4;
        ownPixels.assign(frameBuffer.rowStride * region.rows(), 0);
        frameBuffer.pixels = ownPixels.data();
    }
    frameBuffer.x0 = region.x0;
    frameBuffer.y0 = region.y0;
    frameBuffer.x1 = region.x1;
    frameBuffer.y1 = region.y1;

    // The progress counts the subpixels of the tiles that meet the region:
    // a rectangle of the tile grid.
    TileRect cover{W, 0, H, 0};
    for (size_t i : meeting) {
        cover.x0 = std::min(cover.x0, tiles[i].x0);
        cover.x1 = std::max(cover.x1, tiles[i].x1);
        cover.y0 = std::min(cover.y0, tiles[i].y0);
        cover.y1 = std::max(cover.y1, tiles[i].y1);
    }
    auto shareOf = [&cover](const TileRect& t) {
        return (t.x1 - t.x0) * 100.0 / (cover.x1 - cover.x0) * (t.y1 - t.y0) / (cover.y1 - cover.y0);
    };

    // Tiles a journal kept from an earlier run are in the buffer already.
    TileLog* const log = hooks.tileLog;
    double donePercent = 0.0;
    std::vector<size_t> todo;
    if (log) {
        if (const char* refused = log->begin(plan.side, n, tiles.size(), meeting.size(), frameBuffer)) {
            fail(refused);
            return false;
        }
        for (size_t i : meeting) {
            if (log->done(i)) donePercent += shareOf(tiles[i]);
            else todo.push_back(i);
        }
    } else {
        todo = meeting;
    }
    std::mutex logMutex;

    // The workers and their records survive between frames; a record array
    // is replaced only when the record count changes. The budget holds the
    // records of all workers together: a budget that holds fewer tiles of
    // records than there are threads gets fewer workers, and one worker's
    // tile always fits it.
    size_t threads =
        std::max<size_t>(1, std::min<size_t>(settings.threads == 0 ? 1 : settings.threads, todo.size()));
    const size_t tileBytes = plan.records * sizeof(RayRecord);
    if (tileBytes > 0) threads = std::min(threads, std::max<size_t>(1, settings.memoryBudget / tileBytes));
    // Workers this frame does not need give their records back.
    if (workers.size() > threads) workers.resize(threads);
    while (workers.size() < threads) workers.push_back(std::make_unique<TileContext>(*this, view));
    FrameProgress progress(hooks.progress);
    for (size_t i = 0; i < threads; ++i) workers[i]->startFrame(plan.records, tinted, frameBuffer.passes != nullptr, &progress, i == 0, cover);
    if (donePercent > 0.0) progress.add(donePercent, true);
    if (!renderThreads) renderThreads = std::make_unique<RenderThreads>();

    // A finished tile goes to the journal, in the rectangle's own pixels.
    auto renderTile = [&](TileContext& worker, size_t i) {
        std::optional<TileStats> stats = worker.renderTileInto(tiles[i], frameBuffer);
        if (stats && log) {
            PixelRect box = tilePixels(tiles[i], n, region);
            box.x0 -= region.x0;
            box.x1 -= region.x0;
            box.y0 -= region.y0;
            box.y1 -= region.y0;
            std::lock_guard<std::mutex> lock(logMutex);
            log->finished(i, box, frameBuffer);
        }
        return stats;
    };
    // A worker made anew after its memory ran out.
    auto newWorker = [&] {
        auto worker = std::make_unique<TileContext>(*this, view);
        worker->startFrame(plan.records, tinted, frameBuffer.passes != nullptr, &progress, false, cover);
        return worker;
    };
    const TilesOutcome outcome = parallelForTiles(*renderThreads, workers, todo, stop, renderTile, newWorker);
    if (!outcome.failure.empty()) {
        errorMessage = outcome.failure;
        failureKind = FailureKind::kOther;
    }
    for (size_t i = 0; i < threads; ++i) workers[i]->endFrame();
    renderStats += outcome.stats;
    if (hooks.progress) hooks.progress(progress.sum());
    return outcome.completed;
}
