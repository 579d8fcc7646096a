// How a frame is cut into square tiles: small enough for the processor's
// caches and within the memory budget, the order the workers take them in,
// and how a tile's subpixels become pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The records of one tile never take more than this: past about 1 MiB the
// passes that walk a tile's rays for every piece miss the caches, and below
// about 0.1 MiB the pieces near the root are expanded again for too few rays.
constexpr size_t kTileCapBytes = 256 * 1024;

struct TilePlan {
    size_t records = 0;  // ray records held at once by one worker
    int side = 0;        // tile side in subpixels, a multiple of n
};

// The record count and tile side for a frame of columns x rows subpixels
// with n x n subpixels per pixel. Records are charged at their real size,
// and the smaller of the memory budget and capBytes decides. When that holds
// the whole frame it is one tile (side columns + rows); otherwise the side
// is the largest multiple of n whose square fits, and never less than n.
TilePlan planTiles(uint32_t memoryBudget, int columns, int rows, int n, size_t capBytes = kTileCapBytes);

// A tile: columns x0 <= x < x1, rows y0 <= y < y1, in subpixels.
struct TileRect {
    int x0, x1, y0, y1;
};

// A rectangle of the frame in pixels: columns x0 <= x < x1, rows
// y0 <= y < y1, row 0 the bottom row. An empty one (x1 = 0) is the whole
// frame.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool whole() const { return x1 == 0; }
    int columns() const { return x1 - x0; }
    int rows() const { return y1 - y0; }
};

// The pixels of the tile (subpixels, n to a pixel side) that lie in the
// region, which is non-empty; an empty rectangle when none does.
PixelRect tilePixels(const TileRect& tile, int n, const PixelRect& region);

// The tiles of a frame in rendering order: column strips of width side from
// the left, each cut into tiles from the bottom row up; the last strip and
// the last tile of a strip take what is left.
std::vector<TileRect> tileOrder(int side, int columns, int rows);

// One byte of a resolved pixel from the sum of a channel over n x n
// subpixels: 255 x the mean, rounded, limited to 0..255 (NaN gives 0).
uint8_t resolveChannel(double sum, int n);
