// The status of the page of the watch mode.
#include "cli/live_status.h"

#include <gtest/gtest.h>

namespace {

TEST(LiveStatus, FindsTheLineAnErrorNames) {
    EXPECT_EQ(errorLineOf("error: line 26:9: unexpected token: ;"), 26u);
    EXPECT_EQ(errorLineOf("error: line 3:1: expecting ';'"), 3u);
    EXPECT_EQ(errorLineOf("error: no set defined!"), 0u);
    EXPECT_EQ(errorLineOf("echo: line 5:2: not an error"), 0u);
    EXPECT_EQ(jsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

}  // namespace
