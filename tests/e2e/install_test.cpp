// The installed program: "make install" (cmake --install) puts vorn, its
// samples, its manual page and its completions under the prefix, and the
// installed vorn finds its samples from any folder. The manual page and the
// completions know every option of the help.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = VORN_SOURCE_DIR;
const std::string kBuild = fs::path(VORN_BINARY).parent_path().string();

const char* const kInstalledFiles[] = {
    "bin/vorn",
    "share/vorn/vorn.samples",
    "share/man/man1/vorn.1",
    "share/bash-completion/completions/vorn",
};
// zsh looks in vendor-completions for /usr, in site-functions elsewhere.
const char* const kZshCompletion = "share/zsh/site-functions/_vorn";

TEST(Install, PutsEverythingUnderThePrefixAndTheProgramFindsItsSamples) {
    vorntest::TempDir dir;
    const std::string prefix = dir.file("prefix");
    vorntest::CommandResult install =
        vorntest::runCommand("cmake --install '" + kBuild + "' --prefix '" + prefix + "' 2>&1");
    ASSERT_EQ(install.status, 0) << install.out;
    for (const char* file : kInstalledFiles) EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + kZshCompletion));
    EXPECT_FALSE(fs::exists(prefix + "/bin/vorn.samples")) << "the samples belong in share/vorn";

    // From another folder, by its path and through PATH, with no samples in
    // HOME: the samples come from share/vorn.
    fs::create_directory(dir.file("elsewhere"));
    const std::vector<std::string> env = {"HOME=" + dir.path()};
    vorntest::RunResult byPath =
        vorntest::runProgram(prefix + "/bin/vorn", {"-l"}, dir.file("elsewhere"), env);
    EXPECT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_EQ(byPath.out.substr(0, 14), "Samples list:\n");
    vorntest::RunResult byName = vorntest::runProgram(
        "/bin/sh", {"-c", "PATH=\"$0/bin:$PATH\" exec vorn -s 0 -r 8x6 -t pic.png", prefix}, dir.file("elsewhere"),
        env);
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_TRUE(fs::is_regular_file(dir.file("elsewhere/pic.png")));

    // DESTDIR stages the same files below a folder of its own.
    const std::string stage = dir.file("stage");
    for (const std::string systemPrefix : {"/usr/local", "/usr"}) {
        vorntest::CommandResult staged = vorntest::runCommand("DESTDIR='" + stage + "' cmake --install '" + kBuild +
                                                              "' --prefix " + systemPrefix + " 2>&1");
        ASSERT_EQ(staged.status, 0) << staged.out;
        for (const char* file : kInstalledFiles)
            EXPECT_TRUE(fs::is_regular_file(stage + systemPrefix + "/" + file)) << systemPrefix << " " << file;
    }
    EXPECT_TRUE(fs::is_regular_file(stage + "/usr/local/" + kZshCompletion));
    EXPECT_TRUE(fs::is_regular_file(stage + "/usr/share/zsh/vendor-completions/_vorn"));
    EXPECT_FALSE(fs::exists(stage + "/usr/share/zsh/site-functions"));
}

// "make install" takes a prefix with a space and a quote in it, and the
// installed program finds its samples through a symbolic link to it in a
// folder of its own (ln -s PREFIX/bin/vorn ~/vl).
TEST(Install, AnyPrefixAndALinkToTheProgramFindTheSamples) {
    vorntest::TempDir dir;
    const std::string prefix = dir.file("sp ace/it's");
    vorntest::CommandResult install = vorntest::runCommand(
        "make -s -C '" + kSource + "' -o build install BUILD_DIR='" + kBuild + "' PREFIX=\"" + prefix + "\" 2>&1");
    ASSERT_EQ(install.status, 0) << install.out;
    for (const char* file : kInstalledFiles) EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;

    fs::create_directory(dir.file("home"));
    fs::create_symlink(prefix + "/bin/vorn", dir.file("home/vl"));
    const std::vector<std::string> env = {"HOME=" + dir.file("home")};
    vorntest::RunResult byLink = vorntest::runProgram(dir.file("home/vl"), {"-l"}, dir.path(), env);
    EXPECT_EQ(byLink.status, 0) << byLink.err;
    EXPECT_EQ(byLink.out.substr(0, 14), "Samples list:\n");
    vorntest::RunResult byName = vorntest::runProgram(
        "/bin/sh", {"-c", "PATH=\"$0:$PATH\" exec vl -s 0 -r 8x6 -t pic.png", dir.file("home")}, dir.path(), env);
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_TRUE(fs::is_regular_file(dir.file("pic.png")));
}

// The long options of the help, "--version" to "--frames".
std::set<std::string> helpOptions() {
    vorntest::RunResult help = vorntest::runVorn({"--help"}, ".");
    std::set<std::string> options;
    const std::regex option(R"(--[a-z][a-z-]*)");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
        options.insert(it->str());
    return options;
}

TEST(Install, TheManualAndTheCompletionsKnowEveryOption) {
    const std::set<std::string> options = helpOptions();
    ASSERT_GE(options.size(), 12u);
    const std::string manual = vorntest::readFile(kSource + "/packaging/vorn.1");
    const std::string bash = vorntest::readFile(kSource + "/packaging/vorn.bash-completion");
    const std::string zsh = vorntest::readFile(kSource + "/packaging/_vorn");
    for (const std::string& option : options) {
        // roff writes each '-' of an option as "\-"
        std::string roff;
        for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(roff), std::string::npos) << option << " in vorn.1";
        EXPECT_NE(bash.find(option), std::string::npos) << option << " in the bash completion";
        EXPECT_NE(zsh.find(option), std::string::npos) << option << " in the zsh completion";
    }
    // The page is well-formed roff: groff warns of nothing.
    vorntest::CommandResult groff =
        vorntest::runCommand("groff -man -ww -z '" + kSource + "/packaging/vorn.1' 2>&1");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "");
}

// The bash completion completes options and sample numbers, the latter from
// "vorn -l" of the vorn on the PATH.
TEST(Install, BashCompletesOptionsAndSampleNumbers) {
    struct Case {
        std::string words;  // the command line so far, the last word being completed
        std::string replies;
    };
    const Case cases[] = {
        {"vorn --cou", "--count-frames"},
        {"vorn --save", "--save-to="},
        {"vorn -s 1", "1 10 11 12 13 14 15 16 17 18 19"},
        {"vorn --sample 2", "2 20 21 22 23 24 25 26 27 28 29"},
        {"vorn -p 3", "3 30 31 32 33"},
    };
    for (const Case& c : cases) {
        const std::string script = "source '" + kSource + "/packaging/vorn.bash-completion'; COMP_WORDS=(" +
                                   c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vorn 2>/dev/null; "
                                   "echo \"${COMPREPLY[*]}\"";
        vorntest::CommandResult r = vorntest::runCommand("HOME=/nonexistent PATH='" + kBuild +
                                                         "':\"$PATH\" bash -c '" +
                                                         std::regex_replace(script, std::regex("'"), "'\\''") + "'");
        EXPECT_EQ(r.out, c.replies + "\n") << c.words;
    }
}

}  // namespace
