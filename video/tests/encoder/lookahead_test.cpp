// The half-resolution analysis and the adaptive-quantisation offsets.

#include "encoder/data_pool.hpp"
#include "encoder/lookahead.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace plenk::video::encode {
namespace {

LowRes lowres_of(std::size_t w, std::size_t h, const std::function<std::uint8_t(std::size_t, std::size_t)>& f) {
    LowRes l;
    l.width = w;
    l.height = h;
    l.pixels.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) l.pixels[y * w + x] = f(x, y);
    }
    return l;
}

std::uint8_t noise(std::size_t x, std::size_t y) {
    return static_cast<std::uint8_t>((x * 7919u + y * 104729u + (x * y) * 31u) % 251u);
}

TEST(LowResTest, MeansRoundHalfUpAndDeepSamplesComeToEightBits) {
    struct Case {
        std::array<int, 4> quad;  // (0,0), (1,0), (0,1), (1,1)
        int shift;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {{1, 2, 2, 2}, 0, 2},           // 7 + 2 >> 2
        {{1, 1, 1, 2}, 0, 1},           // 5 + 2 >> 2
        {{255, 255, 255, 255}, 0, 255},
        {{1023, 1023, 1023, 1023}, 2, 255},  // (4092 + 8) >> 4 = 256, kept at 255
        {{4, 4, 4, 5}, 2, 1},           // (17 + 8) >> 4
        {{511, 511, 511, 511}, 1, 255},  // (2044 + 4) >> 3 = 256
    };
    for (const Case& c : cases) {
        Plane<std::uint16_t> p(16, 16, 64);
        p.data[p.index(0, 0)] = static_cast<std::uint16_t>(c.quad[0]);
        p.data[p.index(1, 0)] = static_cast<std::uint16_t>(c.quad[1]);
        p.data[p.index(0, 1)] = static_cast<std::uint16_t>(c.quad[2]);
        p.data[p.index(1, 1)] = static_cast<std::uint16_t>(c.quad[3]);
        const LowRes l = LowRes::make(p, c.shift);
        EXPECT_EQ(l.width, 8u);
        EXPECT_EQ(l.height, 8u);
        EXPECT_EQ(l.pixels[0], c.expected) << c.quad[0] << " shift " << c.shift;
    }
}

TEST(ComplexityTest, FirstBlockSeesOnlyTheFlatPrediction) {
    // A flat 130 block against the flat 128 prediction: every 4x4 Hadamard DC is 32, half of
    // it is 16, four tiles give 64.
    const LowRes one = lowres_of(8, 8, [](auto, auto) { return std::uint8_t{130}; });
    EXPECT_EQ(complexity(one, nullptr), (Complexity{64 + INTRA_PENALTY, 64 + INTRA_PENALTY}));

    // Top row: the second block repeats the column left of it, so the horizontal mode is free;
    // the left column: the lower block repeats the row above it, so the vertical mode is free.
    const LowRes row = lowres_of(16, 8, [](std::size_t x, std::size_t y) {
        return x < 8 ? noise(x, y) : noise(7, y);
    });
    const LowRes first_row = lowres_of(8, 8, [](std::size_t x, std::size_t y) { return noise(x, y); });
    EXPECT_EQ(complexity(row, nullptr).intra, complexity(first_row, nullptr).intra + INTRA_PENALTY);
    const LowRes column = lowres_of(8, 16, [](std::size_t x, std::size_t y) {
        return y < 8 ? noise(x, y) : noise(x, 7);
    });
    EXPECT_EQ(complexity(column, nullptr).intra, complexity(first_row, nullptr).intra + INTRA_PENALTY);
    // The vertical mode is not offered in the top row: a second block that repeats the row
    // above would cost more than the penalty.
    const LowRes not_vertical = lowres_of(16, 8, [](std::size_t x, std::size_t) { return noise(x, 0); });
    EXPECT_GT(complexity(not_vertical, nullptr).intra,
              complexity(lowres_of(8, 8, [](std::size_t x, std::size_t) { return noise(x, 0); }), nullptr).intra +
                  INTRA_PENALTY);
}

TEST(ComplexityTest, PreviousPictureLowersTheBestSum) {
    const LowRes a = lowres_of(64, 48, noise);
    const std::uint64_t blocks = (64 / 8) * (48 / 8);
    const Complexity alone = complexity(a, nullptr);
    EXPECT_EQ(alone.best, alone.intra);

    // Identical pictures: the co-located block costs only the inter penalty.
    const Complexity same = complexity(a, &a);
    EXPECT_EQ(same.intra, alone.intra);
    EXPECT_EQ(same.best, INTER_PENALTY * blocks);

    // Content moved by two samples, with the previous picture wide enough for every block's
    // displacement: the search finds each block exactly on its first iteration.
    const LowRes wide = lowres_of(80, 48, noise);
    const LowRes moved = lowres_of(64, 48, [](std::size_t x, std::size_t y) { return noise(x + 2, y); });
    const Complexity shifted = complexity(moved, &wide);
    EXPECT_EQ(shifted.best, INTER_PENALTY * blocks);
    EXPECT_GT(shifted.intra, shifted.best);
    // Against a picture of the same width the last column's displacement is not usable.
    const Complexity clipped = complexity(moved, &a);
    EXPECT_GT(clipped.best, INTER_PENALTY * blocks);
    EXPECT_LE(clipped.best, shifted.intra);
}

TEST(ComplexityTest, RowsSpreadOverAPoolGiveTheSameSums) {
    const LowRes a = lowres_of(128, 96, noise);
    const LowRes b = lowres_of(128, 96, [](std::size_t x, std::size_t y) { return noise(x + 1, y + 2); });
    const Complexity alone = complexity(b, &a);
    DataPool pool(3);
    Complexity pooled;
    pool.parallel_for(1, [&](std::size_t) { pooled = complexity(b, &a); });
    EXPECT_EQ(pooled, alone);
}

TEST(ComplexityTest, SadKernelEqualsItsPlainTwin) {
    testing::Random rnd(7);
    for (int round = 0; round < 200; ++round) {
        const std::size_t sa = static_cast<std::size_t>(rnd.uniform(8, 40)), sb = static_cast<std::size_t>(rnd.uniform(8, 40));
        const int max = round % 3 == 0 ? 255 : rnd.uniform(0, 255);
        const auto a = rnd.samples<std::uint8_t>(sa * 8, max);
        const auto b = rnd.samples<std::uint8_t>(sb * 8, max);
        EXPECT_EQ(sad8x8(a.data(), sa, b.data(), sb), sad8x8_plain(a.data(), sa, b.data(), sb));
    }
    const std::vector<std::uint8_t> zeros(64, 0), full(64, 255);
    EXPECT_EQ(sad8x8(zeros.data(), 8, full.data(), 8), 64u * 255u);
}

TEST(AqOffsetsTest, BlockSumsKernelEqualsItsPlainTwin) {
    testing::Random rnd(13);
    for (const std::size_t n : {8u, 16u}) {
        for (int round = 0; round < 100; ++round) {
            const std::size_t stride = n + static_cast<std::size_t>(rnd.uniform(0, 40));
            const int max = round % 3 == 0 ? 255 : rnd.uniform(0, 255);
            auto p = rnd.samples<std::uint8_t>(stride * n, max);
            if (round == 1) std::fill(p.begin(), p.end(), std::uint8_t{255});
            EXPECT_EQ(block_sums_u8(p.data(), stride, n), block_sums_u8_plain(p.data(), stride, n)) << n << " " << round;
        }
    }
    const std::vector<std::uint8_t> full(256, 255);
    const BlockSums b = block_sums_u8(full.data(), 16, 16);
    EXPECT_EQ(b.sum, 256u * 255u);
    EXPECT_EQ(b.squares, 256u * 255u * 255u);
}

TEST(LowResTest, HalfRowKernelEqualsItsPlainTwinAtEveryWidth) {
    testing::Random rnd(11);
    for (const std::size_t n : {0u, 1u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 960u}) {
        for (int round = 0; round < 20; ++round) {
            const int max = round % 4 == 0 ? 255 : rnd.uniform(0, 255);
            auto r0 = rnd.samples<std::uint8_t>(2 * n + 1, max), r1 = rnd.samples<std::uint8_t>(2 * n + 1, max);
            if (round == 1) std::fill(r0.begin(), r0.end(), std::uint8_t{255}), std::fill(r1.begin(), r1.end(), std::uint8_t{255});
            std::vector<std::uint8_t> fast(n + 1, 7), plain(n + 1, 7);
            half_row(r0.data(), r1.data(), fast.data(), n);
            half_row_plain(r0.data(), r1.data(), plain.data(), n);
            EXPECT_EQ(fast, plain) << "width " << n;
            EXPECT_EQ(fast[n], 7) << "width " << n << ": written past the row";
        }
    }
}

TEST(LowResTest, EightBitPlaneMeansMatchTheFormula) {
    Plane<std::uint8_t> p(80, 4, 32);
    testing::Random rnd(5);
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 80; ++x) {
            p.data[p.index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] =
                static_cast<std::uint8_t>(rnd.uniform(0, 255));
        }
    }
    const LowRes l = LowRes::make(p, 0);
    ASSERT_EQ(l.width, 40u);
    const auto at = [&](std::size_t x, std::size_t y) {
        return unsigned{p.data[p.index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))]};
    };
    for (std::size_t y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 40; ++x) {
            const unsigned s = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
            EXPECT_EQ(l.pixels[y * 40 + x], (s + 2) >> 2) << x << "," << y;
        }
    }
}

TEST(ComplexityTest, UnchangedBlocksCostTheInterPenaltyBesideChangedOnes) {
    // Left half identical to the previous picture, right half shifted: the unchanged blocks
    // take the inter penalty, the rest are found by the search as before.
    const LowRes prev = lowres_of(80, 48, noise);
    const LowRes cur = lowres_of(64, 48, [](std::size_t x, std::size_t y) { return x < 32 ? noise(x, y) : noise(x + 2, y); });
    const Complexity c = complexity(cur, &prev);
    EXPECT_EQ(c.best, INTER_PENALTY * (64 / 8) * (48 / 8));
}

template <class T>
Frame<T> frame_of(std::size_t mbw, std::size_t mbh, int shift, const std::function<int(int, std::size_t, std::size_t)>& f) {
    Frame<T> fr(16 * mbw, 16 * mbh);
    Plane<T>* planes[] = {&fr.luma, &fr.cb, &fr.cr};
    for (int p = 0; p < 3; ++p) {
        Plane<T>& pl = *planes[p];
        for (std::size_t y = 0; y < pl.height; ++y) {
            for (std::size_t x = 0; x < pl.width; ++x) {
                pl.data[pl.index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] =
                    static_cast<T>(f(p, x, y) << shift);
            }
        }
    }
    return fr;
}

TEST(AqOffsetsTest, FlatPictureGivesZeroOffsets) {
    const auto flat = frame_of<std::uint8_t>(4, 3, 0, [](int p, auto, auto) { return p == 0 ? 90 : 128; });
    const auto offsets = aq_offsets(flat, 4, 3, 0.6f, 0);
    ASSERT_EQ(offsets.size(), 12u);
    for (float o : offsets) EXPECT_EQ(o, 0.0f);
}

TEST(AqOffsetsTest, BusyMacroblocksGetCoarserQuantisationWithinTheClamp) {
    // Macroblock (1, 0) is noise, everything else flat.
    const auto pattern = [](int p, std::size_t x, std::size_t y) {
        const std::size_t mb = p == 0 ? 16 : 8;
        if (x / mb == 1 && y / mb == 0) return static_cast<int>(noise(x, y));
        return 100;
    };
    const auto f8 = frame_of<std::uint8_t>(3, 2, 0, pattern);
    for (float strength : {0.6f, 1.0f, 1000.0f}) {
        const auto o = aq_offsets(f8, 3, 2, strength, 0);
        ASSERT_EQ(o.size(), 6u);
        EXPECT_GT(o[1], 0.0f) << strength;
        for (std::size_t i = 0; i < o.size(); ++i) {
            EXPECT_GE(o[i], -8.0f);
            EXPECT_LE(o[i], 8.0f);
            if (i != 1) {
                EXPECT_LT(o[i], 0.0f);
            }
        }
        if (strength == 1000.0f) {
            EXPECT_EQ(o[1], 8.0f);
        }
    }
    // The same picture at 10 bits: variances are divided by 16, so the offsets are the same.
    const auto f10 = frame_of<std::uint16_t>(3, 2, 2, pattern);
    EXPECT_EQ(aq_offsets(f10, 3, 2, 0.6f, 2), aq_offsets(f8, 3, 2, 0.6f, 0));
}

}  // namespace
}  // namespace plenk::video::encode
