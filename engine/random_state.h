// The engine's random generator: X <- 5^17 * X mod 2^40, kept as three limbs
// of 14, 14 and 12 bits so that stepping needs only 32-bit arithmetic.
#pragma once

#include <cstdint>

struct RandomState {
    uint32_t r0 = 0;  // bits 0-13
    uint32_t r1 = 0;  // bits 14-27
    uint32_t r2 = 0;  // bits 28-39
};

// X <- X * 5^17 mod 2^40.
void step(RandomState& state);
// X / 2^40, in [0, 1); the state is not changed.
double fraction(const RandomState& state);
// x <- x * y mod 2^40.
void multiply(RandomState& x, const RandomState& y);
// X <- floor(f * 2^40) up to rounding, for f in [0, 1).
void setFromFraction(RandomState& state, double f);
// setFromFraction for a seed the scripts give. A state with 20 or more
// trailing zero bits would repeat within a few steps (0.5 gives the same
// value for ever, since the multiplier is 1 mod 4), so such a state gets its
// lowest bit set; every other state is exactly setFromFraction's.
void seedFromFraction(RandomState& state, double f);
