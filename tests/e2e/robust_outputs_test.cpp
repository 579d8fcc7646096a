// End to end: outputs that are links, devices, FIFOs or standard output; an
// output that is the script; old animations kept when a run fails; a valid
// AVI whenever a signal stops the run; a reader of standard output that goes
// away; a full disk; leftovers of killed runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::commandOutput;
using vorntest::filesIn;
using vorntest::probeFrames;
using vorntest::readFile;
using vorntest::RunResult;
using vorntest::TempDir;
using vorntest::turningScene;

const unsigned kTimeLimitSeconds = 120;  // far above what any run here needs

const std::string kScene =
    "camera position(0,0,-5) direction(0,0,1) vertical(0,1,0);\n" + vorntest::sharedScript("corner.ifs");

// Two good frames, then a frame whose set was never defined.
const std::string kFailsAtFrameThree =
    "camera position(0,0,-4) vertical(0,1,0);\n"
    "light position(-3,4,-5) color(1);\n"
    "for (k = 0; k < 2; k++) {\n"
    "    set A = 0.5 A + translate(0.5,0,0) 0.5 A;\n"
    "    build rotate(0,0,1,k*30) A; color(1,0.8,0.3); save_frame();\n"
    "}\n"
    "build B; save_frame();\n";

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The frame count of a plain AVI whose header, movi list, frame chunks and
// index all agree; -1 on any inconsistency.
int aviFrames(const std::string& b) {
    if (b.size() < 2068 || b.compare(0, 4, "RIFF") != 0 || u32(b, 4) != b.size() - 8) return -1;
    if (b.compare(2048, 4, "LIST") != 0 || b.compare(2056, 4, "movi") != 0) return -1;
    size_t moviEnd = 2056 + size_t(u32(b, 2052));
    if (moviEnd + 8 > b.size()) return -1;
    uint32_t chunks = 0;
    for (size_t at = 2060; at < moviEnd; ++chunks) {
        if (b.compare(at, 4, "00db") != 0) return -1;
        at += 8 + u32(b, at + 4);
    }
    if (b.compare(moviEnd, 4, "idx1") != 0 || u32(b, moviEnd + 4) != 16 * chunks) return -1;
    if (u32(b, 48) != chunks || u32(b, 140) != chunks) return -1;
    return int(chunks);
}

RunResult runShell(const std::string& script, const std::string& dir,
                   const std::vector<std::string>& env = {}) {
    return vorntest::runProgram("/bin/bash", {"-c", script, VORN_BINARY}, dir, env, kTimeLimitSeconds);
}

std::vector<std::string> hiddenFiles(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : filesIn(folder))
        if (name.compare(0, 6, ".vorn-") == 0) hidden.push_back(name);
    return hidden;
}

bool isSymlink(const std::string& path) {
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

// The picture of the scene written to a plain file: what every other kind
// of output must receive.
// One seed, as a PNG records the seed of its run.
std::string plainPicture(const TempDir& dir, const std::string& name) {
    RunResult r = vorntest::runVorn({"-r", "12x9", "--seed=1", "-t", name, "scene.ifs"}, dir.path(), {},
                                    kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string picture = readFile(dir.file(name));
    std::filesystem::remove(dir.file(name));
    return picture;
}

// ---- Outputs that are not plain files ----

// A FIFO (and a private character device, where one can be made) gets the
// bytes written straight into it and stays what it was; a link stays a link
// and its target gets the picture, also a target that did not exist.
TEST(OutputKinds, DevicesAndLinksAreWrittenThroughAndStay) {
    TempDir dir;
    dir.write("scene.ifs", kScene);
    const std::string expected = plainPicture(dir, "plain.bmp");
    ASSERT_EQ(expected.size(), 54u + 36u * 9u);

    ASSERT_EQ(mkfifo(dir.file("fifo.bmp").c_str(), 0600), 0);
    RunResult r = runShell("cat fifo.bmp > got.bmp & reader=$!; \"$0\" -r 12x9 -t fifo.bmp scene.ifs; "
                           "status=$?; wait $reader; exit $status",
                           dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("got.bmp")), expected);
    struct stat fifo;
    ASSERT_EQ(lstat(dir.file("fifo.bmp").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));

    // A node like /dev/null of the test's own: it stays a device.
    if (mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        r = vorntest::runVorn({"-r", "12x9", "-t", "null", "scene.ifs"}, dir.path(), {}, kTimeLimitSeconds);
        struct stat null;
        ASSERT_EQ(lstat(dir.file("null").c_str(), &null), 0);
        EXPECT_TRUE(S_ISCHR(null.st_mode));
        std::filesystem::remove(dir.file("null"));
    }

    std::filesystem::create_directories(dir.file("pics"));
    std::filesystem::create_directories(dir.file("links"));
    dir.write("pics/old.bmp", "an old picture");
    std::filesystem::create_symlink("pics/old.bmp", dir.file("link.bmp"));
    std::filesystem::create_symlink("../pics/new.bmp", dir.file("links/dangling.bmp"));
    std::filesystem::create_symlink("link.bmp", dir.file("chain.bmp"));
    for (const char* name : {"link.bmp", "links/dangling.bmp", "chain.bmp"}) {
        SCOPED_TRACE(name);
        r = vorntest::runVorn({"-r", "12x9", "-t", name, "scene.ifs"}, dir.path(), {}, kTimeLimitSeconds);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(isSymlink(dir.file(name)));
    }
    EXPECT_EQ(readFile(dir.file("pics/old.bmp")), expected);
    EXPECT_EQ(readFile(dir.file("pics/new.bmp")), expected);
    EXPECT_EQ(filesIn(dir.file("pics")), (std::vector<std::string>{"new.bmp", "old.bmp"}));
    EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>{});

    // A loop of links names no file.
    std::filesystem::create_symlink("loop2.bmp", dir.file("loop1.bmp"));
    std::filesystem::create_symlink("loop1.bmp", dir.file("loop2.bmp"));
    r = vorntest::runVorn({"-r", "12x9", "-t", "loop1.bmp", "scene.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't write file 'loop1.bmp': Too many levels of symbolic links\n");
}

// "-t -" writes the picture, and only the picture, to standard output: a
// BMP, or a PNG with "-.png". The lines go to standard error.
TEST(OutputKinds, APictureGoesToStandardOutput) {
    TempDir dir;
    dir.write("scene.ifs", kScene);
    struct Case {
        const char* name;
        const char* plain;
        const char* saving;  // the line's first words
    };
    for (const Case& c : {Case{"-", "plain.bmp", "saving bitmap"}, Case{"-.bmp", "plain.bmp", "saving bitmap"},
                          Case{"-.png", "plain.png", "saving picture"}}) {
        SCOPED_TRACE(c.name);
        const std::string expected = plainPicture(dir, c.plain);
        RunResult r = vorntest::runVorn({"-r", "12x9", "--seed=1", "-t", c.name, "scene.ifs"}, dir.path(), {},
                                        kTimeLimitSeconds);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_NE(r.err.find("building: 'scene.ifs'...\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(c.saving) + " \"" + c.name + "\": 12x9x24\n"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"scene.ifs"});
}

// An AVI is written by seeking back to its header: standard output and a
// FIFO are refused at once, and the FIFO is never opened.
TEST(OutputKinds, AnAnimationNeedsAFileThatSeeks) {
    TempDir dir;
    dir.write("anim.ifs", turningScene(2));
    ASSERT_EQ(mkfifo(dir.file("fifo.avi").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* err;
    };
    const Case cases[] = {
        {"-", "error: can't write an animation to standard output: an AVI file must be able to seek\n"},
        {"fifo.avi", "error: can't write an animation to 'fifo.avi': an AVI file must be able to seek\n"},
    };
    for (const Case& c : cases) {
        RunResult r = vorntest::runVorn({"-r", "8x6", "-t", c.name, "anim.ifs"}, dir.path(), {}, 30);
        EXPECT_EQ(r.status, 1) << c.name;
        // With "-" the "building" line goes to standard error too.
        EXPECT_EQ(r.err, std::string(c.name) == "-" ? "building: 'anim.ifs'...\n" + std::string(c.err) : c.err);
        EXPECT_EQ(r.out.find("done"), std::string::npos) << "refused before rendering:\n" << r.out;
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.ifs", "fifo.avi"}));
}

// ---- The output is never what the run reads ----

TEST(OutputKinds, TheScriptAndTheSamplesFileAreNeverTheOutput) {
    TempDir dir;
    const std::string script = kScene + "// the script\n";
    dir.write("self.ifs", script);
    dir.write("self0.ifs", script);
    std::filesystem::create_directories(dir.file(".vorn"));
    const std::string samples = "[sample=\"first\"]\n" + kScene + "[/sample]\n";
    dir.write(".vorn/vorn.samples", samples);
    ASSERT_EQ(link(dir.file("self.ifs").c_str(), dir.file("hard.bmp").c_str()), 0);
    std::filesystem::create_symlink("self.ifs", dir.file("soft.bmp"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-t", "self.ifs", "self.ifs"}, "error: can't write file 'self.ifs': it is the script\n"},
        {{"-t", "hard.bmp", "self.ifs"}, "error: can't write file 'hard.bmp': it is the script\n"},
        {{"-t", "soft.bmp", "self.ifs"}, "error: can't write file 'soft.bmp': it is the script\n"},
        {{"-t", "self%d.ifs", "self0.ifs"}, "error: can't write file 'self0.ifs': it is the script\n"},
        {{"-s", "0", "-t", ".vorn/vorn.samples"},
         "error: can't write file '.vorn/vorn.samples': it is the samples file\n"},
        {{"-t", ".vorn/vorn.samples", "self.ifs"},
         "error: can't write file '.vorn/vorn.samples': it is the samples file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"-r", "8x6"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = vorntest::runVorn(args, dir.path(), {"HOME=" + dir.path()}, kTimeLimitSeconds);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("done"), std::string::npos) << "refused before rendering:\n" << r.out;
    }
    EXPECT_EQ(readFile(dir.file("self.ifs")), script);
    EXPECT_EQ(readFile(dir.file("self0.ifs")), script);
    EXPECT_EQ(readFile(dir.file(".vorn/vorn.samples")), samples);
    EXPECT_TRUE(isSymlink(dir.file("soft.bmp")));
    EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>{});
}

// ---- Old animations ----

// A run that fails after some frames keeps an earlier file whole and leaves
// its own frames beside it, and says so; a run that succeeds replaces the
// earlier file and leaves no partial file.
TEST(OldAnimations, AFailedRunKeepsTheEarlierFile) {
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    dir.write("fails.ifs", kFailsAtFrameThree);
    RunResult r = vorntest::runVorn({"-r", "16x12", "-t", "anim.avi", "four.ifs"}, dir.path(), {},
                                    kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string earlier = readFile(dir.file("anim.avi"));
    ASSERT_EQ(aviFrames(earlier), 4);

    r = vorntest::runVorn({"-r", "16x12", "-t", "anim.avi", "fails.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is used but not defined"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error: the earlier 'anim.avi' is kept; the frames of this run are in "
                         "'anim.partial.avi'\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(dir.file("anim.avi")), earlier);
    EXPECT_EQ(aviFrames(readFile(dir.file("anim.partial.avi"))), 2);
    EXPECT_EQ(probeFrames(dir.file("anim.partial.avi")), "2\n");
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"anim.avi", "anim.partial.avi", "fails.ifs", "four.ifs"}));

    // Success replaces the earlier file, and the partial one goes too.
    dir.write("three.ifs", turningScene(3));
    r = vorntest::runVorn({"-r", "16x12", "-t", "anim.avi", "three.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(aviFrames(readFile(dir.file("anim.avi"))), 3);
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"anim.avi", "fails.ifs", "four.ifs", "three.ifs"}));
}

// A full disk while an animation is written: the reason names the file, the
// earlier animation stays, the frames written are beside it. A small tmpfs
// in a private mount namespace where the system allows one, else a file
// size limit; and /dev/full, always full, for the exact words.
TEST(OldAnimations, AFullDiskKeepsTheEarlierFile) {
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    RunResult r = vorntest::runVorn({"-r", "64x48", "-t", "old.avi", "four.ifs"}, dir.path(), {},
                                    kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string earlier = readFile(dir.file("old.avi"));
    ASSERT_EQ(aviFrames(earlier), 4);  // 2060 + 4 * 9224 + 72 bytes

    // Room for the old file and about one new frame. In the namespace the
    // files are copied out before the tmpfs goes.
    std::filesystem::create_directories(dir.file("disk"));
    std::filesystem::create_directories(dir.file("out"));
    const std::string inNamespace =
        "unshare -rm sh -c 'mount -t tmpfs -o size=52k tmpfs disk || exit 99; cp old.avi disk/anim.avi; "
        "\"$0\" -r 64x48 -t disk/anim.avi four.ifs > run.out 2> run.err; echo $? > status; "
        "cp -a disk/. out/' \"$0\"";
    r = runShell(inNamespace + " && [ -s status ]", dir.path());
    std::string reason = "No space left on device";
    if (r.status != 0) {
        reason = "File too large";
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directories(dir.file("out"));
        std::filesystem::copy_file(dir.file("old.avi"), dir.file("out/anim.avi"));
        // 50 KiB: the old file may stay, the new one is cut after its first frame.
        r = runShell("(ulimit -f 26; \"$0\" -r 64x48 -t out/anim.avi four.ifs > run.out 2> run.err; "
                     "echo $? > status)",
                     dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    SCOPED_TRACE(reason);
    EXPECT_EQ(readFile(dir.file("status")), "1\n");
    const std::string name = readFile(dir.file("run.err")).find("disk/") != std::string::npos ? "disk" : "out";
    EXPECT_EQ(readFile(dir.file("run.err")),
              "error: can't write file '" + name + "/anim.avi': " + reason + "\n" +
              "error: the earlier '" + name + "/anim.avi' is kept; the frames of this run are in '" + name +
              "/anim.partial.avi'\n");
    EXPECT_EQ(readFile(dir.file("out/anim.avi")), earlier);
    const int kept = aviFrames(readFile(dir.file("out/anim.partial.avi")));
    EXPECT_GE(kept, 1);
    EXPECT_LT(kept, 4);
    EXPECT_EQ(hiddenFiles(dir.file("out")), std::vector<std::string>{});

    if (access("/dev/full", W_OK) == 0) {
        r = vorntest::runVorn({"-r", "8x6", "-t", "/dev/full", "four.ifs"}, dir.path(), {}, kTimeLimitSeconds);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: can't write file '/dev/full': No space left on device\n");
    }
}

// ---- Signals while a frame is written ----

// The run under test with the write hook: its second frame's pixels are
// held half way for two seconds, and "held" appears meanwhile.
std::vector<std::string> holdSecondFrame(const std::string& dir) {
    return {"LD_PRELOAD=" VORN_HOLD_WRITE_LIBRARY, "VORN_TEST_HOLD_BYTES=9216", "VORN_TEST_HOLD_CALL=2",
            "VORN_TEST_HOLD_MARK=" + dir + "/held"};
}

// Starts the run in the background (job control keeps SIGINT from being
// ignored there), sends the signal while the second frame is held, and
// prints how it ended.
const char* const kSignalWhileHeld =
    "set -m; ulimit -c 0; \"$0\" -r 64x48 -t anim.avi four.ifs > run.out 2>&1 & pid=$!; "
    "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
    "kill -$1 $pid; wait $pid; echo $?; echo $pid > pid";

// Ctrl-C, kill and Ctrl-\ wait for the frame being written: the file
// holds it whole, with its index and header, and the hidden name goes. With
// an earlier file of that name, the earlier file stays and the frames are
// beside it.
TEST(Signals, AHandledSignalWaitsForTheFrame) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    struct Case {
        const char* signal;
        int number;
        bool earlier;
    };
    for (const Case& c : {Case{"INT", 2, false}, Case{"TERM", 15, false}, Case{"QUIT", 3, false},
                          Case{"INT", 2, true}}) {
        SCOPED_TRACE(std::string(c.signal) + (c.earlier ? " over an earlier file" : ""));
        TempDir dir;
        dir.write("four.ifs", turningScene(4));
        if (c.earlier) dir.write("anim.avi", "an earlier animation");
        RunResult r = vorntest::runProgram("/bin/bash", {"-c", kSignalWhileHeld, VORN_BINARY, c.signal},
                                           dir.path(), holdSecondFrame(dir.path()), kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(128 + c.number) + "\n") << readFile(dir.file("run.out"));
        const std::string frames = c.earlier ? "anim.partial.avi" : "anim.avi";
        EXPECT_EQ(aviFrames(readFile(dir.file(frames))), 2);
        EXPECT_EQ(probeFrames(dir.file(frames)), "2\n");
        std::vector<std::string> files = {"anim.avi", "four.ifs", "held", "pid", "run.out"};
        if (c.earlier) {
            EXPECT_EQ(readFile(dir.file("anim.avi")), "an earlier animation");
            files.insert(files.begin() + 1, "anim.partial.avi");
        }
        EXPECT_EQ(filesIn(dir.path()), files);
    }
}

// SIGKILL cannot wait: the header still counts the frames before the one
// being written, whose pixels lie past them. The hidden name, which names
// its machine and process, is removed by the next run in that folder ("-v"
// says so), its lock being free; hidden files of another form stay.
TEST(Signals, AKilledRunClaimsNoFrameItLacksAndItsLeftoverGoes) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    RunResult r = vorntest::runProgram("/bin/bash", {"-c", kSignalWhileHeld, VORN_BINARY, "KILL"}, dir.path(),
                                       holdSecondFrame(dir.path()), kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "137\n");
    const std::string avi = readFile(dir.file("anim.avi"));
    EXPECT_EQ(u32(avi, 48), 1u) << "frames counted";
    EXPECT_EQ(u32(avi, 140), 1u);
    EXPECT_EQ(u32(avi, 2052), 4u + 9224u) << "the movi list holds the first frame";
    EXPECT_EQ(avi.compare(2060, 4, "00db"), 0);
    // The second frame was begun: it stays padding until its data is whole.
    EXPECT_EQ(avi.compare(2060 + 9224, 4, "JUNK"), 0);
    EXPECT_EQ(probeFrames(dir.file("anim.avi")), "1\n");
    std::string pid = readFile(dir.file("pid"));
    pid.pop_back();
    std::vector<std::string> hidden = hiddenFiles(dir.path());
    ASSERT_EQ(hidden.size(), 1u);
    const std::string host = commandOutput("hostname | tr -d '\\n'");
    const std::string start = ".vorn-" + host + "-" + pid + "-";
    EXPECT_EQ(hidden[0].substr(0, start.size()), start);

    const std::string running = ".vorn-" + std::to_string(getpid()) + "-abcdef";
    dir.write(running, "a running process's");
    dir.write(".vorn-Xy12Zq", "an older form");
    dir.write("pic.ifs", kScene);
    r = vorntest::runVorn({"-v", "-r", "8x6", "pic.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed leftover temporary file '" + hidden[0] + "'\n"), std::string::npos) << r.out;
    EXPECT_EQ(hiddenFiles(dir.path()), (std::vector<std::string>{running, ".vorn-Xy12Zq"}));
}

// SIGKILL at any write of the second and third frames (each write cut in
// half, the chunk headers and the index too) leaves a file that a reader
// takes without a word: the frames before, and the one written when its
// header was.
TEST(Signals, AKillAtAnyWriteLeavesAFileReadWithoutError) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    // Writes of the first frame: the opening headers, the frame's padding
    // header, its data, its own header, the index and the counted headers;
    // of every later frame the same but the opening headers.
    const int firstOfFrameTwo = 7, writesPerFrame = 5;
    for (int call = firstOfFrameTwo; call < firstOfFrameTwo + 2 * writesPerFrame; ++call) {
        SCOPED_TRACE("write " + std::to_string(call));
        TempDir dir;
        dir.write("four.ifs", turningScene(4));
        RunResult r = vorntest::runProgram(
            "/bin/bash",
            {"-c",
             "set -m; \"$0\" -r 8x6 -t anim.avi four.ifs > run.out 2>&1 & pid=$!; "
             "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
             "kill -KILL $pid; wait $pid; echo $?",
             VORN_BINARY},
            dir.path(),
            {"LD_PRELOAD=" VORN_HOLD_WRITE_LIBRARY, "VORN_TEST_HOLD_BYTES=4",
             "VORN_TEST_HOLD_CALL=" + std::to_string(call), "VORN_TEST_HOLD_MARK=" + dir.file("held")},
            kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out, "137\n");
        const std::string frames = probeFrames(dir.file("anim.avi"));
        const int counted = std::atoi(frames.c_str());
        EXPECT_EQ(frames, std::to_string(counted) + "\n") << "ffprobe says only the frame count";
        EXPECT_GE(counted, call < firstOfFrameTwo + writesPerFrame ? 1 : 2);
        EXPECT_LE(counted, call < firstOfFrameTwo + writesPerFrame ? 2 : 3);
    }
}

// A final rename that fails (the output became a folder during the run)
// fails the run: the frames stay under the partial name.
TEST(Signals, AFailedFinalRenameFailsTheRun) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    dir.write("anim.avi", "an earlier animation");
    RunResult r = vorntest::runProgram(
        "/bin/bash",
        {"-c",
         "\"$0\" -r 64x48 -t anim.avi four.ifs > run.out 2> run.err & pid=$!; "
         "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
         "rm anim.avi; mkdir anim.avi; wait $pid; echo $?",
         VORN_BINARY},
        dir.path(), holdSecondFrame(dir.path()), kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(readFile(dir.file("run.err")),
              "error: can't write file 'anim.avi': Is a directory\n"
              "error: the earlier 'anim.avi' is kept; the frames of this run are in 'anim.partial.avi'\n");
    EXPECT_EQ(aviFrames(readFile(dir.file("anim.partial.avi"))), 4);
    EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>{});
}

// ---- A reader of standard output that goes away ----

// Runs long enough (antialiasing, one thread) to print progress lines after
// the reader has gone: without that, only the final flush would meet it.
TEST(Signals, AClosedStandardOutputDoesNotStopTheJob) {
    TempDir dir;
    dir.write("four.ifs", "antialiasing(3);\n" + turningScene(4));
    dir.write("scene.ifs", "antialiasing(3);\n" + kScene);
    dir.write("anim.avi", "an earlier animation");
    RunResult r = runShell("\"$0\" -j1 -r 320x240 -t anim.avi four.ifs | grep -m1 saving; "
                           "echo \"${PIPESTATUS[0]}\"; "
                           "\"$0\" -j1 -r 320x240 -t pic.bmp scene.ifs | head -c 20 > /dev/null; "
                           "echo \"${PIPESTATUS[0]}\"",
                           dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "saving animation \"anim.avi\": 320x240\n0\n0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(aviFrames(readFile(dir.file("anim.avi"))), 4);
    EXPECT_EQ(readFile(dir.file("pic.bmp")).size(), 54u + 960u * 240u);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.avi", "four.ifs", "pic.bmp", "scene.ifs"}));
}

// ---- A rename that the folder forbids ----

// In a folder with the sticky bit, another user's file cannot be renamed
// over even when it is writable: found before rendering.
TEST(OutputKinds, AStickyFolderIsCheckedBeforeRendering) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs the superuser to run vorn as another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    RunResult reach = vorntest::runProgram(
        "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                             "test -x \"$0\" && test -r \"$1\"", VORN_BINARY, dir.path()},
        dir.path(), {}, kTimeLimitSeconds);
    if (reach.status != 0) GTEST_SKIP() << "the other user cannot run vorn from here";
    dir.write("scene.ifs", kScene);
    dir.write("anim.ifs", turningScene(2));
    std::filesystem::create_directories(dir.file("sticky"));
    ASSERT_EQ(chmod(dir.file("sticky").c_str(), 01777), 0);
    for (const char* name : {"pic.bmp", "anim.avi"}) {
        dir.write(std::string("sticky/") + name, "the superuser's");
        ASSERT_EQ(chmod(dir.file(std::string("sticky/") + name).c_str(), 0666), 0);
    }
    struct Case {
        const char* script;
        const char* output;
        const char* err;
    };
    const Case cases[] = {
        {"scene.ifs", "sticky/pic.bmp", "error: can't write file 'sticky/pic.bmp': Operation not permitted\n"},
        {"anim.ifs", "sticky/anim.avi",
         "error: can't initialize avi file 'sticky/anim.avi': Operation not permitted\n"},
    };
    for (const Case& c : cases) {
        RunResult r = vorntest::runProgram(
            "/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", VORN_BINARY, "-r", "8x6", "-t", c.output, c.script},
            dir.path(), {}, kTimeLimitSeconds);
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out;
        EXPECT_EQ(readFile(dir.file(c.output)), "the superuser's");
    }
    EXPECT_EQ(filesIn(dir.file("sticky")), (std::vector<std::string>{"anim.avi", "pic.bmp"}));
}

}  // namespace
