#include "encoder/dsp.hpp"
#include "encoder/intra.hpp"
#include "encoder/slice.hpp"
#include "h264/decode/transform.hpp"
#include "plenk_video/tables.hpp"
#include "decoder_reference.hpp"
#include "slice_fixture.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

namespace plenk::video::encode {
namespace {

using testing::Random;
using testing::SliceFixture;
namespace dec = plenk::video::h264::decode;
using u8 = std::uint8_t;
constexpr std::uint64_t NO_INTER = std::numeric_limits<std::uint64_t>::max();

using testing::flat_scale;
using testing::scale4;
using testing::scale8;

// The macroblock's reconstruction as a decoder sees it while decoding: row 0 holds the corner and
// the 24 samples above, column 0 the corner and the 16 on the left, the rest the decoded luma.
struct Canvas {
    std::array<std::array<int, 25>, 17> s{};
    Canvas(const MbEdges<u8>& e) {
        s[0][0] = e.corner;
        for (unsigned i = 0; i < 24; ++i) s[0][1 + i] = e.top[i];
        for (unsigned i = 0; i < 16; ++i) s[1 + i][0] = e.left[i];
    }
    int& at(unsigned x, unsigned y) { return s[1 + y][1 + x]; }  // luma sample (x, y) of the macroblock
};

constexpr unsigned blk_index(unsigned x, unsigned y) { return 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + (x % 2); }

// Neighbours of the N x N block at (px, py) with every neighbouring macroblock available.
template <std::size_t N>
IntraEdge<u8, N> neighbours(Canvas& c, unsigned px, unsigned py, bool top_right) {
    IntraEdge<u8, N> e;
    e.top_avail = e.left_avail = e.corner_avail = true;
    for (unsigned i = 0; i < 2 * N; ++i) e.top[i] = static_cast<u8>(c.s[py][px + 1 + i]);
    if (!top_right)
        for (unsigned i = N; i < 2 * N; ++i) e.top[i] = e.top[N - 1];
    for (unsigned i = 0; i < N; ++i) e.left[i] = static_cast<u8>(c.s[py + 1 + i][px]);
    e.corner = static_cast<u8>(c.s[py][px]);
    return e;
}

// Decodes a candidate coded with every neighbour available, the way a decoder does: prediction
// from the decoded samples, then the scaled levels through the decoder's inverse transforms.
void decode_intra(const MbCand<u8>& cand, const MbEdges<u8>& edges, unsigned qp, std::array<u8, 256>& out,
                  std::array<std::array<u8, 64>, 2>& chroma) {
    const SampleDepth depth;
    Canvas cv(edges);
    const auto put = [&](const u8* block, unsigned px, unsigned py, unsigned n) {
        for (unsigned r = 0; r < n; ++r)
            for (unsigned x = 0; x < n; ++x) cv.at(px + x, py + r) = block[r * n + x];
    };
    if (cand.code.kind == MbKind::I4x4) {
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned b = mb::raster_of_blk(k), x = b % 4, y = b / 4;
            const bool tr = y == 0 ? true : (x < 3 && blk_index(x + 1, y - 1) < k);
            std::array<u8, 16> pred{};
            pred4x4<u8>(static_cast<unsigned>(cand.info.intra_modes[b]), neighbours<4>(cv, 4 * x, 4 * y, tr), depth, pred);
            std::array<std::int32_t, 16> c{};
            bool any = false;
            for (unsigned i = 0; i < 16; ++i) {
                c[ZIGZAG_4X4[i]] = scale4(cand.code.luma4x4[k][i], qp, ZIGZAG_4X4[i]);
                any = any || cand.code.luma4x4[k][i] != 0;
            }
            if (any) dec::idct4_add(c, pred.data(), 16, 4);
            put(pred.data(), 4 * x, 4 * y, 4);
        }
    } else if (cand.code.kind == MbKind::I8x8) {
        for (unsigned b = 0; b < 4; ++b) {
            std::array<u8, 64> pred{};
            const auto edge = filter8<u8>(neighbours<8>(cv, 8 * (b & 1), 8 * (b >> 1), b != 3));
            pred8x8<u8>(static_cast<unsigned>(cand.info.intra_modes[(b & 1) * 2 + (b >> 1) * 8]), edge, depth, pred);
            std::array<std::int32_t, 64> c{};
            bool any = false;
            for (unsigned i = 0; i < 64; ++i) {
                c[ZIGZAG_8X8[i]] = scale8(cand.code.luma8x8[b][i], qp, ZIGZAG_8X8[i]);
                any = any || cand.code.luma8x8[b][i] != 0;
            }
            if (any) dec::idct8_add(c, pred.data(), 64, 8);
            put(pred.data(), 8 * (b & 1), 8 * (b >> 1), 8);
        }
    } else {
        std::array<u8, 256> pred{};
        pred16x16<u8>(cand.code.i16_mode, std::span<const u8, 16>(edges.top.data(), 16), edges.left, edges.corner,
                      true, true, depth, pred);
        std::array<std::int32_t, 16> dc{};
        for (unsigned i = 0; i < 16; ++i) dc[ZIGZAG_4X4[i]] = cand.code.luma_dc[i];
        dec::luma_dc_dequant(dc, qp, flat_scale().scale4x4(0, qp % 6)[0]);
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned b = mb::raster_of_blk(k);
            std::array<std::int32_t, 16> c{};
            bool any = false;
            for (unsigned i = 1; i < 16; ++i) {
                c[ZIGZAG_4X4[i]] = scale4(cand.code.luma4x4[k][i], qp, ZIGZAG_4X4[i]);
                any = any || cand.code.luma4x4[k][i] != 0;
            }
            c[0] = dc[b];
            u8* dst = pred.data() + (b / 4) * 64 + (b % 4) * 4;
            const std::size_t len = 256 - static_cast<std::size_t>(dst - pred.data());
            if (any) {
                dec::idct4_add(c, dst, len, 16);
            } else {
                dec::idct_dc_add(c[0], dst, len, 16);
            }
        }
        put(pred.data(), 0, 0, 16);
    }
    for (unsigned i = 0; i < 256; ++i) out[i] = static_cast<u8>(cv.at(i % 16, i / 16));
    // Chroma.
    const unsigned mode = cand.code.chroma_mode;
    pred_chroma<u8>(mode, edges.top_cb, edges.left_cb, edges.corner_cb, true, true, depth, chroma[0]);
    pred_chroma<u8>(mode, edges.top_cr, edges.left_cr, edges.corner_cr, true, true, depth, chroma[1]);
    const unsigned value = cand.code.cbp >> 4;
    if (value == 0) return;
    const unsigned qc = qp < 30 ? qp : QPC[qp];
    for (unsigned p = 0; p < 2; ++p) {
        const auto& l = cand.code.chroma_dc[p];
        const std::int32_t f[4] = {l[0] + l[1] + l[2] + l[3], l[0] - l[1] + l[2] - l[3], l[0] + l[1] - l[2] - l[3],
                                   l[0] - l[1] - l[2] + l[3]};
        for (unsigned b = 0; b < 4; ++b) {
            const std::int32_t dcc = ((f[b] * flat_scale().scale4x4(1 + p, qc % 6)[0]) * (1 << (qc / 6))) >> 5;
            std::array<std::int32_t, 16> c{};
            bool any = false;
            for (unsigned i = 1; i < 16 && value == 2; ++i) {
                c[ZIGZAG_4X4[i]] = scale4(cand.code.chroma_ac[p][b][i], qc, ZIGZAG_4X4[i]);
                any = any || cand.code.chroma_ac[p][b][i] != 0;
            }
            c[0] = dcc;
            u8* dst = chroma[p].data() + (b >> 1) * 32 + (b & 1) * 4;
            const std::size_t len = 64 - static_cast<std::size_t>(dst - chroma[p].data());
            if (any) {
                dec::idct4_add(c, dst, len, 8);
            } else {
                dec::idct_dc_add(dcc, dst, len, 8);
            }
        }
    }
}

struct Mb {
    MbEdges<u8> edges;
    std::array<u8, 384> src{};
};

// A textured macroblock with neighbours of the same texture (and some noise).
Mb random_intra_mb(Random& rnd) {
    Mb m;
    const int gx = rnd.uniform(-6, 6), gy = rnd.uniform(-6, 6), base = rnd.uniform(40, 215);
    const int noise = std::array{0, 3, 12, 60}[static_cast<std::size_t>(rnd.uniform(0, 3))];
    const auto v = [&](int x, int y) {
        return static_cast<u8>(std::clamp(base + gx * (x - 8) + gy * (y - 8) + rnd.uniform(-noise, noise), 0, 255));
    };
    for (int i = 0; i < 256; ++i) m.src[static_cast<std::size_t>(i)] = v(i % 16, i / 16);
    for (int i = 0; i < 128; ++i) m.src[256 + static_cast<std::size_t>(i)] = v(2 * (i % 8), 2 * ((i % 64) / 8));
    for (int i = 0; i < 24; ++i) m.edges.top[static_cast<std::size_t>(i)] = v(i, -1);
    for (int i = 0; i < 16; ++i) m.edges.left[static_cast<std::size_t>(i)] = v(-1, i);
    m.edges.corner = v(-1, -1);
    for (int i = 0; i < 8; ++i) {
        m.edges.top_cb[static_cast<std::size_t>(i)] = m.edges.top_cr[static_cast<std::size_t>(i)] = v(2 * i, -2);
        m.edges.left_cb[static_cast<std::size_t>(i)] = m.edges.left_cr[static_cast<std::size_t>(i)] = v(-2, 2 * i);
    }
    m.edges.corner_cb = m.edges.corner_cr = v(-2, -2);
    return m;
}

IntraArgs<u8> args_for(const Mb& m, std::uint8_t qp, unsigned flags) {
    return IntraArgs<u8>{.mb_x = 1,
                         .mb_y = 1,
                         .edges = &m.edges,
                         .source = m.src,
                         .qp = qp,
                         .left_avail = static_cast<std::uint8_t>(flags & 1),
                         .top_avail = static_cast<std::uint8_t>((flags >> 1) & 1),
                         .top_right_avail = static_cast<std::uint8_t>((flags >> 2) & 1),
                         .top_left_avail = static_cast<std::uint8_t>((flags >> 3) & 1)};
}

TEST(IntraAnalysis, ReconstructionEqualsDecoderOfStoredLevels) {
    struct Case {
        const char* name;
        std::uint8_t t8, rd, always;
    };
    const Case cases[] = {{"4x4 and 16x16", 0, 0, 0}, {"with 8x8", 1, 0, 1}, {"rd decision", 1, 1, 1}};
    Random rnd(117);
    for (const auto& tc : cases) {
        CodingParams p;
        p.transform_8x8 = p.intra_8x8 = tc.t8;
        p.rd_decision = tc.rd;
        p.always_intra = tc.always;
        SliceFixture<u8> fx(p, SliceType::I);
        std::array<unsigned, 4> kinds{};
        for (int n = 0; n < 300; ++n) {
            const Mb m = random_intra_mb(rnd);
            const auto qp = static_cast<std::uint8_t>(rnd.uniform(0, 51));
            const std::uint64_t inter = rnd.chance(50) ? NO_INTER : static_cast<std::uint64_t>(rnd.uniform(0, 3000));
            const auto cand = fx.enc->analyse_intra(args_for(m, qp, 15), inter);
            if (cand == nullptr) {
                // Only without rate-distortion decisions, and only against an inter cost.
                ASSERT_EQ(tc.rd, 0) << tc.name;
                ASSERT_NE(inter, NO_INTER) << tc.name;
                continue;
            }
            ASSERT_TRUE(is_intra(cand->code.kind));
            ++kinds[static_cast<unsigned>(cand->code.kind)];
            std::array<u8, 256> y{};
            std::array<std::array<u8, 64>, 2> c{};
            decode_intra(*cand, m.edges, qp, y, c);
            ASSERT_EQ(y, cand->recon_y) << tc.name << " kind " << int(cand->code.kind) << " qp " << int(qp);
            ASSERT_EQ(c[0], cand->recon_cb) << tc.name;
            ASSERT_EQ(c[1], cand->recon_cr) << tc.name;
            ASSERT_EQ(cand->code.transform_8x8, cand->code.kind == MbKind::I8x8 ? 1 : 0);
            ASSERT_EQ(cand->info.chroma_mode, cand->code.chroma_mode);
        }
        EXPECT_GT(kinds[1], 0u) << tc.name;
        EXPECT_GT(kinds[3], 0u) << tc.name;
        if (tc.t8 != 0) {
            EXPECT_GT(kinds[2], 0u) << tc.name;
        }
    }
}

// Mode codes against the predicted mode, and the rd choice never above the 16x16 cost.
TEST(IntraAnalysis, ModeCodesAndReturnedCost) {
    CodingParams p;
    p.transform_8x8 = p.intra_8x8 = 1;
    p.rd_decision = 1;
    p.always_intra = 1;
    SliceFixture<u8> fx(p, SliceType::I);
    Random rnd(9);
    for (int n = 0; n < 200; ++n) {
        const Mb m = random_intra_mb(rnd);
        const auto qp = static_cast<std::uint8_t>(rnd.uniform(10, 45));
        const auto cand = fx.enc->analyse_intra(args_for(m, qp, 15), NO_INTER);
        // The 16x16 cost as the search defines it.
        const SampleDepth depth;
        std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
        for (unsigned mode = 0; mode < 4; ++mode) {
            std::array<u8, 256> pred{};
            pred16x16<u8>(mode, std::span<const u8, 16>(m.edges.top.data(), 16), m.edges.left, m.edges.corner, true,
                          true, depth, pred);
            best = std::min(best, satd<u8>(std::span<const u8>(m.src).first(256), 16, pred, 16, 16, 16));
        }
        const std::uint64_t c16 = best + 6ull * fx.frame->lambdas->lambda[qp] / 256;
        ASSERT_LE(cand->cost, c16);
        if (cand->code.kind == MbKind::I16x16) {
            for (auto v : cand->info.intra_modes) ASSERT_EQ(v, -1);
            continue;
        }
        const bool is8 = cand->code.kind == MbKind::I8x8;
        std::array<std::int8_t, 16> modes;
        modes.fill(-1);
        for (unsigned k = 0; k < (is8 ? 4u : 16u); ++k) {
            const unsigned r = is8 ? (k & 1) * 2 + (k >> 1) * 8 : mb::raster_of_blk(k);
            const unsigned pm = fx.enc->pred_intra_mode(1, 1, true, true, modes, r % 4, r / 4);
            const int mode = cand->info.intra_modes[r];
            const int code = cand->code.intra_modes[k];
            ASSERT_EQ(code == -1, mode == static_cast<int>(pm));
            if (code != -1) {
                ASSERT_EQ(code, mode > static_cast<int>(pm) ? mode - 1 : mode);
            }
            for (const unsigned e : (is8 ? std::array<unsigned, 4>{r, r + 1, r + 4, r + 5} : std::array<unsigned, 4>{r, r, r, r}))
                modes[e] = static_cast<std::int8_t>(mode);
        }
    }
}

// Flat pictures without neighbours: every prediction is DC, every SATD 0, so the costs are the
// bit estimates alone.
TEST(IntraAnalysis, SpotCostsOnFlatMacroblocks) {
    struct Case {
        std::uint8_t qp;
        std::uint64_t inter_cost;
        std::uint8_t rd;
        MbKind kind;
        std::uint64_t cost;
    };
    const Case cases[] = {
        {26, 0, 1, MbKind::I16x16, 27},             // bits(6) at lambda 1189: the gate stays shut
        {12, 0, 1, MbKind::I16x16, 5},              // bits(6) at lambda 236
        {26, NO_INTER, 0, MbKind::I16x16, 27},      // 4x4 starts at bits(24) = 111 > budget 27
        {26, NO_INTER, 1, MbKind::I16x16, 27},      // budget 27 + 6 still below 111
        {0, NO_INTER, 0, MbKind::I16x16, 1},        // lambda 59: bits(6) = 1, bits(24) = 5
    };
    for (const auto& c : cases) {
        CodingParams p;
        p.rd_decision = c.rd;
        SliceFixture<u8> fx(p, SliceType::I, c.qp);
        Mb m;
        m.src.fill(128);
        m.edges.top.fill(128);
        m.edges.left.fill(128);
        m.edges.top_cb.fill(128);
        m.edges.top_cr.fill(128);
        m.edges.left_cb.fill(128);
        m.edges.left_cr.fill(128);
        m.edges.corner = m.edges.corner_cb = m.edges.corner_cr = 128;
        const auto cand = fx.enc->analyse_intra(args_for(m, c.qp, 0), c.inter_cost);
        ASSERT_NE(cand, nullptr) << int(c.qp);
        EXPECT_EQ(cand->code.kind, c.kind) << int(c.qp);
        EXPECT_EQ(cand->cost, c.cost) << int(c.qp);
        EXPECT_EQ(cand->code.i16_mode, 2);
        EXPECT_EQ(cand->code.chroma_mode, 0);
        EXPECT_EQ(cand->code.cbp, 0);
        EXPECT_EQ(cand->info.dc_flags & 1, 0);
    }
}

// Compared by cost alone, an intra candidate whose 16x16 cost is a quarter above the inter cost
// or more cannot win, so none is coded; with rate-distortion decisions it is still coded and compared.
TEST(IntraAnalysis, NoCandidateWhenTheCostCannotBeatInter) {
    struct Case {
        std::uint8_t qp;
        std::uint64_t inter_cost;
        std::uint8_t rd;
        bool coded;
    };
    // The flat macroblock's 16x16 cost: 27 at QP 26, 5 at QP 12 (above).
    // The search goes on while the 16x16 cost is below the inter cost and a quarter of it.
    const Case cases[] = {{26, 0, 0, false}, {12, 0, 0, false}, {26, 22, 0, false}, {26, 23, 0, true},
                          {26, 0, 1, true},  {26, 30, 0, true}};
    for (const auto& c : cases) {
        CodingParams p;
        p.rd_decision = c.rd;
        SliceFixture<u8> fx(p, SliceType::I, c.qp);
        Mb m;
        m.src.fill(128);
        m.edges.top.fill(128);
        m.edges.left.fill(128);
        m.edges.top_cb.fill(128);
        m.edges.top_cr.fill(128);
        m.edges.left_cb.fill(128);
        m.edges.left_cr.fill(128);
        m.edges.corner = m.edges.corner_cb = m.edges.corner_cr = 128;
        const auto cand = fx.enc->analyse_intra(args_for(m, c.qp, 0), c.inter_cost);
        EXPECT_EQ(cand != nullptr, c.coded) << int(c.qp) << " inter " << c.inter_cost << " rd " << int(c.rd);
    }
}

TEST(IntraAnalysis, PredictedModeFromNeighbours) {
    SliceFixture<u8> fx(CodingParams{}, SliceType::I);
    // Macroblock (1, 1): left is (0, 1), top is (1, 0).
    MbInfo& left = fx.infos[4];
    MbInfo& top = fx.infos[1];
    std::array<std::int8_t, 16> modes;
    modes.fill(-1);
    left.intra_modes.fill(-1);  // I16x16 or inter
    top.intra_modes.fill(5);
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, true, true, modes, 0, 0), 2);
    top.intra_modes.fill(0);
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, true, true, modes, 0, 0), 0);
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, false, true, modes, 0, 0), 2);  // left unavailable
    left.intra_modes.fill(7);
    left.intra_modes[4 * 2 + 3] = 3;
    modes[4] = 5;  // block (0, 1) of this macroblock
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, true, true, modes, 0, 2), 3);  // the left record's entry 4y + 3
    top.intra_modes[12 + 2] = 8;
    top.intra_modes[12 + 3] = 1;
    modes[1] = 7;
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, false, true, modes, 2, 0), 7);  // the top record's entry x + 12 is 8
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, true, false, modes, 3, 0), 2);  // top unavailable
    // Inside the macroblock: left (0, 1) and top (1, 0) of block (1, 1) come from `modes`.
    modes[4] = 6;
    modes[1] = 4;
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, true, true, modes, 1, 1), 4);
    modes[4] = -1;  // not chosen: counts as DC
    EXPECT_EQ(fx.enc->pred_intra_mode(1, 1, true, true, modes, 1, 1), 2);
}

}  // namespace
}  // namespace plenk::video::encode
