// Depth of field and fog, measured on pictures of a solid cube lit by
// ambient light alone, so that a pixel's level is the share of it the cube
// covers: an edge's spread is the number of pixels partly covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

const int kWidth = 80;
const int kHeight = 60;

// The cube [0, 1]^3 straight ahead at distance (its front face at z = 0),
// grey by ambient light on a black background.
class CubeScene : public RenderScene {
public:
    explicit CubeScene(double distance, double fov = 40.0) : RenderScene(solidCube(), kWidth, kHeight) {
        scene.ambient = Colour{0.8, 0.8, 0.8};
        scene.antialiasing = 4;
        camera(Point3{0.5, 0.5, -distance}, Point3{0, 0, 1}, fov);
    }

    std::vector<int> greens() {
        EXPECT_TRUE(scene.buildFrame()) << scene.errorMessage;
        std::vector<int> levels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) levels.push_back(pixel(x, y).g);
        return levels;
    }
};

// Pixels of the middle rows that lie between a tenth and nine tenths of the
// way from the background (0) to the cube's level: the width of the cube's
// two side edges, averaged over the rows, per edge.
double edgeSpread(const std::vector<int>& levels) {
    const int full = levels[(kHeight / 2) * kWidth + kWidth / 2];
    EXPECT_GT(full, 100);
    int partial = 0;
    const int rows = 10;
    for (int y = kHeight / 2 - rows / 2; y < kHeight / 2 + rows / 2; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int v = levels[y * kWidth + x];
            if (v > full / 10 && v < full * 9 / 10) ++partial;
        }
    return partial / (2.0 * rows);
}

TEST(DepthOfField, TheSharpPlaneKeepsEdgesSharpAndBlursWhatLiesFarFromIt) {
    CubeScene pinhole(3.0);
    const double sharp = edgeSpread(pinhole.greens());
    EXPECT_LE(sharp, 2.0);

    // The sharp plane through the front face, whose edges make the outline.
    CubeScene focused(3.0);
    focused.scene.focusDistance = 3.0;
    focused.scene.apertureRadius = 0.2;
    const double onPlane = edgeSpread(focused.greens());
    EXPECT_LE(onPlane, sharp + 1.0);

    // The sharp plane far behind the cube: a lens of radius 0.2 spreads a
    // point of the front face over 2 * 0.2 * (1/3 - 1/12) = 0.1 radians,
    // about 8 pixels of 0.012 radians.
    CubeScene blurred(3.0);
    blurred.scene.focusDistance = 12.0;
    blurred.scene.apertureRadius = 0.2;
    const double offPlane = edgeSpread(blurred.greens());
    EXPECT_GE(offPlane, 5.0);
    EXPECT_LE(offPlane, 11.0);
    RecordProperty("edge spread without a lens, on the sharp plane, far from it",
                   testing::PrintToString(std::vector<double>{sharp, onPlane, offPlane}));
}

// A lens of no size, or a sharp plane at no distance, is a pinhole.
TEST(DepthOfField, ALensOfNoSizeDrawsThePinholePicture) {
    CubeScene pinhole(3.0);
    const std::vector<int> plain = pinhole.greens();
    CubeScene lens(3.0);
    lens.scene.focusDistance = 3.0;
    lens.scene.apertureRadius = 0.0;
    EXPECT_EQ(lens.greens(), plain);
    // A negative aperture is no pinhole: the frame build refuses it.
    CubeScene negative(3.0);
    negative.scene.focusDistance = 3.0;
    negative.scene.apertureRadius = -1.0;
    EXPECT_FALSE(negative.scene.buildFrame());
    EXPECT_EQ(negative.scene.errorMessage, "invalid focus aperture");
}

// The lens points of a pixel's subpixels lie in the unit disc and spread
// over all of it: each quarter of the disc gets a quarter of them.
TEST(DepthOfField, SubpixelsSpreadOverTheLens) {
    const int n = 8;
    for (int px = 0; px < 3; ++px) {
        int quarters[4] = {0, 0, 0, 0};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const Point3 p = lensPoint(px * n + i, 5 * n + j, n);
                EXPECT_LE(p.x * p.x + p.y * p.y, 1.0 + 1e-12);
                ++quarters[(p.x >= 0 ? 1 : 0) + (p.y >= 0 ? 2 : 0)];
            }
        for (int q : quarters) EXPECT_EQ(q, n * n / 4) << "pixel " << px;
    }
}

TEST(Fog, FogFarAwayChangesNoPixelByMoreThanALevel) {
    CubeScene clear(3.0);
    clear.pointLight(Point3{-3, 4, -5});
    clear.scene.background = Colour{0.3, 0.6, 0.9};
    const std::vector<int> plain = clear.greens();
    CubeScene hazy(3.0);
    hazy.pointLight(Point3{-3, 4, -5});
    hazy.scene.background = Colour{0.3, 0.6, 0.9};
    hazy.scene.fogDistance = 1e9;
    hazy.scene.fogHasColour = true;
    hazy.scene.fogColour = Colour{1, 1, 1};
    const std::vector<int> fogged = hazy.greens();
    int most = 0;
    for (size_t i = 0; i < plain.size(); ++i) most = std::max(most, std::abs(plain[i] - fogged[i]));
    EXPECT_LE(most, 1);
    // Not an empty picture: the cube and the background both show.
    EXPECT_NE(std::count(plain.begin(), plain.end(), 153), 0);
    EXPECT_NE(std::count(plain.begin(), plain.end(), 153), static_cast<long>(plain.size()));
}

// A cube forty fog distances away shows the fog's colour: the background's
// when the fog has none of its own.
TEST(Fog, AFarObjectTakesTheFogColour) {
    struct Case {
        bool coloured;
        int red, green, blue;
    };
    for (const Case& c : {Case{false, 51, 102, 153}, Case{true, 255, 0, 128}}) {
        SCOPED_TRACE(c.coloured ? "fog colour given" : "background colour");
        CubeScene far(20.0, 6.0);
        far.scene.background = Colour{0.2, 0.4, 0.6};
        far.scene.fogDistance = 0.5;
        far.scene.fogHasColour = c.coloured;
        far.scene.fogColour = Colour{1, 0, 128 / 255.0};
        ASSERT_TRUE(far.scene.buildFrame()) << far.scene.errorMessage;
        const Bgr middle = far.pixel(kWidth / 2, kHeight / 2);
        EXPECT_EQ(middle.r, c.red);
        EXPECT_EQ(middle.g, c.green);
        EXPECT_EQ(middle.b, c.blue);
        // The cube is in the picture: without fog its middle is grey.
        CubeScene clear(20.0, 6.0);
        clear.scene.background = far.scene.background;
        ASSERT_TRUE(clear.scene.buildFrame());
        EXPECT_EQ(clear.pixel(kWidth / 2, kHeight / 2).g, 204);
    }
}

// The middle pixel of a mirror cube seen from 4 away, which reflects a
// red cube 40 behind the camera; with or without fog of distance 8 and the
// colour blue.
Bgr mirrorWithFog(bool fog) {
    RenderScene fixture(solidCube(), 30, 30);
    fixture.camera({0.5, 0.5, -4}, {0, 0, 1}, 30);
    fixture.scene.ambient = Colour{1, 1, 1};
    fixture.scene.tracingDepth = 2;
    Material* mirror = fixture.scene.addMaterial();
    mirror->ambient = Colour{0.2, 0.2, 0.2};
    mirror->reflection = 0.5;
    fixture.buildSubset->material = mirror;
    Set* far = fixture.scene.newSet();
    Material* red = fixture.scene.addMaterial();
    red->ambient = Colour{1, 0, 0};
    red->reflection = 0.0;
    fixture.chain(fixture.scene.buildRoot(), {}, far)->material = red;
    fixture.chain(far, {translateOp(-9.5, -9.5, -60), scaleOp(20)}, fixture.shape);
    if (fog) {
        fixture.scene.fogDistance = 8;
        fixture.scene.fogHasColour = true;
        fixture.scene.fogColour = Colour{0, 0, 1};
    }
    EXPECT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
    return fixture.pixel(15, 15);
}

// The mirror keeps exp(-4/8) of what it shows, and the red cube, seen along
// a reflected path of 40 more, keeps exp(-40/8) of that: the mirror shows
// the fog's blue where it showed the cube's red.
TEST(Fog, ReflectionsAreFoggedAlongTheirOwnPath) {
    const Bgr clear = mirrorWithFog(false);
    EXPECT_NEAR(clear.r, 255 * 0.7, 1);  // the mirror's own grey and half the red
    EXPECT_NEAR(clear.g, 255 * 0.2, 1);
    EXPECT_EQ(clear.b, 51);

    const Bgr fogged = mirrorWithFog(true);
    const double near = std::exp(-4.0 / 8), far = std::exp(-40.0 / 8);
    EXPECT_NEAR(fogged.r, 255 * near * (0.2 + 0.5 * far), 2);
    EXPECT_NEAR(fogged.g, 255 * near * 0.2, 2);
    EXPECT_NEAR(fogged.b, 255 * (1 - near + near * (0.2 + 0.5 * (1 - far))), 2);
}

// The pinhole ray of a subpixel meets the sharp plane at one point; with a
// lens, every ray of that subpixel starts on the lens about its eye (each
// eye of a stereo pair) and passes through that point.
TEST(DepthOfField, EachEyeLooksThroughItsOwnLensAtTheSharpPlane) {
    CubeScene fixture(3.0);
    fixture.scene.stereo = true;
    fixture.scene.eyeDistance = 0.4;
    fixture.scene.screenDistance = 3.0;
    fixture.scene.focusDistance = 5.0;
    fixture.scene.apertureRadius = 0.3;
    ASSERT_TRUE(fixture.setUp());
    const FrameView& view = fixture.scene.view;
    FrameView pinholeView = view;
    pinholeView.apertureRadius = 0.0;
    for (const Point3& eye : {view.leftEye, view.rightEye}) {
        for (int x = 0; x < view.frameColumns; x += 37) {
            for (int y = 0; y < view.frameRows; y += 29) {
                RayRecord pinhole{}, lens{};
                pinholeView.primaryRay(x, y, eye, pinhole);
                view.primaryRay(x, y, eye, lens);
                const Point3 sharp = eye + (5.0 / dot(pinhole.direction, view.forward)) * pinhole.direction;
                const Point3 offset = lens.origin - eye;
                EXPECT_LE(length(offset), 0.3 + 1e-12);
                EXPECT_NEAR(dot(offset, view.forward), 0.0, 1e-12);
                EXPECT_LT(length(cross(sharp - lens.origin, lens.direction)), 1e-9) << x << ", " << y;
                EXPECT_GT(dot(lens.direction, view.forward), 0.0);
            }
        }
    }
}

// Lens points of their own: at antialiasing 1, sixteen points of the lens
// for each pixel smooth the blur of a sponge's face far from the sharp
// plane, where one point for each pixel leaves it grainy.
TEST(DepthOfField, LensPointsPerPixelSmoothTheBlurAtAnyAntialiasing) {
    auto noise = [](int lensPoints) {
        RenderScene fixture(mengerSponge(), 60, 60);
        fixture.scene.ambient = Colour{1, 1, 1};
        fixture.camera(Point3{0.67, 0.67, -3}, Point3{0, 0, 1}, 10.0);
        fixture.scene.focusDistance = 10.0;
        fixture.scene.apertureRadius = 0.3;
        fixture.scene.lensSamples = lensPoints;
        EXPECT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
        // The middle of the face, where the blur mixes holes and walls alike.
        double sum = 0.0, squares = 0.0;
        int n = 0;
        for (int y = 20; y < 40; ++y)
            for (int x = 20; x < 40; ++x) {
                const double g = fixture.pixel(x, y).g;
                sum += g;
                squares += g * g;
                ++n;
            }
        const double mean = sum / n;
        EXPECT_GT(mean, 60) << "sd " << std::sqrt(squares / n - mean * mean);
        return std::sqrt(squares / n - mean * mean);
    };
    const double grainy = noise(0);
    const double smooth = noise(16);
    EXPECT_GT(grainy, 10.0);
    EXPECT_LE(smooth, grainy / 3);
}

}  // namespace
