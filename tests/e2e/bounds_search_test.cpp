// End to end: the search for balls of a whole graph looks at as many
// products of maps as the graph has maps (four per map, at least 20,000), so
// that a ring of 150 spheres, each the inversion of all the others, is
// bounded without a single bound written, as the ring of 8 is; and that a
// graph past that many fails with a message that blames the search, not the
// scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

// The lace of four spheres with one part led through a lattice of plain
// unions, two Sets wide and depth deep, on its way back to the lace: the
// chains from the part's inversion through the lattice double at every
// level, so the search has 2^depth products to look at from there alone,
// while the graph has only a few dozen maps. With bounds on the lace the
// lattice is bounded by the spheres' own balls.
std::string laceThroughLattice(int depth, bool bounds) {
    std::string script =
        "camera position(0.9, 1.6, -2.6) direction(-0.9, -1.6, 2.6) vertical(0, 1, 0) fov(32);\n"
        "light position(-3, 5, -4) color(1) attenuation(0, 0, 1);\n"
        "S1 := 0, 1, 0, 0.8;\nS2 := -0.9428, -0.3333, 0, 0.8;\n"
        "S3 := 0.4714, -0.3333, 0.8165, 0.8;\nS4 := 0.4714, -0.3333, -0.8165, 0.8;\n";
    const char* others[] = {"A2 + A3 + A4 + C1", "A1 + A3 + A4", "A1 + A2 + A4", "A1 + A2 + A3"};
    for (int i = 1; i <= 4; ++i) {
        const std::string sphere = "S" + std::to_string(i);
        script += "set A" + std::to_string(i) + " = " + (bounds ? "bound(" + sphere + ") " : "") + "inverse(" +
                  sphere + ") (" + others[i - 1] + ");\n";
    }
    for (int k = 1; k < depth; ++k) {
        const std::string next = std::to_string(k + 1);
        script += "set C" + std::to_string(k) + " = C" + next + " + D" + next + ";\n";
        script += "set D" + std::to_string(k) + " = C" + next + " + D" + next + ";\n";
    }
    const std::string last = std::to_string(depth);
    script += "set C" + last + " = A2 + A3;\nset D" + last + " = A3 + A4;\n";
    return script + "build A1 + A2 + A3 + A4;\n";
}

TEST(BoundsSearch, TooManyProductsBlameTheSearchNotTheScene) {
    const std::string gaveUp = "failed: the search for bounds gave up after 20001 products: give the sets a bound\n";
    struct Case {
        int depth;
        bool bounds;
        const char* error;  // "" for a scene that checks
    };
    const Case cases[] = {
        {14, false, ""},  // 2^14 products: within the cap, and the balls are found
        {15, false, gaveUp.c_str()},
        {15, true, ""},  // the bounds the message asks for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + (c.bounds ? ", bounds" : ""));
        vorntest::TempDir dir;
        dir.write("lace.ifs", laceThroughLattice(c.depth, c.bounds));
        vorntest::RunResult r = vorntest::runVorn({"--check", "lace.ifs"}, dir.path(), {"HOME=" + dir.path()}, 60);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.status, *c.error ? 1 : 0) << r.err;
    }
    // A render stops at the same place, with the same words, and writes
    // nothing.
    vorntest::TempDir dir;
    dir.write("lace.ifs", laceThroughLattice(15, false));
    vorntest::RunResult r =
        vorntest::runVorn({"-r", "32x24", "-t", "lace.png", "lace.ifs"}, dir.path(), {"HOME=" + dir.path()}, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, gaveUp);
    EXPECT_EQ(vorntest::filesIn(dir.path()), std::vector<std::string>{"lace.ifs"});
}

}  // namespace
