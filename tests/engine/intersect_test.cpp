#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

double distanceToUnitBox(const Point3& p) {
    const double dx = std::max(0.0, std::max(-p.x, p.x - 1));
    const double dy = std::max(0.0, std::max(-p.y, p.y - 1));
    const double dz = std::max(0.0, std::max(-p.z, p.z - 1));
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3 along(const Point3& o, const Point3& d, double t) {
    return Point3{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
}

// Where the ray enters the box [0, 1]^3 and how far the entry point lies
// inside the edges of its face; for a ray that misses, inside is minus the
// ray's distance from the box.
struct BoxEntry {
    double t = 0.0;
    double inside = 0.0;
    double slant = 1.0;  // cosine between the ray and the entry face's normal
};

BoxEntry enterUnitBox(const Point3& o, const Point3& d) {
    const double origin[3] = {o.x, o.y, o.z};
    const double dir[3] = {d.x, d.y, d.z};
    double t0 = -1e300, t1 = 1e300;
    int face = 0;  // the axis across the face the ray enters by
    for (int i = 0; i < 3; ++i) {
        const double a = (0 - origin[i]) / dir[i], b = (1 - origin[i]) / dir[i];
        if (std::min(a, b) > t0) {
            t0 = std::min(a, b);
            face = i;
        }
        t1 = std::min(t1, std::max(a, b));
    }
    BoxEntry e;
    e.t = t0;
    if (t1 >= t0 && t0 > 0) {
        e.slant = std::fabs(dir[face]);
        e.inside = 1e300;
        for (int i = 0; i < 3; ++i) {
            if (i == face) continue;
            const double p = origin[i] + t0 * dir[i];
            e.inside = std::min(e.inside, std::min(p, 1 - p));
        }
        return e;
    }
    // The distance is convex along the ray: a ternary search finds its least value.
    double lo = 0.0, hi = 100.0;
    for (int k = 0; k < 200; ++k) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (distanceToUnitBox(along(o, d, m1)) < distanceToUnitBox(along(o, d, m2))) hi = m2;
        else lo = m1;
    }
    e.inside = -distanceToUnitBox(along(o, d, lo));
    return e;
}

// Each subpixel of a picture of the solid cube: the engine's hit, compared
// with the ray's entry into the cube.
TEST(Intersect, RaysMeetTheSolidCubeWithinTheirCone) {
    struct View {
        Point3 position, direction;
        int antialiasing;
    };
    const View views[] = {
        {{0.5, 0.5, -4}, {0, 0, 1}, 1},
        {{2.5, 1.8, -3}, {-2, -1.3, 3.5}, 2},
    };
    for (const View& v : views) {
        RenderScene fixture(solidCube(), 36, 30);
        fixture.camera(v.position, v.direction, 30);
        fixture.scene.antialiasing = v.antialiasing;
        Material* material = fixture.scene.addMaterial();
        fixture.buildSubset->material = material;
        ASSERT_TRUE(fixture.scene.buildFrame());

        const Scene& scene = fixture.scene;
        int hits = 0, misses = 0;
        for (int x = 0; x < scene.view.frameColumns; ++x) {
            for (int y = 0; y < scene.view.frameRows; ++y) {
                RayRecord ray{};
                scene.view.primaryRay(x, y, scene.cameraPosition, ray);
                const BoxEntry box = enterUnitBox(ray.origin, ray.direction);
                const RayRecord& r = fixture.worker().tileRecord(x, y);
                const bool hit = !(r.flags & kRayNoHit);
                const double cone = box.t * ray.footprint * scene.view.coneFactor;
                if (box.inside > 2 * cone) {
                    ASSERT_TRUE(hit) << "subpixel " << x << ", " << y;
                    // The first segment's length is the hit distance; a slanting
                    // ray meets a piece's cone ball farther before the face.
                    EXPECT_NEAR(r.pathLength, box.t, 1.5 * cone / box.slant) << "subpixel " << x << ", " << y;
                    EXPECT_EQ(r.material, material);
                    ++hits;
                } else if (box.inside < -2 * cone) {
                    EXPECT_FALSE(hit) << "subpixel " << x << ", " << y;
                    EXPECT_EQ(r.material, nullptr);
                    EXPECT_EQ(r.pathLength, 0.0);
                    ++misses;
                }
            }
        }
        EXPECT_GT(hits, 100);
        EXPECT_GT(misses, 200);
    }
}

TEST(Intersect, WithASectionOnlyThePlaneIsHit) {
    struct View {
        Point3 position, direction;
        double side;  // which side of the plane the camera is on
    };
    const View views[] = {
        {{2.5, 1.8, -3}, {-2, -1.3, 3.5}, -1},
        {{-1, 2, 4}, {1.5, -1.5, -3.5}, 1},
    };
    for (const View& v : views) {
        RenderScene fixture(solidCube(), 36, 30);
        fixture.camera(v.position, v.direction, 22);
        fixture.scene.section = true;
        fixture.scene.sectionNormal = Point3{0, 0, 2};  // z = 0.5
        fixture.scene.sectionOffset = 1;
        fixture.scene.tracingDepth = 3;
        ASSERT_TRUE(fixture.scene.buildFrame());

        const Scene& scene = fixture.scene;
        int hits = 0;
        for (int x = 0; x < scene.view.frameColumns; ++x) {
            for (int y = 0; y < scene.view.frameRows; ++y) {
                RayRecord ray{};
                scene.view.primaryRay(x, y, scene.cameraPosition, ray);
                // Where the ray crosses the plane, and how far inside the square.
                const double t = (0.5 - ray.origin.z) / ray.direction.z;
                const double px = ray.origin.x + t * ray.direction.x, py = ray.origin.y + t * ray.direction.y;
                const double inside = std::min(std::min(px, 1 - px), std::min(py, 1 - py));
                const double cone = t * ray.footprint * scene.view.coneFactor;
                const RayRecord& r = fixture.worker().tileRecord(x, y);
                const bool hit = !(r.flags & kRayNoHit);
                if (inside > 2 * cone) {
                    ASSERT_TRUE(hit) << x << ", " << y << " crossing " << px << ", " << py << " cone " << cone;
                    EXPECT_NEAR(r.pathLength, t, 2 * cone / std::fabs(ray.direction.z)) << x << ", " << y;
                    // The normal is the plane's, facing the camera.
                    EXPECT_EQ(r.normal[0], 0.0f);
                    EXPECT_EQ(r.normal[1], 0.0f);
                    EXPECT_EQ(r.normal[2], static_cast<float>(v.side));
                    ++hits;
                } else if (inside < -2 * cone) {
                    EXPECT_FALSE(hit) << x << ", " << y;
                }
            }
        }
        EXPECT_GT(hits, 100);
    }
}

}  // namespace
