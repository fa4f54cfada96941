#include "encoder/transform.hpp"
#include "plenk_video/tables.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace plenk::video::encode {
namespace {

using testing::Random;

TEST(QuantTables, FourByFourTablesByPositionClass) {
    const QuantTables t;
    // q: quant4 A, B, C, dequant4 A, B, C.
    const int want[6][6] = {{13107, 5243, 8066, 10, 16, 13}, {11916, 4660, 7490, 11, 18, 14},
                            {10082, 4194, 6554, 13, 20, 16}, {9362, 3647, 5825, 14, 23, 18},
                            {8192, 3355, 5243, 16, 25, 20},  {7282, 2893, 4559, 18, 29, 23}};
    for (int q = 0; q < 6; ++q) {
        for (int p = 0; p < 16; ++p) {
            const int row = p / 4, col = p % 4;
            const int cls = (row % 2 == 0 && col % 2 == 0) ? 0 : ((row % 2 == 1 && col % 2 == 1) ? 1 : 2);
            EXPECT_EQ(t.quant4[q][p], want[q][cls]) << q << " " << p;
            EXPECT_EQ(t.dequant4[q][p], want[q][3 + cls]) << q << " " << p;
        }
    }
}

TEST(QuantTables, EightByEightTables) {
    const QuantTables t;
    const std::uint32_t first_row[8] = {13107, 12222, 16777, 12222, 13107, 12222, 16777, 12222};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(t.quant8[0][c], first_row[c]) << c;
    // normAdjust8x8 classes: q = 0 gives 20, 18, 32, 19, 25, 24; q = 5 gives 36, 32, 58, 34, 46, 43.
    EXPECT_EQ(t.dequant8[0][0], 20);       // class 0
    EXPECT_EQ(t.dequant8[0][9], 18);       // (1, 1): class 1
    EXPECT_EQ(t.dequant8[0][18], 32);      // (2, 2): class 2
    EXPECT_EQ(t.dequant8[0][1], 19);       // (0, 1): class 3
    EXPECT_EQ(t.dequant8[0][2], 25);       // (0, 2): class 4
    EXPECT_EQ(t.dequant8[0][10], 24);      // (1, 2): class 5
    EXPECT_EQ(t.dequant8[5][0], 36);
    EXPECT_EQ(t.dequant8[5][27], 32);      // (3, 3)
    EXPECT_EQ(t.dequant8[5][54], 58);      // (6, 6)
    EXPECT_EQ(t.dequant8[5][32], 36);      // (4, 0): class 0
    EXPECT_EQ(t.dequant8[5][8], 34);       // (1, 0): class 3
    EXPECT_EQ(t.dequant8[5][34], 46);      // (4, 2): class 4
    EXPECT_EQ(t.dequant8[5][10], 43);      // (1, 2): class 5
    EXPECT_EQ(t.dequant8[5][13], 32);      // (1, 5): class 1
    std::uint32_t lo = ~0u, hi = 0;
    for (const auto& row : t.quant8) {
        for (std::uint32_t v : row) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    EXPECT_EQ(lo, 6428u);
    EXPECT_EQ(hi, 20972u);
}

TEST(LevelBits, SpotValues) {
    const auto& t = level_bits_table();
    EXPECT_DOUBLE_EQ(t[0], 0.4);
    EXPECT_DOUBLE_EQ(t[1], 3.0);
    EXPECT_DOUBLE_EQ(t[2], 5.0);
    EXPECT_NEAR(t[255], 18.9887, 1e-4);
    EXPECT_EQ(&t, &level_bits_table());
}

// The forward transforms as matrix products C X C^T.
template <std::size_t N>
std::array<std::int64_t, N * N> matrix_transform(const int (&c)[N][N], const std::int32_t* x) {
    std::array<std::int64_t, N * N> y{};
    for (std::size_t u = 0; u < N; ++u) {
        for (std::size_t v = 0; v < N; ++v) {
            std::int64_t s = 0;
            for (std::size_t i = 0; i < N; ++i) {
                for (std::size_t j = 0; j < N; ++j) s += std::int64_t{c[u][i]} * x[i * N + j] * c[v][j];
            }
            y[u * N + v] = s;
        }
    }
    return y;
}

TEST(ForwardTransforms, EqualTheirMatrixProducts) {
    static const int cf[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
    static const int t8[8][8] = {{8, 8, 8, 8, 8, 8, 8, 8},           {12, 10, 6, 3, -3, -6, -10, -12},
                                 {8, 4, -4, -8, -8, -4, 4, 8},       {10, -3, -12, -6, 6, 12, 3, -10},
                                 {8, -8, -8, 8, 8, -8, -8, 8},       {6, -12, 3, 10, -10, -3, 12, -6},
                                 {4, -8, 8, -4, -4, 8, -8, 4},       {3, -6, 10, -12, 12, -10, 6, -3}};
    Random rng(21);
    for (int trial = 0; trial < 50; ++trial) {
        std::array<std::int32_t, 64> x;
        for (auto& v : x) v = rng.uniform(-1023, 1023);
        std::array<std::int32_t, 16> y4;
        fdct4(std::span<const std::int32_t, 16>(x.data(), 16), y4);
        const auto w4 = matrix_transform(cf, x.data());
        for (int i = 0; i < 16; ++i) ASSERT_EQ(y4[i], w4[i]);
        std::array<std::int32_t, 64> y8;
        fdct8(x, y8);
        const auto w8 = matrix_transform(t8, x.data());
        for (int i = 0; i < 64; ++i) ASSERT_EQ(y8[i], w8[i]);
    }
}

// Clause 8.5.12.2 and 8.5.13.2, written out equation by equation on one row or column.
void clause_idct4_1d(const std::int64_t d[4], std::int64_t f[4]) {
    const std::int64_t e0 = d[0] + d[2], e1 = d[0] - d[2], e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
    f[0] = e0 + e3;
    f[1] = e1 + e2;
    f[2] = e1 - e2;
    f[3] = e0 - e3;
}

void clause_idct8_1d(const std::int64_t d[8], std::int64_t out[8]) {
    const std::int64_t ga = d[0] + d[4], gb = -d[3] + d[5] - d[7] - (d[7] >> 1), gc = d[0] - d[4];
    const std::int64_t gd = d[1] + d[7] - d[3] - (d[3] >> 1), ge = (d[2] >> 1) - d[6];
    const std::int64_t gf = -d[1] + d[7] + d[5] + (d[5] >> 1), gg = d[2] + (d[6] >> 1);
    const std::int64_t gh = d[3] + d[5] + d[1] + (d[1] >> 1);
    const std::int64_t ha = ga + gg, hb = gb + (gh >> 2), hc = gc + ge, hd = gd + (gf >> 2);
    const std::int64_t he = gc - ge, hf = (gd >> 2) - gf, hg = ga - gg, hh = gh - (gb >> 2);
    out[0] = ha + hh;
    out[1] = hc + hf;
    out[2] = he + hd;
    out[3] = hg + hb;
    out[4] = hg - hb;
    out[5] = he - hd;
    out[6] = hc - hf;
    out[7] = ha - hh;
}

template <std::size_t N, class F>
std::array<std::int32_t, N * N> clause_inverse(const std::int32_t* c, F one_d) {
    std::int64_t t[N * N], col_in[N], col_out[N];
    for (std::size_t i = 0; i < N; ++i) {
        std::int64_t row[N];
        for (std::size_t j = 0; j < N; ++j) row[j] = c[i * N + j];
        one_d(row, t + i * N);
    }
    std::array<std::int32_t, N * N> r{};
    for (std::size_t j = 0; j < N; ++j) {
        for (std::size_t i = 0; i < N; ++i) col_in[i] = t[i * N + j];
        one_d(col_in, col_out);
        for (std::size_t i = 0; i < N; ++i) r[i * N + j] = static_cast<std::int32_t>((col_out[i] + 32) >> 6);
    }
    return r;
}

TEST(InverseTransforms, EqualTheStandardsEquations) {
    Random rng(22);
    for (int trial = 0; trial < 200; ++trial) {
        std::array<std::int32_t, 64> c{};
        const int range = trial % 2 ? 4000 : 300;
        for (auto& v : c) v = rng.chance(40) ? rng.uniform(-range, range) : 0;
        std::array<std::int32_t, 16> r4;
        idct4(std::span<const std::int32_t, 16>(c.data(), 16), r4);
        EXPECT_EQ(r4, (clause_inverse<4>(c.data(), clause_idct4_1d)));
        std::array<std::int32_t, 64> r8;
        idct8(c, r8);
        EXPECT_EQ(r8, (clause_inverse<8>(c.data(), clause_idct8_1d)));
    }
}

TEST(InverseTransforms, DcOnlyBlocksReconstructToAConstant) {
    for (int d : {0, 1, 31, 32, 95, -33, 1000}) {
        std::array<std::int32_t, 64> c{};
        c[0] = d;
        std::array<std::int32_t, 64> r8;
        idct8(c, r8);
        std::array<std::int32_t, 16> r4;
        idct4(std::span<const std::int32_t, 16>(c.data(), 16), r4);
        for (int v : r8) EXPECT_EQ(v, (d + 32) >> 6) << d;
        for (int v : r4) EXPECT_EQ(v, (d + 32) >> 6) << d;
    }
}

TEST(Quantisation, ConstantEightByEightResidualOfOne) {
    const QuantTables t;
    std::array<std::int32_t, 64> x, y, levels, d, r;
    x.fill(1);
    fdct8(x, y);
    EXPECT_EQ(y[0], 4096);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(y[i], 0);
    EXPECT_EQ(quant8x8(y, t, 0, INTER_ROUNDING, levels), 1u);
    EXPECT_EQ(levels[0], 12);  // (4096 x 13107 + 43 x 2^14) >> 22
    dequant8x8(levels, t, 0, d);
    EXPECT_EQ(d[0], 60);  // (12 x 320 + 32) >> 6
    idct8(d, r);
    for (int v : r) EXPECT_EQ(v, 1);
}

TEST(Quantisation, ZeroResidualGivesNoLevels) {
    const QuantTables t;
    const std::array<std::int32_t, 64> zero{};
    std::array<std::int32_t, 64> levels;
    for (unsigned qp : {0u, 17u, 51u, 63u}) {
        EXPECT_EQ(quant8x8(zero, t, qp, INTRA_ROUNDING, levels), 0u);
        EXPECT_EQ(quant4x4(std::span<const std::int32_t, 16>(zero.data(), 16), t, qp, INTRA_ROUNDING,
                           std::span<std::int32_t, 16>(levels.data(), 16)), 0u);
        EXPECT_EQ(quant_luma_dc(std::span<const std::int32_t, 16>(zero.data(), 16), t, qp, INTRA_ROUNDING,
                                std::span<std::int32_t, 16>(levels.data(), 16)), 0u);
        EXPECT_EQ(quant_chroma_dc(std::span<const std::int32_t, 4>(zero.data(), 4), t, qp, INTER_ROUNDING,
                                  std::span<std::int32_t, 4>(levels.data(), 4)), 0u);
    }
}

// Levels of a residual block through the forward transform and quantiser; the 4x4 DC level is
// left out (set to zero before quantising, as the chroma and 16x16 AC coders do) when ac_only.
template <std::size_t N>
std::uint32_t nonzero_levels(const std::array<std::int32_t, N * N>& res, const QuantTables& t, unsigned qp,
                             std::uint32_t r, bool ac_only) {
    std::array<std::int32_t, N * N> coef, levels;
    if constexpr (N == 8) {
        fdct8(res, coef);
        return quant8x8(coef, t, qp, r, levels);
    } else {
        fdct4(res, coef);
        if (ac_only) coef[0] = 0;
        return quant4x4(coef, t, qp, r, levels);
    }
}

// Every residual whose magnitudes add up to at most the table's sum quantises to zero levels;
// one sample of that sum plus one, at the right place, does not.
template <std::size_t N>
void check_zero_sums(const QuantTables& t, unsigned rounding, const std::array<std::uint32_t, 64>& sums,
                     bool ac_only, std::uint32_t seed) {
    Random rng(seed);
    for (unsigned qp = 0; qp <= 63; ++qp) {
        const auto limit = static_cast<std::int32_t>(sums[qp]);
        ASSERT_GT(limit, 0) << qp;
        for (int round = 0; round < 40; ++round) {
            // The sum spread over a few samples of random signs, or all of it on one sample.
            std::array<std::int32_t, N * N> res{};
            std::int32_t left = limit;
            const int spread = round % 4 == 0 ? 1 : rng.uniform(1, static_cast<int>(N * N));
            for (int i = 0; i < spread && left > 0; ++i) {
                const std::int32_t v = i + 1 == spread ? left : rng.uniform(0, left);
                const auto at = static_cast<std::size_t>(rng.uniform(0, static_cast<int>(N * N) - 1));
                res[at] += rng.chance(50) ? v : -v;
                left -= v;
            }
            ASSERT_EQ(nonzero_levels<N>(res, t, qp, rounding, ac_only), 0u) << "qP' " << qp << ", round " << round;
        }
        bool some_nonzero = false;
        for (std::size_t at = 0; at < N * N && !some_nonzero; ++at) {
            std::array<std::int32_t, N * N> res{};
            res[at] = limit + 1;
            some_nonzero = nonzero_levels<N>(res, t, qp, rounding, ac_only) != 0;
        }
        EXPECT_TRUE(some_nonzero) << "qP' " << qp << ": the sum is not the limit of one sample";
    }
}

TEST(QuantTables, ZeroSumsBoundTheResidualsThatQuantiseToNothing) {
    const QuantTables t;
    for (const std::uint32_t r : {INTER_ROUNDING, INTRA_ROUNDING}) {
        const unsigned i = rounding_index(r);
        check_zero_sums<8>(t, r, t.zero_sum8[i], false, 31 + i);
        check_zero_sums<4>(t, r, t.zero_sum4[i], false, 41 + i);
        check_zero_sums<4>(t, r, t.zero_sum4_ac[i], true, 51 + i);
    }
}

// Forward quantisation written with 64-bit products: sign(W) ((|W| M + r 2^(s - 8)) >> s).
std::int32_t reference_level(std::int64_t w, std::uint64_t m, unsigned s, std::uint64_t r) {
    const std::uint64_t a = static_cast<std::uint64_t>(w < 0 ? -w : w);
    const auto l = static_cast<std::int32_t>((a * m + (r << (s - 8))) >> s);
    return w < 0 ? -l : l;
}

TEST(Quantisation, EveryQpMatchesTheWideFormula) {
    const QuantTables t;
    Random rng(23);
    for (unsigned qp = 0; qp <= 63; ++qp) {
        const unsigned q = qp % 6, s6 = qp / 6;
        for (std::uint32_t r : {INTRA_ROUNDING, INTER_ROUNDING}) {
            std::array<std::int32_t, 64> w, levels;
            for (auto& v : w) v = rng.uniform(-(1 << 24) + 1, (1 << 24) - 1) >> rng.uniform(0, 14);
            quant8x8(w, t, qp, r, levels);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(levels[i], reference_level(w[i], t.quant8[q][i], 22 + s6, r)) << qp;
            std::array<std::int32_t, 16> w4, l4;
            for (auto& v : w4) v = rng.uniform(-65535, 65535) >> rng.uniform(0, 10);
            quant4x4(w4, t, qp, r, l4);
            for (int i = 0; i < 16; ++i) {
                ASSERT_EQ(l4[i], reference_level(w4[i], static_cast<std::uint64_t>(t.quant4[q][i]), 15 + s6, r)) << qp;
            }
        }
    }
}

// The scaling of clause 8.5.12.1 with flat matrices (LevelScale = 16 normAdjust), written out
// in 64-bit arithmetic, at every qP' and for levels of either sign up to the largest a block holds.
TEST(Dequantisation, EveryQpMatchesTheScalingFormula) {
    const QuantTables t;
    Random rng(29);
    for (unsigned qp = 0; qp <= 63; ++qp) {
        const unsigned q = qp % 6, s6 = qp / 6;
        std::array<std::int32_t, 16> l4, c4;
        for (auto& v : l4) v = rng.uniform(-2063, 2063) >> rng.uniform(0, 11);
        dequant4x4(l4, t, qp, c4);
        for (int i = 0; i < 16; ++i) {
            const std::int64_t want = (std::int64_t{l4[i]} * 16 * t.dequant4[q][i] << s6) >> 4;
            ASSERT_EQ(c4[i], want) << "4x4, qP' " << qp << ", position " << i;
        }
        std::array<std::int32_t, 64> l8, c8;
        for (auto& v : l8) v = rng.uniform(-8191, 8191) >> rng.uniform(0, 13);
        dequant8x8(l8, t, qp, c8);
        for (int i = 0; i < 64; ++i) {
            const std::int64_t d = std::int64_t{l8[i]} * 16 * t.dequant8[q][i];
            const std::int64_t want = qp >= 36 ? d << (s6 - 6) : (d + (std::int64_t{1} << (5 - s6))) >> (6 - s6);
            ASSERT_EQ(c8[i], want) << "8x8, qP' " << qp << ", position " << i;
        }
    }
}

TEST(Quantisation, LumaDcHalvesTowardsMinusInfinity) {
    const QuantTables t;
    // A DC matrix whose Hadamard output at position 0 is -7 (and +7): only X[0] nonzero gives
    // the same value everywhere.
    for (int sign : {-1, 1}) {
        std::array<std::int32_t, 16> x{}, levels;
        x[0] = 7 * sign;
        quant_luma_dc(x, t, 0, INTRA_ROUNDING, levels);
        // |h| = 4 for -7 ((4 x 13107 + 85 x 256) >> 16 = 1), 3 for +7 (0).
        for (int v : levels) EXPECT_EQ(v, sign < 0 ? -1 : 0);
    }
}

TEST(Dequantisation, LumaDcBranchesAtThirtySix) {
    const QuantTables t;
    std::array<std::int32_t, 16> c{}, dc;
    c[0] = 3;
    // qP' 35: (f LS + 2^(5 - 5)) >> 1 with LS = 16 x 18; qP' 36: (f LS) << 0 with LS = 16 x 10.
    dequant_luma_dc(c, t, 35, dc);
    for (int v : dc) EXPECT_EQ(v, (3 * 16 * 18 + 1) >> 1);
    dequant_luma_dc(c, t, 36, dc);
    for (int v : dc) EXPECT_EQ(v, 3 * 16 * 10);
    dequant_luma_dc(c, t, 63, dc);
    for (int v : dc) EXPECT_EQ(v, (3 * 16 * 14) << 4);  // q 3, s6 10
    dequant_luma_dc(c, t, 0, dc);
    for (int v : dc) EXPECT_EQ(v, (3 * 160 + 32) >> 6);
}

TEST(Quantisation, ChromaDcRoundTrip) {
    const QuantTables t;
    const std::array<std::int32_t, 4> c = {400, -120, 64, 8};
    std::array<std::int32_t, 4> levels, dc;
    const unsigned qp = 28;  // q 4, s6 4
    EXPECT_EQ(quant_chroma_dc(c, t, qp, INTRA_ROUNDING, levels), 4u);
    const std::int64_t f[4] = {352, 576, 208, 464};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(levels[i], reference_level(f[i], 8192, 20, INTRA_ROUNDING));
    dequant_chroma_dc(levels, t, qp, dc);
    const std::int32_t g[4] = {levels[0] + levels[1] + levels[2] + levels[3], levels[0] - levels[1] + levels[2] - levels[3],
                               levels[0] + levels[1] - levels[2] - levels[3], levels[0] - levels[1] - levels[2] + levels[3]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dc[i], ((g[i] * 16 * 16) << 4) >> 5);
}

TEST(Quantisation, FourByFourReconstructsWithinAStep) {
    // Quantise, dequantise and invert: the reconstruction stays near the residual.
    const QuantTables t;
    Random rng(24);
    for (unsigned qp : {0u, 12u, 24u}) {
        std::array<std::int32_t, 16> x, w, l, d, r;
        for (auto& v : x) v = rng.uniform(-60, 60);
        fdct4(x, w);
        quant4x4(w, t, qp, INTRA_ROUNDING, l);
        dequant4x4(l, t, qp, d);
        idct4(d, r);
        const int tol = qp == 0 ? 1 : (qp == 12 ? 3 : 10);
        for (int i = 0; i < 16; ++i) EXPECT_LE(std::abs(r[i] - x[i]), tol) << qp << " " << i;
    }
}

TEST(Quantisation, BaselineClamp) {
    std::array<std::int32_t, 5> v = {-5000, -2047, 0, 2048, 12};
    clamp_baseline_levels(v);
    EXPECT_EQ(v, (std::array<std::int32_t, 5>{-2047, -2047, 0, 2047, 12}));
}

}  // namespace
}  // namespace plenk::video::encode
