/*
 * Runs the program with no arguments in an empty folder and expects status 0.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(VornBinary, StartsAndExits) {
    vorntest::TempDir dir;
    vorntest::RunResult r = vorntest::runVorn({}, dir.path());
    EXPECT_EQ(r.status, 0);
}
