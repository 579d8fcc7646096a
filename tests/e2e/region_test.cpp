// "--region": a rectangle of the picture rendered alone has the bytes of the
// same rectangle of the whole picture, whatever the camera does with the
// columns and rows (stereo halves, antialiasing blocks, lens points, a
// section), and a rectangle that is not within the picture is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

// A tetrahedron over a wall, in 64 x 48 pixels: more than one tile even
// without antialiasing. Each variant puts one camera feature in front.
const char* kScene = R"(
light position(-4, 6, -6) color(1) attenuation(0, 0, 1);
ambient(0.15);
background(0.1, 0.2, 0.3);
set T = translate(0.5, 0.5, 0.5) 0.5 T + translate(0.5, -0.5, -0.5) 0.5 T
      + translate(-0.5, 0.5, -0.5) 0.5 T + translate(-0.5, -0.5, 0.5) 0.5 T;
build rotate(0, 1, 0, 20) T; color(1, 0.75, 0.35);
set Q = (translate(0, 0, 0) 0.5 + translate(0.5, 0, 0) 0.5 + translate(0, 0.5, 0) 0.5 + translate(0.5, 0.5, 0) 0.5) Q;
build translate(-4, -3, 1.5) scale(8, 6, 1) Q; color(0.35, 0.4, 0.5);
)";

// One camera setup to test; camera is written ahead of kScene to make scene.ifs, and name only
// labels failures through SCOPED_TRACE.
struct Variant {
    const char* name;
    const char* camera;
};
const Variant kVariants[] = {
    {"plain", "camera position(0.3, 0.4, -4) direction(-0.3, -0.4, 4) vertical(0, 1, 0) fov(40);"},
    {"antialiasing 3", "antialiasing(3); camera position(0.3, 0.4, -4) direction(-0.3, -0.4, 4) vertical(0, 1, 0) fov(40);"},
    {"stereo", "camera position(0, 0.2, -5) direction(0, 0, 1) vertical(0, 1, 0) fov(36) stereo(0.6, 5);"},
    {"focus", "camera position(0.3, 0.4, -4) direction(-0.3, -0.4, 4) vertical(0, 1, 0) fov(40) focus(3.5, 0.15);"},
    {"section", "section(1, 1, 1, 0.1); camera position(2.5, 2.2, -3) direction(-2.5, -2.2, 3) vertical(0, 1, 0) fov(40);"},
};

// The size given to -r as "64x48"; the regions below are half-open in it, so {63, 47, 64, 48} is
// the bottom right pixel.
const int kWidth = 64, kHeight = 48;

// A 24-bit BMP as rows of RGB bytes, top row first.
struct Pixels {
    // Filled from the BMP header; rgb then holds width * height * 3 bytes, R, G, B per pixel, top
    // row first, and stays empty when the file is refused.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Assembles four bytes little-endian. Each char is cast to uint8_t first so a byte above 127 is
// not sign-extended into the higher bits; bytes 0x40 0 0 0 give 64.
uint32_t little32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

Pixels readBmp(const std::string& bytes) {
    Pixels p;
    // Shorter than the 54-byte header, or without the "BM" signature, gives Pixels with width 0,
    // which the callers' ASSERT_EQ on the width then reports.
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
    // Offset 10 holds where the pixel rows begin, 18 the width and 22 the height; the height is
    // taken as positive, so rows are read as stored bottom row first.
    const uint32_t offset = little32(bytes, 10);
    p.width = int(little32(bytes, 18));
    p.height = int(little32(bytes, 22));
    // Rows are padded to a multiple of 4 bytes: width 42 gives 126 bytes and a stride of 128,
    // while width 64 gives 192 with no padding.
    const size_t stride = (size_t(p.width) * 3 + 3) / 4 * 4;
    // Pixel data cut short gives empty Pixels instead of reading past the end of bytes.
    if (bytes.size() < offset + stride * p.height) return Pixels{};
    for (int row = 0; row < p.height; ++row) {
        // Output row 0 comes from the last stored row, since the file stores the bottom row first.
        const size_t start = offset + stride * size_t(p.height - 1 - row);
        // Each pixel is stored B, G, R; counting c down from 2 pushes R, G, B.
        for (int x = 0; x < p.width; ++x)
            for (int c = 2; c >= 0; --c) p.rgb.push_back(uint8_t(bytes[start + 3 * x + c]));
    }
    return p;
}

// Copies rows y0 to y1 - 1 and columns x0 to x1 - 1 with no bounds check, so callers pass
// rectangles inside whole; crop(whole, 9, 4, 51, 33) is 42 x 29.
Pixels crop(const Pixels& whole, int x0, int y0, int x1, int y1) {
    Pixels p;
    p.width = x1 - x0;
    p.height = y1 - y0;
    for (int y = y0; y < y1; ++y)
        p.rgb.insert(p.rgb.end(), whole.rgb.begin() + (size_t(y) * whole.width + x0) * 3,
                     whole.rgb.begin() + (size_t(y) * whole.width + x1) * 3);
    return p;
}

// Joins the corners as "x0,y0,x1,y1", the form --region takes, also used as the trace label.
std::string regionText(int x0, int y0, int x1, int y1) {
    return std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," + std::to_string(y1);
}

// For each variant the whole picture is rendered once, then every rectangle is rendered alone and
// compared with the crop of the whole.
TEST(Region, EachRectangleHasTheBytesOfTheWholePicturesCrop) {
    struct Rect {
        int x0, y0, x1, y1;
    };
    // Corners, single pixels, the whole picture and odd sizes, so that both tile edges and the
    // picture's own edges are crossed.
    const Rect regions[] = {
        {0, 0, 1, 1},             // top left pixel
        {63, 47, 64, 48},         // bottom right pixel
        {0, 40, 10, 48},          // bottom left corner
        {55, 0, 64, 9},           // top right corner
        {31, 23, 32, 24},         // one pixel in the middle
        {0, 0, kWidth, kHeight},  // the whole picture
        {7, 3, 50, 29},           // odd sizes, across tiles
        {20, 10, 45, 30},         // across the middle column (the stereo halves)
        {0, 17, 64, 31},          // a band of whole rows, as the farm cuts them
    };
    TempDir dir;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        // Rewritten per variant under the same name, so the whole run and every part run read one
        // script.
        dir.write("scene.ifs", std::string(variant.camera) + kScene);
        // Both the whole run and the part runs use --seed=7 and the same size, so they differ only
        // in --region.
        RunResult whole = vorntest::runVorn({"--seed=7", "-r", size, "-t", "whole.bmp", "scene.ifs"}, dir.path());
        ASSERT_EQ(whole.status, 0) << whole.err;
        const Pixels wholePixels = readBmp(vorntest::readFile(dir.file("whole.bmp")));
        ASSERT_EQ(wholePixels.width, kWidth);
        for (const Rect& r : regions) {
            const std::string region = regionText(r.x0, r.y0, r.x1, r.y1);
            SCOPED_TRACE(region);
            RunResult part = vorntest::runVorn(
                {"--seed=7", "-r", size, "--region=" + region, "-t", "part.bmp", "scene.ifs"}, dir.path());
            ASSERT_EQ(part.status, 0) << part.err;
            const Pixels partPixels = readBmp(vorntest::readFile(dir.file("part.bmp")));
            // A rectangle's output has the rectangle's size, not the whole picture's.
            EXPECT_EQ(partPixels.width, r.x1 - r.x0);
            EXPECT_EQ(partPixels.height, r.y1 - r.y0);
            EXPECT_TRUE(partPixels.rgb == crop(wholePixels, r.x0, r.y0, r.x1, r.y1).rgb);
        }
        // The picture is not one colour: a crop of the wrong place would show.
        const Pixels a = crop(wholePixels, 0, 0, 8, 8), b = crop(wholePixels, 28, 20, 36, 28);
        EXPECT_NE(a.rgb, b.rgb);
    }
}

// The whole PNG files are compared, not only their pixels, so a region covering the full 40x30
// frame writes the same bytes as no region.
TEST(Region, ThePngOfTheWholeFrameRegionIsTheWholePictureFile) {
    TempDir dir;
    dir.write("scene.ifs", std::string(kVariants[0].camera) + kScene);
    ASSERT_EQ(vorntest::runVorn({"--seed=3", "-r", "40x30", "-t", "a.png", "scene.ifs"}, dir.path()).status, 0);
    ASSERT_EQ(vorntest::runVorn({"--seed=3", "-r", "40x30", "--region", "0,0,40,30", "-t", "b.png", "scene.ifs"},
                                dir.path()).status, 0);
    const std::string a = vorntest::readFile(dir.file("a.png"));
    // Without this, two failed reads would compare equal as two empty strings.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, vorntest::readFile(dir.file("b.png")));
}

// Every frame of an animation is the rectangle of that frame, in numbered
// pictures and in an AVI file of the rectangle's size.
TEST(Region, AnAnimationsFramesAreTheRectangleOfEachFrame) {
    TempDir dir;
    // The camera moves with k, so each of the three frames differs and a crop of the wrong frame
    // would show.
    dir.write("anim.ifs", std::string("fps(4);\nfor (k = 0; k < 3; k++) {\n") +
                              "camera position(0.3 + k, 0.4, -4) direction(-0.3 - k, -0.4, 4) vertical(0, 1, 0) fov(40);" +
                              kScene + "save_frame();\n}\n");
    // w%02d numbers the frames w00.bmp, w01.bmp and w02.bmp, which the loop below reads.
    ASSERT_EQ(vorntest::runVorn({"--seed=2", "-r", "64x48", "-t", "w%02d.bmp", "anim.ifs"}, dir.path()).status, 0);
    RunResult part = vorntest::runVorn({"--seed=2", "-r", "64x48", "--region=9,4,51,33", "-t", "p%02d.bmp", "anim.ifs"},
                                       dir.path());
    ASSERT_EQ(part.status, 0) << part.err;
    for (const char* n : {"00", "01", "02"}) {
        SCOPED_TRACE(n);
        const Pixels whole = readBmp(vorntest::readFile(dir.file(std::string("w") + n + ".bmp")));
        const Pixels region = readBmp(vorntest::readFile(dir.file(std::string("p") + n + ".bmp")));
        ASSERT_EQ(whole.width, 64);
        EXPECT_TRUE(region.rgb == crop(whole, 9, 4, 51, 33).rgb);
    }
    RunResult avi = vorntest::runVorn({"--seed=2", "-r", "64x48", "--region=9,4,51,33", "-t", "p.avi", "anim.ifs"},
                                      dir.path());
    ASSERT_EQ(avi.status, 0) << avi.err;
    // The AVI takes the rectangle's size: 51 - 9 = 42 wide and 33 - 4 = 29 high.
    EXPECT_NE(avi.out.find("saving animation \"p.avi\": 42x29"), std::string::npos) << avi.out;
}

TEST(Region, RectanglesNotWithinThePictureAreRefused) {
    TempDir dir;
    dir.write("scene.ifs", std::string(kVariants[0].camera) + kScene);
    struct Case {
        const char* region;
        const char* message;
    };
    // The first five parse but are not within 64x48 (x1 past 64, y1 past 48, zero width, x1 before
    // x0, wholly outside); the rest are not four non-negative numbers.
    const Case cases[] = {
        {"0,0,65,48", "error: the region 0,0,65,48 is not a rectangle within the 64x48 picture"},
        {"0,0,64,49", "error: the region 0,0,64,49 is not a rectangle within the 64x48 picture"},
        {"10,10,10,20", "error: the region 10,10,10,20 is not a rectangle within the 64x48 picture"},
        {"5,5,3,8", "error: the region 5,5,3,8 is not a rectangle within the 64x48 picture"},
        {"70,0,80,10", "error: the region 70,0,80,10 is not a rectangle within the 64x48 picture"},
        {"1,2,3", "wrong region parameter"},
        {"1,2,3,4,5", "wrong region parameter"},
        {"-1,0,2,2", "wrong region parameter"},
        {"a,b,c,d", "wrong region parameter"},
        {"1,,3,4", "wrong region parameter"},
        {"", "wrong region parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        RunResult r = vorntest::runVorn({"-r", "64x48", std::string("--region=") + c.region, "-t", "x.bmp", "scene.ifs"},
                                        dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No "finished" on standard output shows that the refusal came before any rendering.
        EXPECT_EQ(r.out.find("finished"), std::string::npos);
    }
    // The default size is 320 x 240.
    RunResult r = vorntest::runVorn({"--region=300,200,321,240", "-t", "x.bmp", "scene.ifs"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("within the 320x240 picture"), std::string::npos) << r.err;
    // No refused run, here or in the loop above, left an x.bmp behind.
    EXPECT_TRUE(vorntest::filesIn(dir.path()) == std::vector<std::string>{"scene.ifs"});
}

}  // namespace

namespace {

// vorn --stitch joins bands of whole rows, top band first, into the file a
// single run writes; anything that is not such a band is refused and no
// output is left.
TEST(Stitch, BandsOfWholeRowsJoinIntoTheSinglePicturesFile) {
    TempDir dir;
    dir.write("scene.ifs", std::string(kVariants[1].camera) + kScene);
    ASSERT_EQ(vorntest::runVorn({"--seed=4", "-r", "64x48", "-t", "whole.png", "scene.ifs"}, dir.path()).status, 0);
    // One row, then 19, then 28: together rows 0 to 47 with no gap or overlap, top band first.
    const char* bands[] = {"0,0,64,1", "0,1,64,20", "0,20,64,48"};
    // An output name with a comma and a space checks that the name is taken whole.
    std::vector<std::string> args = {"--stitch", "stitched, one.png"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "band" + std::to_string(i) + ".png";
        RunResult band = vorntest::runVorn(
            {"--seed=4", "-r", "64x48", std::string("--region=") + bands[i], "-t", name, "scene.ifs"}, dir.path());
        ASSERT_EQ(band.status, 0) << band.err;
        args.push_back(name);
    }
    RunResult stitched = vorntest::runVorn(args, dir.path());
    ASSERT_EQ(stitched.status, 0) << stitched.err;
    // The printed count is the number of band files given after the output name.
    EXPECT_NE(stitched.out.find("stitched \"stitched, one.png\" from 3 bands"), std::string::npos) << stitched.out;
    const std::string whole = vorntest::readFile(dir.file("whole.png"));
    EXPECT_FALSE(whole.empty());
    EXPECT_TRUE(vorntest::readFile(dir.file("stitched, one.png")) == whole);
    // Bands in another order give another picture.
    ASSERT_EQ(vorntest::runVorn({"--stitch", "swapped.png", "band0.png", "band2.png", "band1.png"}, dir.path()).status, 0);
    // Stitching follows the order given, not the bands' positions, so swapping two bands must
    // change the file.
    EXPECT_FALSE(vorntest::readFile(dir.file("swapped.png")) == whole);

    // What cannot be stitched.
    ASSERT_EQ(vorntest::runVorn({"--seed=4", "-r", "40x48", "--region=0,0,40,10", "-t", "narrow.png", "scene.ifs"},
                                dir.path()).status, 0);
    dir.write("text.png", "no picture\n");
    // The first half of a real PNG: it starts as a PNG but is not whole.
    dir.write("cut.png", whole.substr(0, whole.size() / 2));
    struct Case {
        std::vector<std::string> bands;
        std::string message;
    };
    const Case cases[] = {
        {{"band0.png", "narrow.png"}, "'narrow.png' is 40 pixels wide, not 64"},
        {{"band0.png", "text.png"}, "'text.png' is not a PNG picture"},
        {{"band0.png", "missing.png"}, "can't read 'missing.png': No such file or directory"},
        {{"band0.png", "cut.png"}, "'cut.png' is not a whole PNG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> failing = {"--stitch", "out.png"};
        failing.insert(failing.end(), c.bands.begin(), c.bands.end());
        RunResult r = vorntest::runVorn(failing, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("error: can't stitch 'out.png': " + c.message), std::string::npos) << r.err;
        // An empty read shows that no out.png was left by the refused stitch.
        EXPECT_TRUE(vorntest::readFile(dir.file("out.png")).empty());
    }
    // No band files at all gives status 2, apart from the status 1 of refused bands.
    EXPECT_EQ(vorntest::runVorn({"--stitch", "out.png"}, dir.path()).status, 2);
    // No name beginning with '.' remains, so no hidden file of a stitch is left behind.
    for (const std::string& name : vorntest::filesIn(dir.path())) EXPECT_NE(name[0], '.') << name << " left behind";
}

}  // namespace
