#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "io/camera_report.h"
#include "io/job_settings.h"

namespace {

struct Report {
    bool result;
    std::string out;
};

// A reader that takes the text up to a '|' as the position and the rest as
// the direction; a text without '|' has no camera statement.
bool splitAtBar(const char* text, size_t length, std::string& position, std::string& direction) {
    const std::string whole(text, length);
    const size_t bar = whole.find('|');
    position = bar == std::string::npos ? "" : whole.substr(0, bar);
    direction = bar == std::string::npos ? "" : whole.substr(bar + 1);
    return bar != std::string::npos;
}

Report report(const std::string& script, bool animation, Point3 position, Point3 direction,
              CameraTextReader reader = splitAtBar) {
    JobSettings settings;
    settings.animation = animation;
    // The report goes through the sink alone: the process's streams get nothing.
    std::ostringstream out, err;
    Diagnostics sink(out, err);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool result = reportCameraChange(sink, settings, script, reader, position, direction);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(err.str(), "");
    return {result, out.str()};
}

// The report shows the camera statement as the script wrote it.
TEST(ReportCameraChange, ReportsTheScriptsCameraAndWhereTheCameraWent) {
    Report r = report("0, 0, -10|", false, {0, 0, -10}, {0, 0, 1});
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.out,
              "camera changed:\nold position(0, 0, -10)\nnew position(0,0,-10)\nnew direction(0,0,1)\n");

    // Positions keep 17 significant digits, directions 4.
    r = report("1,1,1|2,2,2", false, {0.1, -2.5, 1e-20}, {1.0 / 3.0, -0.0, 2e5});
    EXPECT_EQ(r.out,
              "camera changed:\nold position(1,1,1)\nold direction(2,2,2)\n"
              "new position(0.10000000000000001,-2.5,9.9999999999999995e-21)\n"
              "new direction(0.3333,-0,2e+05)\n");

    // Without a camera statement there is nothing old to show; the new
    // values are printed all the same.
    r = report("build A;", false, {1, 2, 3}, {0, 0, 1});
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.out, "camera changed:\nnew position(1,2,3)\nnew direction(0,0,1)\n");

    // Without a reader, likewise.
    r = report("1,1,1|2,2,2", false, {1, 2, 3}, {0, 0, 1}, nullptr);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.out, "camera changed:\nnew position(1,2,3)\nnew direction(0,0,1)\n");
}

TEST(ReportCameraChange, DoesNothingInAnimationMode) {
    const std::string script = "0, 0, -10|";
    Report r = report(script, true, {1, 2, 3}, {0, 0, 1});
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.out, "");
}

}  // namespace
