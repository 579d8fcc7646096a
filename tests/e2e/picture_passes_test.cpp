// EXR pictures and the passes of a picture (depth, normal, position, id),
// read back with OpenEXR and libpng: three builds side by side, each
// further from the camera than the one before, so that the depth rises
// with the build's number and each pixel's id tells which build it shows.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#ifdef VORN_OPENEXR
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#endif

#include "support/png_read.h"
#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const unsigned kTimeLimitSeconds = 120;
const unsigned kWidth = 96, kHeight = 54;

// The camera at (0, 0, -8); build k at x = -2.5, 0, 2.5 and z = 0, 3, 6.
// The first build's pieces are tinted.
const char* const kThreeBuilds =
    "camera position(0, 0, -8) direction(0, 0, 1) vertical(0, 1, 0) fov(50);\n"
    "light position(-2, 3, -9) color(1) attenuation(1, 0, 0);\n"
    "ambient(0.25);\n"
    "background(0.2, 0.3, 0.4);\n"
    "antialiasing(2);\n"
    "set Tetra = translate(0.5, 0.5, 0.5) 0.5 Tetra tint(1, 0.2, 0.2)\n"
    "          + translate(0.5, -0.5, -0.5) 0.5 Tetra tint(0.2, 1, 0.2)\n"
    "          + translate(-0.5, 0.5, -0.5) 0.5 Tetra + translate(-0.5, -0.5, 0.5) 0.5 Tetra tint(0.2, 0.2, 1);\n"
    "build translate(-2.5, 0, 0) 0.8 Tetra; color(1) tint_mix(0.6);\n"
    "build translate(0, 0, 3) 0.8 Tetra; color(0.3, 1, 0.4);\n"
    "build translate(2.5, 0, 6) 0.8 Tetra; color(0.4, 0.5, 1);\n";
const double kBuildX[3] = {-2.5, 0.0, 2.5};
const double kEye[3] = {0.0, 0.0, -8.0};

RunResult render(const TempDir& dir, const std::vector<std::string>& options, const std::string& name,
                 const std::string& script = kThreeBuilds) {
    dir.write("scene.ifs", script);
    std::vector<std::string> args = {"-r", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--seed=1",
                                     "-t", name};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("scene.ifs");
    RunResult r = vorntest::runVorn(args, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
}

using vorntest::PngData;
using vorntest::readPng;

// A pass file's levels as values through the scale and offset of its text;
// NaN for level 0 (every ray missed).
std::vector<double> passValues(const PngData& d) {
    const double scale = std::stod(d.text.at("vorn.pass.scale"));
    const double offset = std::stod(d.text.at("vorn.pass.offset"));
    std::vector<double> values;
    for (size_t p = 0; p < d.samples.size() / d.channels; ++p) {
        bool missed = true;
        for (unsigned c = 0; c < d.channels; ++c) missed = missed && d.samples[p * d.channels + c] == 0;
        for (unsigned c = 0; c < d.channels; ++c)
            values.push_back(missed ? std::nan("") : offset + scale * d.samples[p * d.channels + c]);
    }
    return values;
}

// What the passes say of the three builds: for pixels of each id, how many
// there are, their mean depth and mean x. Checks on the way that misses are
// misses in every pass and hits lie on their build.
struct BuildFigures {
    int pixels[3] = {0, 0, 0};
    double depth[3] = {0, 0, 0};
    double x[3] = {0, 0, 0};
};

void expectBuildsInOrder(const BuildFigures& f) {
    for (int k = 0; k < 3; ++k) {
        ASSERT_GT(f.pixels[k], 20) << "build " << k;
        EXPECT_NEAR(f.x[k] / f.pixels[k], kBuildX[k], 0.8) << "build " << k << " lies where the script put it";
    }
    // Each build stands 3 further from the camera than the one before.
    EXPECT_GT(f.depth[1] / f.pixels[1], f.depth[0] / f.pixels[0] + 2.0);
    EXPECT_GT(f.depth[2] / f.pixels[2], f.depth[1] / f.pixels[1] + 2.0);
}

// The PNG passes: 16 bits, their scale in the text, misses at level 0 in
// all four files at once, unit normals, ids of the build order and depths
// rising with it.
TEST(PicturePasses, PngPassesGoBesideThePicture) {
    TempDir dir;
    const RunResult r = render(dir, {"--passes=depth,normal,position,id"}, "p.png");
    EXPECT_EQ(vorntest::filesIn(dir.path()),
              (std::vector<std::string>{"p.depth.png", "p.id.png", "p.normal.png", "p.png", "p.position.png",
                                        "scene.ifs"}));
    const PngData picture = readPng(dir.file("p.png"));
    EXPECT_EQ(picture.bits, 8u);
    // Keeping the first hits changes no pixel of the picture.
    TempDir plainDir;
    render(plainDir, {}, "plain.png");
    EXPECT_EQ(picture.samples, readPng(plainDir.file("plain.png")).samples);
    struct Pass {
        const char* name;
        unsigned channels;
        std::vector<double> values;
    } passes[] = {{"depth", 1, {}}, {"normal", 3, {}}, {"position", 3, {}}, {"id", 1, {}}};
    for (Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        const PngData d = readPng(dir.file(std::string("p.") + pass.name + ".png"));
        ASSERT_EQ(d.bits, 16u);
        ASSERT_EQ(d.channels, pass.channels);
        ASSERT_EQ(d.width, kWidth);
        ASSERT_EQ(d.height, kHeight);
        EXPECT_EQ(d.text.at("vorn.pass"), pass.name);
        EXPECT_EQ(d.text.at("vorn.seed"), "1");
        EXPECT_EQ(d.text.at("vorn.options"), "--passes=depth,normal,position,id");
        pass.values = passValues(d);
    }
    const std::vector<double>& depth = passes[0].values;
    const std::vector<double>& normal = passes[1].values;
    const std::vector<double>& position = passes[2].values;
    const std::vector<double>& id = passes[3].values;
    const double normalStep = std::stod(readPng(dir.file("p.normal.png")).text.at("vorn.pass.scale"));
    const double positionStep = std::stod(readPng(dir.file("p.position.png")).text.at("vorn.pass.scale"));
    BuildFigures f;
    int misses = 0;
    for (size_t p = 0; p < depth.size(); ++p) {
        const bool missed = std::isnan(depth[p]);
        EXPECT_EQ(std::isnan(id[p]), missed) << p;
        EXPECT_EQ(std::isnan(normal[3 * p]), missed) << p;
        EXPECT_EQ(std::isnan(position[3 * p]), missed) << p;
        if (missed) {
            ++misses;
            continue;
        }
        const double length = std::sqrt(normal[3 * p] * normal[3 * p] + normal[3 * p + 1] * normal[3 * p + 1] +
                                         normal[3 * p + 2] * normal[3 * p + 2]);
        EXPECT_NEAR(length, 1.0, 2 * normalStep) << p;
        // The depth is the distance from the eye to the position.
        double distance2 = 0.0;
        for (int c = 0; c < 3; ++c) distance2 += std::pow(position[3 * p + c] - kEye[c], 2);
        EXPECT_NEAR(std::sqrt(distance2), depth[p], 2 * positionStep + 1e-3) << p;
        const int k = int(id[p] + 0.5);
        ASSERT_EQ(id[p], double(k));
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 3);
        ++f.pixels[k];
        f.depth[k] += depth[p];
        f.x[k] += position[3 * p];
    }
    EXPECT_GT(misses, int(kWidth * kHeight / 2));
    expectBuildsInOrder(f);
}

#ifdef VORN_OPENEXR

// An EXR picture's channels as floats, top row first, and its string
// attributes.
struct ExrData {
    int width = 0, height = 0;
    std::vector<std::string> channels;
    std::map<std::string, std::vector<float>> values;
    std::map<std::string, std::string> strings;
    float at(const std::string& channel, size_t pixel) const { return values.at(channel)[pixel]; }
};

ExrData readExr(const std::string& path) {
    ExrData d;
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    d.width = window.max.x - window.min.x + 1;
    d.height = window.max.y - window.min.y + 1;
    Imf::FrameBuffer buffer;
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
        d.channels.push_back(it.name());
        std::vector<float>& v = d.values[it.name()];
        v.assign(size_t(d.width) * d.height, 0.0f);
        buffer.insert(it.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(v.data()), sizeof(float),
                                            sizeof(float) * size_t(d.width)));
    }
    file.setFrameBuffer(buffer);
    file.readPixels(window.min.y, window.max.y);
    for (auto it = file.header().begin(); it != file.header().end(); ++it)
        if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(&it.attribute())) d.strings[it.name()] = s->value();
    return d;
}

// A light value as a display level of 0..255, through the sRGB curve.
double displayLevel(double light) {
    const double v = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return v * 255.0;
}

// Each pass adds its own layers and nothing else.
TEST(PicturePasses, ExrHoldsTheLayersAskedFor) {
    TempDir dir;
    struct Case {
        std::string passes;
        std::vector<std::string> channels;  // as OpenEXR lists them, by name
    };
    const Case cases[] = {
        {"", {"A", "B", "G", "R"}},
        {"depth", {"A", "B", "G", "R", "Z"}},
        {"normal,id", {"A", "B", "G", "N.X", "N.Y", "N.Z", "R", "id"}},
        {"position", {"A", "B", "G", "P.X", "P.Y", "P.Z", "R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        render(dir, c.passes.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--passes=" + c.passes},
               "x.exr");
        const ExrData d = readExr(dir.file("x.exr"));
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.width, int(kWidth));
        EXPECT_EQ(d.height, int(kHeight));
    }
}

// Depth, normals, positions and ids of the EXR: infinity and id -1 at
// misses, unit normals, each position at its depth from the eye, ids in
// build order with depths rising; the colours are the 8-bit picture's in
// linear light (tints included), and with alpha the shape's own colour
// times its coverage.
TEST(PicturePasses, ExrPassesAndColoursAgreeWithThePicture) {
    TempDir dir;
    render(dir, {}, "eight.png");
    render(dir, {"--passes=depth,normal,position,id"}, "x.exr");
    render(dir, {"--passes=depth", "--alpha"}, "alpha.exr");
    const PngData eight = readPng(dir.file("eight.png"));
    const ExrData d = readExr(dir.file("x.exr"));
    const ExrData alpha = readExr(dir.file("alpha.exr"));
    ASSERT_EQ(eight.width, unsigned(d.width));
    const float inf = std::numeric_limits<float>::infinity();
    BuildFigures f;
    int misses = 0, facing = 0, covered = 0;
    double worst = 0.0;
    for (size_t p = 0; p < size_t(d.width) * d.height; ++p) {
        const unsigned x = unsigned(p % d.width), y = unsigned(p / d.width);
        for (int c = 0; c < 3; ++c) {
            const double off = std::fabs(displayLevel(d.at(std::string(1, "RGB"[c]), p)) - eight.at(x, y, c));
            worst = std::max(worst, off);
        }
        EXPECT_EQ(d.at("A", p), 1.0f);
        const float z = d.at("Z", p);
        EXPECT_EQ(alpha.at("Z", p), z) << p;
        if (z == inf) {
            ++misses;
            EXPECT_EQ(d.at("id", p), -1.0f) << p;
            for (const char* n : {"N.X", "N.Y", "N.Z", "P.X", "P.Y", "P.Z"}) EXPECT_EQ(d.at(n, p), 0.0f) << n;
            EXPECT_EQ(alpha.at("A", p), 0.0f) << p;
            for (const char* n : {"R", "G", "B"}) EXPECT_EQ(alpha.at(n, p), 0.0f) << n;
            continue;
        }
        const double n[3] = {d.at("N.X", p), d.at("N.Y", p), d.at("N.Z", p)};
        const double pos[3] = {d.at("P.X", p), d.at("P.Y", p), d.at("P.Z", p)};
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5) << p;
        double distance2 = 0.0, toEye = 0.0;
        for (int c = 0; c < 3; ++c) {
            distance2 += (pos[c] - kEye[c]) * (pos[c] - kEye[c]);
            toEye += n[c] * (kEye[c] - pos[c]);
        }
        facing += toEye > 0.0;
        EXPECT_NEAR(std::sqrt(distance2), z, 1e-4 * z) << p;
        const float id = d.at("id", p);
        const int k = int(id);
        ASSERT_EQ(id, float(k));
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 3);
        ++f.pixels[k];
        f.depth[k] += z;
        f.x[k] += pos[0];
        // Alpha: premultiplied, so a pixel wholly covered shows the picture.
        const float a = alpha.at("A", p);
        EXPECT_GT(a, 0.0f);
        EXPECT_LE(a, 1.0f);
        if (a == 1.0f) {
            ++covered;
            for (const char* c : {"R", "G", "B"}) EXPECT_NEAR(alpha.at(c, p), d.at(c, p), 1e-3 + d.at(c, p) * 1e-3);
        }
    }
    EXPECT_LE(worst, 1.0) << "the EXR's colours, shown on a display, are the 8-bit picture's";
    EXPECT_GT(misses, d.width * d.height / 2);
    EXPECT_GT(covered, 50);
    EXPECT_GT(facing, (f.pixels[0] + f.pixels[1] + f.pixels[2]) * 9 / 10) << "normals face the camera";
    expectBuildsInOrder(f);
    EXPECT_EQ(d.strings.at("vorn.seed"), "1");
    EXPECT_EQ(d.strings.at("vorn.resolution"), "96x54");
    EXPECT_EQ(d.strings.at("vorn.options"), "--passes=depth,normal,position,id");
}

// A tint changes the EXR's colours as it changes the picture's.
TEST(PicturePasses, ExrShowsTints) {
    TempDir dir;
    std::string untinted = kThreeBuilds;
    for (size_t at; (at = untinted.find("tint(")) != std::string::npos;) {
        const size_t end = untinted.find(')', at);
        untinted.erase(at, end + 1 - at);
    }
    render(dir, {"--passes=id", "--alpha"}, "tinted.exr");
    render(dir, {"--passes=id", "--alpha"}, "plain.exr", untinted);
    const ExrData tinted = readExr(dir.file("tinted.exr"));
    const ExrData plain = readExr(dir.file("plain.exr"));
    // The first build is white without tints: red, green and blue equal in
    // its pixels that it covers whole.
    int greyPlain = 0, greyTinted = 0, shown = 0;
    for (size_t p = 0; p < size_t(tinted.width) * tinted.height; ++p) {
        if (plain.at("id", p) != 0.0f || plain.at("A", p) != 1.0f) continue;
        auto grey = [p](const ExrData& d) {
            return std::fabs(d.at("R", p) - d.at("G", p)) < 1e-3 && std::fabs(d.at("G", p) - d.at("B", p)) < 1e-3;
        };
        ++shown;
        greyPlain += grey(plain);
        greyTinted += grey(tinted);
    }
    ASSERT_GT(shown, 50);
    EXPECT_EQ(greyPlain, shown);
    EXPECT_LT(greyTinted, shown / 4);
}

// Numbered EXR frames: one file a frame, each with its frame number in its
// record, which --info prints.
TEST(PicturePasses, NumberedExrFramesAndTheirRecord) {
    TempDir dir;
    const std::string turning = std::string(kThreeBuilds).substr(0, std::string(kThreeBuilds).find("set Tetra")) +
                                "for (k = 0; k < 3; k++) {\n"
                                "    set T = 0.5 T + translate(0.5, 0, 0) 0.5 T + translate(0, 0.5, 0) 0.5 T;\n"
                                "    build rotate(0, 1, 0, k * 10) T; save_frame();\n"
                                "}\n";
    render(dir, {"--passes=depth,id"}, "f%02d.exr", turning);
    render(dir, {"--passes=id"}, "g%02d.png", turning);
    EXPECT_EQ(vorntest::filesIn(dir.path()),
              (std::vector<std::string>{"f00.exr", "f01.exr", "f02.exr", "g00.id.png", "g00.png", "g01.id.png",
                                        "g01.png", "g02.id.png", "g02.png", "scene.ifs"}));
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::string name = "f0" + std::to_string(frame) + ".exr";
        const ExrData d = readExr(dir.file(name));
        EXPECT_EQ(d.channels, (std::vector<std::string>{"A", "B", "G", "R", "Z", "id"}));
        const RunResult info = vorntest::runVorn({"--info=" + name}, dir.path(), {}, kTimeLimitSeconds);
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("vorn.frame: " + std::to_string(frame) + "\n"), std::string::npos) << info.out;
        for (const char* key : {"vorn.version: ", "vorn.script: scene.ifs\n", "vorn.script-sha256: ", "vorn.seed: 1\n",
                                "vorn.options: --passes=depth,id\n", "vorn.resolution: 96x54\n"})
            EXPECT_NE(info.out.find(key), std::string::npos) << key << " in " << info.out;
    }
}

#else

// Without OpenEXR an EXR name is refused before anything is rendered, with
// what to install.
TEST(PicturePasses, ExrWithoutOpenExrSaysWhatToInstall) {
    TempDir dir;
    dir.write("scene.ifs", kThreeBuilds);
    RunResult r = vorntest::runVorn({"-t", "x.exr", "scene.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("libopenexr-dev"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("finished"), std::string::npos);
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"scene.ifs"}));
}

#endif

// Passes are refused before rendering for outputs that cannot take them,
// with a name that is no pass, and with --resume.
TEST(PicturePasses, RefusedBeforeRendering) {
    TempDir dir;
    dir.write("pic.ifs", kThreeBuilds);
    dir.write("anim.ifs", "set A = 0.5 A;\nbuild 0.5 A; save_frame();\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--passes=depth", "-t", "x.bmp", "pic.ifs"}, "error: --passes needs PNG or EXR pictures: 'x.bmp' is not one\n"},
        {{"--passes=id", "pic.ifs"}, "error: --passes needs PNG or EXR pictures: 'pic.bmp' is not one\n"},
        {{"--passes=id", "-t", "x.avi", "anim.ifs"}, "error: --passes needs PNG or EXR pictures: 'x.avi' is not one\n"},
        {{"--passes=id", "-t", "x.mp4", "anim.ifs"}, "error: --passes needs PNG or EXR pictures: 'x.mp4' is not one\n"},
        {{"--passes=id", "-t", "-.png", "pic.ifs"},
         "error: --passes writes files beside the picture: not with standard output\n"},
        {{"--passes=depth,colour", "-t", "x.png", "pic.ifs"},
         "error: unknown pass 'colour' in --passes: use depth, normal, position or id, separated by commas\n"},
        {{"--passes=depth,,id", "-t", "x.png", "pic.ifs"},
         "error: unknown pass '' in --passes: use depth, normal, position or id, separated by commas\n"},
        {{"--passes=depth", "--resume", "-t", "x.png", "pic.ifs"},
         "error: --resume goes on with 8-bit pictures only: a --bits=16, --alpha, --passes or EXR picture renders "
         "whole\n"},
        {{"--bits=16", "-t", "x.exr", "pic.ifs"},
         "error: --bits=16 is for PNG pictures: an EXR picture holds half floats\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2]);
        RunResult r = vorntest::runVorn(c.args, dir.path(), {}, kTimeLimitSeconds);
        EXPECT_EQ(r.status, 1);
        // A picture on standard output sends the lines before to standard error.
        ASSERT_GE(r.err.size(), c.err.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err);
        EXPECT_EQ(r.out.find("finished"), std::string::npos);
        EXPECT_EQ(r.out.find("saving"), std::string::npos);
    }
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"anim.ifs", "pic.ifs"}));
}

}  // namespace
