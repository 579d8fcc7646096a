// Colour along the maps: pieces reached through tinted Subsets take the
// tints' colours, the big copies their own and the small ones a mix that
// settles as they get smaller. Lit by ambient light alone, so that a
// pixel's colour is the colour of the pieces it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

// A build of the copies of maps, Subset i tinted tints[i] (none where a tint
// is negative), in a material of white diffuse and ambient colour, seen
// straight along z from -z and lit by white ambient light.
class TintedScene : public RenderScene {
public:
    TintedScene(const std::vector<Similarity>& maps, const std::vector<Colour>& tints, int width, int height,
                double distance)
        : RenderScene(maps, width, height) {
        std::vector<Digraph::Subset*> subsets = subsetsOf(shape);
        // Subsets come newest first.
        std::reverse(subsets.begin(), subsets.end());
        for (size_t i = 0; i < tints.size(); ++i) {
            if (tints[i].red < 0.0) continue;
            subsets[i]->tint = tints[i];
            subsets[i]->tinted = true;
        }
        Material* material = scene.addMaterial();
        material->ambient = Colour{1, 1, 1};
        buildSubset->material = material;
        scene.ambient = Colour{1, 1, 1};
        camera(Point3{0, 0, -distance}, Point3{0, 0, 1}, 40.0);
    }

    Material& material() { return const_cast<Material&>(*buildSubset->material); }

    std::vector<uint8_t> render() {
        EXPECT_TRUE(scene.buildFrame()) << scene.errorMessage;
        std::vector<uint8_t> bytes;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const Bgr p = pixel(x, y);
                bytes.insert(bytes.end(), {p.r, p.g, p.b});
            }
        return bytes;
    }
};

const Colour kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kYellow{1, 1, 0};

// The mean red, green and blue of the pixels of one quadrant of a picture
// (quadrant x: 0 left, 1 right; y: 0 bottom, 1 top) that are not background.
Colour quadrantMean(const std::vector<uint8_t>& rgb, int width, int height, int qx, int qy) {
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = qy * height / 2; y < (qy + 1) * height / 2; ++y)
        for (int x = qx * width / 2; x < (qx + 1) * width / 2; ++x) {
            const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
            if (p[0] + p[1] + p[2] == 0) continue;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++count;
        }
    EXPECT_GT(count, width * height / 40);
    return count ? Colour{sum[0] / count, sum[1] / count, sum[2] / count} : Colour{};
}

TEST(Tint, TheFourCopiesOfATetrahedronShowTheirHuesInTheirOwnQuadrants) {
    // Corners (1,1,1), (1,-1,-1), (-1,1,-1), (-1,-1,1): seen along z, the
    // copy at each corner fills the quadrant of its x and y.
    TintedScene fixture(sierpinskiTetrahedron(), {kRed, kGreen, kBlue, kYellow}, 120, 120, 6.0);
    const std::vector<uint8_t> rgb = fixture.render();
    const Colour red = quadrantMean(rgb, 120, 120, 1, 1);
    const Colour green = quadrantMean(rgb, 120, 120, 1, 0);
    const Colour blue = quadrantMean(rgb, 120, 120, 0, 1);
    const Colour yellow = quadrantMean(rgb, 120, 120, 0, 0);
    EXPECT_GT(red.red, 2 * std::max(red.green, red.blue));
    EXPECT_GT(green.green, 2 * std::max(green.red, green.blue));
    EXPECT_GT(blue.blue, 2 * std::max(blue.red, blue.green));
    EXPECT_GT(std::min(yellow.red, yellow.green), 2 * yellow.blue);
    EXPECT_NEAR(yellow.red, yellow.green, 25);
    // Half of each copy's colour is its own tint, the rest the mix of the
    // smaller copies: (0.75, 0.25, 0.125) x 255 for red within a few levels.
    EXPECT_NEAR(red.red, 0.75 * 255, 25) << red.green << " " << red.blue;
    EXPECT_NEAR(red.green, 0.25 * 255, 25);
    EXPECT_NEAR(red.blue, 0.125 * 255, 25);

    // A mix of 1 gives every piece the tint of its outermost Subset alone:
    // each quadrant is its copy's tint but where another copy's edge shows.
    TintedScene first(sierpinskiTetrahedron(), {kRed, kGreen, kBlue, kYellow}, 120, 120, 6.0);
    first.material().tintMix = 1.0;
    const Colour firstRed = quadrantMean(first.render(), 120, 120, 1, 1);
    EXPECT_GT(firstRed.red, 220);
    EXPECT_LT(firstRed.green, 0.5 * red.green);
}

// Subsets without a tint pass on the colour they inherit: a tint on the
// build's Subset alone gives every piece the same mix of the tint and the
// material's colour, tintMix of the tint.
TEST(Tint, UntintedSubsetsPassOnTheColourTheyInherit) {
    for (double mix : {0.5, 0.25}) {
        SCOPED_TRACE("mix " + std::to_string(mix));
        TintedScene fixture(sierpinskiTetrahedron(), {}, 60, 60, 6.0);
        fixture.material().tintMix = mix;
        Digraph::Subset* outer = subsetsOf(subsetsOf(fixture.scene.buildRoot())[0]->target)[0];
        outer->tint = kRed;
        outer->tinted = true;
        const std::vector<uint8_t> rgb = fixture.render();
        int seen = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            if (rgb[i] + rgb[i + 1] + rgb[i + 2] == 0) continue;
            ++seen;
            ASSERT_EQ(rgb[i], 255);
            ASSERT_NEAR(rgb[i + 1], 255 * (1 - mix), 1);
            ASSERT_EQ(rgb[i + 1], rgb[i + 2]);
        }
        EXPECT_GT(seen, 200);
    }
}

// A mirror shows the tinted pieces in their colours: the walks of the
// reflected rays carry the tints as the walk from the eye does. A mirror
// floor under the tetrahedron reflects its lower corners, tinted green and
// yellow; without their tints they would come back grey.
TEST(Tint, AMirrorReflectsThePiecesInTheirTints) {
    auto render = [](bool withMirror) {
        TintedScene fixture(sierpinskiTetrahedron(), {kRed, kGreen, kBlue, kYellow}, 80, 80, 6.0);
        fixture.material().reflection = 0.0;
        fixture.scene.tracingDepth = 2;
        if (withMirror) {
            // The solid cube [-4, 4] x [-9.5, -1.5] x [-4, 4]: a floor whose
            // top lies just under the tetrahedron, seen from the eye's
            // height, black but for what it reflects.
            Material* mirror = fixture.scene.addMaterial();
            mirror->ambient = Colour{0, 0, 0};
            mirror->reflection = 1.0;
            Set* cube = fixture.attractor(solidCube());
            fixture.chain(fixture.scene.buildRoot(), {translateOp(-4, -9.5, -4), scaleOp(8)}, cube)->material = mirror;
        }
        return fixture.render();
    };
    const std::vector<uint8_t> bare = render(false);
    const std::vector<uint8_t> mirrored = render(true);
    ASSERT_EQ(bare.size(), mirrored.size());
    // The pixels the mirror changed: its reflections.
    int reflected = 0, grey = 0;
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < bare.size(); i += 3) {
        const uint8_t* p = &mirrored[i];
        if (p[0] == bare[i] && p[1] == bare[i + 1] && p[2] == bare[i + 2]) continue;
        if (p[0] + p[1] + p[2] == 0) continue;
        ++reflected;
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 40) ++grey;
    }
    ASSERT_GT(reflected, 100);
    EXPECT_LT(grey, reflected / 10);
    // Green and yellow: much red and green, little blue.
    EXPECT_GT(std::min(sum[0], sum[1]), 2 * sum[2]) << sum[0] << " " << sum[1] << " " << sum[2];
}

// The colours converge as the pieces get smaller: a picture at 160 x 120
// and one at 640 x 480 whose 4 x 4 blocks are averaged agree within a few
// levels. The small picture is antialiased 4 x 4 so that both average the
// same edges; its rays stop at pieces four times as big.
TEST(Tint, APictureHasTheColoursOfTheSamePictureAtFourTimesTheResolution) {
    const std::vector<Colour> corners = {kRed,           kGreen, kBlue, kYellow, Colour{0, 1, 1}, Colour{1, 0, 1},
                                         Colour{1, 1, 1}, Colour{0.2, 0.2, 0.2}};
    std::vector<Similarity> cube = solidCube();
    // The cube [0, 1]^3 centred on the axis of view.
    for (Similarity& m : cube) m.offset = m.offset - Point3{0.25, 0.25, 0.25};
    TintedScene small(cube, corners, 160, 120, 2.2);
    small.scene.antialiasing = 4;
    TintedScene large(cube, corners, 640, 480, 2.2);
    const std::vector<uint8_t> a = small.render();
    const std::vector<uint8_t> big = large.render();
    // Where two big pieces of different colours meet, a pixel shows the
    // colour of the piece its rays stop at: a share of the pixels there
    // differs by more.
    double sumDiff = 0.0;
    int far = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) sum += big[3 * (static_cast<size_t>(4 * y + j) * 640 + 4 * x + i) + c];
                const int d = std::abs(a[3 * (static_cast<size_t>(y) * 160 + x) + c] - (sum + 8) / 16);
                sumDiff += d;
                if (d > 6) ++far;
            }
    const double meanDiff = sumDiff / (160 * 120 * 3);
    EXPECT_LT(meanDiff, 2.0);
    EXPECT_LT(far, 160 * 120 * 3 / 20);
}

// The colours come from the pieces alone: any thread count and tile size
// give the same bytes.
TEST(Tint, TheBytesDoNotDependOnThreadsOrTiles) {
    std::vector<std::vector<uint8_t>> pictures;
    for (unsigned threads : {1u, 3u}) {
        TintedScene fixture(sierpinskiTetrahedron(), {kRed, kGreen, kBlue, kYellow}, 60, 45, 6.0);
        fixture.frame.threads = threads;
        if (threads > 1) fixture.tileCap(100 * sizeof(RayRecord));
        pictures.push_back(fixture.render());
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
