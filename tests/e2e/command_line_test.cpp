// The command line as the program reads it: the texts of the informational
// options, the usage, the refusals of wrong values and the warnings for
// unknown options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The help text compared byte for byte with stdout, so any change to the program's options or
// their wording must be made here too; the "--help missing.ifs" case shows help is printed and the
// run ends before the named script is opened.
const char* const kHelpText =
    "Vantorel 3d Version 1.7.0. A non-interactive 3d IFS Fractals building program.\n"
    "vorn [OPTION] [FILE]\n"
    "Options:\n"
    "  -V,  --version              display the version and exit.\n"
    "  -h,  --help                 print this help.\n"
    "  -s,  --sample=NUMBER        load a sample from \"vorn.samples\" and build.\n"
    "  -r,  --resolution=WxH       image size in \"800x600\" form (default: 320x240).\n"
    "  -t,  --save-to=FILE         save image to FILE (default: the script's name, or out, with .bmp or .avi).\n"
    "  -m,  --memory=NUMBER_OF_Mb  set amount of physical memory to use (default: all free memory).\n"
    "  -l,  --list-samples         list samples.\n"
    "  -v,  --verbose              be verbose.\n"
    "  -j,  --threads=NUMBER       render with NUMBER threads (default: one per usable processor).\n"
    "  -c,  --check                run the script, draw and write nothing.\n"
    "       --count-frames         count an animation's frames first, to show each one's place.\n"
    "       --seed=NUMBER          seed the script's random numbers with NUMBER.\n"
    "       --frames=A-B           render only frames A to B of an animation (also A- and N).\n"
    "       --normals=fast         coarser, faster normals for drafts (default: full).\n"
    "  -p,  --print-sample=NUMBER  print a sample's script text, to save and edit.\n"
    "       --watch                render again whenever the script is saved (Ctrl-C ends).\n"
    "       --serve[=PORT]         with --watch: show the pictures at http://127.0.0.1:PORT/ (default: 8321).\n"
    "       --region=X0,Y0,X1,Y1   render only that rectangle of the picture (pixels, top left 0,0).\n"
    "       --resume               go on with a still picture from the tiles its last run kept.\n"
    "       --bits=16              16 bits a channel in PNG pictures (default: 8).\n"
    "       --alpha                PNG and EXR pictures with alpha: the shape on a transparent background.\n"
    "       --passes=LIST          depth, normal, position and/or id of each pixel's first hit: EXR layers,\n"
    "                              or 16-bit PNG files beside the picture.\n"
    "       --info=FILE            print the record of how a picture or video was made.\n";

// Printed on stdout, with status 0, whenever no script is left to build: with no arguments, with
// only flags such as "-d -q --verbose", or when a value option like -t or -o swallows the last
// argument as its value, as in "-t -V" or "-o missing.ifs".
const char* const kUsageText =
    "Nothing to build. Exiting...\n"
    "Usage: vorn [OPTION] [FILE]\n"
    "Try `vorn --help' for more options\n";

// The answer to -V, --version and even "-Vx". The pair "-V -r 0" (version, status 0) and "-r 0 -V"
// (resolution error, status 1) shows arguments are acted on in order, each as it is read, so the
// first one that ends the run decides the outcome.
const char* const kVersionText = "Vantorel 3d Version 1.7.0\n";

// One invocation and everything it must produce: the arguments after the program name, the exact
// stdout and stderr, and the exit status.
struct CommandLineCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// Lets gtest name a failing parameter as a shell-like command, each argument in single quotes, for
// example vorn '-r' '0' '-V', so an empty or spaced argument stays visible in the report.
std::ostream& operator<<(std::ostream& os, const CommandLineCase& c) {
    os << "vorn";
    for (const std::string& a : c.args) os << " '" << a << "'";
    return os;
}

// The fixture adds nothing of its own; it only ties the parameterised test to CommandLineCase.
class CommandLine : public testing::TestWithParam<CommandLineCase> {};

// Every case ends before a script would run: a missing script stands in for
// a job, so only the command line decides the outcome. The program runs
// from the case's folder, away from the samples library beside the built
// executable: a copy, since a link leads to the program's real
// folder, where the samples are looked for too.
TEST_P(CommandLine, PrintsAndExits) {
    const CommandLineCase& c = GetParam();
    // A fresh folder per case, so the copied program and any file a case touches never carry over
    // to the next case.
    vorntest::TempDir dir;
    // a.ifs exists so that cases naming it fail only on their wrong option, never on a file that
    // can't be opened; missing.ifs, never written, is the script whose absence shows that options
    // were read first.
    dir.write("a.ifs", "// a scene\n");
    const std::string program = dir.file("vorn");
    std::filesystem::copy_file(VORN_BINARY, program);
    // HOME points at the case's folder, which has no .vorn directory, so the "-l" and "-p 0" cases
    // find no samples file wherever the tests run.
    vorntest::RunResult r = vorntest::runProgram(program, c.args, dir.path(), {"HOME=" + dir.path()});
    // All three results are compared whole: for stderr this fixes the order too, each
    // unknown-option warning coming before the "can't open file" line.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

// Cases are grouped by what decides them; within the unknown-option group, "--mem 5" shows a long
// option is never abbreviated and its would-be value becomes the script name, while "--memory512"
// and "--res" after -t are taken as values or prefixes and draw no warning.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        // nothing to build
        CommandLineCase{{}, kUsageText, "", 0},
        CommandLineCase{{"-"}, kUsageText, "warning: unknown option '-' is ignored\n", 0},
        CommandLineCase{{"-d", "-q", "--verbose"}, kUsageText, "", 0},
        // informational options act at once
        CommandLineCase{{"-h"}, kHelpText, "", 0},
        CommandLineCase{{"--help", "missing.ifs"}, kHelpText, "", 0},
        CommandLineCase{{"-V"}, kVersionText, "", 0},
        CommandLineCase{{"--version"}, kVersionText, "", 0},
        CommandLineCase{{"-Vx"}, kVersionText, "", 0},
        CommandLineCase{{"-V", "-r", "0"}, kVersionText, "", 0},
        CommandLineCase{{"-r", "0", "-V"}, "", "wrong resolution parameter\n", 1},
        // argument errors
        CommandLineCase{{"a.ifs", "b.ifs", "-V"}, "", "too many ifs-files specified\n", 1},
        CommandLineCase{{"-m", "0", "a.ifs"}, "", "wrong memory parameter\n", 1},
        CommandLineCase{{"-m", "x", "a.ifs"}, "", "wrong memory parameter\n", 1},
        CommandLineCase{{"a.ifs", "-m"}, "", "wrong memory parameter\n", 1},
        CommandLineCase{{"--threads=0", "a.ifs"}, "", "wrong threads parameter\n", 1},
        CommandLineCase{{"-j", "x", "a.ifs"}, "", "wrong threads parameter\n", 1},
        CommandLineCase{{"-j2x", "a.ifs"}, "", "wrong threads parameter\n", 1},
        CommandLineCase{{"--threads=1025", "a.ifs"}, "", "wrong threads parameter\n", 1},
        CommandLineCase{{"-r", "800", "a.ifs"}, "", "wrong resolution parameter\n", 1},
        CommandLineCase{{"-r", "800x", "a.ifs"}, "", "wrong resolution parameter\n", 1},
        CommandLineCase{{"-r", "0x600", "a.ifs"}, "", "wrong resolution parameter\n", 1},
        CommandLineCase{{"--resolution=800x0", "a.ifs"}, "", "wrong resolution parameter\n", 1},
        CommandLineCase{{"-s", "x"}, "", "wrong sample parameter\n", 1},
        CommandLineCase{{"-s"}, "", "wrong sample parameter\n", 1},
        CommandLineCase{{"--normals=slow", "a.ifs"}, "", "wrong normals parameter\n", 1},
        CommandLineCase{{"--normals=Fast", "a.ifs"}, "", "wrong normals parameter\n", 1},
        CommandLineCase{{"--normals"}, "", "wrong normals parameter\n", 1},
        // an unknown option is ignored with a warning, each one, and long
        // options are never abbreviated; an option that is a prefix of the
        // argument is no unknown option
        CommandLineCase{{"--frobnicate", "missing.ifs"}, "",
                        "warning: unknown option '--frobnicate' is ignored\ncan't open file 'missing.ifs'\n", 1},
        CommandLineCase{{"--mem", "5"}, "", "warning: unknown option '--mem' is ignored\ncan't open file '5'\n", 1},
        CommandLineCase{{"--res=800x600", "missing.ifs", "--sead=5"}, "",
                        "warning: unknown option '--res=800x600' is ignored\n"
                        "warning: unknown option '--sead=5' is ignored\ncan't open file 'missing.ifs'\n",
                        1},
        CommandLineCase{{"-vq", "--memory512", "-t", "--res", "missing.ifs"}, "", "can't open file 'missing.ifs'\n", 1},
        CommandLineCase{{"--sead=5", "-V"}, kVersionText, "warning: unknown option '--sead=5' is ignored\n", 0},
        // the watch and its page
        CommandLineCase{{"--serve", "a.ifs"}, "", "error: --serve shows the rounds of --watch: add --watch\n", 1},
        CommandLineCase{{"--watch", "--serve=0", "a.ifs"}, "", "wrong serve parameter\n", 1},
        CommandLineCase{{"--watch", "--serve=65536", "a.ifs"}, "", "wrong serve parameter\n", 1},
        CommandLineCase{{"--watch", "--serve8x", "a.ifs"}, "", "wrong serve parameter\n", 1},
        CommandLineCase{{"--watch", "-c", "a.ifs"}, "", "error: --watch renders: it can't be used with --check\n", 1},
        CommandLineCase{{"--watch", "-t", "-", "a.ifs"}, "",
                        "error: --watch writes its pictures to a file: name one with -t\n", 1},
        // a sample's text
        CommandLineCase{{"-p"}, "", "wrong sample parameter\n", 1},
        CommandLineCase{{"--print-sample=x"}, "", "wrong sample parameter\n", 1},
        CommandLineCase{{"-p", "0"}, "", "error: can't find 'vorn.samples' file\n", 1},
        // a value option without a value of its own takes the next argument
        CommandLineCase{{"-o", "missing.ifs"}, kUsageText, "", 0},
        CommandLineCase{{"-o", "out.txt", "missing.ifs"}, "", "can't open file 'missing.ifs'\n", 1},
        CommandLineCase{{"-t", "-V"}, kUsageText, "", 0},
        CommandLineCase{{"-t="}, kUsageText, "", 0},
        // no samples file anywhere
        CommandLineCase{{"-l"}, "", "can't load samples file\n", 1}));

// The samples file is looked for under $HOME/.vorn, so the test builds that folder inside its own
// temporary home.
TEST(CommandLine, ListsTheSamplesUnderAHeading) {
    vorntest::TempDir dir;
    mkdir(dir.file(".vorn").c_str(), 0700);
    // Two empty samples; the list shows each name from its quoted attribute, numbered from 0.
    dir.write(".vorn/vorn.samples", "[sample=\"one\"]\n[/sample]\n[sample=\"two\"]\n[/sample]\n");
    // The missing script is never opened: listing ends the run with status 0 and nothing on
    // stderr.
    vorntest::RunResult r = vorntest::runVorn({"-l", "missing.ifs"}, dir.path(), {"HOME=" + dir.path()});
    EXPECT_EQ(r.out, "Samples list:\n 0: one\n 1: two\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// "-p" prints the sample's text as "-s" runs it: de-indented, without its
// tags and [rem] lines; a number past the last sample prints nothing.
TEST(CommandLine, PrintsASamplesText) {
    vorntest::TempDir dir;
    mkdir(dir.file(".vorn").c_str(), 0700);
    // Sample "two" sits inside a submenu yet is numbered 1, so numbers count samples across
    // submenus. Its body lines carry two and three tabs; the common two are removed and the [rem]
    // line dropped, leaving "\tbuild A;".
    dir.write(".vorn/vorn.samples",
              "[sample=\"one\"]\n[/sample]\n[submenu=\"more\"]\n[sample=\"two\"]\n"
              "\t\tcamera position(0, 0, -3);\n[rem]\n\t\t\tbuild A;\n[/sample]\n[/submenu]\n");
    const std::vector<std::string> home{"HOME=" + dir.path()};
    // The script name after "-p 1" is ignored: printing a sample ends the run before any script is
    // read.
    vorntest::RunResult r = vorntest::runVorn({"-p", "1", "missing.ifs"}, dir.path(), home);
    EXPECT_EQ(r.out, "camera position(0, 0, -3);\n\tbuild A;\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // With only two samples, index 2 is past the end: stdout stays empty, the error goes to stderr
    // and the status is 1, unlike the "-p 0" case above, which fails earlier because no samples
    // file is found at all.
    r = vorntest::runVorn({"--print-sample=2"}, dir.path(), home);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: can't load sample\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
