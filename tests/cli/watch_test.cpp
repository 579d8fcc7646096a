// The draft of the watch mode: its size and its scaling up.
#include "cli/watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Watch, DraftIsAQuarterOfEachSideScaledUpByRepeatingPixels) {
    EXPECT_EQ(draftSide(320), 80u);
    EXPECT_EQ(draftSide(801), 200u);
    EXPECT_EQ(draftSide(3), 1u);

    // A 2 x 2 picture, rows padded to 8 bytes: blue, green / red, white.
    const uint8_t pixels[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    std::vector<uint8_t> scaled;
    const Picture big = scalePicture(Picture{pixels, 2, 2, 8}, 5, 3, scaled);
    ASSERT_EQ(big.width, 5u);
    ASSERT_EQ(big.height, 3u);
    ASSERT_EQ(big.rowStride, 16u);
    auto pixel = [&](unsigned x, unsigned y) {
        const uint8_t* p = big.pixels + y * big.rowStride + 3 * x;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Source column x * 2 / 5 and row y * 2 / 3.
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(3, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(pixel(4, 1), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(pixel(1, 2), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(pixel(4, 2), (std::vector<int>{255, 255, 255}));
}

}  // namespace
