// The farm reads the records of its frames: --resume (of both farm scripts)
// and assemble.sh refuse a frame that another script, seed or size made,
// naming it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kAnimation = vorntest::slidingScene(6, true);

std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(FarmRecords, AResumeAndTheAssemblyRefuseAFrameOfAnotherRun) {
    if (std::system("command -v parallel >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "skipped: GNU parallel or ffmpeg is not installed (make test installs them)";
    vorntest::TempDir dir;
    dir.write("anim.ifs", kAnimation);
    // The job of frames 3 to 5 fails, so that a resume has work to do.
    dir.write("failing.sh", std::string("#!/bin/sh\ncase \"$*\" in *--frames=3-5*) exit 3 ;; esac\nexec '") +
                                VORN_BINARY + "' \"$@\"\n");
    fs::permissions(dir.file("failing.sh"), fs::perms::owner_all);
    const std::string in = "cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) + " ";
    const std::string farm = quoted(std::string(VORN_SOURCE_DIR) + "/farm/render_parallel.sh");
    vorntest::CommandResult failed =
        vorntest::runCommand(in + farm + " -j 2 -r 32x24 --seed 77 --vorn ./failing.sh anim.ifs 6 clip.mkv 2>&1");
    ASSERT_EQ(failed.status, 256) << failed.out;
    ASSERT_TRUE(fs::exists(dir.file("clip.mkv.frames/f000002.png")));

    // Frame 1 from a run with another seed, frame 2 from one of another size.
    for (const auto& [options, frame] : {std::pair<std::string, std::string>{"--seed=78 -r 32x24", "1"},
                                         std::pair<std::string, std::string>{"--seed=77 -r 40x30", "2"}}) {
        vorntest::CommandResult r = vorntest::runCommand(in + quoted(VORN_BINARY) + " " + options + " --frames=" + frame +
                                                         " -t 'clip.mkv.frames/f%06d.png' anim.ifs 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    vorntest::CommandResult resumed = vorntest::runCommand(in + farm + " -j 2 --resume --vorn " + quoted(VORN_BINARY) +
                                                           " anim.ifs clip.mkv 2>&1");
    EXPECT_EQ(resumed.status, 256) << resumed.out;
    EXPECT_NE(resumed.out.find("render_parallel.sh: --resume: 'clip.mkv.frames/f000001.png' was made with seed 78, "
                               "not 77: it is not a frame of this run"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(resumed.out.find("rendering"), std::string::npos) << "nothing is rendered";

    // The Slurm script refuses the same frame before it submits anything
    // (an sbatch on the PATH that leaves a mark when it is called).
    fs::create_directory(dir.file("bin"));
    dir.write("bin/sbatch", "#!/bin/sh\ntouch " + quoted(dir.file("submitted")) + "\nexit 1\n");
    fs::permissions(dir.file("bin/sbatch"), fs::perms::owner_all);
    const std::string slurm = quoted(std::string(VORN_SOURCE_DIR) + "/farm/render_slurm.sh");
    vorntest::CommandResult slurmResumed = vorntest::runCommand(in + "PATH=" + quoted(dir.file("bin")) + ":\"$PATH\" " +
                                                                slurm + " --resume --vorn " + quoted(VORN_BINARY) +
                                                                " anim.ifs clip.mkv 2>&1");
    EXPECT_EQ(slurmResumed.status, 256) << slurmResumed.out;
    EXPECT_NE(slurmResumed.out.find("render_slurm.sh: --resume: '" + fs::canonical(dir.path()).string() +
                                    "/clip.mkv.frames/f000001.png' was made with seed 78, not 77: it is not a frame "
                                    "of this run"),
              std::string::npos)
        << slurmResumed.out;
    EXPECT_FALSE(fs::exists(dir.file("submitted"))) << "nothing is submitted";

    // assemble.sh alone compares every frame with the first.
    vorntest::CommandResult assembled = vorntest::runCommand(
        in + "VORN=" + quoted(VORN_BINARY) + " " + quoted(std::string(VORN_SOURCE_DIR) + "/farm/assemble.sh") +
        " clip.mkv.frames 12 clip.mkv 2>&1");
    EXPECT_EQ(assembled.status, 256) << assembled.out;
    EXPECT_NE(assembled.out.find("'clip.mkv.frames/f000001.png' is not of the run of 'clip.mkv.frames/f000000.png': "
                                 "its record names another seed (78, not 77)"),
              std::string::npos)
        << assembled.out;
    EXPECT_FALSE(fs::exists(dir.file("clip.mkv")));

    // With frame 1 put right, frame 2's size is named.
    vorntest::CommandResult fixed = vorntest::runCommand(in + quoted(VORN_BINARY) +
                                                         " --seed=77 -r 32x24 --frames=1 -t 'clip.mkv.frames/f%06d.png' anim.ifs 2>&1");
    ASSERT_EQ(fixed.status, 0) << fixed.out;
    resumed = vorntest::runCommand(in + farm + " -j 2 --resume --vorn " + quoted(VORN_BINARY) + " anim.ifs clip.mkv 2>&1");
    EXPECT_EQ(resumed.status, 256) << resumed.out;
    EXPECT_NE(resumed.out.find("--resume: 'clip.mkv.frames/f000002.png' is 40x30, not 32x24"), std::string::npos)
        << resumed.out;
}

}  // namespace
