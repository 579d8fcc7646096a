/*
 * Tests the per-frame view setup that turns a scene's script settings into the view a frame is
 * traced with. Each test sets camera, light, stereo or section fields on the fixture's scene, then
 * calls setUpFrameView or buildFrame. It then reads the derived values from scene.view and
 * primaryRay, and checks that the script-side fields are left as they were. KnownSphere prepares
 * the scene and then overwrites the root's bounding sphere, so that aiming and light placement
 * work from a known centre and radius.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

// Compares each coordinate within the tolerance and labels any failure with what, so a loop over
// cases shows which vector failed.
void expectPoint(const Point3& actual, const Point3& expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A prepared scene whose root sphere the test then fixes, so that the view
// setup sees a known sphere.
struct KnownSphere : RenderScene {
    // The root is read only after prepare(). The bound is stored squared: a radius of 2 stores 4.
    KnownSphere(const Point3& centre, double radius) : RenderScene(solidCube(), 40, 30) {
        scene.prepare();
        scene.prepared()->root()->boundCentre = centre;
        scene.prepared()->root()->boundRadius2 = radius * radius;
    }
};

// In every case the expected right vector equals up × forward. For example, up (1,0,0) × forward
// (0,-1,0) gives (0,0,-1).
TEST(ViewSetup, CameraFrameFollowsDirectionAndVertical) {
    struct Case {
        Point3 direction, vertical;
        Point3 forward, up, right;
    };
    // In the second case the direction (0,0,5) is normalised to (0,0,1). The vertical (0,3,3)
    // loses its forward part (0,0,3), leaving (0,3,0), which normalises to (0,1,0).
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 5}, {0, 3, 3}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},  // a vertical off the plane is straightened
        {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, -2, 0}, {1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        KnownSphere fixture({0, 0, 0}, 1);
        fixture.scene.cameraPosition = Point3{0, 0, -5};
        fixture.scene.cameraDirection = c.direction;
        fixture.scene.cameraVertical = c.vertical;
        fixture.scene.setUpFrameView();
        // ASSERT ends the test on a setup error and prints the scene's message instead of
        // comparing meaningless vectors.
        ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;
        expectPoint(fixture.scene.view.forward, c.forward, 1e-12, "forward");
        expectPoint(fixture.scene.view.up, c.up, 1e-12, "up");
        expectPoint(fixture.scene.view.right, c.right, 1e-12, "right");
    }
}

// Three degenerate cameras: a vertical parallel to the direction, a zero direction, and automatic
// aim from a camera placed exactly at the sphere's centre, which leaves no direction to aim along.
TEST(ViewSetup, RejectsDegenerateCameras) {
    struct Case {
        const char* what;
        Point3 position, direction, vertical;
        bool automatic;
        const char* message;
    };
    const Case cases[] = {
        {"vertical along the direction", {0, 0, -5}, {0, 0, 1}, {0, 0, -2}, false, "Invalid vertical direction"},
        {"zero direction", {0, 0, -5}, {0, 0, 0}, {0, 1, 0}, false, "Invalid direction"},
        {"automatic aim from the centre", {}, {0, 0, 1}, {0, 1, 0}, true, "Invalid direction"},
    };
    // Where the bounding sphere of the cube is centred.
    RenderScene probe(solidCube(), 8, 6);
    // A separate probe scene supplies the cube's real bounding centre, because these fixtures keep
    // the bound that prepare computes.
    probe.scene.prepare();
    const Point3 centre = probe.scene.prepared()->root()->boundCentre;

    for (const Case& c : cases) {
        RenderScene fixture(solidCube(), 8, 6);
        fixture.camera(c.automatic ? centre : c.position, c.direction);
        fixture.scene.cameraVertical = c.vertical;
        fixture.scene.autoDirection = c.automatic;
        // A previous picture stays untouched.
        fixture.ws.frame.allocateFrame(8, 6, 24);
        // rowStride * 6 bytes cover all six rows of the 8x6 frame, so every byte of the old
        // picture is marked.
        for (unsigned i = 0; i < fixture.ws.frame.rowStride * 6; ++i) fixture.ws.frame.pixels[i] = 77;
        const uint8_t* before = fixture.ws.frame.pixels;

        EXPECT_FALSE(fixture.scene.buildFrame()) << c.what;
        EXPECT_TRUE(fixture.scene.stop) << c.what;
        EXPECT_EQ(fixture.scene.errorMessage, c.message) << c.what;
        // The pixel pointer and both end bytes still match: a failed build neither reallocates nor
        // draws into the previous frame.
        EXPECT_EQ(fixture.ws.frame.pixels, before) << c.what;
        EXPECT_EQ(fixture.ws.frame.pixels[0], 77) << c.what;
        EXPECT_EQ(fixture.ws.frame.pixels[fixture.ws.frame.rowStride * 6 - 1], 77) << c.what;
    }
}

// A sphere of radius 2 at (1,2,3) must fill a 60 degree field. The camera keeps its side of the
// centre and moves to distance 2 / sin 30° = 4, ending at (1,2,-1) and facing (0,0,1).
TEST(ViewSetup, AutomaticAimFitsTheSphereInTheFieldOfView) {
    const Point3 centre{1, 2, 3};
    KnownSphere fixture(centre, 2);
    fixture.scene.cameraPosition = Point3{1, 2, -20};
    fixture.scene.cameraVertical = Point3{0, 1, 0};
    // The constant converts degrees to radians.
    fixture.scene.fieldOfView = 60 * 0.017453292519943295;
    fixture.scene.autoDirection = true;
    // The computed camera is reported beside the script's; the script text
    // stays as it was.
    const std::string script = "camera position(1,2,-20) vertical(0,1,0);\n";
    fixture.ws.text.assign(script.c_str());
    // The camera change is reported on stdout, so it is captured to check the old and new values.
    testing::internal::CaptureStdout();
    fixture.scene.setUpFrameView();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(fixture.scene.stop) << fixture.scene.errorMessage;

    // sin 30 degrees = 1/2: four units from the centre, on the side it was.
    expectPoint(fixture.scene.cameraPosition, Point3{1, 2, -1}, 1e-12, "position");
    expectPoint(fixture.scene.cameraDirection, Point3{0, 0, 1}, 1e-12, "direction");
    expectPoint(fixture.scene.view.forward, Point3{0, 0, 1}, 1e-12, "forward");
    // rfind with position 0 returns 0 only when the output begins with this text.
    EXPECT_EQ(out.rfind("camera changed:\nold position(1,2,-20)\nnew position(1,2,-1", 0), 0u) << out;
    EXPECT_NE(out.find("\nnew direction(0,0,1)\n"), std::string::npos) << out;
    EXPECT_EQ(fixture.ws.text.c_str(), script);
}

TEST(ViewSetup, LightsMoveToWorldCoordinates) {
    // A directional light becomes a point light a thousand radii away.
    {
        // With a radius of 1 and the centre at the origin, the light lands 1000 units against its
        // direction (0,-1,0), at (0,1000,0).
        KnownSphere fixture({0, 0, 0}, 1);
        fixture.camera({0, 0, -5}, {0, 0, 1});
        Light light;
        light.kind = kDirectionalLight;
        light.direction = Point3{0, -1, 0};
        fixture.scene.lights.push_back(light);
        fixture.scene.setUpFrameView();
        const Light& l = fixture.scene.view.lights[0];
        EXPECT_EQ(l.kind, kPointLight);
        expectPoint(l.position, Point3{0, 1000, 0}, 1e-9, "directional light");
        // The script's light stays as the script left it.
        EXPECT_EQ(fixture.scene.lights[0].kind, kDirectionalLight);
        // The script light's position is still the default zero point, so only the view's copy was
        // moved.
        expectPoint(fixture.scene.lights[0].position, Point3{}, 0, "script's light");
        EXPECT_EQ(l.attenuation[0], 0.0);
        EXPECT_EQ(l.attenuation[1], 0.0);
        EXPECT_EQ(l.attenuation[2], 1.0);
    }
    // A light attached to the camera one unit behind it, whatever the
    // camera's orientation; its direction turns with the camera.
    struct View {
        Point3 position, direction, vertical;
    };
    const View views[] = {
        {{0, 0, -5}, {0, 0, 1}, {0, 1, 0}},
        {{3, 1, 2}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 7, 1}, {0, -1, 0}, {0, 0, 1}},
        {{-2, 2, -2}, {2, -2, 2}, {0, 1, 0}},
    };
    // The light is given in camera space: (0,0,-1) is one unit behind the eye and (0,0,1) points
    // forward. The world position should therefore be the camera position minus forward, and the
    // direction should be forward. The last view's direction (2,-2,2) is not unit length, so this
    // also checks that forward is normalised.
    for (const View& v : views) {
        KnownSphere fixture({0, 0, 0}, 1);
        fixture.camera(v.position, v.direction);
        fixture.scene.cameraVertical = v.vertical;
        Light& light = fixture.pointLight({0, 0, -1});
        light.attachment = 0;
        light.kind = kSpotLight;
        light.direction = Point3{0, 0, 1};
        fixture.scene.setUpFrameView();
        ASSERT_FALSE(fixture.scene.stop);
        const Point3& f = fixture.scene.view.forward;
        const Light& l = fixture.scene.view.lights[0];
        expectPoint(l.position, Point3{v.position.x - f.x, v.position.y - f.y, v.position.z - f.z}, 1e-12,
                    "attached light");
        expectPoint(l.direction, f, 1e-12, "attached direction");
        EXPECT_EQ(l.attachment, 0);
    }
}

// The eyes sit half the eye distance (0.1) on each side along right. The subpixel size is 2 ·
// screenDistance · tan(fov/2) / 30, the picture's height in subpixels.
TEST(ViewSetup, StereoEyesAndScreen) {
    KnownSphere fixture({0, 0, 0}, 1);
    fixture.camera({0, 0, -5}, {0, 0, 1}, 50);
    fixture.scene.stereo = true;
    fixture.scene.eyeDistance = 0.2;
    fixture.scene.screenDistance = 3;
    fixture.scene.setUpFrameView();
    expectPoint(fixture.scene.view.leftEye, Point3{-0.1, 0, -5}, 1e-12, "left eye");
    expectPoint(fixture.scene.view.rightEye, Point3{0.1, 0, -5}, 1e-12, "right eye");
    const double tanHalf = std::tan(25 * 0.017453292519943295);
    EXPECT_NEAR(fixture.scene.view.subpixelSize, 2 * 3 * tanHalf / 30, 1e-15);

    // Both eyes look through the same point of the screen plane.
    RayRecord left{}, right{};
    // Subpixel (10,20) maps to screen offsets s·(10−20) and s·(20−15) from the 40x30 centre
    // (20,15). The plane lies at z = −5 + 3 = −2.
    fixture.scene.view.primaryRay(10, 20, fixture.scene.view.leftEye, left);
    fixture.scene.view.primaryRay(10, 20, fixture.scene.view.rightEye, right);
    const double s = fixture.scene.view.subpixelSize;
    const Point3 screen{s * (10 - 20), s * (20 - 15), -2};
    for (const RayRecord* r : {&left, &right}) {
        // t is the ray parameter at which the ray reaches z = −2. Both eyes must reach the same
        // screen point there.
        const double t = (screen.z - r->origin.z) / r->direction.z;
        expectPoint(Point3{r->origin.x + t * r->direction.x, r->origin.y + t * r->direction.y, -2}, screen, 1e-12,
                    "screen point");
    }

    // Without stereo the screen is one unit away and there is no eye distance.
    fixture.scene.stereo = false;
    // Turning stereo off recomputes the view: the screen distance becomes 1, both eyes return to
    // the camera position, and the subpixel size drops by the factor 3.
    fixture.scene.setUpFrameView();
    EXPECT_EQ(fixture.scene.view.screenDistance, 1.0);
    expectPoint(fixture.scene.view.leftEye, Point3{0, 0, -5}, 0, "left eye without stereo");
    expectPoint(fixture.scene.view.rightEye, Point3{0, 0, -5}, 0, "right eye without stereo");
    EXPECT_EQ(fixture.scene.screenDistance, 3.0);  // the script's, for a later stereo frame
    EXPECT_NEAR(fixture.scene.view.subpixelSize, 2 * tanHalf / 30, 1e-15);
}

// With a 90 degree field, tan 45° = 1, so the plane one unit ahead spans −1..1 vertically and
// ±80/60 horizontally.
TEST(ViewSetup, SubpixelRaysCoverTheFieldOfView) {
    // 90 degrees: the screen plane one unit away spans -1..1 vertically.
    KnownSphere fixture({0, 0, 0}, 1);
    fixture.camera({0, 0, -5}, {0, 0, 1}, 90);
    // Antialiasing 2 doubles each axis, giving 80x60 subpixels of size 2/60.
    fixture.scene.antialiasing = 2;
    fixture.scene.setUpFrameView();  // 80 x 60 subpixels
    struct Case {
        int x, y;
        Point3 screen;  // where the ray crosses the plane z = -4
    };
    // For subpixel (55,12), the offsets are (55−40)·2/60 = 15/30 and (12−30)·2/60 = −18/30.
    const Case cases[] = {
        {40, 30, {0, 0, -4}},
        {0, 0, {-80.0 / 60, -1, -4}},
        {80, 60, {80.0 / 60, 1, -4}},
        {55, 12, {15.0 / 30, -18.0 / 30, -4}},
    };
    for (const Case& c : cases) {
        RayRecord ray{};
        fixture.scene.view.primaryRay(c.x, c.y, fixture.scene.cameraPosition, ray);
        const Point3 d{c.screen.x, c.screen.y, 1};
        const double len = std::sqrt(d.x * d.x + d.y * d.y + 1);
        expectPoint(ray.origin, Point3{0, 0, -5}, 0, "origin");
        expectPoint(ray.direction, Point3{d.x / len, d.y / len, 1 / len}, 1e-12, "direction");
        // One output pixel is two subpixels of 2/60.
        EXPECT_NEAR(ray.footprint, 2 * (2.0 / 60) / len, 1e-7);
    }
}

TEST(ViewSetup, SectionSettings) {
    KnownSphere fixture({0, 0, 0}, 1);
    fixture.camera({0, 0, -5}, {0, 0, 1});
    fixture.scene.section = true;
    // The normal (0,0,2) normalises to (0,0,1), and the offset 3 divided by its length 2 gives the
    // plane z = 1.5.
    fixture.scene.sectionNormal = Point3{0, 0, 2};
    fixture.scene.sectionOffset = 3;  // the plane z = 1.5
    fixture.scene.tracingDepth = 3;
    fixture.pointLight({0, 5, 0});
    // Twice: the second view starts from the script's values as the first did.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(fixture.scene.setUpFrameView());
        const FrameView& view = fixture.scene.view;
        expectPoint(view.sectionNormal, Point3{0, 0, 1}, 0, "section normal");
        EXPECT_EQ(view.sectionOffset, 1.5);
        EXPECT_EQ(view.tracingDepth, 1);
        EXPECT_EQ(view.coneFactor, 0.5);
        EXPECT_EQ(view.lights[0].shadows, 0.0);
    }
    // The script's settings are not touched.
    expectPoint(fixture.scene.sectionNormal, Point3{0, 0, 2}, 0, "script's section normal");
    EXPECT_EQ(fixture.scene.sectionOffset, 3.0);
    EXPECT_EQ(fixture.scene.tracingDepth, 3);
    EXPECT_EQ(fixture.scene.lights[0].shadows, 1.0);
}

}  // namespace
