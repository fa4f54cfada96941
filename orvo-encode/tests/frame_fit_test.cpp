#include "orvo_encode/frame_fit.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvo::encode {
namespace {

TEST(FrameFit, Rectangles) {
    struct Case {
        std::uint32_t fw, fh, tw, th;
        FittedRect want;
    };
    const Case cases[] = {
        {1920, 1080, 2880, 1800, {0, 90, 2880, 1620}},  // scale 1.5, bars above and below
        {1080, 1920, 1920, 1080, {656, 0, 608, 1080}},  // portrait into landscape: bars at the sides
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {4000, 10, 8, 8, {0, 3, 8, 1}},  // a side never shrinks below 1
        {3, 3, 4, 4, {0, 0, 4, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(fitted_rect(c.fw, c.fh, c.tw, c.th), c.want) << c.fw << "x" << c.fh;
}

TEST(FrameFit, NearestNeighbourCentred) {
    // 2 x 2 pixels with distinct values fitted into 6 x 4: scale 2, placed at left 1.
    std::vector<std::uint8_t> from(2 * 2 * 4);
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i + 1);
    std::vector<std::uint8_t> to(6 * 4 * 4, 0xAB);
    fit_frame(from, 2, 2, to, 6, 4);
    auto pixel_of = [&](std::uint32_t x, std::uint32_t y) { return to[(y * 6 + x) * 4]; };
    for (std::uint32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(pixel_of(0, y), 0);
        EXPECT_EQ(pixel_of(5, y), 0);
        for (std::uint32_t x = 1; x < 5; ++x) {
            const std::uint32_t sx = (x - 1) / 2, sy = y / 2;
            EXPECT_EQ(pixel_of(x, y), from[(sy * 2 + sx) * 4]) << x << "," << y;
            EXPECT_EQ(to[(y * 6 + x) * 4 + 3], from[(sy * 2 + sx) * 4 + 3]);
        }
    }
    // Rows only (same width): whole rows copied, zero rows below and above.
    std::vector<std::uint8_t> wide(4 * 1 * 4, 9), tall(4 * 3 * 4, 0xAB);
    fit_frame(wide, 4, 1, tall, 4, 3);
    for (std::size_t i = 0; i < tall.size(); ++i) EXPECT_EQ(tall[i], i / 16 == 1 ? 9 : 0) << i;
}

}  // namespace
}  // namespace orvo::encode
