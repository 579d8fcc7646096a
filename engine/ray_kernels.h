// The inner loops of the walks over a tile's rays, on rays kept in arrays,
// in three builds that give the same bits: AVX2 (four rays an instruction),
// SSE2 (two) and plain C++. Each ray's arithmetic is the scalar one, in the
// same order and without fused multiply-adds, so the path taken never shows
// in a picture.
//
// The path is chosen once per process: the widest the processor has, or the
// one VORN_SIMD names (avx2, sse2 or plain) when the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SimdPath { kPlain, kSse2, kAvx2 };

// The path the walks use.
SimdPath simdPath();
// Whether this processor (and this build) can run path.
bool simdPathAvailable(SimdPath path);
// "avx2", "sse2" or "plain".
const char* simdPathName(SimdPath path);

// The hit point of one of a tile's rays and the normal summed for it, side
// by side so that a ray takes one cache line or two, whatever rays a piece
// holds. Five doubles long.
struct NormalRay {
    double x, y, z;
    float nx, ny, nz;
    float unused;
};
static_assert(sizeof(NormalRay) == 5 * sizeof(double), "the kernels step through rays by five doubles");

// A piece that pulls with the inverse cube of the squared distance (the
// default power): centre, the squared distance within which a point is near
// (reach² times the squared radius), and its measure.
struct CubicPull {
    double cx, cy, cz;
    double nearLimit;
    double measure;
};

// For the rays rays[0..n) (indices into arrays), in that order: a ray
// whose hit point x is near the piece (nearLimit > |x − c|²) gets near[i] = 1;
// any other gets near[i] = 0 and, when x is not the centre itself, its normal
// += measure / o³ · (x − c), with o = |x − c|² and each product rounded to
// single precision before it is added. Returns how many rays are near.
using CubicPullKernel = size_t (*)(const CubicPull& piece, NormalRay* arrays, const uint32_t* rays, size_t n,
                                   uint8_t* near);

// The kernel of path (which must be available).
CubicPullKernel cubicPullKernel(SimdPath path);
