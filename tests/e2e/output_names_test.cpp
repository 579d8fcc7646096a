// Output names mean what they say: ".png" gives PNG and ".bmp" BMP, an
// animation is one ".avi" file or numbered pictures, a name that asks for
// what the job cannot give is refused before rendering with the names to
// write instead, and a name that says no format gets the default format and
// a warning that names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const char* const kPicture = R"(
camera position(0, 0, -4) direction(0, 0, 1) vertical(0, 1, 0);
light position(-3, 4, -5) color(1);
set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
       + translate(0.24, -0.17, 0.41) 0.5) T;
build T;
)";

const char* const kAnimation = R"(
camera position(0, 0, -4) direction(0, 0, 1) vertical(0, 1, 0);
for (i = 0; i < 2; i++) {
    light position(-3, 4, -5) color(1);
    set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
           + translate(0.24, -0.17, 0.41) 0.5) T;
    build rotate(0, 1, 0, 30 * i) T;
    save_frame();
}
)";

RunResult render(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-r", "8x6"};
    all.insert(all.end(), args.begin(), args.end());
    return vorntest::runVorn(all, dir.path());
}

// The refused combinations, each in a render and in a check run: the whole
// error line, status 1, nothing rendered and no file left.
TEST(OutputNames, RefusesAnAnimationAsOnePictureAndNumberedAvi) {
    TempDir dir;
    dir.write("pic.ifs", kPicture);
    dir.write("anim.ifs", kAnimation);
    struct Case {
        std::string name;
        std::string script;
        std::string err;
    };
    const Case cases[] = {
        {"movie.png", "anim.ifs",
         "error: an animation can't be saved as one picture 'movie.png': write 'movie.avi', or "
         "'movie%04d.png' for numbered pictures\n"},
        {"sub/Movie.BMP", "anim.ifs",
         "error: an animation can't be saved as one picture 'sub/Movie.BMP': write 'sub/Movie.avi', or "
         "'sub/Movie%04d.BMP' for numbered pictures\n"},
        {"f%02d.avi", "anim.ifs",
         "error: numbered files can't be AVI 'f%02d.avi': write 'f%02d.png' or 'f%02d.bmp' for numbered "
         "pictures, or 'f.avi' for one AVI file\n"},
        {"sub/%4d.AVI", "anim.ifs",
         "error: numbered files can't be AVI 'sub/%4d.AVI': write 'sub/%4d.png' or 'sub/%4d.bmp' for "
         "numbered pictures, or 'sub/out.avi' for one AVI file\n"},
        // numbered names are pictures for a script without save_frame too
        {"p%d.avi", "pic.ifs",
         "error: numbered files can't be AVI 'p%d.avi': write 'p%d.png' or 'p%d.bmp' for numbered "
         "pictures, or 'p.avi' for one AVI file\n"},
    };
    for (const Case& c : cases) {
        for (bool check : {false, true}) {
            SCOPED_TRACE(c.name + (check ? " (check run)" : ""));
            std::vector<std::string> args = {"-t", c.name, c.script};
            if (check) args.insert(args.begin(), "-c");
            RunResult r = render(dir, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("checked:"), std::string::npos) << r.out;
            EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"anim.ifs", "pic.ifs"}));
        }
    }
}

// What each name gives: the format by the file's first bytes, and the
// warning on standard error for a name that says no format.
TEST(OutputNames, WritesTheFormatTheNameSaysAndWarnsOtherwise) {
    TempDir dir;
    dir.write("pic.ifs", kPicture);
    dir.write("anim.ifs", kAnimation);
    struct Case {
        std::string name;
        std::string script;
        std::string written;  // the file to look at
        std::string magic;    // its first bytes
        std::string err;
    };
    const std::string png = "\x89PNG";
    const Case cases[] = {
        {"a.png", "pic.ifs", "a.png", png, ""},
        {"b.PNG", "pic.ifs", "b.PNG", png, ""},
        {"c.bmp", "pic.ifs", "c.bmp", "BM", ""},
        {"d.Bmp", "pic.ifs", "d.Bmp", "BM", ""},
        {"e.jpg", "pic.ifs", "e.jpg", "BM",
         "warning: 'e.jpg' does not end in .png or .bmp: the picture is written as BMP\n"},
        {"f", "pic.ifs", "f", "BM", "warning: 'f' does not end in .png or .bmp: the picture is written as BMP\n"},
        {"g.avi", "pic.ifs", "g.avi", "BM",
         "warning: 'g.avi' does not end in .png or .bmp: the picture is written as BMP\n"},
        {"h%02d.png", "pic.ifs", "h00.png", png, ""},
        {"i.avi", "anim.ifs", "i.avi", "RIFF", ""},
        {"j.mov", "anim.ifs", "j.mov", "RIFF",
         "warning: 'j.mov' does not end in .avi: the animation is written as AVI\n"},
        {"n.MKV", "anim.ifs", "n.MKV", "\x1a\x45\xdf\xa3", ""},  // a Matroska video
        {"k%d.png", "anim.ifs", "k1.png", png, ""},
        {"l%d.bmp", "anim.ifs", "l1.bmp", "BM", ""},
        {"m%d.jpg", "anim.ifs", "m1.jpg", "BM",
         "warning: 'm%d.jpg' does not end in .png or .bmp: the frames are written as BMP pictures\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = render(dir, {"-t", c.name, c.script});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(vorntest::readFile(dir.file(c.written)).substr(0, c.magic.size()), c.magic);
    }
    // Names made from the script's own name always say their format.
    RunResult derived = render(dir, {"anim.ifs"});
    EXPECT_EQ(derived.status, 0);
    EXPECT_EQ(derived.err, "");
    EXPECT_EQ(vorntest::readFile(dir.file("anim.avi")).substr(0, 4), "RIFF");
}

// The warning comes only for an output that can be written; an unwritable
// one gets its error alone.
TEST(OutputNames, AnUnwritableOutputGetsNoWarning) {
    TempDir dir;
    dir.write("pic.ifs", kPicture);
    RunResult r = render(dir, {"-t", "nowhere/e.jpg", "pic.ifs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't write file 'nowhere/e.jpg': No such file or directory\n");
}

}  // namespace
