// The decoder's kernels against the formulas of the standard's clauses, written out here
// sample by sample: 8.4.2.2 interpolation, 8.4.2.3 weighted prediction, 8.5 scaling and
// transforms, 8.3 intra prediction and 8.7 deblocking.

#include "h264/decode/deblock.hpp"
#include "h264/decode/inter.hpp"
#include "h264/decode/intra.hpp"
#include "h264/decode/slicedec.hpp"
#include "h264/decode/transform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>

namespace plenk::video::h264::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
int Clip1(int v) { return std::clamp(v, 0, 255); }

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// --- 8.4.2.2.1 ------------------------------------------------------------------------

// The luma sample at fractional position (xFrac, yFrac) of integer sample G at window (gx, gy),
// with the standard's names for the samples and the intermediate values.
int luma_sample(const Bytes& win, std::size_t ws, int gx, int gy, int xFrac, int yFrac) {
    const auto A = [&](int x, int y) -> int { return win[static_cast<std::size_t>(gy + y) * ws + static_cast<std::size_t>(gx + x)]; };
    const auto tap = [](int E, int F, int G, int H, int I, int J) { return E - 5 * F + 20 * G + 20 * H - 5 * I + J; };
    const auto b1 = [&](int y) { return tap(A(-2, y), A(-1, y), A(0, y), A(1, y), A(2, y), A(3, y)); };
    const auto h1 = [&](int x) { return tap(A(x, -2), A(x, -1), A(x, 0), A(x, 1), A(x, 2), A(x, 3)); };
    const int b = Clip1((b1(0) + 16) >> 5), h = Clip1((h1(0) + 16) >> 5);
    const int s = Clip1((b1(1) + 16) >> 5), m = Clip1((h1(1) + 16) >> 5);
    const int j1 = tap(b1(-2), b1(-1), b1(0), b1(1), b1(2), b1(3));
    const int j = Clip1((j1 + 512) >> 10);
    const int G = A(0, 0), H = A(1, 0), M = A(0, 1);
    const auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
    const int table[4][4] = {
        // [xFrac][yFrac], Table 8-12
        {G, avg(G, h), h, avg(M, h)},
        {avg(G, b), avg(b, h), avg(h, j), avg(h, s)},
        {b, avg(b, j), j, avg(j, s)},
        {avg(H, b), avg(b, m), avg(j, m), avg(s, m)},
    };
    return table[xFrac][yFrac];
}

TEST(Interpolation, LumaEqualsTheStandardAtEveryPosition) {
    std::mt19937 rng(10);
    for (const unsigned w : {4u, 8u, 16u, 12u}) {
        for (unsigned f = 0; f < 16; ++f) {
            const Bytes win = random_bytes(rng, LUMA_WIN_SIZE);
            const unsigned h = 16;
            Bytes out(16 * 16);
            mc_luma_win(win.data(), win.size(), LUMA_WIN_STRIDE, {w, h, f % 4, f / 4}, out.data(), out.size(), 16);
            for (unsigned y = 0; y < h; ++y) {
                for (unsigned x = 0; x < w; ++x) {
                    ASSERT_EQ(out[y * 16 + x], luma_sample(win, LUMA_WIN_STRIDE, int(x) + 2, int(y) + 2, int(f % 4), int(f / 4)))
                        << w << " " << f << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(Interpolation, LumaEdgeCases) {
    Bytes flat(LUMA_WIN_SIZE, 77), out(256);
    for (unsigned f = 0; f < 16; ++f) {
        mc_luma_win(flat.data(), flat.size(), LUMA_WIN_STRIDE, {16, 16, f % 4, f / 4}, out.data(), out.size(), 16);
        EXPECT_EQ(out, Bytes(256, 77)) << f;
    }
    // A single bright sample: the centre position goes through unrounded 16-bit intermediates.
    Bytes spike(LUMA_WIN_SIZE, 0);
    spike[4 * LUMA_WIN_STRIDE + 4] = 255;
    mc_luma_win(spike.data(), spike.size(), LUMA_WIN_STRIDE, {4, 4, 2, 2}, out.data(), out.size(), 4);
    // Output (x, y) sees the sample at offset (4 - x, 4 - y) of its 6 x 6 support: the product
    // of two taps, rounded once.
    const int taps[6] = {1, -5, 20, 20, -5, 1};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 4 + x], Clip1((taps[4 - x] * taps[4 - y] * 255 + 512) >> 10)) << x << "," << y;
    }
    EXPECT_EQ(out[0], 6);  // 25 x 255: no intermediate rounding
}

TEST(Interpolation, ChromaEqualsTheStandard) {
    std::mt19937 rng(11);
    for (const unsigned w : {2u, 4u, 8u}) {
        for (unsigned fy = 0; fy < 8; ++fy) {
            for (unsigned fx = 0; fx < 8; ++fx) {
                const Bytes win = random_bytes(rng, CHROMA_WIN_SIZE);
                Bytes out(64);
                mc_chroma_win(win.data(), win.size(), CHROMA_WIN_STRIDE, {w, 8, fx, fy}, out.data(), out.size(), 8);
                for (unsigned y = 0; y < 8; ++y) {
                    for (unsigned x = 0; x < w; ++x) {
                        const auto S = [&](unsigned xx, unsigned yy) -> int { return win[yy * CHROMA_WIN_STRIDE + xx]; };
                        const int want = ((8 - int(fx)) * (8 - int(fy)) * S(x, y) + int(fx) * (8 - int(fy)) * S(x + 1, y) +
                                          (8 - int(fx)) * int(fy) * S(x, y + 1) + int(fx) * int(fy) * S(x + 1, y + 1) + 32) >> 6;
                        ASSERT_EQ(out[y * 8 + x], want);
                    }
                }
            }
        }
    }
    // Width 2 at (7, 7): A weighs 1, D 49.
    Bytes win(CHROMA_WIN_SIZE, 0), out(16);
    win[CHROMA_WIN_STRIDE + 1] = 64;  // D of sample (0, 0)
    mc_chroma_win(win.data(), win.size(), CHROMA_WIN_STRIDE, {2, 1, 7, 7}, out.data(), out.size(), 8);
    EXPECT_EQ(out[0], (49 * 64 + 32) >> 6);
}

// --- 8.4.2.3 --------------------------------------------------------------------------

TEST(WeightedPrediction, EqualsTheStandard) {
    std::mt19937 rng(12);
    struct Case {
        bool two, weighted;
        BlockWeights bw;
    };
    const Case cases[] = {
        {false, false, {}},
        {true, false, {}},
        {false, true, {true, 0, 3, 1, -20, 0}},     // logWD 0: p * w + o
        {false, true, {true, 5, 45, 1, 10, 0}},
        {true, true, {true, 5, 32, 32, 0, 0}},      // the plain average
        {true, true, {true, 5, 32, 32, -1, -1}},    // average minus 1
        {true, true, {true, 6, 90, -20, 100, -50}},
        {true, true, {true, 0, 1, 1, 3, 4}},
    };
    for (const auto& c : cases) {
        const Bytes p0 = random_bytes(rng, 64), p1 = random_bytes(rng, 64), base = random_bytes(rng, 64);
        for (const unsigned w : {2u, 4u, 8u}) {
            Bytes out = base;
            weighted_store(out.data(), out.size(), 8, p0.data(), p0.size(), c.two ? p1.data() : nullptr, p1.size(), 8, w, 8, c.bw);
            for (unsigned i = 0; i < 64; ++i) {
                const unsigned x = i % 8;
                int want = base[i];
                if (x < w) {
                    const BlockWeights& b = c.bw;
                    if (!c.weighted) {
                        want = c.two ? (p0[i] + p1[i] + 1) >> 1 : p0[i];
                    } else if (!c.two) {
                        want = b.log_wd >= 1 ? Clip1(((p0[i] * b.w0 + (1 << (b.log_wd - 1))) >> b.log_wd) + b.o0)
                                             : Clip1(p0[i] * b.w0 + b.o0);
                    } else {
                        want = Clip1(((p0[i] * b.w0 + p1[i] * b.w1 + (1 << b.log_wd)) >> (b.log_wd + 1)) + ((b.o0 + b.o1 + 1) >> 1));
                    }
                }
                ASSERT_EQ(out[i], want) << w << " " << i;
            }
        }
    }
    // Neither prediction: the destination is left alone.
    Bytes out(64, 9);
    weighted_store(out.data(), out.size(), 8, nullptr, 0, nullptr, 0, 8, 8, 8, {});
    EXPECT_EQ(out, Bytes(64, 9));
}

// --- 8.5 ------------------------------------------------------------------------------

TEST(Transforms, LevelScaleOfFlatMatrices) {
    std::array<std::uint8_t, 480> flat;
    flat.fill(16);
    const LevelScale ls(flat);
    const auto s = ls.scale4x4(0, 0);
    EXPECT_EQ(s[0], 160);  // row and column even
    EXPECT_EQ(s[5], 256);  // both odd
    EXPECT_EQ(s[1], 208);
    EXPECT_EQ(ls.scale8x8(0, 0)[0], 320);
    EXPECT_EQ(ls.scale4x4(3, 5)[0], 18 * 16);
    EXPECT_EQ(ls.scale8x8(1, 5)[9], 32 * 16);  // row 1, column 1
}

TEST(Transforms, LumaDcDequantBranches) {
    // A single level 1 at position 0 spreads to 1 everywhere through the Hadamard transform.
    struct Case {
        unsigned qp;
        std::int32_t scale, want;
    };
    const Case cases[] = {
        {35, 100, (100 + 1) >> 1},  // rounding branch: shift 1, rounding 1
        {36, 100, 100},             // shift left by 0
        {51, 100, 400},             // shift left by 2
        {0, 160, (160 + 32) >> 6},
    };
    for (const auto& c : cases) {
        std::array<std::int32_t, 16> d{};
        d[0] = 1;
        luma_dc_dequant(d, c.qp, c.scale);
        for (const auto v : d) ASSERT_EQ(v, c.want) << c.qp;
    }
    // The transform is A c A: a level at (0, 1) gives the signs of column 1 of A times row 0.
    std::array<std::int32_t, 16> d{};
    d[1] = 1;
    luma_dc_dequant(d, 36, 1);
    const int A[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_EQ(d[i * 4 + j], A[i][0] * A[1][j]);
    }
}

// 8.5.12.2 with the standard's e, f, g, h.
void naive_idct4(const std::int32_t* c, int r[16]) {
    int d[4][4], f[4][4], h[4][4];
    for (int i = 0; i < 16; ++i) d[i / 4][i % 4] = std::clamp(c[i], -32768, 32767);
    for (int i = 0; i < 4; ++i) {
        const int e0 = d[i][0] + d[i][2], e1 = d[i][0] - d[i][2], e2 = (d[i][1] >> 1) - d[i][3], e3 = d[i][1] + (d[i][3] >> 1);
        f[i][0] = e0 + e3; f[i][1] = e1 + e2; f[i][2] = e1 - e2; f[i][3] = e0 - e3;
    }
    for (int j = 0; j < 4; ++j) {
        const int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j], g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
        h[0][j] = g0 + g3; h[1][j] = g1 + g2; h[2][j] = g1 - g2; h[3][j] = g0 - g3;
    }
    for (int i = 0; i < 16; ++i) r[i] = (h[i / 4][i % 4] + 32) >> 6;
}

// 8.5.13.2, one dimension at a time, with the standard's intermediate names.
void naive_idct8_1d(const int* d, int* out) {
    const int a0 = d[0] + d[4], a4 = d[0] - d[4], a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
    const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const int a1 = -d[3] + d[5] - d[7] - (d[7] >> 1), a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
    const int a5 = -d[1] + d[7] + d[5] + (d[5] >> 1), a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
    const int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    out[0] = b0 + b7; out[1] = b2 + b5; out[2] = b4 + b3; out[3] = b6 + b1;
    out[4] = b6 - b1; out[5] = b4 - b3; out[6] = b2 - b5; out[7] = b0 - b7;
}

TEST(Transforms, InverseTransformsEqualTheStandard) {
    std::mt19937 rng(13);
    for (int trial = 0; trial < 2000; ++trial) {
        const int range = trial % 2 ? 50000 : 2000;
        std::uniform_int_distribution<int> dist(-range, range);
        std::array<std::int32_t, 64> c;
        for (auto& v : c) v = dist(rng);
        const Bytes base = random_bytes(rng, 64);
        Bytes out = base;
        idct4_add(std::span<const std::int32_t, 16>(c.data(), 16), out.data(), out.size(), 8);
        int r[16];
        naive_idct4(c.data(), r);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(out[(i / 4) * 8 + i % 4], Clip1(base[(i / 4) * 8 + i % 4] + r[i]));

        out = base;
        idct8_add(c, out.data(), out.size(), 8);
        int d[64], rows[64], res[64];
        for (int i = 0; i < 64; ++i) d[i] = std::clamp(c[i], -32768, 32767);
        for (int i = 0; i < 8; ++i) naive_idct8_1d(d + 8 * i, rows + 8 * i);
        for (int j = 0; j < 8; ++j) {
            int col[8], o[8];
            for (int i = 0; i < 8; ++i) col[i] = rows[8 * i + j];
            naive_idct8_1d(col, o);
            for (int i = 0; i < 8; ++i) res[8 * i + j] = (o[i] + 32) >> 6;
        }
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], Clip1(base[i] + res[i])) << trial << " " << i;
    }
}

TEST(Transforms, EdgeCases) {
    // 40,000 behaves as 32,767.
    std::array<std::int32_t, 16> big{}, sat{};
    big[5] = 40000;
    sat[5] = 32767;
    Bytes a(16, 100), b(16, 100);
    idct4_add(big, a.data(), 16, 4);
    idct4_add(sat, b.data(), 16, 4);
    EXPECT_EQ(a, b);
    // DC only: the shortcut equals the full transform for every 16-bit DC.
    for (int dc = -32768; dc <= 32767; ++dc) {
        std::array<std::int32_t, 16> c{};
        c[0] = dc;
        Bytes x(16, 128), y(16, 128);
        idct4_add(c, x.data(), 16, 4);
        idct_dc_add(dc, y.data(), 16, 4);
        ASSERT_EQ(x, y) << dc;
    }
    // A destination that ends after the second row receives exactly two rows.
    std::array<std::int32_t, 16> c{};
    c[0] = 64 * 5;
    Bytes dst(8 + 4 + 3, 10);
    idct4_add(c, dst.data(), 8 + 4, 8);
    EXPECT_EQ(dst, (Bytes{15, 15, 15, 15, 10, 10, 10, 10, 15, 15, 15, 15, 10, 10, 10}));
    // Clipping at both ends.
    Bytes hi(16, 250), lo(16, 3);
    idct_dc_add(10 * 64, hi.data(), 16, 4);
    idct_dc_add(-10 * 64, lo.data(), 16, 4);
    EXPECT_EQ(hi, Bytes(16, 255));
    EXPECT_EQ(lo, Bytes(16, 0));
    // 8x8 into a slice shorter than one row: nothing.
    std::array<std::int32_t, 64> c8{};
    c8[0] = 6400;
    Bytes short_dst(7, 1);
    idct8_add(c8, short_dst.data(), short_dst.size(), 8);
    EXPECT_EQ(short_dst, Bytes(7, 1));
}

// --- 8.3 ------------------------------------------------------------------------------

// A plane with the block at (8, 8) and random neighbours; p(x, y) as the standard writes it.
struct IntraPlane {
    static constexpr std::size_t S = 40;
    Bytes plane;
    explicit IntraPlane(std::mt19937& rng) : plane(random_bytes(rng, S * S)) {}
    int p(int x, int y) const { return plane[static_cast<std::size_t>(8 + y) * S + static_cast<std::size_t>(8 + x)]; }
    int out(int x, int y) const { return p(x, y); }
};

// 8.3.1.2 for all nine modes with every neighbour usable.
int naive4x4(const IntraPlane& q, int mode, int x, int y) {
    const auto p = [&](int xx, int yy) { return q.p(xx, yy); };
    switch (mode) {
        case 0: return p(x, -1);
        case 1: return p(-1, y);
        case 2: return (p(0, -1) + p(1, -1) + p(2, -1) + p(3, -1) + p(-1, 0) + p(-1, 1) + p(-1, 2) + p(-1, 3) + 4) >> 3;
        case 3: return x == 3 && y == 3 ? (p(6, -1) + 3 * p(7, -1) + 2) >> 2 : (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
        case 4:
            if (x > y) return (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
            if (x < y) return (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
            return (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
        case 5: {
            const int z = 2 * x - y;
            if (z == 0 || z == 2 || z == 4 || z == 6) return (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
            if (z == 1 || z == 3 || z == 5) return (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >> 2;
            if (z == -1) return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
            return (p(-1, y - 1) + 2 * p(-1, y - 2) + p(-1, y - 3) + 2) >> 2;
        }
        case 6: {
            const int z = 2 * y - x;
            if (z == 0 || z == 2 || z == 4 || z == 6) return (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
            if (z == 1 || z == 3 || z == 5) return (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >> 2;
            if (z == -1) return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
            return (p(x - 1, -1) + 2 * p(x - 2, -1) + p(x - 3, -1) + 2) >> 2;
        }
        case 7:
            if (y == 0 || y == 2) return (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1;
            return (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >> 2;
        default: {
            const int z = x + 2 * y;
            if (z == 0 || z == 2 || z == 4) return (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
            if (z == 1 || z == 3) return (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) + p(-1, y + (x >> 1) + 2) + 2) >> 2;
            if (z == 5) return (p(-1, 2) + 3 * p(-1, 3) + 2) >> 2;
            return p(-1, 3);
        }
    }
}

constexpr IntraAvail ALL{true, true, true, true};

TEST(IntraPrediction, FourByFourEqualsTheStandard) {
    std::mt19937 rng(14);
    for (int mode = 0; mode < 10; ++mode) {  // 9 predicts as Horizontal_Up
        for (int trial = 0; trial < 30; ++trial) {
            IntraPlane q(rng);
            const IntraPlane before = q;
            intra::pred4x4(q.plane, IntraPlane::S, 8, 8, static_cast<std::uint8_t>(mode), ALL);
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) ASSERT_EQ(q.out(x, y), naive4x4(before, std::min(mode, 8), x, y)) << mode;
            }
        }
    }
}

TEST(IntraPrediction, SixteenAndChromaPlaneAndDcEqualTheStandard) {
    std::mt19937 rng(15);
    for (int trial = 0; trial < 50; ++trial) {
        IntraPlane q(rng);
        const IntraPlane b = q;
        intra::pred16x16(q.plane, IntraPlane::S, 8, 8, 3, ALL);
        int H = 0, V = 0;
        for (int i = 0; i <= 7; ++i) {
            H += (i + 1) * (b.p(8 + i, -1) - b.p(6 - i, -1));
            V += (i + 1) * (b.p(-1, 8 + i) - b.p(-1, 6 - i));
        }
        const int a = 16 * (b.p(-1, 15) + b.p(15, -1)), bb = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) ASSERT_EQ(q.out(x, y), Clip1((a + bb * (x - 7) + c * (y - 7) + 16) >> 5));
        }
        q = b;
        intra::pred_chroma(q.plane, IntraPlane::S, 8, 8, 3, ALL);
        H = V = 0;
        for (int i = 0; i <= 3; ++i) {
            H += (i + 1) * (b.p(4 + i, -1) - b.p(2 - i, -1));
            V += (i + 1) * (b.p(-1, 4 + i) - b.p(-1, 2 - i));
        }
        const int ac = 16 * (b.p(-1, 7) + b.p(7, -1)), bc = (34 * H + 32) >> 6, cc = (34 * V + 32) >> 6;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) ASSERT_EQ(q.out(x, y), Clip1((ac + bc * (x - 3) + cc * (y - 3) + 16) >> 5));
        }
        // Chroma DC by quarters, both edges.
        q = b;
        intra::pred_chroma(q.plane, IntraPlane::S, 8, 8, 0, ALL);
        const auto top4 = [&](int x0) { return b.p(x0, -1) + b.p(x0 + 1, -1) + b.p(x0 + 2, -1) + b.p(x0 + 3, -1); };
        const auto left4 = [&](int y0) { return b.p(-1, y0) + b.p(-1, y0 + 1) + b.p(-1, y0 + 2) + b.p(-1, y0 + 3); };
        EXPECT_EQ(q.out(0, 0), (top4(0) + left4(0) + 4) >> 3);
        EXPECT_EQ(q.out(4, 0), (top4(4) + 2) >> 2);
        EXPECT_EQ(q.out(0, 4), (left4(4) + 2) >> 2);
        EXPECT_EQ(q.out(7, 7), (top4(4) + left4(4) + 4) >> 3);
        // Only the top edge: the bottom-left quarter averages the top samples above the left half.
        q = b;
        intra::pred_chroma(q.plane, IntraPlane::S, 8, 8, 0, {false, true, false, false});
        EXPECT_EQ(q.out(0, 4), (top4(0) + 2) >> 2);
    }
}

TEST(IntraPrediction, EightByEightFilteringAndSubstitution) {
    std::mt19937 rng(16);
    IntraPlane q(rng);
    const IntraPlane b = q;
    // Diagonal_Down_Left without top-right: top samples 8..15 copy sample 7 before filtering.
    intra::pred8x8(q.plane, IntraPlane::S, 8, 8, 3, {true, true, true, false});
    int t[16], f[16];
    for (int i = 0; i < 16; ++i) t[i] = i < 8 ? b.p(i, -1) : b.p(7, -1);
    f[0] = (b.p(-1, -1) + 2 * t[0] + t[1] + 2) >> 2;
    for (int i = 1; i < 15; ++i) f[i] = (t[i - 1] + 2 * t[i] + t[i + 1] + 2) >> 2;
    f[15] = (t[14] + 3 * t[15] + 2) >> 2;
    EXPECT_EQ(f[7], (b.p(6, -1) + 3 * b.p(7, -1) + 2) >> 2);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(f[i], b.p(7, -1));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int want = x == 7 && y == 7 ? (f[14] + 3 * f[15] + 2) >> 2 : (f[x + y] + 2 * f[x + y + 1] + f[x + y + 2] + 2) >> 2;
            ASSERT_EQ(q.out(x, y), want) << x << "," << y;
        }
    }
    // Top usable, top-left not: the first filtered top sample is (3 p[0,-1] + p[1,-1] + 2) >> 2.
    q = b;
    intra::pred8x8(q.plane, IntraPlane::S, 8, 8, 0, {true, true, false, true});
    EXPECT_EQ(q.out(0, 3), (3 * b.p(0, -1) + b.p(1, -1) + 2) >> 2);
    EXPECT_EQ(q.out(5, 0), (b.p(4, -1) + 2 * b.p(5, -1) + b.p(6, -1) + 2) >> 2);
}

TEST(IntraPrediction, MissingNeighboursAndModeClamping) {
    std::mt19937 rng(17);
    const IntraPlane b(rng);
    const IntraAvail none{};
    struct Case {
        const char* name;
        void (*pred)(std::span<std::uint8_t>, std::size_t, std::size_t, std::size_t, std::uint8_t, IntraAvail);
        std::uint8_t mode;
        int n, want;
    };
    const Case cases[] = {
        {"4x4 DC", intra::pred4x4, 2, 4, 128},       {"8x8 DC", intra::pred8x8, 2, 8, 128},
        {"16x16 DC", intra::pred16x16, 2, 16, 128},  {"chroma DC", intra::pred_chroma, 0, 8, 128},
        {"16x16 V", intra::pred16x16, 0, 16, 0},     {"4x4 V", intra::pred4x4, 0, 4, 128},
        {"chroma H", intra::pred_chroma, 1, 8, 0},   {"8x8 H", intra::pred8x8, 1, 8, 128},
    };
    for (const auto& c : cases) {
        IntraPlane q = b;
        c.pred(q.plane, IntraPlane::S, 8, 8, c.mode, none);
        for (int y = 0; y < c.n; ++y) {
            for (int x = 0; x < c.n; ++x) ASSERT_EQ(q.out(x, y), c.want) << c.name;
        }
    }
    // 16x16 mode 4 predicts as Plane; Plane without the top-left uses 128 for it.
    IntraPlane p4 = b, p3 = b;
    intra::pred16x16(p4.plane, IntraPlane::S, 8, 8, 4, {true, true, false, false});
    intra::pred16x16(p3.plane, IntraPlane::S, 8, 8, 3, {true, true, false, false});
    EXPECT_EQ(p4.plane, p3.plane);
    IntraPlane with_grey = b;
    with_grey.plane[7 * IntraPlane::S + 7] = 128;
    intra::pred16x16(with_grey.plane, IntraPlane::S, 8, 8, 3, ALL);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) ASSERT_EQ(p3.out(x, y), with_grey.out(x, y));
    }
    // Steep gradients clip at both ends.
    IntraPlane steep = b;
    steep.plane[7 * IntraPlane::S + 7] = 0;
    for (int i = 0; i < 16; ++i) {
        steep.plane[7 * IntraPlane::S + 8 + i] = static_cast<std::uint8_t>(i < 8 ? 0 : 255);
        steep.plane[(8 + i) * IntraPlane::S + 7] = static_cast<std::uint8_t>(i < 8 ? 0 : 255);
    }
    intra::pred16x16(steep.plane, IntraPlane::S, 8, 8, 3, ALL);
    EXPECT_EQ(steep.out(0, 0), 0);
    EXPECT_EQ(steep.out(15, 15), 255);
}

// --- 8.7 ------------------------------------------------------------------------------

// Two macroblocks side by side (or one above the other) with flat samples p and q.
struct DeblockPair {
    PicState pic;
    DeblockPair(bool vertical_pair, int p, int q)
        : pic(std::make_shared<const Frame>(1, 0, vertical_pair ? 1 : 2, vertical_pair ? 2 : 1)) {
        pic.slices.push_back(SliceInfo{{{10, 11}, {20}}, 0, 0, 0});
        for (auto& mb : pic.mbs) {
            mb = MbState{};
            mb.slice = 0;
            mb.kind = MB_I16x16;
            mb.qp = 30;
            mb.qp_c[0] = mb.qp_c[1] = 30;
        }
        const std::size_t w = pic.planes.width;
        for (std::size_t i = 0; i < pic.planes.y.size(); ++i) {
            const std::size_t x = i % w, y = i / w;
            pic.planes.y[i] = static_cast<std::uint8_t>((vertical_pair ? y >= 16 : x >= 16) ? q : p);
        }
        for (std::size_t i = 0; i < pic.planes.u.size(); ++i) {
            const std::size_t x = i % (w / 2), y = i / (w / 2);
            pic.planes.u[i] = pic.planes.v[i] = static_cast<std::uint8_t>((vertical_pair ? y >= 8 : x >= 8) ? q : p);
        }
    }
    // Luma sample k (-4 .. 3) across the macroblock edge, on line `line`.
    int at(bool vertical_pair, int k, int line) const {
        const std::size_t w = pic.planes.width;
        return vertical_pair ? pic.planes.y[static_cast<std::size_t>(16 + k) * w + static_cast<std::size_t>(line)]
                             : pic.planes.y[static_cast<std::size_t>(line) * w + static_cast<std::size_t>(16 + k)];
    }
};

TEST(Deblocking, IntraMacroblockEdgeIsTheStrongFilter) {
    for (const bool vertical_pair : {false, true}) {
        DeblockPair d(vertical_pair, 96, 100);
        deblock_mb(d.pic, 1, d.pic.mb_width);
        // qPav 30: alpha' 25, beta' 8 (Table 8-16); |p0 - q0| = 4 < (25 >> 2) + 2: the strong filter.
        const int p3 = 96, p2 = 96, p1 = 96, p0 = 96, q0 = 100, q1 = 100, q2 = 100, q3 = 100;
        const int want[8] = {p3, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3, (p2 + p1 + p0 + q0 + 2) >> 2,
                             (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3,
                             (p0 + q0 + q1 + q2 + 2) >> 2, (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3, q3};
        // Samples 2 and 3 on the q side are also p samples of the internal edge at 4.
        for (int line = 0; line < 16; ++line) {
            for (int k = -4; k < 2; ++k) ASSERT_EQ(d.at(vertical_pair, k, line), want[k + 4]) << vertical_pair << " " << k;
        }
    }
}

TEST(Deblocking, InterEdgeWithCoefficientsIsTheNormalFilter) {
    DeblockPair d(false, 90, 96);
    for (auto& mb : d.pic.mbs) {
        mb.kind = MB_INTER;
        mb.ref_idx[0][0] = mb.ref_idx[0][1] = mb.ref_idx[0][2] = mb.ref_idx[0][3] = 0;
    }
    d.pic.mbs[1].nonzero_4x4 = 1 << 4;  // block 4: segment 1 of the left edge gets bS 2
    deblock_mb(d.pic, 1, 2);
    const int alpha = 25, beta = 8, tc0 = 1;  // Table 8-17: indexA 30, bS 2
    const int p0 = 90, p1 = 90, p2 = 90, q0 = 96, q1 = 96, q2 = 96;
    ASSERT_TRUE(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta);
    const int tc = tc0 + (std::abs(p2 - p0) < beta) + (std::abs(q2 - q0) < beta);
    const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
    const int np1 = p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0);
    // The left macroblock's side changes only through this edge (the internal edges of the
    // right one then filter its q side further).
    for (int line = 0; line < 16; ++line) {
        const bool seg1 = line >= 4 && line < 8;
        EXPECT_EQ(d.at(false, -1, line), seg1 ? Clip1(p0 + delta) : p0) << line;
        EXPECT_EQ(d.at(false, -2, line), seg1 ? np1 : p1) << line;
        EXPECT_EQ(d.at(false, -3, line), p2);
    }
}

TEST(Deblocking, WhichEdgesAreFiltered) {
    struct Case {
        const char* name;
        std::uint32_t idc_current;
        bool neighbour_other_slice, neighbour_decoded;
        int offset_a;
        bool filtered;
    };
    const Case cases[] = {
        {"plain", 0, false, true, 0, true},
        {"idc 1", 1, false, true, 0, false},
        {"idc 2 across slices", 2, true, true, 0, false},
        {"idc 2 same slice", 2, false, true, 0, true},
        {"idc 0 across slices", 0, true, true, 0, true},
        {"neighbour never decoded", 0, false, false, 0, false},
        {"indexA 15", 0, false, true, -15, false},  // qPav 30 + offset: 15 stays, 16 filters
        {"indexA 16", 0, false, true, -14, true},
    };
    for (const auto& c : cases) {
        DeblockPair d(false, 97, 100);
        d.pic.slices[0].disable_deblocking_filter_idc = c.idc_current;
        d.pic.slices[0].filter_offset_a = c.offset_a;
        d.pic.slices.push_back(SliceInfo{});
        if (c.neighbour_other_slice) d.pic.mbs[0].slice = 1;
        if (!c.neighbour_decoded) d.pic.mbs[0].slice = NO_SLICE;
        deblock_mb(d.pic, 1, 2);
        EXPECT_EQ(d.at(false, -1, 0) != 97, c.filtered) << c.name;
    }
    // The first column has no left edge; a macroblock never decoded is left alone.
    DeblockPair first(false, 90, 100);
    deblock_mb(first.pic, 0, 2);
    EXPECT_EQ(first.at(false, 0, 0), 100);
    EXPECT_EQ(first.at(false, -1, 0), 90);
    first.pic.mbs[1].slice = NO_SLICE;
    deblock_mb(first.pic, 1, 2);
    EXPECT_EQ(first.at(false, -1, 0), 90);
}

TEST(Deblocking, MotionBoundaryStrength) {
    const auto part = [](std::uint32_t id0, std::int16_t x0, std::int16_t y0, std::uint32_t id1 = NO_REF_ID,
                         std::int16_t x1 = 0, std::int16_t y1 = 0) {
        PartMotion m;
        m.ref_id[0] = id0;
        m.ref_id[1] = id1;
        m.mv[0] = {x0, y0};
        m.mv[1] = {x1, y1};
        m.count = static_cast<std::uint8_t>((id0 != NO_REF_ID) + (id1 != NO_REF_ID));
        return m;
    };
    struct Case {
        const char* name;
        PartMotion p, q;
        bool bs1;
    };
    const Case cases[] = {
        {"difference 4", part(5, 0, 0), part(5, 4, 0), true},
        {"difference 3 and 3", part(5, 0, 0), part(5, 3, -3), false},
        {"vertical 4", part(5, 0, 0), part(5, 0, -4), true},
        {"other picture", part(5, 0, 0), part(6, 0, 0), true},
        {"list 0 against list 1, same picture", part(5, 1, 1), part(NO_REF_ID, 0, 0, 5, 2, 2), false},
        {"different counts", part(5, 0, 0), part(5, 0, 0, 6, 0, 0), true},
        {"both twice the same picture, crossed close", part(5, 0, 0, 5, 8, 8), part(5, 8, 8, 5, 1, 1), false},
        {"both twice the same picture, neither close", part(5, 0, 0, 5, 8, 8), part(5, 4, 0, 5, 8, 8), true},
        {"two pictures crossed", part(5, 0, 0, 6, 8, 8), part(6, 8, 8, 5, 0, 0), false},
        {"two pictures crossed, far", part(5, 0, 0, 6, 8, 8), part(6, 8, 8, 5, 0, 4), true},
        {"out of range on both sides", part(OUT_OF_RANGE_REF_ID, 0, 0), part(OUT_OF_RANGE_REF_ID, 1, 0), false},
        {"no motion on either side", part(NO_REF_ID, 0, 0), part(NO_REF_ID, 9, 9), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(motion_bs(c.p, c.q), c.bs1) << c.name;
        EXPECT_EQ(motion_bs(c.q, c.p), c.bs1) << c.name << " (swapped)";
    }
}

}  // namespace
}  // namespace plenk::video::h264::decode
