// A render worker's tile: its records traced and shaded through every
// bounce and resolved into pixels, and the pool operations the passes
// share. The walks themselves are in engine/intersect.cpp and
// engine/shading.cpp.
#include "engine/tile_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "engine/frame_progress.h"
#include "engine/passes.h"
#include "engine/tiles.h"

namespace {

// The processor time of the calling thread, in seconds.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts what one pass of a tile did into the worker's figures.
class PassMeter {
public:
    PassMeter(TileContext& tile, WalkFigures::Pass pass)
        : tile(tile), pass(pass), visits(tile.pieceVisits), start(threadSeconds()) {}
    ~PassMeter() {
        tile.walkFigures.visits[pass] += tile.pieceVisits - visits;
        tile.walkFigures.seconds[pass] += threadSeconds() - start;
    }

private:
    TileContext& tile;
    const WalkFigures::Pass pass;
    const uint64_t visits;
    const double start;
};

}  // namespace

void TileContext::reportProgress() {
    progress->add(unreported, showsProgress);
    unreported = 0.0;
}

void TileContext::startFrame(size_t records, bool tinted, bool passes, FrameProgress* frameProgress, bool shows,
                             const TileRect& cover) {
    if (rayRecords.size() != records) {
        // The old array goes first, so that the two are never held at once.
        rayRecords = std::vector<RayRecord>();
        rayRecords.assign(records, RayRecord{});
    }
    if (tinted)
        rayTints.resize(records);
    else
        rayTints = std::vector<RayTint>();
    if (passes)
        firstHits.resize(records);
    else
        firstHits = std::vector<RayFirstHit>();
    progress = frameProgress;
    showsProgress = shows;
    unreported = 0.0;
    pool.failure.clear();
    coverColumns = cover.x1 - cover.x0;
    coverRows = cover.y1 - cover.y0;
}

void TileContext::endFrame() {
    if (progress) progress->add(unreported, false);
    unreported = 0.0;
    progress = nullptr;
}

// The pixel of the n x n block at (bx, by) at full precision: the picture's
// colour from the sums of every subpixel, and the shape's own colour and
// coverage from those whose ray met it.
void TileContext::resolveFullPixel(const PixelRows& frameBuffer, int bx, int by, const double sum[3]) {
    const int n = view.subpixelsPerSide;
    double shape[3] = {0.0, 0.0, 0.0};
    int hits = 0;
    for (int y = by; y < by + n; ++y) {
        for (int x = bx; x < bx + n; ++x) {
            const RayRecord& r = tileRecord(x, y);
            if (r.flags & kRayNoHit) continue;
            ++hits;
            for (int c = 0; c < 3; ++c) shape[c] += r.colour[c];
        }
    }
    const double subpixels = double(n) * n;
    // The buffer holds the region rendered: its first pixel is (x0, y0).
    const int width = std::min(view.frameColumns / n, frameBuffer.x1) - frameBuffer.x0;
    float* pixel = frameBuffer.full + (static_cast<size_t>(by / n - frameBuffer.y0) * width +
                                       static_cast<size_t>(bx / n - frameBuffer.x0)) *
                                          kFullPixelChannels;
    for (int c = 0; c < 3; ++c) {
        pixel[kFullRed + c] = static_cast<float>(sum[c] / subpixels);
        pixel[kShapeRed + c] = hits > 0 ? static_cast<float>(shape[c] / hits) : 0.0f;
    }
    pixel[kCoverage] = static_cast<float>(hits / subpixels);
}

// The first hit of the n x n block at (bx, by): the depth, position and
// build of the nearest subpixel hit, and the mean normal of every hit, made
// unit length again.
void TileContext::resolvePassPixel(const PixelRows& frameBuffer, int bx, int by) {
    const int n = view.subpixelsPerSide;
    const RayFirstHit* nearest = nullptr;
    double normal[3] = {0.0, 0.0, 0.0};
    for (int y = by; y < by + n; ++y) {
        for (int x = bx; x < bx + n; ++x) {
            const RayFirstHit& first = firstHits[&tileRecord(x, y) - rayRecords.data()];
            if (!(first.depth < std::numeric_limits<float>::infinity())) continue;
            if (!nearest || first.depth < nearest->depth) nearest = &first;
            for (int c = 0; c < 3; ++c) normal[c] += first.normal[c];
        }
    }
    const int width = std::min(view.frameColumns / n, frameBuffer.x1) - frameBuffer.x0;
    float* pixel = frameBuffer.passes + (static_cast<size_t>(by / n - frameBuffer.y0) * width +
                                         static_cast<size_t>(bx / n - frameBuffer.x0)) *
                                            kPassChannels;
    if (!nearest) {
        pixel[kPassDepth] = std::numeric_limits<float>::infinity();
        for (int c = kPassNormalX; c < kPassBuild; ++c) pixel[c] = 0.0f;
        pixel[kPassBuild] = -1.0f;
        return;
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    pixel[kPassDepth] = nearest->depth;
    for (int c = 0; c < 3; ++c) {
        pixel[kPassNormalX + c] = length > 0.0 ? static_cast<float>(normal[c] / length) : 0.0f;
        pixel[kPassPositionX + c] = nearest->position[c];
    }
    pixel[kPassBuild] = static_cast<float>(nearest->build);
}

std::optional<TileStats> TileContext::renderTileInto(const TileRect& tile, const PixelRows& frameBuffer) {
    segmentsTraced = shadowRaysTraced = 0;
    walkFigures = WalkFigures{};
    tileX0 = tile.x0;
    tileX1 = tile.x1;
    tileY0 = tile.y0;
    tileY1 = tile.y1;
    const int W = view.frameColumns;
    const int H = view.frameRows;
    const size_t count = static_cast<size_t>(tileX1 - tileX0) * (tileY1 - tileY0);
    for (size_t i = 0; i < count; ++i) {
        RayRecord& r = rayRecords[i];
        r.flags |= kRayActive | kRayNoHit;
        r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
    }
    // The tile's share of the frame (or of the tiles rendered), in percent.
    const int spanColumns = coverColumns > 0 ? coverColumns : W;
    const int spanRows = coverRows > 0 ? coverRows : H;
    const double share = (tileX1 - tileX0) * 100.0 / spanColumns * (tileY1 - tileY0) / spanRows;

    if (!scene.stereo && view.lensPasses > 1) {
        if (!renderLensPasses(count, share)) return std::nullopt;
    } else if (!scene.stereo) {
        currentEye = view.position;
        tileIncrement = share;
        if (!renderTile()) return std::nullopt;
    } else {
        currentEye = view.leftEye;
        tileIncrement = share / 2;
        if (!renderTile()) return std::nullopt;
        // Each half shows what its own eye sees: the left half keeps the
        // left eye's picture, misses included (retracing them from the right
        // eye would put a shifted copy of the right eye's objects into the
        // left picture), and the right half is traced again from the right
        // eye, starting afresh.
        const int half = W / 2;
        for (int x = tileX0; x < tileX1; ++x) {
            for (int y = tileY0; y < tileY1; ++y) {
                RayRecord& r = tileRecord(x, y);
                if (x > half) {
                    r.flags |= kRayActive | kRayNoHit;
                    r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
                } else {
                    r.flags &= ~kRayActive;
                }
            }
        }
        currentEye = view.rightEye;
        if (!renderTile()) return std::nullopt;
    }

    // Rays that never hit show the background.
    const float backgroundColour[3] = {static_cast<float>(scene.background.red),
                                       static_cast<float>(scene.background.green),
                                       static_cast<float>(scene.background.blue)};
    for (size_t i = 0; i < count; ++i) {
        RayRecord& r = rayRecords[i];
        if (r.flags & kRayNoHit)
            for (int c = 0; c < 3; ++c) r.colour[c] = backgroundColour[c];
    }

    // Each n x n block of the tile becomes its own pixel of the frame, when
    // the frame buffer holds that pixel.
    const int n = view.subpixelsPerSide;
    for (int by = tileY0; by < tileY1; by += n) {
        if (by / n < frameBuffer.y0 || by / n >= frameBuffer.y1) continue;
        for (int bx = tileX0; bx < tileX1; bx += n) {
            if (bx / n < frameBuffer.x0 || bx / n >= frameBuffer.x1) continue;
            double sum[3] = {0.0, 0.0, 0.0};
            for (int y = by; y < by + n; ++y) {
                for (int x = bx; x < bx + n; ++x) {
                    const RayRecord& r = tileRecord(x, y);
                    for (int c = 0; c < 3; ++c) sum[c] += r.colour[c];
                }
            }
            uint8_t* pixel = frameBuffer.pixels + static_cast<size_t>(by / n - frameBuffer.y0) * frameBuffer.rowStride +
                             static_cast<size_t>(bx / n - frameBuffer.x0) * 3;
            pixel[0] = resolveChannel(sum[2], n);
            pixel[1] = resolveChannel(sum[1], n);
            pixel[2] = resolveChannel(sum[0], n);
            if (frameBuffer.full) resolveFullPixel(frameBuffer, bx, by, sum);
            if (frameBuffer.passes) resolvePassPixel(frameBuffer, bx, by);
        }
    }
    TileStats stats;
    stats.segmentsTraced = segmentsTraced;
    stats.shadowRaysTraced = shadowRaysTraced;
    stats.walks = walkFigures;
    return stats;
}

bool TileContext::renderLensPasses(size_t count, double share) {
    const int passes = view.lensPasses;
    const float backgroundColour[3] = {static_cast<float>(scene.background.red),
                                       static_cast<float>(scene.background.green),
                                       static_cast<float>(scene.background.blue)};
    lensSums.assign(count * 3, 0.0f);
    currentEye = view.position;
    tileIncrement = share / passes;
    for (lensPass = 0; lensPass < passes; ++lensPass) {
        for (size_t i = 0; i < count; ++i) {
            RayRecord& r = rayRecords[i];
            r.flags |= kRayActive | kRayNoHit;
            r.colour[0] = r.colour[1] = r.colour[2] = 0.0f;
        }
        if (!renderTile()) {
            lensPass = 0;
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const RayRecord& r = rayRecords[i];
            for (int c = 0; c < 3; ++c)
                lensSums[3 * i + c] += (r.flags & kRayNoHit) ? backgroundColour[c] : r.colour[c];
        }
    }
    lensPass = 0;
    // The records hold the mean of the passes, misses included.
    for (size_t i = 0; i < count; ++i) {
        RayRecord& r = rayRecords[i];
        r.flags &= ~kRayNoHit;
        for (int c = 0; c < 3; ++c) r.colour[c] = lensSums[3 * i + c] / passes;
    }
    return true;
}

bool TileContext::renderTile() {
    // Primary rays for every active record.
    for (int x = tileX0; x < tileX1; ++x) {
        for (int y = tileY0; y < tileY1; ++y) {
            RayRecord& r = tileRecord(x, y);
            if (!(r.flags & kRayActive)) continue;
            view.primaryRay(x, y, currentEye, r, lensPass);
            r.weight = 1.0f;
            r.distance = 0.0;
            r.pathLength = 0.0;
        }
    }

    // A tracing depth below 1 traces the primary rays only.
    const int depth = std::max(1, static_cast<int>(view.tracingDepth));
    int passes = 1;
    if (scene.smoothing && !scene.section) ++passes;
    if (scene.occlusionStrength > 0.0) ++passes;
    for (const Light& light : view.lights)
        if (light.shadows > 0 && light.shadowSwitch != 0) ++passes;
    // In floating point: a tracing depth near the largest int times the
    // passes would overflow.
    passIncrement = tileIncrement / (static_cast<double>(passes) * depth);

    const float backgroundColour[3] = {static_cast<float>(scene.background.red),
                                       static_cast<float>(scene.background.green),
                                       static_cast<float>(scene.background.blue)};
    for (bounce = 0; bounce < depth; ++bounce) {
        // The list runs in reverse scan order: columns outer, rows inner.
        activeRays = nullptr;
        forActiveRecords([&](RayRecord& r) {
            r.normal[0] = r.normal[1] = r.normal[2] = 0.0f;
            r.distance = 1e30;
            r.material = nullptr;
            r.next = activeRays;
            activeRays = &r;
            ++segmentsTraced;
        });
        // Once every path has ended, the bounces left have nothing to
        // trace, however deep the tracing goes: their share of the
        // progress is done at once.
        if (!activeRays) {
            addProgress(passIncrement * passes * (static_cast<double>(depth) - bounce));
            break;
        }
        const bool keepsFirstHits = bounce == 0 && !firstHits.empty();
        if (keepsFirstHits) {
            forActiveRecords([&](RayRecord& r) {
                RayFirstHit& first = firstHits[&r - rayRecords.data()];
                first = RayFirstHit{std::numeric_limits<float>::infinity(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, -1};
            });
        }
        {
            PassMeter meter(*this, WalkFigures::kIntersection);
            intersect();
        }
        // A stopped walk leaves rays without their hits: the tile has failed.
        if (scene.stop) return false;

        // Hits move to the hit point; misses end their path.
        forActiveRecords([&](RayRecord& r) {
            if (r.material) {
                r.origin += r.distance * r.direction;
                r.pathLength += r.distance;
            } else {
                r.flags &= ~kRayActive;
                if (bounce >= 1 && scene.reflectBackground)
                    for (int c = 0; c < 3; ++c) r.colour[c] += backgroundColour[c] * r.weight;
            }
        });

        if (scene.smoothing) {
            PassMeter meter(*this, WalkFigures::kNormals);
            if (!normalsPass()) return false;
        }

        forActiveRecords([&](RayRecord& r) {
            const float len = static_cast<float>(
                std::sqrt(static_cast<double>(r.normal[0]) * r.normal[0] +
                          static_cast<double>(r.normal[1]) * r.normal[1] +
                          static_cast<double>(r.normal[2]) * r.normal[2]));
            // A normal that sums to zero stays zero: no light faces it and
            // the reflected ray goes straight on.
            if (len > 0.0f)
                for (int c = 0; c < 3; ++c) r.normal[c] /= len;
        });
        // The rays from the eye that met the shape keep what they met.
        if (keepsFirstHits) {
            forActiveRecords([&](RayRecord& r) {
                RayFirstHit& first = firstHits[&r - rayRecords.data()];
                first.depth = static_cast<float>(r.distance);
                for (int c = 0; c < 3; ++c) first.normal[c] = r.normal[c];
                first.position[0] = static_cast<float>(r.origin.x);
                first.position[1] = static_cast<float>(r.origin.y);
                first.position[2] = static_cast<float>(r.origin.z);
            });
        }

        PassMeter meter(*this, WalkFigures::kShading);
        if (!shade()) return false;
    }
    return true;
}

bool TileContext::intersect() {
    return intersectPieces(*this);
}

bool TileContext::normalsPass() {
    // A section shows the plane itself, seen from the camera's side.
    if (scene.section) {
        const double side = dot(view.position, view.sectionNormal) - view.sectionOffset > 0.0 ? 1.0 : -1.0;
        const float n[3] = {static_cast<float>(side * view.sectionNormal.x),
                            static_cast<float>(side * view.sectionNormal.y),
                            static_cast<float>(side * view.sectionNormal.z)};
        forActiveRecords([&n](RayRecord& r) {
            for (int c = 0; c < 3; ++c) r.normal[c] = n[c];
        });
        return true;
    }

    // Pieces nearer than the frame's normal reach, in radii, are split.
    const double reach2 = std::max(1.0, view.normalReach * view.normalReach);

    return sumNormals(*this, reach2);
}

