// The frame build: preparation, view setup, then the frame tile by tile.
// Workers take tiles from a shared counter; each traces and shades a tile
// through its own ray records and state pool and resolves it into the
// tile's own pixels, so the picture is the same bytes for any number of
// workers.
#include "engine/frame_build.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/builder.h"
#include "engine/tile_context.h"
#include "engine/frame_limits.h"
#include "engine/messages.h"

TilePlan planTiles(uint32_t memoryBudget, int columns, int rows, int n, size_t capBytes) {
    TilePlan plan;
    const size_t frameRecords = static_cast<size_t>(columns) * rows;
    const size_t bytes = std::min(static_cast<size_t>(memoryBudget), capBytes);
    const size_t records = bytes / sizeof(RayRecord);
    if (records >= frameRecords) {
        plan.records = frameRecords;
        plan.side = columns + rows;
        return plan;
    }
    const int root = static_cast<int>(std::sqrt(static_cast<double>(records)));
    // A budget too small for one n x n block still renders, one pixel per
    // tile.
    plan.side = std::max(root / n * n, n);
    plan.records = static_cast<size_t>(plan.side) * plan.side;
    return plan;
}

std::vector<TileRect> tileOrder(int side, int columns, int rows) {
    std::vector<TileRect> tiles;
    for (int x0 = 0; x0 < columns; x0 += side)
        for (int y0 = 0; y0 < rows; y0 += side)
            tiles.push_back(TileRect{x0, std::min(x0 + side, columns), y0, std::min(y0 + side, rows)});
    return tiles;
}

uint8_t resolveChannel(double sum, int n) {
    const double v = sum * (255.0 / (static_cast<double>(n) * n));
    if (!(v >= 0.0)) return 0;
    return static_cast<uint8_t>(std::min(std::floor(v + 0.5), 255.0));
}

// The frame's progress in percent, summed over the workers. Workers add in
// steps of a hundredth of a percent or more; only the first worker, which
// runs on the calling thread, shows the line.
class FrameProgress {
public:
    explicit FrameProgress(const std::function<void(double)>& show) : show(show) {}

    void add(double percent, bool mayShow) {
        std::lock_guard<std::mutex> lock(mutex);
        total += percent;
        if (mayShow && show) show(total);
    }
    double sum() {
        std::lock_guard<std::mutex> lock(mutex);
        return total;
    }

private:
    const std::function<void(double)>& show;
    std::mutex mutex;
    double total = 0.0;
};

void TileContext::reportProgress() {
    progress->add(unreported, showsProgress);
    unreported = 0.0;
}

void Builder::setFrameSize() {
    const FrameSettings settings = hooks.settings ? hooks.settings() : FrameSettings();
    // An antialiasing factor below 1 draws one subpixel per pixel.
    subpixelsPerSide = std::max(1, static_cast<int>(antialiasing));
    frameColumns = subpixelsPerSide * settings.width;
    frameRows = subpixelsPerSide * settings.height;
}

bool TileContext::renderTileInto(const TileRect& tile, const PixelRows& frameBuffer) {
    tileX0 = tile.x0;
    tileX1 = tile.x1;
    tileY0 = tile.y0;
    tileY1 = tile.y1;
    const int W = frame.frameColumns;
    const int H = frame.frameRows;
    const size_t count = static_cast<size_t>(tileX1 - tileX0) * (tileY1 - tileY0);
    for (size_t i = 0; i < count; ++i) {
        RayRecord& r = rayRecords[i];
        r.flags |= kRayActive | kRayNoHit;
        r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
    }
    // The tile's share of the frame, in percent.
    const double share = (tileX1 - tileX0) * 100.0 / W * (tileY1 - tileY0) / H;

    if (!frame.stereo) {
        currentEye = frame.cameraPosition;
        tileIncrement = share;
        if (!renderTile()) return false;
    } else {
        currentEye = frame.leftEye;
        tileIncrement = share / 2;
        if (!renderTile()) return false;
        // Each half shows what its own eye sees: the left half keeps the
        // left eye's picture, misses included (retracing them from the right
        // eye would put a shifted copy of the right eye's objects into the
        // left picture), and the right half is traced again from the right
        // eye, starting afresh.
        const int half = W / 2;
        for (int x = tileX0; x < tileX1; ++x) {
            for (int y = tileY0; y < tileY1; ++y) {
                RayRecord& r = tileRecord(x, y);
                if (x > half) {
                    r.flags |= kRayActive | kRayNoHit;
                    r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
                } else {
                    r.flags &= ~kRayActive;
                }
            }
        }
        currentEye = frame.rightEye;
        if (!renderTile()) return false;
    }

    // Rays that never hit show the background.
    const float backgroundColour[3] = {static_cast<float>(frame.background.red),
                                       static_cast<float>(frame.background.green),
                                       static_cast<float>(frame.background.blue)};
    for (size_t i = 0; i < count; ++i) {
        RayRecord& r = rayRecords[i];
        if (r.flags & kRayNoHit)
            for (int c = 0; c < 3; ++c) r.colour[c] = backgroundColour[c];
    }

    // Each n x n block of the tile becomes its own pixel of the frame.
    const int n = frame.subpixelsPerSide;
    for (int by = tileY0; by < tileY1; by += n) {
        for (int bx = tileX0; bx < tileX1; bx += n) {
            double sum[3] = {0.0, 0.0, 0.0};
            for (int y = by; y < by + n; ++y) {
                for (int x = bx; x < bx + n; ++x) {
                    const RayRecord& r = tileRecord(x, y);
                    for (int c = 0; c < 3; ++c) sum[c] += r.colour[c];
                }
            }
            uint8_t* pixel = frameBuffer.pixels + static_cast<size_t>(by / n) * frameBuffer.rowStride +
                             static_cast<size_t>(bx / n) * 3;
            pixel[0] = resolveChannel(sum[2], n);
            pixel[1] = resolveChannel(sum[1], n);
            pixel[2] = resolveChannel(sum[0], n);
        }
    }
    return true;
}

bool Builder::prepareFrame() {
    if (!requireFrameWithinLimits(*this)) return false;
    setFrameSize();
    // The scene graph's preparation, then the view setup of the base class.
    prepare();
    if (!stop) Builder::prepare();
    if (stop) return false;
    // Frames with reflections sum normals from pieces farther away, and the
    // wider reach stays for the frames that follow.
    if (smoothing && !section && tracingDepth > 1) normalReach = 4.0;
    return true;
}

bool Builder::buildFrame() {
    if (!prepareFrame()) return false;
    const FrameSettings settings = hooks.settings ? hooks.settings() : FrameSettings();
    const int W = frameColumns;
    const int H = frameRows;
    if (checkOnly) return true;

    const TilePlan plan = planTiles(settings.memoryBudget, W, H, subpixelsPerSide, settings.tileCapBytes);
    const std::vector<TileRect> tiles = tileOrder(plan.side, W, H);

    PixelRows frameBuffer;
    if (hooks.startFrame) {
        frameBuffer = hooks.startFrame(settings.width, settings.height);
        if (!frameBuffer.pixels) {
            fail(engine_messages::kPictureTooLarge);
            return false;
        }
    } else {
        // No program around the engine: the builder keeps the picture itself.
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
    while (workers.size() < threads) workers.push_back(std::make_unique<TileContext>(*this));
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
    }
    if (hooks.progress) hooks.progress(progress.sum());
    return !stop;
}
