// One subpixel of the tile being rendered: its current ray segment, what the
// segment hit and the colour gathered so far. The records of a tile are the
// only per-subpixel storage of the renderer.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/geometry.h"
#include "engine/material.h"

// Flag bits of RayRecord::flags.
enum RayFlags : uint32_t {
    kRayActive = 1u,  // still to be traced or shaded
    kRayNoHit = 2u,   // no segment has hit anything yet: shows the background
};

struct RayRecord {
    // The fields every walk over the rays reads come first, together.
    Point3 origin;     // start of the current segment; after a hit, the hit point
    Point3 direction;  // unit direction of the current segment
    double distance;   // nearest hit on the segment; while lighting, from the light
    double pathLength;   // length of the path before the current segment
    RayRecord* next;     // the list a pass works on
    float footprint;     // angle one output pixel subtends along this ray
    uint32_t flags;
    // Then what a hit and the shading write.
    const Material* material;  // material of the nearest hit; null = no hit
    float normal[3];   // surface normal at the hit
    float weight;      // 1 for the primary ray, times the reflection at each bounce
    float colour[3];     // red, green, blue gathered so far (nominally 0..1)
};

// The colour of a tinted piece that a record's segment hit: colour + keep x
// the material's colour. Kept beside the records, only in tinted scenes.
struct RayTint {
    float colour[3];
    float keep;
};

// What a record's ray from the eye met first: kept beside the records, only
// when the frame keeps its first hits. depth is +infinity for a miss.
struct RayFirstHit {
    float depth;
    float normal[3];
    float position[3];
    int32_t build;
};

// Puts every ray of list in front of onto, one at a time; returns the new head.
inline RayRecord* prependEach(RayRecord* list, RayRecord* onto) {
    while (list) {
        RayRecord* next = list->next;
        list->next = onto;
        onto = list;
        list = next;
    }
    return onto;
}

// Whether a ray segment from its start to limit meets a ball of radius reach:
// t0 is the distance along the ray to the point nearest the ball's centre and
// q the squared distance from the start to the centre.
inline bool segmentMeetsBall(double t0, double q, double reach, double limit) {
    const double disc = t0 * t0 + reach * reach - q;
    if (disc >= 0.0) {
        const double e = std::sqrt(disc);
        return limit >= t0 - e && t0 + e >= 0.0;
    }
    return false;
}
