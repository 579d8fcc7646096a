// The SIMD builds of the walks' inner loops and the choice among them. This
// file is compiled without floating-point contraction: a fused multiply-add
// would round once where the scalar code rounds twice.
#include "engine/ray_kernels.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define VORN_X86 1
#include <immintrin.h>
#endif

namespace {

// One ray of the cubic pull, exactly as the scalar walk does it.
inline void cubicPullOne(const CubicPull& p, NormalRay* a, uint32_t ray, uint8_t& near) {
    const double vx = a[ray].x - p.cx;
    const double vy = a[ray].y - p.cy;
    const double vz = a[ray].z - p.cz;
    const double o = vx * vx + vy * vy + vz * vz;
    if (p.nearLimit > o) {
        near = 1;
        return;
    }
    near = 0;
    // A point exactly at a piece of no extent gets no direction from it.
    if (o > 0.0) {
        const double k = p.measure / (o * o * o);
        a[ray].nx += static_cast<float>(k * vx);
        a[ray].ny += static_cast<float>(k * vy);
        a[ray].nz += static_cast<float>(k * vz);
    }
}

// The rays from i on, one at a time; returns how many are near.
inline size_t cubicPullRest(const CubicPull& p, NormalRay* a, const uint32_t* rays, size_t i, size_t n,
                            uint8_t* near) {
    size_t nearCount = 0;
    for (; i < n; ++i) {
        cubicPullOne(p, a, rays[i], near[i]);
        nearCount += near[i];
    }
    return nearCount;
}

size_t cubicPullPlain(const CubicPull& p, NormalRay* a, const uint32_t* rays, size_t n, uint8_t* near) {
    return cubicPullRest(p, a, rays, 0, n, near);
}

#ifdef VORN_X86

// Two rays at a time; the float additions one lane at a time, which is the
// same addition.
size_t cubicPullSse2(const CubicPull& p, NormalRay* a, const uint32_t* rays, size_t n, uint8_t* near) {
    const __m128d cx = _mm_set1_pd(p.cx);
    const __m128d cy = _mm_set1_pd(p.cy);
    const __m128d cz = _mm_set1_pd(p.cz);
    const __m128d limit = _mm_set1_pd(p.nearLimit);
    const __m128d measure = _mm_set1_pd(p.measure);
    const __m128d zero = _mm_setzero_pd();
    size_t nearCount = 0;
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const uint32_t r0 = rays[i];
        const uint32_t r1 = rays[i + 1];
        const __m128d vx = _mm_sub_pd(_mm_set_pd(a[r1].x, a[r0].x), cx);
        const __m128d vy = _mm_sub_pd(_mm_set_pd(a[r1].y, a[r0].y), cy);
        const __m128d vz = _mm_sub_pd(_mm_set_pd(a[r1].z, a[r0].z), cz);
        const __m128d o = _mm_add_pd(_mm_add_pd(_mm_mul_pd(vx, vx), _mm_mul_pd(vy, vy)), _mm_mul_pd(vz, vz));
        const __m128d isNear = _mm_cmpgt_pd(limit, o);
        const int nearBits = _mm_movemask_pd(isNear);
        near[i] = static_cast<uint8_t>(nearBits & 1);
        near[i + 1] = static_cast<uint8_t>(nearBits >> 1);
        nearCount += (nearBits & 1) + (nearBits >> 1);
        const int pullBits = _mm_movemask_pd(_mm_andnot_pd(isNear, _mm_cmpgt_pd(o, zero)));
        if (!pullBits) continue;
        const __m128d k = _mm_div_pd(measure, _mm_mul_pd(_mm_mul_pd(o, o), o));
        float ax[4], ay[4], az[4];
        _mm_storeu_ps(ax, _mm_cvtpd_ps(_mm_mul_pd(k, vx)));
        _mm_storeu_ps(ay, _mm_cvtpd_ps(_mm_mul_pd(k, vy)));
        _mm_storeu_ps(az, _mm_cvtpd_ps(_mm_mul_pd(k, vz)));
        if (pullBits & 1) {
            a[r0].nx += ax[0];
            a[r0].ny += ay[0];
            a[r0].nz += az[0];
        }
        if (pullBits & 2) {
            a[r1].nx += ax[1];
            a[r1].ny += ay[1];
            a[r1].nz += az[1];
        }
    }
    return nearCount + cubicPullRest(p, a, rays, i, n, near);
}

// Four near flags, one byte each, from the four bits of a mask.
constexpr uint32_t spread(int bits) {
    return (bits & 1u) | (bits & 2u) << 7 | (bits & 4u) << 14 | (bits & 8u) << 21;
}
constexpr uint32_t kSpreadBits[16] = {spread(0), spread(1), spread(2),  spread(3),  spread(4),  spread(5),
                                      spread(6), spread(7), spread(8),  spread(9),  spread(10), spread(11),
                                      spread(12), spread(13), spread(14), spread(15)};

// Stores lane j of v at *to.
template <int j>
__attribute__((target("avx2"))) inline void storeLane(float* to, __m128 v) {
    const int bits = _mm_extract_ps(v, j);
    std::memcpy(to, &bits, sizeof bits);
}

// Four doubles and four floats from base at the given indices.
__attribute__((target("avx2"))) inline __m256d gather4(const double* base, __m128i index) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}
__attribute__((target("avx2"))) inline __m128 gather4(const float* base, __m128i index) {
    return _mm_mask_i32gather_ps(_mm_setzero_ps(), base, index, _mm_castsi128_ps(_mm_set1_epi32(-1)), 4);
}

// Four rays at a time, gathered by their indices. The normals of all four
// are stored back; those that feel no pull keep their own value.
__attribute__((target("avx2"))) size_t cubicPullAvx2(const CubicPull& p, NormalRay* a,
                                                   const uint32_t* rays, size_t n, uint8_t* near) {
    const __m256d cx = _mm256_set1_pd(p.cx);
    const __m256d cy = _mm256_set1_pd(p.cy);
    const __m256d cz = _mm256_set1_pd(p.cz);
    const __m256d limit = _mm256_set1_pd(p.nearLimit);
    const __m256d measure = _mm256_set1_pd(p.measure);
    const __m256d zero = _mm256_setzero_pd();
    size_t nearCount = 0;
    size_t i = 0;
    {
    // A ray's fields as doubles and floats from the start of the array.
    const double* const x = &a[0].x;
    const double* const y = &a[0].y;
    const double* const z = &a[0].z;
    float* const nxs = &a[0].nx;
    float* const nys = &a[0].ny;
    float* const nzs = &a[0].nz;
    for (; i + 4 <= n; i += 4) {
        const __m128i number = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rays + i));
        // Five doubles, ten floats a ray.
        const __m128i index = _mm_add_epi32(_mm_slli_epi32(number, 2), number);
        const __m128i floatIndex = _mm_add_epi32(index, index);
        const __m256d vx = _mm256_sub_pd(gather4(x, index), cx);
        const __m256d vy = _mm256_sub_pd(gather4(y, index), cy);
        const __m256d vz = _mm256_sub_pd(gather4(z, index), cz);
        const __m256d o =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vx, vx), _mm256_mul_pd(vy, vy)), _mm256_mul_pd(vz, vz));
        const __m256d isNear = _mm256_cmp_pd(limit, o, _CMP_GT_OQ);
        const __m256d pulls = _mm256_andnot_pd(isNear, _mm256_cmp_pd(o, zero, _CMP_GT_OQ));
        const int nearBits = _mm256_movemask_pd(isNear);
        const uint32_t flags = kSpreadBits[nearBits];
        nearCount += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(nearBits)));
        std::memcpy(near + i, &flags, sizeof flags);
        if (_mm256_testz_pd(pulls, pulls)) continue;
        const __m256d k = _mm256_div_pd(measure, _mm256_mul_pd(_mm256_mul_pd(o, o), o));
        // The pull's lanes as a float mask: the low halves of the 64-bit lanes.
        const __m128 keep = _mm_castsi128_ps(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(pulls), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))));
        const __m128 ox = gather4(nxs, floatIndex);
        const __m128 oy = gather4(nys, floatIndex);
        const __m128 oz = gather4(nzs, floatIndex);
        const __m128 nx = _mm_blendv_ps(ox, _mm_add_ps(ox, _mm256_cvtpd_ps(_mm256_mul_pd(k, vx))), keep);
        const __m128 ny = _mm_blendv_ps(oy, _mm_add_ps(oy, _mm256_cvtpd_ps(_mm256_mul_pd(k, vy))), keep);
        const __m128 nz = _mm_blendv_ps(oz, _mm_add_ps(oz, _mm256_cvtpd_ps(_mm256_mul_pd(k, vz))), keep);
        const uint32_t r0 = rays[i], r1 = rays[i + 1], r2 = rays[i + 2], r3 = rays[i + 3];
        storeLane<0>(nxs + 10 * size_t{r0}, nx);
        storeLane<1>(nxs + 10 * size_t{r1}, nx);
        storeLane<2>(nxs + 10 * size_t{r2}, nx);
        storeLane<3>(nxs + 10 * size_t{r3}, nx);
        storeLane<0>(nys + 10 * size_t{r0}, ny);
        storeLane<1>(nys + 10 * size_t{r1}, ny);
        storeLane<2>(nys + 10 * size_t{r2}, ny);
        storeLane<3>(nys + 10 * size_t{r3}, ny);
        storeLane<0>(nzs + 10 * size_t{r0}, nz);
        storeLane<1>(nzs + 10 * size_t{r1}, nz);
        storeLane<2>(nzs + 10 * size_t{r2}, nz);
        storeLane<3>(nzs + 10 * size_t{r3}, nz);
    }
    }
    return nearCount + cubicPullRest(p, a, rays, i, n, near);
}

#endif  // VORN_X86

SimdPath bestPath() {
#ifdef VORN_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdPath::kAvx2;
    return SimdPath::kSse2;
#else
    return SimdPath::kPlain;
#endif
}

SimdPath choosePath() {
    const SimdPath best = bestPath();
    const char* asked = std::getenv("VORN_SIMD");
    if (!asked) return best;
    for (SimdPath path : {SimdPath::kPlain, SimdPath::kSse2, SimdPath::kAvx2})
        if (std::strcmp(asked, simdPathName(path)) == 0 && simdPathAvailable(path)) return path;
    return best;
}

}  // namespace

const char* simdPathName(SimdPath path) {
    switch (path) {
    case SimdPath::kAvx2:
        return "avx2";
    case SimdPath::kSse2:
        return "sse2";
    case SimdPath::kPlain:
        break;
    }
    return "plain";
}

bool simdPathAvailable(SimdPath path) {
    switch (path) {
    case SimdPath::kPlain:
        return true;
    case SimdPath::kSse2:
        return bestPath() != SimdPath::kPlain;
    case SimdPath::kAvx2:
        return bestPath() == SimdPath::kAvx2;
    }
    return false;
}

SimdPath simdPath() {
    static const SimdPath path = choosePath();
    return path;
}

CubicPullKernel cubicPullKernel(SimdPath path) {
#ifdef VORN_X86
    if (path == SimdPath::kAvx2) return cubicPullAvx2;
    if (path == SimdPath::kSse2) return cubicPullSse2;
#endif
    return cubicPullPlain;
}
