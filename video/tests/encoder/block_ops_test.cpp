#include "encoder/block_ops.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::Random;

// Residual and reconstruction of one W x H block inside planes with strides wider than the
// block, against the plain loops; residuals include values past the 16-bit range, where the
// 8-bit vector path saturates before it clips.
template <class T, std::size_t W, std::size_t H>
void check_block(int max_sample, std::uint32_t seed) {
    Random rng(seed);
    constexpr std::size_t src_stride = 16, pred_stride = W + 3, dst_stride = 24;
    for (int round = 0; round < 200; ++round) {
        const std::vector<T> src = rng.samples<T>(src_stride * H, max_sample);
        const std::vector<T> pred = rng.samples<T>(pred_stride * H, max_sample);
        std::array<std::int32_t, W * H> got{}, want{};
        block_residual<T, W, H>(src.data(), src_stride, pred.data(), pred_stride, got.data());
        block_residual_plain<T, W, H>(src.data(), src_stride, pred.data(), pred_stride, want.data());
        ASSERT_EQ(got, want) << "residual, round " << round;
        std::array<std::int32_t, W * H> with_sums{};
        const ResidualSums sums = block_residual_sums<T, W, H>(src.data(), src_stride, pred.data(), pred_stride, with_sums.data());
        ASSERT_EQ(with_sums, want) << "residual with sums, round " << round;
        ASSERT_EQ(sums, residual_sums_plain<W * H>(want.data())) << "sums, round " << round;

        std::array<std::int32_t, W * H> res;
        for (auto& v : res) {
            switch (rng.uniform(0, 3)) {
                case 0: v = rng.uniform(-max_sample, max_sample); break;
                case 1: v = rng.uniform(-40, 40); break;
                case 2: v = rng.uniform(-70000, 70000); break;
                default: v = rng.chance(50) ? 40000000 : -40000000; break;
            }
        }
        std::vector<T> dst_got(dst_stride * H, T{7}), dst_want(dst_stride * H, T{7});
        block_reconstruct<T, W, H>(dst_got.data(), dst_stride, pred.data(), pred_stride, res.data(), max_sample);
        block_reconstruct_plain<T, W, H>(dst_want.data(), dst_stride, pred.data(), pred_stride, res.data(), max_sample);
        ASSERT_EQ(dst_got, dst_want) << "reconstruction, round " << round;
        // Samples right of the block stay as they were.
        for (std::size_t r = 0; r < H; ++r)
            for (std::size_t c = W; c < dst_stride; ++c) ASSERT_EQ(dst_got[r * dst_stride + c], T{7});
    }
}

TEST(BlockOps, EveryShapeAndDepthMatchesThePlainLoops) {
    check_block<std::uint8_t, 4, 4>(255, 1);
    check_block<std::uint8_t, 8, 8>(255, 2);
    check_block<std::uint8_t, 4, 8>(255, 3);
    check_block<std::uint8_t, 8, 4>(255, 4);
    check_block<std::uint16_t, 4, 4>(1023, 5);
    check_block<std::uint16_t, 8, 8>(511, 6);
}

// Worked values: 8-bit clipping at both ends, and the residual of extreme samples.
TEST(BlockOps, ClipsToTheSampleRange) {
    const std::array<std::uint8_t, 16> pred{0, 1, 128, 255, 254, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255};
    const std::array<std::int32_t, 16> res{-1, 300, -128, 1, 2, -11, 0, 225, -40, 205, 70000, -70000, 0, 0, 0, -255};
    std::array<std::uint8_t, 16> out{};
    block_reconstruct<std::uint8_t, 4, 4>(out.data(), 4, pred.data(), 4, res.data(), 255);
    const std::array<std::uint8_t, 16> expect{0, 255, 0, 255, 255, 0, 20, 255, 0, 255, 255, 0, 80, 90, 100, 0};
    EXPECT_EQ(out, expect);

    const std::array<std::uint8_t, 16> src{255, 0, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::array<std::int32_t, 16> diff{};
    block_residual<std::uint8_t, 4, 4>(src.data(), 4, pred.data(), 4, diff.data());
    EXPECT_EQ(diff[0], 255);
    EXPECT_EQ(diff[1], -1);
    EXPECT_EQ(diff[3], -255);
    EXPECT_EQ(diff[15], 12 - 255);
    const ResidualSums sums = block_residual_sums<std::uint8_t, 4, 4>(src.data(), 4, pred.data(), 4, diff.data());
    EXPECT_EQ(sums.sum, 255 - 1 + 127 - 255 + (1 - 254) + (2 - 10) + (3 - 20) + (4 - 30) + (5 - 40) + (6 - 50) + (7 - 60) +
                            (8 - 70) + (9 - 80) + (10 - 90) + (11 - 100) + (12 - 255));
    EXPECT_EQ(sums.magnitude, 255u + 1 + 127 + 255 + 253 + 8 + 17 + 26 + 35 + 44 + 53 + 62 + 71 + 80 + 89 + 243);
}

}  // namespace
}  // namespace plenk::video::encode
