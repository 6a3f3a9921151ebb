// The popup's background bitmap: the gradient row, the padded row copies and
// the frame.
#include "notify/msgbackground.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// The end colour lies below the start in all three channels, by 127, 31 and 15, so the pair
// exercises falling channels with three different slopes.
const Rgb kWhite{0xFF, 0xFF, 0xFF};
const Rgb kLightBlue{0x80, 0xE0, 0xF0};
}  // namespace

TEST(MsgBackground, GradientStartsAtTheStartAndNeverReachesTheEnd) {
    for (const std::int32_t width : {1, 2, 3, 5, 179, 180}) {
        EXPECT_EQ(GradientColumn(kWhite, kLightBlue, 0, width), kWhite) << width;
        // A channel moves by difference * column / width, and the last column is width - 1, so the
        // end colour stays out of reach.
        for (std::int32_t i = 0; i < width; ++i)
            EXPECT_NE(GradientColumn(kWhite, kLightBlue, i, width), kLightBlue)
                << width << " " << i;
    }
    // Falling channels truncate toward zero: 255 + (-127 * 178) / 179 = 129.
    EXPECT_EQ(GradientColumn(kWhite, kLightBlue, 178, 179), (Rgb{129, 0xE1, 0xF1}));
    // Red falls by 127 * 1 / 179 = 0 in column 1 and by 127 * 2 / 179 = 1 in column 2.
    EXPECT_EQ(GradientColumn(kWhite, kLightBlue, 1, 179), (Rgb{255, 255, 255}));
    EXPECT_EQ(GradientColumn(kWhite, kLightBlue, 2, 179), (Rgb{254, 255, 255}));
    // A rising channel.
    EXPECT_EQ(GradientColumn(Rgb{0, 0, 0}, Rgb{100, 10, 255}, 3, 4), (Rgb{75, 7, 191}));
}

class MsgBackgroundSizes : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(MsgBackgroundSizes, FramedGradientInPaddedRows) {
    const auto [w, h] = GetParam();
    Bitmap24 bitmap;
    PaintGradient(bitmap, w, h, kWhite, kLightBlue);
    // Fatal checks, because the loops below read pixels up to w and h.
    ASSERT_EQ(bitmap.width(), w);
    ASSERT_EQ(bitmap.height(), h);
    // Three bytes a pixel, rounded up to a multiple of four: width 5 needs 15 and takes 16, width
    // 8 needs 24 and has no padding.
    EXPECT_EQ(bitmap.stride(), static_cast<std::size_t>(((3 * w + 3) / 4) * 4));
    EXPECT_EQ(bitmap.stride() % 4, 0u);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const Rgb expected = frame ? kMsgFrameColor : GradientColumn(kWhite, kLightBlue, x, w);
            ASSERT_EQ(bitmap.pixel(x, y), expected) << x << "," << y << " of " << w << "x" << h;
        }
        // Bytes are blue, green, red, and the padding is the same in every row.
        const std::uint8_t* row = bitmap.scanLine(y);
        // Only an inner pixel shows the gradient. At width 5, column 1 is red 230, green 249, blue
        // 252, so a swapped byte order would show.
        if (w > 2 && h > 2 && y > 0 && y < h - 1) {
            const Rgb c = GradientColumn(kWhite, kLightBlue, 1, w);
            EXPECT_EQ(row[3], c.b);
            EXPECT_EQ(row[4], c.g);
            EXPECT_EQ(row[5], c.r);
        }
        EXPECT_EQ(std::memcmp(row + 3 * w, bitmap.scanLine(0) + 3 * w, bitmap.stride() - 3 * w), 0);
    }
}

// Widths 5 to 8 leave 1, 2, 3 and 0 bytes of padding; 8 x 2, 1 x 1 and 2 x 5 are all frame.
INSTANTIATE_TEST_SUITE_P(Sizes, MsgBackgroundSizes,
                         testing::Values(std::pair{179, 159}, std::pair{179, 259}, std::pair{5, 4},
                                         std::pair{6, 3}, std::pair{7, 7}, std::pair{8, 2},
                                         std::pair{1, 1}, std::pair{2, 5}));

TEST(MsgBackground, EmptyAndNegativeSizesPaintNothing) {
    Bitmap24 bitmap;
    PaintGradient(bitmap, 0, 10, kWhite, kLightBlue);
    EXPECT_EQ(bitmap.width(), 0);
    PaintGradient(bitmap, -3, -3, kWhite, kLightBlue);
    EXPECT_EQ(bitmap.width(), 0);
    EXPECT_EQ(bitmap.height(), 0);
}
