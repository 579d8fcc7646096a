// Compares a rendered attractor with the chaos game's picture of it: the
// pixels its points project to through the same pinhole camera.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "engine/geometry.h"
#include "io/workspace.h"

namespace enginetest {

using PixelSet = std::set<std::pair<int, int>>;

inline Point3 unit(const Point3& v) {
    const double n = std::sqrt(dot(v, v));
    return Point3{v.x / n, v.y / n, v.z / n};
}

// The pixels whose grid points lie nearest to the perspective images of the
// points: a pinhole camera at position looking along direction with the
// vertical (0, 1, 0), vertical fov, picture columns along up x forward, row 0
// at the bottom.
inline PixelSet projectedPixels(const std::vector<Point3>& points, const Point3& position, const Point3& direction,
                                double fovDegrees, int width, int height) {
    const Point3 forward = unit(direction);
    const Point3 vertical{0, 1, 0};
    const double along = dot(vertical, forward);
    const Point3 up = unit(Point3{vertical.x - along * forward.x, vertical.y - along * forward.y,
                                  vertical.z - along * forward.z});
    const Point3 right = cross(up, forward);
    const double pixel = 2 * std::tan(fovDegrees * M_PI / 360) / height;
    PixelSet pixels;
    for (const Point3& p : points) {
        const Point3 v{p.x - position.x, p.y - position.y, p.z - position.z};
        const double depth = dot(v, forward);
        const int x = static_cast<int>(std::lround(dot(v, right) / (depth * pixel) + width / 2.0));
        const int y = static_cast<int>(std::lround(dot(v, up) / (depth * pixel) + height / 2.0));
        if (x >= 0 && x < width && y >= 0 && y < height) pixels.insert({x, y});
    }
    return pixels;
}

// The pixels of the picture in ws that have some red: with a background
// without red and a red ambient light, the pixels that show the attractor.
inline PixelSet redPixels(const Workspace& ws) {
    PixelSet pixels;
    for (int y = 0; y < int(ws.frame.frameHeight); ++y)
        for (int x = 0; x < int(ws.frame.frameWidth); ++x)
            if (ws.frame.pixels[static_cast<size_t>(y) * ws.frame.rowStride + 3 * static_cast<size_t>(x) + 2] > 0)
                pixels.insert({x, y});
    return pixels;
}

// True when some pixel of set lies within one pixel (in both directions) of (x, y).
inline bool hasNeighbour(const PixelSet& set, int x, int y) {
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (set.count({x + dx, y + dy})) return true;
    return false;
}

// Every hit lies within a pixel of the attractor's projected points, and
// every pixel of those points within a pixel of a hit.
inline void expectSameSilhouette(const PixelSet& hits, const PixelSet& cloud) {
    for (const auto& h : hits)
        EXPECT_TRUE(hasNeighbour(cloud, h.first, h.second))
            << "hit at (" << h.first << ", " << h.second << ") far from the attractor";
    for (const auto& c : cloud)
        EXPECT_TRUE(hasNeighbour(hits, c.first, c.second))
            << "attractor pixel (" << c.first << ", " << c.second << ") not drawn";
}

}  // namespace enginetest
