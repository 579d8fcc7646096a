// Tile planning and the tile order of a frame.
#include "engine/tiles.h"

#include <algorithm>
#include <cmath>

#include "engine/ray_record.h"

TilePlan planTiles(uint32_t memoryBudget, int columns, int rows, int n, size_t capBytes) {
    TilePlan plan;
    const size_t frameRecords = static_cast<size_t>(columns) * rows;
    const size_t bytes = std::min(static_cast<size_t>(memoryBudget), capBytes);
    const size_t records = bytes / sizeof(RayRecord);
    if (records >= frameRecords) {
        plan.records = frameRecords;
        // A side of columns + rows exceeds both frame dimensions, so tileOrder then yields one
        // tile covering the whole frame.
        plan.side = columns + rows;
        return plan;
    }
    // The division then multiplication rounds the root down to a multiple of n: 10000 records with
    // n = 3 give root 100 and side 99.
    const int root = static_cast<int>(std::sqrt(static_cast<double>(records)));
    // A budget too small for one n x n block still renders, one pixel per
    // tile.
    plan.side = std::max(root / n * n, n);
    plan.records = static_cast<size_t>(plan.side) * plan.side;
    return plan;
}

std::vector<TileRect> tileOrder(int side, int columns, int rows) {
    std::vector<TileRect> tiles;
    // Outer loop over column strips, inner over rows, so a strip's tiles come bottom-up before the
    // next strip starts.
    for (int x0 = 0; x0 < columns; x0 += side)
        for (int y0 = 0; y0 < rows; y0 += side)
            tiles.push_back(TileRect{x0, std::min(x0 + side, columns), y0, std::min(y0 + side, rows)});
    return tiles;
}

PixelRect tilePixels(const TileRect& tile, int n, const PixelRect& region) {
    PixelRect box;
    // Subpixel bounds become pixel bounds by integer division by n, then are clipped to the
    // region.
    box.x0 = std::max(tile.x0 / n, region.x0);
    box.x1 = std::min(tile.x1 / n, region.x1);
    box.y0 = std::max(tile.y0 / n, region.y0);
    box.y1 = std::min(tile.y1 / n, region.y1);
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return PixelRect{};
    return box;
}

uint8_t resolveChannel(double sum, int n) {
    const double v = sum * (255.0 / (static_cast<double>(n) * n));
    // The negated comparison sends negative values and NaN to 0.
    if (!(v >= 0.0)) return 0;
    // Rounds half up and clamps: sum 4.5 with n = 3 gives 127.5, hence 128.
    return static_cast<uint8_t>(std::min(std::floor(v + 0.5), 255.0));
}
