// Numbered pictures: a frame that cannot be written says so through the
// job's sink, never on the process's own streams.
#include "io/frame_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "io/input_guard.h"
#include "support/test_support.h"

namespace {

struct Stored {
    bool ok;
    std::string out, err;            // through the sink
    std::string processOut, processErr;
};

Stored store(const std::string& pattern, uint32_t frame) {
    FrameFiles files;
    EXPECT_TRUE(parseFramePattern(pattern, files.pattern));
    std::vector<uint8_t> pixels(8 * 2, 0x40);
    const Picture picture{pixels.data(), 2, 2, 8};
    std::ostringstream out, err;
    Diagnostics sink(out, err);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = storeFrameFile(files, picture, frame, sink);
    Stored stored{ok, out.str(), err.str(), "", ""};
    stored.processOut = testing::internal::GetCapturedStdout();
    stored.processErr = testing::internal::GetCapturedStderr();
    return stored;
}

TEST(StoreFrameFile, ReportsThroughTheSinkAlone) {
    vorntest::TempDir dir;
    // Written: no message anywhere.
    Stored written = store(dir.file("f%03d.bmp"), 7);
    EXPECT_TRUE(written.ok);
    struct stat st;
    EXPECT_EQ(stat(dir.file("f007.bmp").c_str(), &st), 0);
    EXPECT_EQ(written.out + written.err + written.processOut + written.processErr, "");

    // A folder that is not there: the error line with the system's reason.
    const std::string missing = dir.file("none/f%d.bmp");
    Stored failed = store(missing, 2);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.err, "error: can't write file '" + dir.file("none/f2.bmp") + "': No such file or directory\n");
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.processOut + failed.processErr, "");

    // A frame's name that falls on an input of the job.
    const std::string script = dir.write("s1.ifs", "build A;\n");
    forgetProtectedInputs();
    protectInput(script, "the script");
    Stored refused = store(dir.file("s%d.ifs"), 1);
    forgetProtectedInputs();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.err, "error: can't write file '" + script + "': it is the script\n");
    EXPECT_EQ(refused.processOut + refused.processErr, "");
}

}  // namespace
