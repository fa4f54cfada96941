#include "encoder/dsp.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::Random;

// Half the sum of |H D H^T| over the 4x4 blocks, H the 4x4 Hadamard matrix, written as
// matrix products.
template <class T>
std::uint32_t naive_satd(const std::vector<T>& a, std::size_t sa, const std::vector<T>& b, std::size_t sb,
                         std::size_t w, std::size_t h) {
    static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    std::uint32_t total = 0;
    for (std::size_t by = 0; by < h; by += 4) {
        for (std::size_t bx = 0; bx < w; bx += 4) {
            int sum = 0;
            for (int u = 0; u < 4; ++u) {
                for (int v = 0; v < 4; ++v) {
                    int c = 0;
                    for (int i = 0; i < 4; ++i) {
                        for (int j = 0; j < 4; ++j) {
                            const int d = int{a[(by + i) * sa + bx + j]} - int{b[(by + i) * sb + bx + j]};
                            c += H[u][i] * d * H[v][j];
                        }
                    }
                    sum += std::abs(c);
                }
            }
            total += static_cast<std::uint32_t>(sum / 2);
        }
    }
    return total;
}

TEST(Sad16, IdenticalAndExtremeBlocks) {
    Random rng(11);
    const auto a = rng.samples<std::uint8_t>(256, 255);
    EXPECT_EQ(sad16<std::uint8_t>(std::span<const std::uint8_t, 256>(a.data(), 256), std::span<const std::uint8_t, 256>(a.data(), 256)), 0u);
    const std::vector<std::uint8_t> zero(256, 0), full(256, 255);
    EXPECT_EQ(sad16<std::uint8_t>(std::span<const std::uint8_t, 256>(zero.data(), 256), std::span<const std::uint8_t, 256>(full.data(), 256)), 65280u);
    const std::vector<std::uint16_t> zero16(256, 0), full16(256, 1023);
    EXPECT_EQ(sad16<std::uint16_t>(std::span<const std::uint16_t, 256>(zero16.data(), 256), std::span<const std::uint16_t, 256>(full16.data(), 256)), 261888u);
}

TEST(Satd, SpotValuesOfOneBlock) {
    for (int c : {1, -1, 37, -200, 255}) {
        std::vector<std::uint8_t> a(16, static_cast<std::uint8_t>(std::max(c, 0))), b(16, static_cast<std::uint8_t>(std::max(-c, 0)));
        EXPECT_EQ(satd<std::uint8_t>(a, 4, b, 4, 4, 4), 8u * static_cast<unsigned>(std::abs(c))) << "constant " << c;
        std::vector<std::uint8_t> one(16, 100), base(16, 100);
        one[5] = static_cast<std::uint8_t>(100 + std::clamp(c, -100, 155));
        EXPECT_EQ(satd<std::uint8_t>(one, 4, base, 4, 4, 4), 8u * static_cast<unsigned>(std::abs(std::clamp(c, -100, 155))))
            << "single " << c;
    }
    std::vector<std::uint8_t> a(16, 9);
    EXPECT_EQ(satd<std::uint8_t>(a, 4, a, 4, 4, 4), 0u);
}

TEST(Satd, EveryWidthAgreesWithTheDefinition) {
    Random rng(12);
    for (std::size_t w : {4u, 8u, 12u, 16u, 20u, 24u, 32u}) {
        for (std::size_t h : {4u, 8u, 12u, 16u}) {
            const std::size_t sa = w + 3, sb = 16 + w;
            const auto a = rng.samples<std::uint8_t>((h - 1) * sa + w, 255);
            const auto b = rng.samples<std::uint8_t>((h - 1) * sb + w, 255);
            const std::uint32_t want = naive_satd(a, sa, b, sb, w, h);
            EXPECT_EQ(satd<std::uint8_t>(a, sa, b, sb, w, h), want) << w << "x" << h;
            // The same values as 16-bit samples give the same result.
            const std::vector<std::uint16_t> a16(a.begin(), a.end()), b16(b.begin(), b.end());
            EXPECT_EQ(satd<std::uint16_t>(a16, sa, b16, sb, w, h), want) << w << "x" << h;
        }
    }
}

TEST(Satd, SixteenBySixteenIsTheSumOfItsBlocks) {
    Random rng(13);
    const auto a = rng.samples<std::uint16_t>(256, 1023), b = rng.samples<std::uint16_t>(256, 1023);
    std::uint32_t sum = 0;
    for (std::size_t by = 0; by < 16; by += 4) {
        for (std::size_t bx = 0; bx < 16; bx += 4) {
            const std::span<const std::uint16_t> sa(a.data() + by * 16 + bx, 3 * 16 + 4), sb(b.data() + by * 16 + bx, 3 * 16 + 4);
            sum += satd<std::uint16_t>(sa, 16, sb, 16, 4, 4);
        }
    }
    EXPECT_EQ(satd<std::uint16_t>(a, 16, b, 16, 16, 16), sum);
}

TEST(Satd, PartialBlocksRoundUpAndEmptyAreasReadNothing) {
    Random rng(14);
    const auto a = rng.samples<std::uint8_t>(64, 255), b = rng.samples<std::uint8_t>(64, 255);
    EXPECT_EQ(satd<std::uint8_t>(a, 8, b, 8, 6, 5), satd<std::uint8_t>(a, 8, b, 8, 8, 8));
    EXPECT_EQ(satd<std::uint8_t>({}, 8, {}, 8, 0, 8), 0u);
    EXPECT_EQ(satd<std::uint8_t>({}, 8, {}, 8, 8, 0), 0u);
}

TEST(SatdDeathTest, AreaOutsideTheSamplesStops) {
    const std::vector<std::uint8_t> a(8 * 7 + 8), b(64);  // one sample short of 8 rows of 8 at stride 8
    EXPECT_DEATH(satd<std::uint8_t>(std::span<const std::uint8_t>(a.data(), a.size() - 1), 8, b, 8, 8, 8), "satd: block a");
    EXPECT_DEATH(satd<std::uint8_t>(b, 8, std::span<const std::uint8_t>(a.data(), 60), 8, 8, 8), "satd: block b");
}

}  // namespace
}  // namespace plenk::video::encode
