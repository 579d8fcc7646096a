// Camera paths as scripts write them: an orbit through keys with
// spline_loop, aimed with look_at, closes on itself and renders exactly as
// the same path with the direction written out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

// One frame more than the loop's 24: the last is frame 0 a period later.
std::string orbit(const std::string& aim) {
    return R"(
fps(8);
for (f = 0; f <= 24; f++) {
    t = f / 24;
    x = 4 * spline_loop(t, 1, 0, -1, 0);
    y = spline_loop(t, 0.5, 1.5, 0.5, -0.5);
    z = 4 * spline_loop(t, 0, 1, 0, -1);
    camera position(x, y, z) )" + aim + R"( vertical(0, 1, 0);
    light position(-3, 4, -5) color(1);
    ambient(0.2);
)" + vorntest::sharedScript("tetrahedron.ifs") + R"(    build T; color(1, 0.8, 0.3);
    save_frame();
}
)";
}

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The frames of the AVI's movi list, in order.
std::vector<std::string> frames(const std::string& avi) {
    std::vector<std::string> data;
    if (avi.size() < 2068 || avi.compare(2056, 4, "movi") != 0) return data;
    const size_t end = 2056 + size_t(u32(avi, 2052));
    for (size_t at = 2060; at + 8 <= end && avi.compare(at, 4, "00db") == 0;) {
        const uint32_t size = u32(avi, at + 4);
        data.push_back(avi.substr(at + 8, size));
        at += 8 + size;
    }
    return data;
}

TEST(AnimationPaths, LookAtOrbitOnASplineLoopClosesAndMatchesTheDirectionForm) {
    TempDir dir;
    dir.write("look.ifs", orbit("look_at(0, 0.2, 0)"));
    dir.write("direction.ifs", orbit("direction(0 - x, 0.2 - y, 0 - z)"));
    for (const char* name : {"look.ifs", "direction.ifs"}) {
        const RunResult r = vorntest::runVorn({"-r", "32x24", name}, dir.path());
        ASSERT_EQ(r.status, 0) << name << r.err;
    }
    const std::string look = vorntest::readFile(dir.file("look.avi"));
    const std::vector<std::string> f = frames(look);
    ASSERT_EQ(f.size(), 25u);
    // Frame 0 a period later is frame 0: the loop has no jump.
    EXPECT_EQ(f[24], f[0]);
    // The camera moves all the way round.
    EXPECT_NE(f[12], f[0]);
    EXPECT_NE(f[23], f[0]);
    EXPECT_NE(f[1], f[0]);
    // look_at is the direction to the point, bit for bit.
    EXPECT_EQ(look, vorntest::readFile(dir.file("direction.avi")));
}

}  // namespace
