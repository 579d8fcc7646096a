#include "engine/random_state.h"

#include <cmath>

// The multiplier 5^17 = 762939453125 as limbs of 14, 14 and 12 bits.
static const uint32_t kA0 = 11973;
static const uint32_t kA1 = 2800;
static const uint32_t kA2 = 2842;

// Limb products fit in 32 bits: 14 x 14 bits, and three of them plus a carry
// stay below 2^32.
void step(RandomState& s) {
    const uint32_t p0 = s.r0 * kA0;
    const uint32_t m = s.r0 * kA1 + s.r1 * kA0 + (p0 >> 14);
    const uint32_t high = s.r0 * kA2 + s.r1 * kA1 + s.r2 * kA0 + (m >> 14);
    s.r0 = p0 & 0x3fff;
    s.r1 = m & 0x3fff;
    s.r2 = high & 0xfff;
}

double fraction(const RandomState& s) {
    return s.r2 * (1.0 / 4096.0) + s.r1 * (1.0 / 67108864.0) + s.r0 * (1.0 / 1099511627776.0);
}

void multiply(RandomState& x, const RandomState& y) {
    const uint32_t p0 = x.r0 * y.r0;
    const uint32_t m = x.r0 * y.r1 + x.r1 * y.r0 + (p0 >> 14);
    const uint32_t high = x.r0 * y.r2 + x.r1 * y.r1 + x.r2 * y.r0 + (m >> 14);
    x.r0 = p0 & 0x3fff;
    x.r1 = m & 0x3fff;
    x.r2 = high & 0xfff;
}

// The low bits of trunc(v), as two's complement would mask them; values too
// large or not finite for an integer conversion are reduced first.
static uint32_t maskedWhole(double whole, uint32_t mask) {
    if (!std::isfinite(whole)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(whole, 16384.0))) & mask;
}

void setFromFraction(RandomState& s, double f) {
    const double d = f * 4096.0;
    const double dWhole = std::trunc(d);
    const double g = (d - dWhole) * 16384.0;
    const double gWhole = std::trunc(g);
    const double h = (g - gWhole) * 16384.0;
    s.r2 = maskedWhole(dWhole, 0xfff);
    s.r1 = maskedWhole(gWhole, 0x3fff);
    s.r0 = maskedWhole(std::trunc(h), 0x3fff);
}

void seedFromFraction(RandomState& s, double f) {
    setFromFraction(s, f);
    // Bits 0-19: all of r0 and the low six bits of r1.
    if (s.r0 == 0 && (s.r1 & 0x3f) == 0) s.r0 = 1;
}
