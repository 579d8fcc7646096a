// The measures of a piece's children where its Subsets carry no weights:
// each child weighs ri^D', with D' one Newton step from the parent's
// dimension estimate D towards sum (ri/r)^D' = 1.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// forEach(f) calls f on each child (a state or a child sphere) in list
// order; radius2, measure and dimension are the parent's. Children whose
// Subsets had weights keep the measures expansion gave them.
template <class ForEach>
void giveMeasures(ForEach forEach, double radius2, double measure, double dimension) {
    bool unweighted = false;
    forEach([&](auto& s) {
        if (s.share < 0.0) unweighted = true;
    });
    if (!unweighted) return;

    // Shares hold log(ri/r), then the weights. Pieces of one parent are
    // often all of a size: the logarithm and the power of a size are only
    // worked out again when the size changes.
    double sumT = 0.0;
    double sumTRho = 0.0;
    double lastRadius2 = std::numeric_limits<double>::quiet_NaN();
    double rho = 0.0;
    double t = 0.0;
    forEach([&](auto& s) {
        if (s.radius2 <= 0.0) return;
        if (s.radius2 != lastRadius2) {
            lastRadius2 = s.radius2;
            rho = std::log(s.radius2 / radius2) / 2;
            t = std::exp(rho * dimension);
        }
        s.share = rho;
        sumT += t;
        sumTRho += t * rho;
    });
    double next = 0.0;
    if (sumTRho != 0.0) {
        next = dimension - (sumT - 1) / sumTRho;
        if (next < 0.0) next = 2.0;
        double smallest = 100000.0;
        lastRadius2 = std::numeric_limits<double>::quiet_NaN();
        double weight = 0.0;
        forEach([&](auto& s) {
            if (s.radius2 == 0.0) return;
            if (s.radius2 != lastRadius2) {
                lastRadius2 = s.radius2;
                weight = std::exp(std::log(s.radius2) * next / 2);
            }
            s.share = weight;
            smallest = std::min(smallest, s.share);
        });
        forEach([&](auto& s) {
            if (s.radius2 == 0.0) s.share = smallest / 10;
        });
    } else {
        forEach([&](auto& s) { s.share = 1.0; });
    }
    double sumW = 0.0;
    int count = 0;
    forEach([&](auto& s) {
        sumW += s.share;
        ++count;
    });
    // Weights that underflowed all to zero split the measure evenly.
    const bool even = !(sumW > 0.0) || !std::isfinite(sumW);
    forEach([&](auto& s) {
        s.share = even ? measure / count : s.share * measure / sumW;
        s.dimension = next;
    });
}
