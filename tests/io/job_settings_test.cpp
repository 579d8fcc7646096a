#include "io/job_settings.h"

#include <gtest/gtest.h>

namespace {

// What a job has before the options, the script and the machine fix it.
TEST(JobSettings, StartsWithTheDefaults) {
    const JobSettings settings;
    EXPECT_EQ(settings.width, 320);
    EXPECT_EQ(settings.height, 240);
    EXPECT_EQ(settings.memoryBudget, 512000u);
    EXPECT_EQ(settings.threads, 1u);
    EXPECT_TRUE(settings.region.whole());
    EXPECT_FALSE(settings.animation);
    EXPECT_EQ(settings.fps, 0.0f);
    EXPECT_EQ(settings.seed, 0u);
    EXPECT_EQ(settings.normals, NormalsMode::kFull);
    EXPECT_EQ(settings.normalReach, 0.0);
    EXPECT_EQ(settings.output, JobOutput::kStill);
}

}  // namespace
