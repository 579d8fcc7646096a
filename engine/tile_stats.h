// What rendering a tile did, for the statistics a frame keeps: each tile
// returns its counts as a value, and the frame sums them.
#pragma once

#include <cstdint>

#include "engine/walk_figures.h"

struct TileStats {
    // Ray segments intersected with the attractor (from the eye and
    // reflected), and rays traced towards a light for its shadows.
    uint64_t segmentsTraced = 0;
    uint64_t shadowRaysTraced = 0;
    // The walks, pass by pass.
    WalkFigures walks;

    TileStats& operator+=(const TileStats& other) {
        segmentsTraced += other.segmentsTraced;
        shadowRaysTraced += other.shadowRaysTraced;
        walks += other.walks;
        return *this;
    }
};
