// The interpolation functions of the language: Catmull-Rom curves through
// evenly spaced keys, open or closed, and the easing curves.
#pragma once

#include <cstddef>

namespace interpolation {

// The Catmull-Rom curve through keys[0] .. keys[count - 1], spaced evenly
// over t in [0, 1] (the first key at 0, the last at 1). Past the end keys
// the curve goes on as if there were one more key each side, mirrored
// through the end key, so that the end slopes continue the curve instead of
// stopping dead; with two keys the curve is a straight line. t outside
// [0, 1] is clamped; count must be 2 or more.
double spline(double t, const double* keys, size_t count);

// The closed Catmull-Rom curve through keys[0] .. keys[count - 1] and back to
// keys[0], periodic in t with period 1: the keys sit at t = i / count, and
// value and slope agree at 0 and 1. count must be 2 or more.
double splineLoop(double t, const double* keys, size_t count);

// t clamped to [0, 1], then 3t^2 - 2t^3, t^2 and 1 - (1 - t)^2.
double ease(double t);
double easeIn(double t);
double easeOut(double t);

}  // namespace interpolation
