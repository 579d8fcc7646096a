// The interpolation functions: spline and spline_loop through their keys,
// with continuing end slopes, smooth joins and a closed period; the easing
// curves, lerp and clamp; and their argument-count errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lang/interpolation.h"
#include "script_run.h"

namespace {

using langtest::Outcome;
using langtest::run;

double eval(const std::string& expression) {
    const Outcome o = run("x = " + expression + ";");
    EXPECT_EQ(o.error, "") << expression;
    return o.value("x");
}

TEST(Interpolation, ValuesAsListed) {
    struct Case {
        const char* expression;
        double value;
    } cases[] = {
        // spline passes through its keys, evenly spaced over [0, 1].
        {"spline(0, 2, 5, -1, 4)", 2},
        {"spline(1/3, 2, 5, -1, 4)", 5},
        {"spline(2/3, 2, 5, -1, 4)", -1},
        {"spline(1, 2, 5, -1, 4)", 4},
        // Outside [0, 1] it holds the end keys.
        {"spline(-0.5, 2, 5, -1, 4)", 2},
        {"spline(7, 2, 5, -1, 4)", 4},
        // Two keys: a straight line.
        {"spline(0.25, 1, 3)", 1.5},
        {"spline(0.7, -2, 8)", 5},
        // Keys on a line give the line (end slopes continue it).
        {"spline(0.1, 0, 1, 2, 3)", 0.3},
        {"spline(0.95, 0, 1, 2, 3)", 2.85},
        // Mid-segment: the Catmull-Rom value.
        {"spline(0.5, 0, 1, 0)", 1},
        // Keys 0, 1, 0; at t = 0.25, half way along the first segment, with
        // the mirrored key -1 before it: (0 + 2/2 + 2/4 - 2/8) / 2.
        {"spline(0.25, 0, 1, 0)", 0.625},
        // spline_loop: the keys at i / count, then back to the first.
        {"spline_loop(0, 2, 5, -1, 4)", 2},
        {"spline_loop(0.25, 2, 5, -1, 4)", 5},
        {"spline_loop(0.5, 2, 5, -1, 4)", -1},
        {"spline_loop(0.75, 2, 5, -1, 4)", 4},
        {"spline_loop(1, 2, 5, -1, 4)", 2},
        {"spline_loop(-0.75, 2, 5, -1, 4)", 5},
        {"spline_loop(3.5, 2, 5, -1, 4)", -1},
        // Easing: clamped to [0, 1].
        {"ease(0)", 0},
        {"ease(0.5)", 0.5},
        {"ease(0.25)", 3 * 0.0625 - 2 * 0.015625},
        {"ease(1)", 1},
        {"ease(-3)", 0},
        {"ease(4)", 1},
        {"ease_in(0.5)", 0.25},
        {"ease_in(2)", 1},
        {"ease_out(0.5)", 0.75},
        {"ease_out(-1)", 0},
        {"lerp(2, 6, 0.25)", 3},
        {"lerp(2, 6, 1.5)", 8},
        {"clamp(5, 0, 2)", 2},
        {"clamp(-5, 0, 2)", 0},
        {"clamp(1.5, 0, 2)", 1.5},
    };
    for (const Case& c : cases) EXPECT_NEAR(eval(c.expression), c.value, 1e-12) << c.expression;
    EXPECT_TRUE(std::isnan(eval("clamp(0/0, 0, 1)")));
}

// One-sided first derivatives.
double slopeBefore(double (*f)(double, const double*, size_t), double t, const std::vector<double>& keys) {
    const double h = 1e-6;
    return (f(t, keys.data(), keys.size()) - f(t - h, keys.data(), keys.size())) / h;
}

double slopeAfter(double (*f)(double, const double*, size_t), double t, const std::vector<double>& keys) {
    const double h = 1e-6;
    return (f(t + h, keys.data(), keys.size()) - f(t, keys.data(), keys.size())) / h;
}

TEST(Interpolation, SlopesAreSmoothAtTheJoinsAndContinueAtTheEnds) {
    const std::vector<double> keys = {2, 5, -1, 4, 0};
    // At each inner key the slope is the same from both sides, and it is
    // the Catmull-Rom slope (next key - previous key) / 2 per segment.
    for (size_t i = 1; i + 1 < keys.size(); ++i) {
        const double t = double(i) / double(keys.size() - 1);
        const double before = slopeBefore(interpolation::spline, t, keys);
        const double after = slopeAfter(interpolation::spline, t, keys);
        const double expected = (keys[i + 1] - keys[i - 1]) / 2 * double(keys.size() - 1);
        EXPECT_NEAR(before, expected, 1e-3) << "key " << i;
        EXPECT_NEAR(after, expected, 1e-3) << "key " << i;
    }
    // The end slopes are those of the first and last segment's chord, not 0.
    const double n = double(keys.size() - 1);
    EXPECT_NEAR(slopeAfter(interpolation::spline, 0, keys), (keys[1] - keys[0]) * n, 1e-3);
    EXPECT_NEAR(slopeBefore(interpolation::spline, 1, keys), (keys[4] - keys[3]) * n, 1e-3);
}

TEST(Interpolation, TheLoopClosesWithEqualValueAndSlope) {
    const std::vector<double> keys = {2, 5, -1, 4};
    const double n = double(keys.size());
    EXPECT_DOUBLE_EQ(interpolation::splineLoop(0, keys.data(), keys.size()),
                     interpolation::splineLoop(1, keys.data(), keys.size()));
    // The slope at the join of the last key back to the first, from both
    // sides, is (k1 - k_last) / 2 per segment.
    const double expected = (keys[1] - keys[3]) / 2 * n;
    EXPECT_NEAR(slopeBefore(interpolation::splineLoop, 1, keys), expected, 1e-3);
    EXPECT_NEAR(slopeAfter(interpolation::splineLoop, 0, keys), expected, 1e-3);
    // Periodic: any whole number of periods away, the same value.
    for (double t : {0.1, 0.37, 0.8, 0.999}) {
        const double v = interpolation::splineLoop(t, keys.data(), keys.size());
        EXPECT_NEAR(interpolation::splineLoop(t + 3, keys.data(), keys.size()), v, 1e-12) << t;
        EXPECT_NEAR(interpolation::splineLoop(t - 2, keys.data(), keys.size()), v, 1e-12) << t;
    }
}

TEST(Interpolation, WrongArgumentCountsFailAtTheCall) {
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"x = spline(0.5, 1);", "line 1:11: too few arguments in function call"},
        {"x = spline();", "line 1:11: too few arguments in function call"},
        {"x = spline_loop(0.5, 1);", "line 1:16: too few arguments in function call"},
        {"x = ease(1, 2);", "line 1:9: too many arguments in function call"},
        {"x = ease_in();", "line 1:12: too few arguments in function call"},
        {"x = ease_out(1, 2);", "line 1:13: too many arguments in function call"},
        {"x = lerp(1, 2);", "line 1:9: too few arguments in function call"},
        {"x = clamp(1, 2, 3, 4);", "line 1:10: too many arguments in function call"},
        // Counted while skipping too.
        {"if (0) x = lerp(1);", "line 1:16: too few arguments in function call"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.script).error, c.error) << c.script;
}

}  // namespace
