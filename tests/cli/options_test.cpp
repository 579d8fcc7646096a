/*
 * Checks command-line parsing and the search for the samples file. Each table row of arguments
 * goes through processArguments, and the resulting RunOptions is compared field by field with an
 * expected one, built as a default with a few fields changed. The samples tests change HOME and
 * the process-wide program path, call findSamplesFile or trySamplesDirectory, and read the global
 * samplesPath these set. The fixture restores both settings and clears samplesPath after each
 * test.
 */
#include "cli/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/samples.h"
#include "support/test_support.h"

namespace {

// One test row: the arguments after the program name, and the options they should produce.
struct ParseCase {
    std::vector<std::string> args;
    RunOptions expected;
};

// Builds a row's expected options by passing a default RunOptions through the given setter, so a
// row names only the fields it changes; a capture-less lambda converts to this function pointer.
RunOptions with(void (*set)(RunOptions&)) {
    RunOptions o;
    set(o);
    return o;
}

// Lets a failing row print as the command line it stands for, each argument quoted, e.g. vorn '-m'
// '512Mb'.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    os << "vorn";
    for (const std::string& a : c.args) os << " '" << a << "'";
    return os;
}

class ArgumentValues : public testing::TestWithParam<ParseCase> {};

TEST_P(ArgumentValues, FillTheOptions) {
    const ParseCase& c = GetParam();
    // processArguments takes char*, but the row is const, so these copies give writable buffers
    // that outlive the call. argv[0] holds a program name, as in a real command line.
    std::vector<std::string> copies = c.args;
    std::vector<char*> argv{const_cast<char*>("vorn")};
    for (std::string& a : copies) argv.push_back(a.data());
    RunOptions options;
    // Every row must give kArgumentsRead, including rows with unknown options or values that don't
    // parse.
    ASSERT_EQ(processArguments(static_cast<int>(argv.size()), argv.data(), options), kArgumentsRead);

    // Only these fourteen fields are compared; any other field goes unchecked.
    const RunOptions& e = c.expected;
    EXPECT_EQ(options.scriptFile, e.scriptFile);
    EXPECT_EQ(options.sampleNumber, e.sampleNumber);
    EXPECT_EQ(options.saveTo, e.saveTo);
    EXPECT_EQ(options.memoryMb, e.memoryMb);
    EXPECT_EQ(options.width, e.width);
    EXPECT_EQ(options.height, e.height);
    EXPECT_EQ(options.verbose, e.verbose);
    EXPECT_EQ(options.debug, e.debug);
    EXPECT_EQ(options.quiet, e.quiet);
    EXPECT_EQ(options.outputMode, e.outputMode);
    EXPECT_EQ(options.outputFile, e.outputFile);
    EXPECT_EQ(options.draftNormals, e.draftNormals);
    EXPECT_EQ(options.watch, e.watch);
    EXPECT_EQ(options.servePort, e.servePort);
}

// The rows pin down these rules. A value that doesn't parse leaves the earlier one, as in "-m 64
// -m x". A memory size beyond 32 bits is expected as 4294967295. "-r 640x" replaces only the
// width. "-t" takes "-x" as its value. A trailing "-t" with no value is expected to leave saveTo
// at its default. "-vq" sets verbose only. An unknown option is passed over, and the script name
// after it still counts.
INSTANTIATE_TEST_SUITE_P(
    Options, ArgumentValues,
    testing::Values(
        // the value follows the option directly, after '=', or as the next argument
        ParseCase{{"-m512"}, with([](RunOptions& o) { o.memoryMb = 512; })},
        ParseCase{{"-m=512"}, with([](RunOptions& o) { o.memoryMb = 512; })},
        ParseCase{{"--memory=512"}, with([](RunOptions& o) { o.memoryMb = 512; })},
        ParseCase{{"--memory512"}, with([](RunOptions& o) { o.memoryMb = 512; })},
        ParseCase{{"-m", "512Mb"}, with([](RunOptions& o) { o.memoryMb = 512; })},
        ParseCase{{"-m", "64", "-m", "x"}, with([](RunOptions& o) { o.memoryMb = 64; })},
        ParseCase{{"-m", "99999999999"}, with([](RunOptions& o) { o.memoryMb = 4294967295u; })},
        ParseCase{{"-r800x600", "a.ifs"}, with([](RunOptions& o) {
                      o.width = 800;
                      o.height = 600;
                      o.scriptFile = "a.ifs";
                  })},
        ParseCase{{"--resolution", "800x600"}, with([](RunOptions& o) {
                      o.width = 800;
                      o.height = 600;
                  })},
        ParseCase{{"-r", "800,600"}, with([](RunOptions& o) { o.width = 800; o.height = 600; })},
        ParseCase{{"-r=800*600"}, with([](RunOptions& o) { o.width = 800; o.height = 600; })},
        ParseCase{{"-r", "800x600", "-r", "640x"}, with([](RunOptions& o) {
                      o.width = 640;
                      o.height = 600;
                  })},
        ParseCase{{"-s", "2", "scene.ifs"}, with([](RunOptions& o) {
                      o.sampleNumber = 2;
                      o.scriptFile = "scene.ifs";
                  })},
        ParseCase{{"--sample=07"}, with([](RunOptions& o) { o.sampleNumber = 7; })},
        ParseCase{{"--normals=fast"}, with([](RunOptions& o) { o.draftNormals = true; })},
        ParseCase{{"--normals", "fast", "a.ifs"}, with([](RunOptions& o) {
                      o.draftNormals = true;
                      o.scriptFile = "a.ifs";
                  })},
        // the last one holds
        ParseCase{{"--normals=fast", "--normals=full"}, RunOptions{}},
        ParseCase{{"-t", "-x"}, with([](RunOptions& o) { o.saveTo = "-x"; })},
        ParseCase{{"--save-to=pic.bmp"}, with([](RunOptions& o) { o.saveTo = "pic.bmp"; })},
        ParseCase{{"-t", "pic.bmp", "-t"}, RunOptions{}},
        ParseCase{{"-o", "out.txt", "a.ifs"}, with([](RunOptions& o) {
                      o.outputMode = 6;
                      o.outputFile = "out.txt";
                      o.scriptFile = "a.ifs";
                  })},
        ParseCase{{"--append-file=log"}, with([](RunOptions& o) {
                      o.outputMode = 7;
                      o.outputFile = "log";
                  })},
        ParseCase{{"-vq"}, with([](RunOptions& o) { o.verbose = true; })},
        ParseCase{{"-d", "--quiet"}, with([](RunOptions& o) { o.debug = true; o.quiet = true; })},
        ParseCase{{"--frobnicate", "scene.ifs"},
                  with([](RunOptions& o) { o.scriptFile = "scene.ifs"; })},
        // --serve takes its port from its own argument only
        ParseCase{{"--watch", "--serve", "a.ifs"}, with([](RunOptions& o) {
                      o.watch = true;
                      // A bare --serve is expected to give port 8321 without taking the next
                      // argument, so "a.ifs" stays the script.
                      o.servePort = 8321;
                      o.scriptFile = "a.ifs";
                  })},
        ParseCase{{"--serve=9000", "--watch"}, with([](RunOptions& o) {
                      o.watch = true;
                      o.servePort = 9000;
                  })}));

// The samples-file search works on the process's HOME and program path.
class SamplesSearch : public testing::Test {
protected:
    // HOME may be unset, so only a set value is saved, and an empty optional records that it was
    // absent.
    void SetUp() override {
        const char* home = std::getenv("HOME");
        if (home) savedHome_ = home;
        savedProgram_ = runOptions().programPath;
    }
    void TearDown() override {
        // Restores HOME exactly, unsetting it when it had no value before the test.
        if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
        else unsetenv("HOME");
        runOptions().programPath = savedProgram_;
        // samplesPath is global and each search sets it, so clearing it keeps one test's result
        // out of the next.
        samplesPath.clear();
    }

    vorntest::TempDir dir_;

private:
    std::optional<std::string> savedHome_;
    std::optional<std::string> savedProgram_;
};

TEST_F(SamplesSearch, TakesTheFirstReadableCandidate) {
    // the per-user file comes first, the program's directory last
    mkdir(dir_.file(".vorn").c_str(), 0700);
    dir_.write(".vorn/vorn.samples", "[sample=\"a\"]\n");
    mkdir(dir_.file("bin").c_str(), 0700);
    dir_.write("bin/vorn.samples", "[sample=\"b\"]\n");
    runOptions().programPath = dir_.file("bin/vorn");

    setenv("HOME", dir_.path().c_str(), 1);
    findSamplesFile();
    EXPECT_EQ(samplesPath, dir_.file(".vorn/vorn.samples"));

    // An empty HOME is passed over like an unset one, so the search falls to the program's folder.
    setenv("HOME", "", 1);
    findSamplesFile();
    EXPECT_EQ(samplesPath, dir_.file("bin/vorn.samples"));

    unsetenv("HOME");
    findSamplesFile();
    EXPECT_EQ(samplesPath, dir_.file("bin/vorn.samples"));

    // an installed program finds the file in the share folder beside its bin folder
    std::filesystem::remove(dir_.file("bin/vorn.samples"));
    std::filesystem::create_directories(dir_.file("share/vorn"));
    dir_.write("share/vorn/vorn.samples", "[sample=\"c\"]\n");
    findSamplesFile();
    // The path is built from the program's folder as written, so it keeps the "bin/.." step.
    EXPECT_EQ(samplesPath, dir_.file("bin/../share/vorn/vorn.samples"));
    EXPECT_TRUE(loadSamples());
    EXPECT_STREQ(sampleName(0), "c");

    // the program's own folder still comes first
    dir_.write("bin/vorn.samples", "[sample=\"b\"]\n");
    findSamplesFile();
    EXPECT_EQ(samplesPath, dir_.file("bin/vorn.samples"));
}

TEST_F(SamplesSearch, KeepsTheLastCandidateWhenNoneIsReadable) {
    setenv("HOME", dir_.path().c_str(), 1);
    runOptions().programPath = dir_.file("bin/vorn");
    findSamplesFile();
    // When no candidate can be read, samplesPath holds the last one tried.
    EXPECT_EQ(samplesPath, dir_.file("bin/../share/vorn/vorn.samples"));

    // without a program path nothing comes after "/etc/"
    runOptions().programPath.reset();
    findSamplesFile();
    EXPECT_EQ(samplesPath, "/etc/vorn.samples");
}

TEST_F(SamplesSearch, FormsCandidatesFromDirectoriesAndProgramPaths) {
    struct Case {
        std::string text;
        std::string path;
    };
    const Case cases[] = {
        {"/etc/", "/etc/vorn.samples"},
        {"/usr/local/bin/vorn", "/usr/local/bin/vorn.samples"},
        {"./no-such-folder/vorn", "./no-such-folder/vorn.samples"},
        {"/vorn", "/vornvorn.samples"},  // a '/' only in front cuts nothing
    };
    // The text is cut after its last '/' unless that '/' is its first character, and then
    // "vorn.samples" is appended. So "/usr/local/bin/vorn" gives "/usr/local/bin/" plus
    // "vorn.samples", "/etc/" is kept whole, and "/vorn" is not cut at all. Each candidate is
    // recorded in samplesPath although no such file exists, and the call returns false.
    for (const Case& c : cases) {
        samplesPath = "unchanged";
        EXPECT_FALSE(trySamplesDirectory(c.text)) << c.text;
        EXPECT_EQ(samplesPath, c.path) << c.text;
    }
    samplesPath = "unchanged";
    // An empty text forms no candidate and leaves samplesPath untouched.
    EXPECT_FALSE(trySamplesDirectory(""));
    EXPECT_EQ(samplesPath, "unchanged");

    dir_.write("vorn.samples", "");
    EXPECT_TRUE(trySamplesDirectory(dir_.path() + "/"));
}

TEST_F(SamplesSearch, ABareProgramNameLooksBesideTheRunningProgram) {
    setenv("HOME", dir_.path().c_str(), 1);
    runOptions().programPath = "vorn";
    findSamplesFile();
    // A name without '/' names no folder, so the expected path comes from the running executable,
    // which Linux exposes as the link /proc/self/exe.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    // the running program's folder, then the share folder beside it
    EXPECT_EQ(samplesPath, (program.parent_path() / "../share/vorn/vorn.samples").string());
}

}  // namespace
