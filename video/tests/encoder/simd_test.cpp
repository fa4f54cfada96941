// Every SIMD kernel against its plain twin on random input, for every block size the table
// serves and for every alignment of the rows. Buffers end exactly where a kernel's reads and
// writes end, so that the sanitizer build catches any access past them.
#include "encoder/kernels.hpp"
#include "plenk_video/tables.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace plenk::video::encode {
namespace {

using testing::Random;

template <class T>
class SimdKernels : public ::testing::Test {};

using SampleTypes = ::testing::Types<std::uint8_t, std::uint16_t>;
TYPED_TEST_SUITE(SimdKernels, SampleTypes);

template <class T>
constexpr int max_of() {
    return std::is_same_v<T, std::uint8_t> ? 255 : 1023;
}

TYPED_TEST(SimdKernels, Sad16) {
    using T = TypeParam;
    const auto plain = pixel_kernels_for<T>(SimdLevel::plain);
    Random rng(1);
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = pixel_kernels_for<T>(level);
        for (int trial = 0; trial < 200; ++trial) {
            const int max = trial < 2 ? max_of<T>() : rng.uniform(1, max_of<T>());
            auto a = rng.samples<T>(256, max), b = rng.samples<T>(256, max);
            if (trial == 0) {
                std::fill(a.begin(), a.end(), T{0});
                std::fill(b.begin(), b.end(), static_cast<T>(max));
            }
            ASSERT_EQ(simd.sad16(a.data(), b.data()), plain.sad16(a.data(), b.data())) << testing::level_name(level);
        }
    }
}

// One block-metric family (SAD or SATD: a kernel per width 4, 8 and 16) against its plain twin
// at every width, at heights from h_step to 24 in steps of h_step, random strides and every
// alignment of both rows.
template <class T>
using BlockMetric = std::uint32_t (*const(PixelKernels<T>::*)[3])(const T*, std::size_t, const T*, std::size_t, std::size_t);

template <class T>
void check_block_metric(BlockMetric<T> family, std::size_t h_step, unsigned seed) {
    const auto plain = pixel_kernels_for<T>(SimdLevel::plain);
    Random rng(seed);
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = pixel_kernels_for<T>(level);
        for (int wi = 0; wi < 3; ++wi) {
            const std::size_t w = std::size_t{4} << wi;
            for (std::size_t h = h_step; h <= 24; h += h_step) {
                for (std::size_t offset = 0; offset < 33; offset += 3) {
                    const std::size_t sa = w + static_cast<std::size_t>(rng.uniform(0, 40));
                    const std::size_t sb = w + static_cast<std::size_t>(rng.uniform(0, 40));
                    // Extreme contrast on some trials: the full 16-bit lane range.
                    const int max = rng.chance(30) ? max_of<T>() : rng.uniform(1, max_of<T>());
                    auto a = rng.samples<T>(offset + (h - 1) * sa + w, max);
                    auto b = rng.samples<T>(offset + 1 + (h - 1) * sb + w, max);
                    if (rng.chance(20)) {
                        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<T>((i & 1) ? max : 0);
                        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<T>((i & 1) ? 0 : max);
                    }
                    const T* pa = a.data() + offset;
                    const T* pb = b.data() + offset + 1;
                    ASSERT_EQ((simd.*family)[wi](pa, sa, pb, sb, h), (plain.*family)[wi](pa, sa, pb, sb, h))
                        << testing::level_name(level) << " w " << w << " h " << h << " offset " << offset;
                }
            }
        }
    }
}

TYPED_TEST(SimdKernels, SatdEveryWidthHeightStrideAndAlignment) {
    check_block_metric<TypeParam>(&PixelKernels<TypeParam>::satd, 4, 2);
}

TYPED_TEST(SimdKernels, SadEveryWidthHeightStrideAndAlignment) {
    check_block_metric<TypeParam>(&PixelKernels<TypeParam>::sad, 1, 12);
}

// One 4x4 block against 1 .. 9 dense blocks (every count that leaves a short last step), at
// every alignment of both, random strides, and the full sample range on some trials.
TYPED_TEST(SimdKernels, Satd4BatchEveryCountAndAlignment) {
    using T = TypeParam;
    const auto plain = pixel_kernels_for<T>(SimdLevel::plain);
    Random rng(13);
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = pixel_kernels_for<T>(level);
        for (std::size_t n = 1; n <= 9; ++n) {
            for (std::size_t offset = 0; offset < 17; ++offset) {
                const std::size_t stride = 4 + static_cast<std::size_t>(rng.uniform(0, 30));
                const int max = rng.chance(30) ? max_of<T>() : rng.uniform(1, max_of<T>());
                auto a = rng.samples<T>(offset + 3 * stride + 4, max);
                auto blocks = rng.samples<T>(offset + 16 * n, max);
                if (rng.chance(25)) {
                    std::fill(a.begin(), a.end(), T{0});
                    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<T>((i & 1) ? max : 0);
                }
                std::vector<std::uint32_t> want(n, 7), got(n + 1, 7);
                plain.satd4_batch(a.data() + offset, stride, blocks.data() + offset, n, want.data());
                simd.satd4_batch(a.data() + offset, stride, blocks.data() + offset, n, got.data());
                // Nothing written past the n results.
                ASSERT_EQ(got[n], 7u) << testing::level_name(level) << " n " << n;
                got.pop_back();
                ASSERT_EQ(got, want) << testing::level_name(level) << " n " << n << " offset " << offset;
                // And each equals the SATD of that block alone.
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(want[i], plain.satd[0](a.data() + offset, stride, blocks.data() + offset + 16 * i, 4, 4));
            }
        }
    }
}

TYPED_TEST(SimdKernels, HalfSampleRows) {
    using T = TypeParam;
    using Sum = HpelSum<T>;
    const auto plain = pixel_kernels_for<T>(SimdLevel::plain);
    Random rng(3);
    const int max = max_of<T>();
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = pixel_kernels_for<T>(level);
        for (std::size_t n = 1; n <= 80; n += (n < 40 ? 1 : 7)) {
            for (std::size_t offset = 0; offset < 4; ++offset) {
                // Six source rows and their tap sums, as build_hpel forms them.
                std::vector<std::vector<T>> lines(6);
                std::vector<std::vector<Sum>> sums_plain(6), sums_simd(6);
                for (int r = 0; r < 6; ++r) {
                    lines[r] = rng.samples<T>(offset + n + 5, rng.chance(50) ? max : rng.uniform(0, max));
                    if (rng.chance(25)) {
                        for (std::size_t i = 0; i < lines[r].size(); ++i) lines[r][i] = static_cast<T>(((i / 2) & 1) ? max : 0);
                    }
                    sums_plain[r].resize(offset + n);
                    sums_simd[r].resize(offset + n);
                    plain.hpel_taps(lines[r].data() + offset, sums_plain[r].data() + offset, n);
                    simd.hpel_taps(lines[r].data() + offset, sums_simd[r].data() + offset, n);
                    ASSERT_EQ(sums_simd[r], sums_plain[r]) << testing::level_name(level) << " taps n " << n;
                }
                std::vector<T> want(offset + n), got(offset + n);
                plain.hpel_h(sums_plain[0].data() + offset, want.data() + offset, n, max);
                simd.hpel_h(sums_plain[0].data() + offset, got.data() + offset, n, max);
                ASSERT_EQ(got, want) << testing::level_name(level) << " h n " << n;
                const T* rows[6];
                const Sum* sum_rows[6];
                for (int r = 0; r < 6; ++r) {
                    rows[r] = lines[r].data() + offset;
                    sum_rows[r] = sums_plain[r].data() + offset;
                }
                plain.hpel_v(rows, want.data() + offset, n, max);
                simd.hpel_v(rows, got.data() + offset, n, max);
                ASSERT_EQ(got, want) << testing::level_name(level) << " v n " << n;
                plain.hpel_c(sum_rows, want.data() + offset, n, max);
                simd.hpel_c(sum_rows, got.data() + offset, n, max);
                ASSERT_EQ(got, want) << testing::level_name(level) << " c n " << n;
            }
        }
    }
}

TYPED_TEST(SimdKernels, AverageRows) {
    using T = TypeParam;
    const auto plain = pixel_kernels_for<T>(SimdLevel::plain);
    Random rng(4);
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = pixel_kernels_for<T>(level);
        for (int wi = 0; wi < 2; ++wi) {
            const std::size_t w = wi == 0 ? 16 : 8;
            for (std::size_t h = 1; h <= 17; ++h) {
                for (std::size_t offset = 0; offset < 17; offset += 4) {
                    const std::size_t sa = w + offset, sb = w + 2 * offset + 3, sd = w + 1;
                    const auto a = rng.samples<T>(offset + (h - 1) * sa + w, max_of<T>());
                    const auto b = rng.samples<T>(offset + (h - 1) * sb + w, max_of<T>());
                    std::vector<T> want(offset + (h - 1) * sd + w, T{7}), got = want;
                    plain.avg[wi](want.data() + offset, sd, a.data() + offset, sa, b.data() + offset, sb, h);
                    simd.avg[wi](got.data() + offset, sd, a.data() + offset, sa, b.data() + offset, sb, h);
                    ASSERT_EQ(got, want) << testing::level_name(level) << " w " << w << " h " << h;
                }
            }
        }
    }
}

TYPED_TEST(SimdKernels, ChromaEveryPhase) {
    using T = TypeParam;
    const auto plain = pixel_kernels_for<T>(SimdLevel::plain);
    Random rng(5);
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = pixel_kernels_for<T>(level);
        for (int wi = 0; wi < 2; ++wi) {
            const std::size_t w = wi == 0 ? 8 : 4;
            for (int fx = 0; fx < 8; ++fx) {
                for (int fy = 0; fy < 8; ++fy) {
                    const std::size_t h = static_cast<std::size_t>(rng.uniform(1, 9));
                    const std::size_t offset = static_cast<std::size_t>(rng.uniform(0, 15));
                    const std::size_t ss = w + 1 + static_cast<std::size_t>(rng.uniform(0, 9));
                    // Exactly w + 1 columns and h + 1 rows from the first sample.
                    const auto src = rng.samples<T>(offset + h * ss + w + 1, max_of<T>());
                    std::vector<T> want(offset + (h - 1) * w + w, T{3}), got = want;
                    plain.chroma[wi](want.data() + offset, w, src.data() + offset, ss, fx, fy, h);
                    simd.chroma[wi](got.data() + offset, w, src.data() + offset, ss, fx, fy, h);
                    ASSERT_EQ(got, want) << testing::level_name(level) << " w " << w << " fx " << fx << " fy " << fy;
                }
            }
        }
    }
}

// Samples around an edge that the filter mostly acts on: a smooth base with small steps.
template <class T>
std::vector<T> edge_samples(Random& rng, std::size_t n, int max) {
    std::vector<T> v(n);
    int base = rng.uniform(0, max);
    const int noise = std::max(1, max / rng.uniform(8, 64));
    for (auto& s : v) {
        if (rng.chance(3)) base = rng.uniform(0, max);
        s = static_cast<T>(std::clamp(base + rng.uniform(-noise, noise), 0, max));
    }
    return v;
}

TYPED_TEST(SimdKernels, DeblockingEdges) {
    using T = TypeParam;
    const auto plain = pixel_kernels_for<T>(SimdLevel::plain);
    Random rng(6);
    const int max = max_of<T>();
    const int shift = std::is_same_v<T, std::uint8_t> ? 0 : 2;
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = pixel_kernels_for<T>(level);
        for (int trial = 0; trial < 400; ++trial) {
            const int index_a = rng.uniform(16, 51), index_b = rng.uniform(16, 51);
            const int alpha = ALPHA_PRIME[index_a] << shift, beta = BETA_PRIME[index_b] << shift;
            std::int8_t tc0[4];
            for (auto& t : tc0) t = rng.chance(20) ? std::int8_t{-1} : static_cast<std::int8_t>(TC0_PRIME[index_a][rng.uniform(0, 2)] << shift);
            const std::size_t offset = static_cast<std::size_t>(rng.uniform(0, 31));
            for (int dir = 0; dir < 2; ++dir) {
                for (int luma = 0; luma < 2; ++luma) {
                    const std::size_t lines = luma ? 16 : 8, reach = luma ? 4 : 2;
                    const std::size_t stride = dir == 0 ? 2 * reach + static_cast<std::size_t>(rng.uniform(0, 20))
                                                        : lines + static_cast<std::size_t>(rng.uniform(0, 20));
                    // Vertical edge: `lines` rows of 2 reach samples; horizontal: 2 reach rows of `lines`.
                    const std::size_t size = dir == 0 ? (lines - 1) * stride + 2 * reach : (2 * reach - 1) * stride + lines;
                    const std::size_t first_q0 = dir == 0 ? reach : reach * stride;
                    for (int intra = 0; intra < 2; ++intra) {
                        const auto input = edge_samples<T>(rng, offset + size, max);
                        auto want = input, got = input;
                        T* wq = want.data() + offset + first_q0;
                        T* gq = got.data() + offset + first_q0;
                        const auto s = static_cast<std::ptrdiff_t>(stride);
                        if (luma && intra) {
                            plain.luma_edge_intra[dir](wq, s, alpha, beta, max);
                            simd.luma_edge_intra[dir](gq, s, alpha, beta, max);
                        } else if (luma) {
                            plain.luma_edge[dir](wq, s, alpha, beta, tc0, max);
                            simd.luma_edge[dir](gq, s, alpha, beta, tc0, max);
                        } else if (intra) {
                            plain.chroma_edge_intra[dir](wq, s, alpha, beta, max);
                            simd.chroma_edge_intra[dir](gq, s, alpha, beta, max);
                        } else {
                            plain.chroma_edge[dir](wq, s, alpha, beta, tc0, max);
                            simd.chroma_edge[dir](gq, s, alpha, beta, tc0, max);
                        }
                        ASSERT_EQ(got, want) << testing::level_name(level) << " dir " << dir << " luma " << luma
                                             << " intra " << intra << " trial " << trial;
                    }
                }
            }
        }
    }
}

TEST(SimdTransforms, ForwardTransformsAndQuantisers) {
    const auto plain = transform_kernels_for(SimdLevel::plain);
    Random rng(7);
    for (SimdLevel level : testing::simd_levels()) {
        const auto simd = transform_kernels_for(level);
        for (int trial = 0; trial < 500; ++trial) {
            const int range = trial % 3 == 0 ? 1023 : rng.uniform(1, 255);
            std::int32_t in[64], want[64], got[64], mf4[16];
            std::uint32_t mf8[64];
            for (auto& v : in) v = rng.uniform(-range, range);
            plain.fdct4(in, want);
            simd.fdct4(in, got);
            ASSERT_TRUE(std::equal(want, want + 16, got)) << testing::level_name(level) << " fdct4";
            plain.fdct8(in, want);
            simd.fdct8(in, got);
            ASSERT_TRUE(std::equal(want, want + 64, got)) << testing::level_name(level) << " fdct8";

            // Quantisers: coefficients up to and beyond their limits, every qP', both roundings.
            const unsigned qp = static_cast<unsigned>(rng.uniform(0, 63));
            const std::uint32_t r = rng.chance(50) ? 85 : 43;
            for (auto& m : mf4) m = rng.uniform(2893, 13107);
            for (auto& m : mf8) m = static_cast<std::uint32_t>(rng.uniform(6428, 20972));
            std::int32_t coef[64], lw[64], lg[64];
            for (int i = 0; i < 64; ++i) {
                const int big = rng.chance(10) ? (1 << 25) : (rng.chance(30) ? 70000 : 40000);
                coef[i] = rng.chance(30) ? 0 : rng.uniform(-big, big);
            }
            const unsigned s6 = qp / 6;
            const std::uint32_t n_want = plain.quant4(coef, mf4, 15 + s6, r << (7 + s6), lw);
            const std::uint32_t n_got = simd.quant4(coef, mf4, 15 + s6, r << (7 + s6), lg);
            ASSERT_EQ(n_got, n_want);
            ASSERT_TRUE(std::equal(lw, lw + 16, lg)) << testing::level_name(level) << " quant4 qp " << qp;
            const std::uint32_t n8_want = plain.quant8(coef, mf8, s6, r, lw);
            const std::uint32_t n8_got = simd.quant8(coef, mf8, s6, r, lg);
            ASSERT_EQ(n8_got, n8_want);
            ASSERT_TRUE(std::equal(lw, lw + 64, lg)) << testing::level_name(level) << " quant8 qp " << qp;
        }
    }
}

TEST(SimdTables, SelectedTableIsTheCpusLevel) {
    // The process-wide tables take the CPU's level, with plain kernels where those measured faster.
    const auto& chosen = pixel_kernels<std::uint8_t>();
    const auto direct = pixel_kernels_for<std::uint8_t>(cpu_simd_level());
    const auto plain = pixel_kernels_for<std::uint8_t>(SimdLevel::plain);
    EXPECT_GE(cpu_simd_level(), SimdLevel::sse2);
    EXPECT_EQ(chosen.sad16, direct.sad16);
    EXPECT_EQ(chosen.satd[2], direct.satd[2]);
    EXPECT_NE(chosen.satd[2], plain.satd[2]);
    EXPECT_EQ(chosen.luma_edge[1], direct.luma_edge[1]);
    EXPECT_EQ(chosen.satd[0], direct.satd[0]);
    EXPECT_NE(chosen.satd[0], plain.satd[0]);
    EXPECT_EQ(pixel_kernels<std::uint16_t>().satd[0], pixel_kernels_for<std::uint16_t>(SimdLevel::plain).satd[0]);
    // The 8x8 forward transform: AVX2 where the CPU has it, else the plain one (SSE2 measured slower).
    const SimdLevel fdct8_level = cpu_simd_level() >= SimdLevel::avx2 ? SimdLevel::avx2 : SimdLevel::plain;
    EXPECT_EQ(transform_kernels().fdct8, transform_kernels_for(fdct8_level).fdct8);
    EXPECT_EQ(transform_kernels().fdct4, transform_kernels_for(SimdLevel::plain).fdct4);
}

}  // namespace
}  // namespace plenk::video::encode
