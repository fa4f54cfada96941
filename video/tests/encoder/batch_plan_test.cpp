// Planning pieces of batch encoding: slice bands, the picture QP and the per-macroblock offsets.

#include "encoder/core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plenk::video::encode {
namespace {

TEST(BatchPlanTest, SliceBands) {
    using Bands = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        std::size_t rows, slices;
        Bands expected;
    };
    const Case cases[] = {
        {68, 4, {{0, 17}, {17, 34}, {34, 51}, {51, 68}}},
        {5, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 5}}},
        {9, 1, {{0, 9}}},
        {3, 3, {{0, 1}, {1, 2}, {2, 3}}},
        {2, 5, {{0, 1}, {1, 2}}},  // empty candidates are dropped
    };
    for (const Case& c : cases) EXPECT_EQ(slice_bands(c.rows, c.slices), c.expected) << c.rows << "/" << c.slices;
}

TEST(BatchPlanTest, PictureQpRoundsHalfAwayAndClampsToTheDepth) {
    struct Case {
        double rc_qp;
        std::int32_t qp_bd_offset, expected;
    };
    const Case cases[] = {
        {23.5, 0, 24},  {24.5, 0, 25}, {-0.5, 12, -1}, {-2.0, 0, 0},   {-30.0, 12, -12},
        {51.4, 0, 51},  {60.0, 6, 51}, {0.49, 0, 0},   {std::nan(""), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 51},
    };
    for (const Case& c : cases) EXPECT_EQ(picture_qp(c.rc_qp, c.qp_bd_offset), c.expected) << c.rc_qp;
}

TEST(BatchPlanTest, MacroblockOffsetsAreTheClampedRoundingMinusThePictureQp) {
    // rc_qp 49.6 at 8 bits: picture QP 50; +3 would pass 51, -60 would pass 0.
    const std::vector<float> offsets{0.0f, 0.4f, -0.6f, 3.0f, -60.0f, -1.5f};
    EXPECT_EQ(mb_qp_offsets(offsets, 49.6, 50, 0), (std::vector<std::int8_t>{0, 0, -1, 1, -50, -2}));
    // At 10 bits the floor is -12: rc_qp -11 with picture QP -11.
    EXPECT_EQ(mb_qp_offsets(std::vector<float>{-8.0f, 8.0f}, -11.0, -11, 12), (std::vector<std::int8_t>{-1, 8}));
    EXPECT_TRUE(mb_qp_offsets({}, 26.0, 26, 0).empty());
}

}  // namespace
}  // namespace plenk::video::encode
