/*
 * Checks a 40-bit state kept in three limbs of 14, 14 and 12 bits, low to high. Stepping
 * multiplies the state by 762939453125 modulo 2^40, multiply takes the product of two states
 * modulo 2^40, and fraction divides the state by 2^40. The two setters turn a fraction back into a
 * state. The helpers rebuild the whole integer from the limbs, so each limb operation is checked
 * against plain wide-integer arithmetic.
 */
#include "engine/random_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// r0 holds bits 0–13, r1 bits 14–27 and r2 bits 28–39; limbs are assumed already in range.
uint64_t value(const RandomState& s) {
    return s.r0 + (uint64_t(s.r1) << 14) + (uint64_t(s.r2) << 28);
}

// Inverse of value for x below 2^40; the masks drop any higher bits.
RandomState fromValue(uint64_t x) {
    return RandomState{uint32_t(x & 0x3fff), uint32_t((x >> 14) & 0x3fff), uint32_t((x >> 28) & 0xfff)};
}

const uint64_t kMask40 = (uint64_t(1) << 40) - 1;

// The 128-bit intermediate holds the up-to-80-bit product of two 40-bit factors before masking.
uint64_t product40(uint64_t a, uint64_t b) {
    return uint64_t((unsigned __int128)a * b) & kMask40;
}

TEST(RandomState, StepFromOneGivesTheMultiplier) {
    // Stepping 1 yields the multiplier itself, so these limbs and this fraction pin down the
    // step's constant.
    RandomState s{1, 0, 0};
    step(s);
    EXPECT_EQ(s.r0, 11973u);
    EXPECT_EQ(s.r1, 2800u);
    EXPECT_EQ(s.r2, 2842u);
    EXPECT_DOUBLE_EQ(fraction(s), 2842 / 4096.0 + 2800 / 67108864.0 + 11973 / 1099511627776.0);
}

TEST(RandomState, ZeroIsAbsorbingAndOneIsNeutral) {
    // A default state is zero, and zero stays zero under both step and multiply.
    RandomState zero;
    step(zero);
    EXPECT_EQ(value(zero), 0u);
    RandomState other{123, 4567, 89};
    multiply(zero, other);
    EXPECT_EQ(value(zero), 0u);
    EXPECT_EQ(fraction(zero), 0.0);

    RandomState x = other;
    multiply(x, RandomState{1, 0, 0});
    EXPECT_EQ(value(x), value(other));
}

TEST(RandomState, LimbArithmeticMatchesWideIntegers) {
    const unsigned seed = 99;
    std::mt19937_64 rng(seed);
    // The seed is fixed, and each failure prints it with the operands so the case can be replayed.
    for (int trial = 0; trial < 1000; ++trial) {
        const uint64_t x = rng() & kMask40;
        const uint64_t y = rng() & kMask40;
        RandomState s = fromValue(x);
        step(s);
        ASSERT_EQ(value(s), product40(x, 762939453125ull)) << "seed " << seed << " x " << x;
        ASSERT_LE(s.r0, 0x3fffu);
        ASSERT_LE(s.r1, 0x3fffu);
        ASSERT_LE(s.r2, 0xfffu);
        RandomState m = fromValue(x);
        multiply(m, fromValue(y));
        ASSERT_EQ(value(m), product40(x, y)) << "seed " << seed << " x " << x << " y " << y;
        EXPECT_DOUBLE_EQ(fraction(fromValue(x)), double(x) / double(uint64_t(1) << 40));
    }
}

TEST(RandomState, SetFromFraction) {
    struct Case {
        double f;
        RandomState expected;
    };
    // 0.25 + 2^-26 sets bit 38 (r2 = 1024) and bit 26 (r1 = 1).
    const Case cases[] = {
        {0.5, {0, 0, 2048}},
        {0.0, {0, 0, 0}},
        {1.5, {0, 0, 2048}},        // the integer part is masked away
        {0.25 + 1.0 / 67108864.0, {0, 1, 1024}},
        {-0.5, {0, 0, 2048}},       // two's complement of -2048 in 12 bits
    };
    for (const Case& c : cases) {
        // The nonzero start shows the setter overwrites every limb, r0 included.
        RandomState s{1, 1, 1};
        setFromFraction(s, c.f);
        EXPECT_EQ(value(s), value(c.expected)) << c.f;
    }
    for (double f : {0.1, 0.123456789, 0.999}) {
        RandomState s;
        setFromFraction(s, f);
        EXPECT_NEAR(fraction(s), f, 1e-12) << f;
    }
    // Values an integer cannot hold leave a defined state.
    for (double f : {1e300, -1e300, double(INFINITY), double(NAN)}) {
        RandomState s;
        setFromFraction(s, f);
        EXPECT_LE(s.r2, 0xfffu) << f;
        EXPECT_LE(s.r1, 0x3fffu) << f;
    }
}

// A seed whose state ends in 20 or more zero bits gets its lowest bit set;
// every other seed is exactly setFromFraction's.
TEST(RandomState, SeedFromFractionMendsOnlyStatesWithTwentyTrailingZeros) {
    struct Case {
        double f;
        uint64_t expected;
    };
    const uint64_t half = uint64_t(1) << 39;
    const Case cases[] = {
        {0.5, half + 1},
        {0.25, (half >> 1) + 1},
        {0.75, half + (half >> 1) + 1},
        {0.0, 1},
        {1.5, half + 1},
        {1.0 / (1 << 20), (uint64_t(1) << 20) + 1},  // exactly 20 trailing zeros
        {1.0 / (1 << 21), uint64_t(1) << 19},        // 19: kept
        {3.0 / (1 << 20), uint64_t(3) << 20 | 1},
    };
    for (const Case& c : cases) {
        RandomState s{7, 7, 7};
        seedFromFraction(s, c.f);
        EXPECT_EQ(value(s), c.expected) << c.f;
    }
    // None of these reach 20 trailing zeros; 0.5 + 2^-40 already has its lowest bit set.
    for (double f : {0.3, 0.1, 0.123456789, 0.999, 0.5 + 1.0 / 1099511627776.0}) {
        RandomState seeded;
        RandomState plain;
        seedFromFraction(seeded, f);
        setFromFraction(plain, f);
        EXPECT_EQ(value(seeded), value(plain)) << f;
    }
}

}  // namespace
