// "--resume": a still picture keeps its finished tiles in NAME.partial.tiles
// as it renders; a run killed outright goes on from them, renders only the
// tiles that are missing and writes the bytes of a run that was never
// interrupted. A journal of anything else is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::RunResult;
using vorntest::TempDir;

const std::string kMenger = std::string(VORN_SOURCE_DIR) + "/examples/menger.ifs";
const char* kSize = "300x225";

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The number in the first line of out that matches pattern, or -1.
long numberIn(const std::string& out, const std::string& pattern, int group = 1) {
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(pattern))) return -1;
    return std::stol(match[group]);
}

long fileSize(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? long(s.st_size) : -1;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Starts a one-thread render of the sponge into out.png and kills it
// (SIGKILL) once its journal holds about half the picture's pixels.
void renderAndKillAtHalf(const TempDir& dir) {
    const long halfPixels = 300L * 225 * 3 / 2;
    const std::string command = "cd " + quoted(dir.path()) + " && { " + quoted(VORN_BINARY) +
                                " -j 1 --seed=5 -r " + kSize + " -t out.png " + quoted(kMenger) +
                                " >/dev/null 2>&1 & pid=$!; n=0; while [ $n -lt 3000 ]; do"
                                " s=$(stat -c %s out.png.partial.tiles 2>/dev/null || echo 0);"
                                " [ \"$s\" -ge " + std::to_string(halfPixels) + " ] && break;"
                                " sleep 0.01; n=$((n + 1)); done; kill -KILL $pid; wait $pid; true; } 2>/dev/null";
    vorntest::runCommand(command);
}

TEST(Resume, AStillKilledAtHalfGoesOnWithTheMissingTilesToTheSameBytes) {
    TempDir dir;
    RunResult whole = vorntest::runVorn({"-v", "-j", "1", "--seed=5", "-r", kSize, "-t", "whole.png", kMenger},
                                        dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const long tiles = numberIn(whole.out, "tiles rendered: (\\d+) of (\\d+)", 2);
    ASSERT_GT(tiles, 8) << whole.out;
    EXPECT_EQ(numberIn(whole.out, "tiles rendered: (\\d+) of"), tiles);
    // A finished run leaves no journal.
    EXPECT_EQ(fileSize(dir.file("whole.png.partial.tiles")), -1);

    renderAndKillAtHalf(dir);
    ASSERT_GT(fileSize(dir.file("out.png.partial.tiles")), 0);
    EXPECT_EQ(fileSize(dir.file("out.png")), -1) << "the killed run wrote no picture";

    // Without --seed the journal's seed is taken.
    RunResult resumed = vorntest::runVorn({"--resume", "-j", "2", "-r", kSize, "-t", "out.png", kMenger}, dir.path());
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const long kept = numberIn(resumed.out, "resuming: (\\d+) tiles kept in 'out.png.partial.tiles'");
    const long rendered = numberIn(resumed.out, "tiles rendered: (\\d+) of (\\d+)");
    EXPECT_EQ(numberIn(resumed.out, "tiles rendered: (\\d+) of (\\d+)", 2), tiles);
    // About half was kept, and only the rest rendered again.
    EXPECT_GE(kept, tiles / 4) << resumed.out;
    EXPECT_LT(kept, tiles) << resumed.out;
    EXPECT_EQ(kept + rendered, tiles) << resumed.out;
    EXPECT_TRUE(vorntest::readFile(dir.file("out.png")) == vorntest::readFile(dir.file("whole.png")));
    EXPECT_EQ(fileSize(dir.file("out.png.partial.tiles")), -1);

    // A journal with a record cut short keeps the whole records before it.
    renderAndKillAtHalf(dir);
    std::string journal = vorntest::readFile(dir.file("out.png.partial.tiles"));
    ASSERT_GT(journal.size(), 1000u);
    writeFile(dir.file("out.png.partial.tiles"), journal.substr(0, journal.size() - 700));
    RunResult cut = vorntest::runVorn({"--resume", "-r", kSize, "-t", "out.png", kMenger}, dir.path());
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_GE(numberIn(cut.out, "resuming: (\\d+) tiles kept"), 1) << cut.out;
    EXPECT_TRUE(vorntest::readFile(dir.file("out.png")) == vorntest::readFile(dir.file("whole.png")));

    // --resume with no journal renders the whole picture.
    ASSERT_EQ(std::remove(dir.file("out.png").c_str()), 0);
    RunResult fresh = vorntest::runVorn({"--resume", "--seed=5", "-r", kSize, "-t", "out.png", kMenger}, dir.path());
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("resuming: no tile journal 'out.png.partial.tiles', rendering every tile"), std::string::npos) << fresh.out;
    EXPECT_EQ(numberIn(fresh.out, "tiles rendered: (\\d+) of"), tiles);
    EXPECT_TRUE(vorntest::readFile(dir.file("out.png")) == vorntest::readFile(dir.file("whole.png")));
}

TEST(Resume, AJournalOfAnythingElseIsRefused) {
    TempDir dir;
    renderAndKillAtHalf(dir);
    const std::string journal = vorntest::readFile(dir.file("out.png.partial.tiles"));
    ASSERT_FALSE(journal.empty());
    const std::string other = dir.write("other.ifs", vorntest::readFile(kMenger) + "\nambient(0.3);\n");
    std::string otherVersion = journal;
    const size_t version = otherVersion.find("\nversion ");
    ASSERT_NE(version, std::string::npos);
    otherVersion.insert(otherVersion.find('\n', version + 1), " (older)");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string journal;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"seed", {"--seed=6", "-r", kSize, kMenger}, journal, "it was written for the seed 5"},
        {"script", {"-r", kSize, other}, journal, "it was written for another script"},
        {"size", {"-r", "300x224", kMenger}, journal, "it was written for a 300x225 picture"},
        {"region", {"-r", kSize, "--region=0,0,100,100", kMenger}, journal, "it was written for another region"},
        {"normals", {"-r", kSize, "--normals=fast", kMenger}, journal, "it was written for other settings"},
        {"version", {"-r", kSize, kMenger}, otherVersion, "it was written for another version of the program"},
        {"not a journal", {"-r", kSize, kMenger}, "PNG or so\n", "it is not a tile journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("out.png.partial.tiles"), c.journal);
        std::vector<std::string> args = {"--resume", "-t", "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = vorntest::runVorn(args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("error: can't resume from 'out.png.partial.tiles': " + c.reason), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("remove it, or run without --resume"), std::string::npos) << r.err;
        // Refused before any work: no picture, and the journal as it was.
        EXPECT_EQ(fileSize(dir.file("out.png")), -1);
        EXPECT_TRUE(vorntest::readFile(dir.file("out.png.partial.tiles")) == c.journal);
    }

    // Without --resume a journal is started afresh, whatever it held.
    writeFile(dir.file("out.png.partial.tiles"), "PNG or so\n");
    RunResult anew = vorntest::runVorn({"-v", "-r", "64x48", "-t", "out.png", kMenger}, dir.path());
    ASSERT_EQ(anew.status, 0) << anew.err;
    EXPECT_EQ(fileSize(dir.file("out.png.partial.tiles")), -1);

    // An animation or standard output has no journal to go on from.
    RunResult piped = vorntest::runVorn({"--resume", "-r", "32x24", "-t", "-.png", kMenger}, dir.path());
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("error: --resume goes on with a still picture written to a file, not standard output"),
              std::string::npos) << piped.err;
}

}  // namespace
