#include "lang/interpolation.h"

#include <cmath>

namespace interpolation {

namespace {

double clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// The uniform Catmull-Rom segment from p1 (u = 0) to p2 (u = 1).
double segment(double p0, double p1, double p2, double p3, double u) {
    return 0.5 * (2.0 * p1 + (p2 - p0) * u + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * u * u +
                  (3.0 * (p1 - p2) + p3 - p0) * u * u * u);
}

}  // namespace

double spline(double t, const double* keys, size_t count) {
    if (std::isnan(t)) return t;
    const size_t last = count - 1;  // segments
    const double s = clamp01(t) * double(last);
    size_t i = size_t(s);
    if (i >= last) i = last - 1;
    const double u = s - double(i);
    // The keys around the segment; beyond the ends, the key mirrored through
    // the end key.
    const double p1 = keys[i];
    const double p2 = keys[i + 1];
    const double p0 = i > 0 ? keys[i - 1] : 2.0 * p1 - p2;
    const double p3 = i + 2 <= last ? keys[i + 2] : 2.0 * p2 - p1;
    return segment(p0, p1, p2, p3, u);
}

double splineLoop(double t, const double* keys, size_t count) {
    if (!std::isfinite(t)) return std::nan("");
    const double s = (t - std::floor(t)) * double(count);
    size_t i = size_t(s);
    if (i >= count) i = count - 1;  // t just below a whole number
    const double u = s - double(i);
    auto key = [keys, count](size_t j) { return keys[j % count]; };
    return segment(key(i + count - 1), key(i), key(i + 1), key(i + 2), u);
}

double ease(double t) {
    t = clamp01(t);
    return t * t * (3.0 - 2.0 * t);
}

double easeIn(double t) {
    t = clamp01(t);
    return t * t;
}

double easeOut(double t) {
    t = clamp01(t);
    return 1.0 - (1.0 - t) * (1.0 - t);
}

}  // namespace interpolation
