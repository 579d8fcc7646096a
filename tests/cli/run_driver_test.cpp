/*
 * Tests the run driver's helpers one at a time: choosing what a job writes and its file name,
 * printing elapsed time, choosing the memory budget, saving a bitmap, counting an animation's
 * frames, seeding the generator and sizing a frame range. Most tests walk a table of cases through
 * one function; the printing tests capture standard output and error around the call. runJob is
 * driven as a harness would drive it, with the text, budgets and report stream in options.extras
 * and hooks that observe the scene.
 */
#include "cli/run_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "engine/digraph.h"
#include "io/frame_buffer.h"
#include "io/job_settings.h"
#include "io/progress_line.h"
#include "io/script_source.h"
#include "support/test_support.h"

namespace {

using OptionalText = std::optional<std::string>;

// A check run writes nothing whatever it is named; a frame pattern gives
// numbered pictures of a still as of an animation; only an animation is a
// video or an animation file.
TEST(JobOutputFor, DecidesWhatTheJobWrites) {
    struct Case {
        bool check, animation, numbered;
        std::string output;
        JobOutput kind;
    };
    // For an animation, the suffix decides between kVideo and kAnimationFile, and "-" is an
    // animation file. A still is kStill whatever its suffix, and a check wins over every other
    // case.
    const Case cases[] = {
        {false, false, false, "tree.bmp", JobOutput::kStill},
        {false, false, false, "tree.mp4", JobOutput::kStill},
        {false, false, false, "-", JobOutput::kStill},
        {false, false, true, "tree%03d.png", JobOutput::kNumberedPictures},
        {false, true, true, "frame%d.png", JobOutput::kNumberedPictures},
        {false, true, false, "spin.avi", JobOutput::kAnimationFile},
        {false, true, false, "-", JobOutput::kAnimationFile},
        {false, true, false, "spin.mp4", JobOutput::kVideo},
        {false, true, false, "spin.webm", JobOutput::kVideo},
        {true, false, false, "tree.bmp", JobOutput::kCheck},
        {true, true, false, "spin.mp4", JobOutput::kCheck},
        {true, true, true, "frame%d.png", JobOutput::kCheck},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jobOutputFor(c.check, c.animation, c.numbered, c.output), c.kind)
            << c.check << c.animation << c.numbered << " " << c.output;
}

TEST(OutputName, FollowsTheSaveToNameOrTheScript) {
    struct Case {
        OptionalText saveTo;
        OptionalText script;
        bool animation;
        std::string name;
    };
    // Without -t, a trailing ".ifs" on the script name is replaced by ".bmp" or ".avi", and any
    // other name gets that suffix appended. With no script, the name is "out" plus the suffix.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, "out.bmp"},
        {std::nullopt, std::nullopt, true, "out.avi"},
        {std::nullopt, "scenes/tree.ifs", false, "scenes/tree.bmp"},
        {std::nullopt, "scenes/tree.ifs", true, "scenes/tree.avi"},
        {std::nullopt, "tree.txt", false, "tree.txt.bmp"},
        {std::nullopt, "Tree.IFS", false, "Tree.IFS.bmp"},  // the test is case-sensitive
        {std::nullopt, "a.ifs.ifs", false, "a.ifs.bmp"},    // one suffix goes
        {std::nullopt, ".ifs", false, ".bmp"},
        {std::nullopt, "ifs", false, "ifs.bmp"},
        {"picture", "tree.ifs", false, "picture"},  // "-t" is taken as written
        {"movie.bmp", std::nullopt, true, "movie.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outputName(c.saveTo, c.script, c.animation), c.name)
            << c.script.value_or("(no script)");
}

TEST(ElapsedTime, ShowsTwoUnitsFromTheFirstNonZeroOne) {
    struct Case {
        unsigned seconds;
        unsigned milliseconds;
        std::string units;
    };
    // Only two units are shown, starting from the first non-zero one, and the rest is dropped. For
    // example, 3607 seconds give " 1 h 0 min" and the 7 seconds are lost; "day" becomes "days"
    // above one.
    const Case cases[] = {
        {0, 0, " 0 ms"},
        {0, 250, " 250 ms"},
        {3, 12, " 3 sec 12 ms"},
        {59, 999, " 59 sec 999 ms"},
        {60, 0, " 1 min 0 sec"},
        {75, 0, " 1 min 15 sec"},
        {3600 + 7, 0, " 1 h 0 min"},
        {2 * 3600 + 5 * 60, 0, " 2 h 5 min"},
        {86400 + 59, 0, " 1 day 0 h"},
        {2 * 86400 + 3 * 3600, 0, " 2 days 3 h"},
        {40 * 86400, 0, " 40 days 0 h"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elapsedUnits(c.seconds, c.milliseconds), c.units) << c.seconds << " s";

    // reportElapsed prints the same text followed by a newline.
    testing::internal::CaptureStdout();
    reportElapsed(3, 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " 3 sec 12 ms\n");
}

TEST(MemoryBudget, ComesFromTheOptionOrTheAvailableMemory) {
    const uint64_t MiB = 1 << 20;
    // 4095 MiB is 4293918720 bytes, the largest whole number of MiB below 2^32; 4096 MiB would be
    // exactly 2^32 and wrap to 0.
    const uint32_t largest = 4095u << 20;
    struct Case {
        uint32_t memoryMb;
        bool verbose;
        uint64_t physical;
        uint64_t available;
        uint32_t bytes;
        std::string report;
    };
    // With -m, the option's size is used, capped at 4095 MiB, and a warning follows when the
    // physical memory is known and smaller; a physical size of 0 means unknown and warns of
    // nothing.
    const Case cases[] = {
        {64, false, 8192 * MiB, 4096 * MiB, 64 * MiB, "64Mb of memory will be used\n"},
        {64, false, 63 * MiB + 5, 10 * MiB, 64 * MiB,
         "64Mb of memory will be used\nwarning: you have only 63Mb of physical memory\n"},
        {64, false, 0, 0, 64 * MiB, "64Mb of memory will be used\n"},
        // 4096 MiB and more would wrap the 32-bit byte count
        {4095, false, 0, 0, largest, "4095Mb of memory will be used\n"},
        {4096, false, 0, 0, largest, "4095Mb of memory will be used\n"},
        {4294967295u, false, 0, 0, largest, "4095Mb of memory will be used\n"},
        {8000, false, 2048 * MiB, 0, largest,
         "4095Mb of memory will be used\nwarning: you have only 2048Mb of physical memory\n"},
        // no option: the available memory, reported when verbose
        {0, false, 8192 * MiB, 300 * MiB + 1, 300 * MiB + 1, ""},
        {0, true, 8192 * MiB, 300 * MiB + 1, 300 * MiB + 1, "available memory: 300Mb\n"},
        {0, true, 0, 23000 * MiB, largest, "available memory: 23000Mb\n"},
        {0, true, 8192 * MiB, 4 * 1024 * MiB, largest, "available memory: 4096Mb\n"},
        {0, true, 8192 * MiB, 0, 512000, ""},
    };
    // Without -m, the available memory is used, with the same cap, and the report rounds it down
    // to whole MiB: 300 MiB plus 1 byte shows as 300Mb, and 23000 MiB is shown uncapped. Available
    // memory of 0 falls back silently to the last argument, 512000 here.
    for (const Case& c : cases) {
        MemoryBudget budget =
            chooseMemoryBudget(c.memoryMb, c.verbose, c.physical, c.available, 512000);
        EXPECT_EQ(budget.bytes, c.bytes) << c.memoryMb << " MiB, " << c.available << " available";
        EXPECT_EQ(budget.report, c.report) << c.memoryMb << " MiB, " << c.available << " available";
    }
}

TEST(SavePicture, ReportsAPictureThatCannotBeWritten) {
    vorntest::TempDir dir;
    FrameBuffer frame;
    frame.allocateFrame(2, 1, 24);
    std::memset(frame.pixels, 0x40, frame.rowStride);

    std::string good = dir.file("pic.bmp");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savePicture(frame.picture(), good), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "saving bitmap \"" + good + "\": 2x1x24\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A 54-byte header plus one row of 2 × 3 pixel bytes padded to 8.
    EXPECT_EQ(vorntest::readFile(good).size(), 54u + 8u);

    std::string bad = dir.file("missing/pic.bmp");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The "saving bitmap" line comes before the write, so it appears even when the write fails.
    // The failure returns 1 and goes to standard error with the system's reason.
    EXPECT_EQ(savePicture(frame.picture(), bad), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "saving bitmap \"" + bad + "\": 2x1x24\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: can't write file '" + bad + "': No such file or directory\n");
}

// A program that runs jobs itself (the fuzz harness, the benchmarks) gives
// the text, the budgets, the memory budget and the stream of the scene
// report, and sees the scene just before and after the run; the rest of the
// job is the program's.
TEST(RunJob, TakesWhatAHarnessAdds) {
    vorntest::TempDir dir;
    struct Case {
        std::string text;
        int status;
        bool ran;
        std::string outEnd;
        std::string err;
    };
    // The first script builds a scene and, as a check run, ends by naming the bitmap it would
    // save; the second loops forever and stops at the 1000-step budget.
    const Case cases[] = {
        {"camera position(0, 0, -5) vertical(0, 1, 0);\nlight position(0, 5, -5) color(1);\n"
         "set A = (0.5 + translate(0.5, 0, 0) 0.5) A;\nbuild A;\n",
         0, true, "checked: would save bitmap \"" + dir.file("job.bmp") + "\": 8x6x24\n", ""},
        {"while (1);", 1, false, "", "error: step budget exhausted\n"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.scriptFile = dir.file("job.ifs");  // names the job; no such file is read
        options.width = 8;
        options.height = 6;
        options.seed = 1;
        options.check = true;
        options.extras.scriptText = c.text;
        options.extras.memoryBudget = 123456;
        options.extras.stepBudget = 1000;
        std::ostringstream report;
        options.extras.sceneReport = &report;
        int before = 0, after = 0;
        // Starts as the opposite of the expected value, so a match proves that afterRun wrote it.
        bool ran = !c.ran;
        const Digraph* seen = nullptr;
        uint32_t budget = 0;
        options.extras.beforeRun = [&](Digraph& scene) {
            ++before;
            seen = &scene;
            // The budget is read in beforeRun, so the scene holds extras.memoryBudget before the
            // script runs, even in the run that then fails.
            budget = scene.frameSettings.memoryBudget;
        };
        options.extras.afterRun = [&](Digraph& scene, bool succeeded) {
            ++after;
            ran = succeeded;
            // afterRun must receive the same scene object that beforeRun saw.
            EXPECT_EQ(&scene, seen) << c.text;
        };
        FrameBuffer frame;
        ProgressLine progressLine;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = runJob(options, frame, progressLine);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
        EXPECT_EQ(before, 1) << c.text;
        EXPECT_EQ(after, 1) << c.text;
        EXPECT_EQ(ran, c.ran) << c.text;
        EXPECT_EQ(budget, 123456u) << c.text;
        EXPECT_EQ(out.rfind("building: '" + dir.file("job.ifs") + "'...\n", 0), 0u) << out;
        ASSERT_GE(out.size(), c.outEnd.size());
        EXPECT_EQ(out.substr(out.size() - c.outEnd.size()), c.outEnd) << out;
        // The report went to the stream given, not to standard output.
        EXPECT_EQ(report.str().rfind("frame 0:", 0), c.ran ? 0u : std::string::npos) << report.str();
        EXPECT_EQ(out.find("frame 0:"), std::string::npos) << out;
    }
}

// The check run before an animation: it counts the frames the script saves,
// prints nothing, and leaves the generator as the render needs it.
TEST(CountAnimationFrames, CountsQuietlyAndLeavesTheRunAsItWas) {
    // n is 2.5 plus rnd(0.4). As long as that term stays below 0.5, i takes 0, 1 and 2, giving
    // three frames, and the echo must still print nothing during the count.
    const std::string frames = R"(
camera position(0, 0, -4) direction(0, 0, 1) vertical(0, 1, 0);
n = 2.5 + rnd(0.4);
for (i = 0; i < n; i++) {
    echo i;
    light position(-3, 4, -5) color(1);
    set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5) T;
    build T;
    save_frame();
}
)";
    struct Case {
        std::string script;
        uint32_t frames;
        bool animation = true;
    };
    const Case cases[] = {
        {frames, 3},
        // a camera that aims itself reports the change in the render only
        {"camera position(0, 0, -4) vertical(0, 1, 0);\necho 1;\n"
         "set T = (0.5 + translate(0, 0.5, 0) 0.5) T; build T;\n",
         1, false},
        // save_frame never reached: the final picture is the one frame
        {"camera position(0, 0, -4) direction(0, 0, 1) vertical(0, 1, 0);\n"
         "set T = (0.5 + translate(0, 0.5, 0) 0.5) T; build T;\nif (0) { save_frame(); }\n",
         1},
        // a script that fails counts nothing; the render reports its error
        {frames + "x = );\n", 0},
    };
    for (const Case& c : cases) {
        ScriptSource script;
        script.text.assign(c.script.c_str());
        JobSettings settings;
        settings.animation = c.animation;
        settings.seed = 7;
        FrameBuffer frame;
        ProgressLine progressLine;
        RandomState random = seededRandom(7);
        // Stepped once, so the generator enters the count in a state unlike a fresh seed;
        // afterwards it must again equal seededRandom(7), the seed in settings.
        step(random);
        const RandomState fresh = seededRandom(7);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const uint32_t counted = countAnimationFrames(kAffineScene, script, settings, frame, progressLine, random);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(counted, c.frames) << c.script;
        EXPECT_EQ(random.r0, fresh.r0);
        EXPECT_EQ(random.r1, fresh.r1);
        EXPECT_EQ(random.r2, fresh.r2);
    }
}

// A seed gives the run's generator the state it always gave: pictures and
// "rnd" keep their values for a seed named on the command line.
TEST(SeededRandom, GivesTheSameStateForASeedOnEveryRun) {
    struct Case {
        unsigned seed;
        uint32_t r0, r1, r2;
    };
    // Fixed expected states, so any change to seeding alters every picture a given seed produces;
    // the last row uses the largest unsigned seed.
    const Case cases[] = {
        {1u, 12311u, 15232u, 2078u},
        {7u, 6341u, 6832u, 46u},
        {1234u, 741u, 11774u, 1817u},
        {4294967295u, 6629u, 549u, 2888u},
    };
    for (const Case& c : cases) {
        const RandomState random = seededRandom(c.seed);
        EXPECT_EQ(random.r0, c.r0) << c.seed;
        EXPECT_EQ(random.r1, c.r1) << c.seed;
        EXPECT_EQ(random.r2, c.r2) << c.seed;
    }
}

TEST(FramesToRender, CountsTheAnimationsFramesWithinTheRange) {
    struct Case {
        uint32_t animation, first, last, frames;
    };
    // An animation of 0 means the frames were not counted, and UINT32_MAX as last means an open
    // range. A closed range gives last − first + 1, clipped to the animation: 20 to 40 of 24
    // frames leaves frames 20 to 23, 4 in all, and 0 to 0 gives 1.
    const Case cases[] = {
        {24, 0, UINT32_MAX, 24}, {24, 10, UINT32_MAX, 14}, {24, 10, 19, 10}, {24, 20, 40, 4},
        {24, 24, UINT32_MAX, 0},  // nothing of the animation is in the range
        {0, 10, 19, 10},          // not counted: the closed range tells
        {0, 5, UINT32_MAX, 0},    // not counted, open range: not known
        {0, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(framesToRender(c.animation, c.first, c.last), c.frames)
            << c.animation << " " << c.first << "-" << c.last;
}

}  // namespace
