// A real animation past 4 GiB, rendered by vorn end to end: ffprobe must
// read every frame. Labelled "slow" (about two minutes and 4.4 GB of disk);
// it is skipped, and says so, when the temporary folder lacks the room.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

// 44 frames of 7680 x 4320 pixels, 99532800 bytes each: 4.38e9 bytes.
const int kFrames = 44;
const uint64_t kRoomNeeded = uint64_t(5) << 30;

// An almost empty scene: a small fractal far off renders fast at any size.
const char* kFarScene = R"(
fps(24);
camera position(0, 0, -40) direction(0, 0, 1) vertical(0, 1, 0);
light position(-3, 4, -5) color(1);
for (k = 0; k < 44; k++) {
    set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5
           + translate(0.24, -0.17, 0.41) 0.5) T;
    build rotate(0, 1, 0, k * 8) T;
    save_frame();
}
)";

TEST(AviPast4GiB, FfprobeReadsEveryFrame) {
    vorntest::TempDir dir;
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    const uint64_t room = uint64_t(fs.f_bavail) * fs.f_frsize;
    if (room < kRoomNeeded)
        GTEST_SKIP() << "skipped: " << (room >> 20) << " MiB free in " << dir.path() << ", "
                     << (kRoomNeeded >> 20) << " MiB needed for a file past 4 GiB";

    dir.write("far.ifs", kFarScene);
    vorntest::RunResult r = vorntest::runVorn({"-r", "7680x4320", "far.ifs"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = dir.file("far.avi");
    const uint64_t size = std::filesystem::file_size(path);
    EXPECT_GT(size, uint64_t(1) << 32);

    std::string command = "ffprobe -v error -count_packets -select_streams v:0 "
                          "-show_entries stream=nb_read_packets,width,height -of csv=p=0 '" + path + "'";
    const std::string out = vorntest::runCommand(command).out;
    EXPECT_EQ(out, "7680,4320," + std::to_string(kFrames) + "\n");
}

}  // namespace
