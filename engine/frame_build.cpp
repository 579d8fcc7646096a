// The frame build: preparation, view setup, then the frame tile by tile.
// Workers take tiles from a shared counter; each traces and shades a tile
// through its own ray records and state pool and resolves it into the
// tile's own pixels, so the picture is the same bytes for any number of
// workers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

#include "engine/scene.h"
#include "engine/frame_limits.h"
#include "engine/frame_progress.h"
#include "engine/messages.h"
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
    if (!requireFrameWithinLimits(*this)) return false;
    // The scene graph's preparation, then the view.
    prepare();
    if (stop) return false;
    return setUpFrameView() && !stop;
}

bool Scene::buildFrame() {
    if (!prepareFrame()) return false;
    const FrameSettings settings = hooks.settings ? hooks.settings() : FrameSettings();
    const int W = view.frameColumns;
    const int H = view.frameRows;
    if (checkOnly) return true;

    const TilePlan plan = planTiles(settings.memoryBudget, W, H, view.subpixelsPerSide, settings.tileCapBytes);
    const std::vector<TileRect> tiles = tileOrder(plan.side, W, H);

    PixelRows frameBuffer;
    if (hooks.startFrame) {
        frameBuffer = hooks.startFrame(settings.width, settings.height);
        if (!frameBuffer.pixels) {
            fail(engine_messages::kPictureTooLarge);
            return false;
        }
    } else {
        // No program around the engine: the scene keeps the picture itself.
        frameBuffer.rowStride = (static_cast<size_t>(settings.width) * 3 + 3) / 4 * 4;
        ownPixels.assign(frameBuffer.rowStride * settings.height, 0);
        frameBuffer.pixels = ownPixels.data();
    }

    // The workers and their records survive between frames; a record array
    // is replaced only when the record count changes. The budget holds the
    // records of all workers together: a budget that holds fewer tiles of
    // records than there are threads gets fewer workers, and one worker's
    // tile always fits it.
    size_t threads =
        std::max<size_t>(1, std::min<size_t>(settings.threads == 0 ? 1 : settings.threads, tiles.size()));
    const size_t tileBytes = plan.records * sizeof(RayRecord);
    if (tileBytes > 0) threads = std::min(threads, std::max<size_t>(1, settings.memoryBudget / tileBytes));
    // Workers this frame does not need give their records back.
    if (workers.size() > threads) workers.resize(threads);
    while (workers.size() < threads) workers.push_back(std::make_unique<TileContext>(*this, view));
    FrameProgress progress(hooks.progress);
    for (size_t i = 0; i < threads; ++i) {
        TileContext& worker = *workers[i];
        if (worker.rayRecords.size() != plan.records) {
            // The old array goes first, so that the two are never held at once.
            worker.rayRecords = std::vector<RayRecord>();
            worker.rayRecords.assign(plan.records, RayRecord{});
        }
        worker.progress = &progress;
        worker.showsProgress = i == 0;
        worker.unreported = 0.0;
        worker.segmentsTraced = worker.shadowRaysTraced = 0;
        worker.walkFigures = WalkFigures{};
        worker.failure.clear();
    }

    std::atomic<size_t> nextTile{0};
    // Memory that ran out in a worker ends the frame, and the calling thread
    // reports it like memory that ran out anywhere else.
    std::atomic<bool> outOfMemory{false};
    auto work = [&](TileContext& worker) {
        try {
            while (!stop) {
                const size_t i = nextTile.fetch_add(1);
                if (i >= tiles.size()) break;
                // A failed tile has raised the stop flag: the other workers end too.
                worker.tileIndex = i;
                if (!worker.renderTileInto(tiles[i], frameBuffer)) {
                    stop = true;
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            stop = true;
        }
    };
    // Threads the system will not start (a limit on processes or on
    // memory) leave their tiles to the workers that did start: the picture
    // is the same for any number of them.
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work, std::ref(*workers[i]));
        } catch (const std::system_error&) {
            break;
        }
    }
    work(*workers[0]);
    for (std::thread& helper : helpers) helper.join();
    if (outOfMemory) throw std::bad_alloc();

    // A worker that failed says why; of several, the one with the first tile.
    const TileContext* failed = nullptr;
    for (size_t i = 0; i < threads; ++i) {
        const TileContext& worker = *workers[i];
        if (!worker.failure.empty() && (!failed || worker.tileIndex < failed->tileIndex)) failed = &worker;
    }
    if (failed) errorMessage = failed->failure;

    for (size_t i = 0; i < threads; ++i) {
        TileContext& worker = *workers[i];
        progress.add(worker.unreported, false);
        worker.unreported = 0.0;
        worker.progress = nullptr;
        segmentsTraced += worker.segmentsTraced;
        shadowRaysTraced += worker.shadowRaysTraced;
        walkFigures += worker.walkFigures;
    }
    if (hooks.progress) hooks.progress(progress.sum());
    return !stop;
}
