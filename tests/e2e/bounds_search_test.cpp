// End to end: the search for balls of a whole graph looks at as many
// products of maps as the graph has maps (four per map, at least 20,000), so
// that a ring of 150 spheres, each the inversion of all the others, is
// bounded without a single bound written, as the ring of 8 is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace {

// n spheres on a circle, each holding the inversion in it of all the others.
std::string inversionRing(int n) {
    std::string script = "camera position(0, 3, -6) vertical(0, 1, 0);\nlight position(-3, 5, -4) color(1);\n";
    const double pi = 3.14159265358979;
    const double radius = std::sin(pi / n) * 0.9;
    char line[160];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "S%d := %.9f, 0, %.9f, %.9f;\n", i, std::cos(2 * pi * i / n),
                      std::sin(2 * pi * i / n), radius);
        script += line;
    }
    std::string all;
    for (int i = 0; i < n; ++i) {
        std::string others;
        for (int j = 0; j < n; ++j)
            if (j != i) others += (others.empty() ? "A" : " + A") + std::to_string(j);
        script += "set A" + std::to_string(i) + " = inverse(S" + std::to_string(i) + ") (" + others + ");\n";
        all += (all.empty() ? "A" : " + A") + std::to_string(i);
    }
    return script + "build " + all + ";\n";
}

TEST(BoundsSearch, ARingOf150InversionsIsBoundedWithoutABound) {
    vorntest::TempDir dir;
    dir.write("ring.ifs", inversionRing(150));
    vorntest::RunResult r = vorntest::runVorn({"--check", "ring.ifs"}, dir.path(), {"HOME=" + dir.path()}, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("checked: would save bitmap \"ring.bmp\": 320x240x24"), std::string::npos) << r.out;
}

}  // namespace
