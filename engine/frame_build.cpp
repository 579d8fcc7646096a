// The frame build: preparation, view setup, then the frame tile by tile,
// each tile traced and shaded through its ray records and resolved into
// 24-bit pixels.
#include "engine/frame_build.h"

#include <algorithm>
#include <cmath>

#include "engine/builder.h"
#include "io/workspace.h"

TilePlan planTiles(uint32_t memoryBudget, int columns, int rows, int n) {
    TilePlan plan;
    const double frameRecords = static_cast<double>(columns) * rows;
    if (memoryBudget > frameRecords * kRayRecordBudgetBytes) {
        plan.records = static_cast<size_t>(columns) * rows;
        plan.side = columns + rows;
        return plan;
    }
    plan.records = static_cast<size_t>(memoryBudget / kRayRecordBudgetBytes);
    const int root = static_cast<int>(std::sqrt(static_cast<double>(plan.records)));
    plan.side = root / n * n;
    // A budget too small for one n x n block still renders, one pixel per
    // tile: the frame always holds at least that many records.
    if (plan.side < n) {
        plan.side = n;
        plan.records = std::max(plan.records, static_cast<size_t>(n) * n);
    }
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

void Builder::setFrameSize() {
    Workspace& ws = workspace ? *workspace : ::workspace();
    // An antialiasing factor below 1 draws one subpixel per pixel.
    subpixelsPerSide = std::max(1, static_cast<int>(antialiasing));
    frameColumns = subpixelsPerSide * ws.width;
    frameRows = subpixelsPerSide * ws.height;
}

namespace {

// Averages the n x n blocks of the current tile into the frame buffer.
void resolveTile(Builder& b, Workspace& ws) {
    const int n = b.subpixelsPerSide;
    for (int by = b.tileY0; by < b.tileY1; by += n) {
        for (int bx = b.tileX0; bx < b.tileX1; bx += n) {
            double sum[3] = {0.0, 0.0, 0.0};
            for (int y = by; y < by + n; ++y) {
                for (int x = bx; x < bx + n; ++x) {
                    const RayRecord& r = b.tileRecord(x, y);
                    for (int c = 0; c < 3; ++c) sum[c] += r.colour[c];
                }
            }
            ws.cursor = ws.pixels + static_cast<size_t>(by / n) * ws.rowStride +
                        static_cast<size_t>(bx / n) * 3;
            *ws.cursor++ = resolveChannel(sum[2], n);
            *ws.cursor++ = resolveChannel(sum[1], n);
            *ws.cursor++ = resolveChannel(sum[0], n);
        }
    }
}

}  // namespace

void Builder::addProgress(double percent) {
    Workspace& ws = workspace ? *workspace : ::workspace();
    ws.progress += percent;
    if (ws.progress - progressAtLastShow < 0.01) return;
    progressAtLastShow = ws.progress;
    ws.showProgress(false);
}

bool Builder::buildFrame() {
    Workspace& ws = workspace ? *workspace : ::workspace();
    setFrameSize();
    const int W = frameColumns;
    const int H = frameRows;

    // The scene graph's preparation, then the view setup of the base class.
    prepare();
    if (!stop) Builder::prepare();
    if (stop) return false;
    if (checkOnly) return true;

    const TilePlan plan = planTiles(ws.memoryBudget, W, H, subpixelsPerSide);
    if (plan.records != rayRecords.size()) rayRecords.assign(plan.records, RayRecord{});

    ws.progress = 0.0;
    progressAtLastShow = 0.0;
    ws.allocateFrame(ws.width, ws.height, 24);

    const int half = W / 2;
    const float backgroundColour[3] = {static_cast<float>(background.red),
                                       static_cast<float>(background.green),
                                       static_cast<float>(background.blue)};
    for (const TileRect& tile : tileOrder(plan.side, W, H)) {
        tileX0 = tile.x0;
        tileX1 = tile.x1;
        tileY0 = tile.y0;
        tileY1 = tile.y1;
        const size_t count = static_cast<size_t>(tileX1 - tileX0) * (tileY1 - tileY0);
        for (size_t i = 0; i < count; ++i) {
            RayRecord& r = rayRecords[i];
            r.flags |= kRayActive | kRayNoHit;
            r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
        }
        // The tile's share of the frame, in percent.
        const double share = (tileX1 - tileX0) * 100.0 / W * (tileY1 - tileY0) / H;

        if (!stereo) {
            currentEye = cameraPosition;
            tileIncrement = share;
            if (!renderTile()) return false;
        } else {
            currentEye = leftEye;
            tileIncrement = share / 2;
            if (!renderTile()) return false;
            // The right half of the frame is traced again from the right
            // eye; the left half keeps the left eye's hits and retries its
            // misses from the right eye. A retraced record starts afresh, so
            // no record sums the light of both eyes, and a right-half record
            // the right eye misses shows the background.
            for (int x = tileX0; x < tileX1; ++x) {
                for (int y = tileY0; y < tileY1; ++y) {
                    RayRecord& r = tileRecord(x, y);
                    if (x > half) {
                        r.flags |= kRayActive | kRayNoHit;
                    } else if (r.flags & kRayNoHit) {
                        r.flags |= kRayActive;
                    } else {
                        r.flags &= ~kRayActive;
                        continue;
                    }
                    r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
                }
            }
            currentEye = rightEye;
            if (!renderTile()) return false;
        }

        // Rays that never hit show the background.
        for (size_t i = 0; i < count; ++i) {
            RayRecord& r = rayRecords[i];
            if (r.flags & kRayNoHit)
                for (int c = 0; c < 3; ++c) r.colour[c] = backgroundColour[c];
        }
        resolveTile(*this, ws);
    }
    return true;
}
