// What the walks of a frame did, pass by pass: the pieces visited and the
// processor time of the workers, for the benchmarks.
#pragma once

#include <cstdint>

struct WalkFigures {
    enum Pass { kIntersection, kNormals, kShading, kPasses };
    // Shading counts its shadow walks with it.
    uint64_t visits[kPasses] = {};
    double seconds[kPasses] = {};

    WalkFigures& operator+=(const WalkFigures& other) {
        for (int p = 0; p < kPasses; ++p) {
            visits[p] += other.visits[p];
            seconds[p] += other.seconds[p];
        }
        return *this;
    }
};
