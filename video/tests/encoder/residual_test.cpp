#include "encoder/slice.hpp"
#include "h264/decode/transform.hpp"
#include "plenk_video/tables.hpp"
#include "decoder_reference.hpp"
#include "slice_fixture.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plenk::video::encode {
namespace {

using testing::Random;
using testing::SliceFixture;
namespace dec = plenk::video::h264::decode;
using u8 = std::uint8_t;

using testing::flat_scale;
using testing::scale4;
using testing::scale8;

// Adds a 4x4 block of scan-order levels (from slot `first`) to dst, as a decoder does; `dc`
// replaces position 0 when given.
void decode4(std::span<const std::int16_t, 16> levels, unsigned first, unsigned qp, std::optional<std::int32_t> dc,
             u8* dst, std::size_t len, std::size_t stride) {
    std::array<std::int32_t, 16> c{};
    bool ac = false;
    for (unsigned i = first; i < 16; ++i) {
        c[ZIGZAG_4X4[i]] = scale4(levels[i], qp, ZIGZAG_4X4[i]);
        ac = ac || levels[i] != 0;
    }
    if (dc) c[0] = *dc;
    if (!ac && dc) {
        dec::idct_dc_add(*dc, dst, len, stride);
    } else if (ac || dc) {
        dec::idct4_add(c, dst, len, stride);
    }
}

unsigned decoder_chroma_qp(unsigned qp) { return qp < 30 ? qp : QPC[qp]; }

// The decoder's chroma of a coded candidate, on top of the predictions.
void decode_chroma(const MbCode& code, unsigned qp, std::array<std::array<u8, 64>, 2>& planes) {
    const unsigned chroma = code.cbp >> 4;
    if (chroma == 0) return;
    const unsigned qc = decoder_chroma_qp(qp);
    for (unsigned c = 0; c < 2; ++c) {
        const auto& l = code.chroma_dc[c];
        const std::int32_t f[4] = {l[0] + l[1] + l[2] + l[3], l[0] - l[1] + l[2] - l[3], l[0] + l[1] - l[2] - l[3],
                                   l[0] - l[1] - l[2] + l[3]};
        const std::int32_t ls = flat_scale().scale4x4(1 + c, qc % 6)[0];
        for (unsigned b = 0; b < 4; ++b) {
            const std::int32_t dcc = ((f[b] * ls) * (1 << (qc / 6))) >> 5;
            u8* dst = planes[c].data() + (b >> 1) * 32 + (b & 1) * 4;
            const std::size_t len = 64 - static_cast<std::size_t>(dst - planes[c].data());
            if (chroma == 2) {
                decode4(code.chroma_ac[c][b], 1, qc, dcc, dst, len, 8);
            } else {
                dec::idct_dc_add(dcc, dst, len, 8);
            }
        }
    }
}

// The decoder's luma of an inter or intra NxN candidate over its prediction.
void decode_luma_block4(const MbCode& code, unsigned k, unsigned qp, std::array<u8, 256>& y) {
    const unsigned b = mb::raster_of_blk(k);
    u8* dst = y.data() + (b / 4) * 64 + (b % 4) * 4;
    decode4(code.luma4x4[k], 0, qp, std::nullopt, dst, 256 - static_cast<std::size_t>(dst - y.data()), 16);
}
void decode_luma_block8(const MbCode& code, unsigned b, unsigned qp, std::array<u8, 256>& y) {
    std::array<std::int32_t, 64> c{};
    bool any = false;
    for (unsigned i = 0; i < 64; ++i) {
        c[ZIGZAG_8X8[i]] = scale8(code.luma8x8[b][i], qp, ZIGZAG_8X8[i]);
        any = any || code.luma8x8[b][i] != 0;
    }
    u8* dst = y.data() + (b >> 1) * 128 + (b & 1) * 8;
    if (any) dec::idct8_add(c, dst, 256 - static_cast<std::size_t>(dst - y.data()), 16);
}

struct RandomMb {
    std::array<u8, 384> src{};
    std::array<u8, 256> pred_y{};
    std::array<u8, 64> pred_cb{}, pred_cr{};
};

RandomMb random_mb(Random& rnd) {
    RandomMb m;
    const int amp = std::array{2, 6, 20, 60, 255}[static_cast<std::size_t>(rnd.uniform(0, 4))];
    const int base = rnd.uniform(0, 255);
    for (auto& s : m.src) s = static_cast<u8>(std::clamp(base + rnd.uniform(-amp, amp), 0, 255));
    const auto noisy = [&](u8 s) { return static_cast<u8>(std::clamp(s + rnd.uniform(-amp, amp), 0, 255)); };
    for (unsigned i = 0; i < 256; ++i) m.pred_y[i] = noisy(m.src[i]);
    for (unsigned i = 0; i < 64; ++i) m.pred_cb[i] = noisy(m.src[256 + i]);
    for (unsigned i = 0; i < 64; ++i) m.pred_cr[i] = noisy(m.src[320 + i]);
    return m;
}

struct InterCase {
    const char* name;
    std::uint8_t transform_8x8, transform_rd, decimate, baseline;
};

TEST(InterResidual, ReconstructionEqualsDecoderOfStoredLevels) {
    const InterCase cases[] = {{"4x4", 0, 0, 1, 0},
                               {"4x4 baseline", 0, 0, 1, 1},
                               {"4x4 no decimation", 0, 0, 0, 0},
                               {"8x8", 1, 0, 1, 0},
                               {"rd size choice", 1, 1, 1, 0}};
    Random rnd(15);
    for (const auto& tc : cases) {
        CodingParams p;
        p.transform_8x8 = tc.transform_8x8;
        p.transform_rd = tc.transform_rd;
        p.decimate = tc.decimate;
        p.baseline = tc.baseline;
        SliceFixture<u8> fx(p, SliceType::P);
        unsigned took8 = 0, took4 = 0;
        for (int n = 0; n < 300; ++n) {
            const RandomMb m = random_mb(rnd);
            const auto qp = static_cast<std::uint8_t>(rnd.uniform(0, 51));
            MbCand<u8> cand;
            const std::uint8_t cbp =
                SliceEnc<u8>::code_inter(*fx.frame, m.src, m.pred_y, m.pred_cb, m.pred_cr, qp, cand);
            ASSERT_EQ(cbp, cand.code.cbp);
            std::array<u8, 256> y = m.pred_y;
            if (cand.code.transform_8x8 != 0) {
                ++took8;
                for (unsigned b = 0; b < 4; ++b) decode_luma_block8(cand.code, b, qp, y);
            } else {
                ++took4;
                for (unsigned k = 0; k < 16; ++k) decode_luma_block4(cand.code, k, qp, y);
            }
            // Blocks outside the luma pattern carry no levels.
            for (unsigned q = 0; q < 4; ++q) {
                if ((cbp >> q & 1u) != 0) continue;
                for (unsigned k = 4 * q; k < 4 * q + 4; ++k)
                    for (auto v : cand.code.luma4x4[k]) ASSERT_EQ(v, 0);
                for (auto v : cand.code.luma8x8[q]) ASSERT_EQ(v, 0);
            }
            std::array<std::array<u8, 64>, 2> c{m.pred_cb, m.pred_cr};
            decode_chroma(cand.code, qp, c);
            ASSERT_EQ(y, cand.recon_y) << tc.name << " qp " << int(qp);
            ASSERT_EQ(c[0], cand.recon_cb) << tc.name << " qp " << int(qp);
            ASSERT_EQ(c[1], cand.recon_cr) << tc.name << " qp " << int(qp);
            if (tc.baseline != 0) {
                for (const auto& blk : cand.code.luma4x4)
                    for (auto v : blk) ASSERT_LE(std::abs(v), 2047);
                for (const auto& comp : cand.code.chroma_ac)
                    for (const auto& blk : comp)
                        for (auto v : blk) ASSERT_LE(std::abs(v), 2047);
                for (const auto& comp : cand.code.chroma_dc)
                    for (auto v : comp) ASSERT_LE(std::abs(v), 2047);
            }
        }
        if (tc.transform_rd != 0) {
            EXPECT_GT(took8, 0u);
            EXPECT_GT(took4, 0u);
        }
    }
}

TEST(InterResidual, PredictionEqualToSourceCodesNothing) {
    for (const std::uint8_t t8 : {0, 1}) {
        CodingParams p;
        p.transform_8x8 = t8;
        p.transform_rd = t8;
        SliceFixture<u8> fx(p, SliceType::P);
        Random rnd(2);
        RandomMb m = random_mb(rnd);
        std::copy_n(m.src.begin(), 256, m.pred_y.begin());
        std::copy_n(m.src.begin() + 256, 64, m.pred_cb.begin());
        std::copy_n(m.src.begin() + 320, 64, m.pred_cr.begin());
        MbCand<u8> cand;
        EXPECT_EQ(SliceEnc<u8>::code_inter(*fx.frame, m.src, m.pred_y, m.pred_cb, m.pred_cr, 30, cand), 0);
        EXPECT_EQ(cand.code.transform_8x8, 0);  // ties go to 8x8, whose pattern 0 sends no flag
        EXPECT_EQ(cand.info.transform_8x8, 0);
        EXPECT_EQ(cand.recon_y, m.pred_y);
        EXPECT_EQ(cand.recon_cb, m.pred_cb);
        EXPECT_EQ(cand.info.nnz, MbInfo{}.nnz);
    }
}

// A flat residual of v over one 4x4 block gives one DC level: at QP' 28, v = 4 gives 1 and v = 8 gives 2.
TEST(InterResidual, DecimationOfSparseUnitLevels) {
    struct Case {
        int v;
        bool decimate;
        std::uint8_t luma;
    };
    const Case cases[] = {{4, true, 0}, {4, false, 1}, {8, true, 1}};
    for (const auto& c : cases) {
        CodingParams p;
        p.decimate = c.decimate ? 1 : 0;
        SliceFixture<u8> fx(p, SliceType::P);
        std::array<u8, 384> src{};
        src.fill(100);
        std::array<u8, 256> pred{};
        pred.fill(100);
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned x = 0; x < 4; ++x) pred[r * 16 + x] = static_cast<u8>(100 - c.v);
        MbCand<u8> cand;
        EXPECT_EQ(SliceEnc<u8>::code_luma4(*fx.frame, src, pred, 28, c.decimate, cand), c.luma) << c.v;
        EXPECT_EQ(cand.code.luma4x4[0][0], c.luma != 0 ? (c.v == 4 ? 1 : 2) : 0) << c.v;
    }
}

TEST(InterResidual, ChromaWithOnlyDcLevels) {
    CodingParams p;
    SliceFixture<u8> fx(p, SliceType::P);
    std::array<u8, 384> src{};
    src.fill(90);
    std::array<u8, 64> cb{}, cr{};
    // Each chroma 4x4 block is offset by its own flat amount.
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned b = (i / 32) * 2 + (i % 8) / 4;
        cb[i] = static_cast<u8>(90 - 10 * static_cast<int>(b));
        cr[i] = static_cast<u8>(90 + 7);
    }
    MbCand<u8> cand;
    EXPECT_EQ(SliceEnc<u8>::code_chroma(*fx.frame, src, cb, cr, 26, false, cand), 1);
    EXPECT_EQ(cand.info.nnz_cb, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(cand.info.nnz_cr, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(cand.info.dc_flags, 6);
    for (unsigned b = 0; b < 4; ++b) {
        const unsigned o = (b >> 1) * 32 + (b & 1) * 4;
        const int d = cand.recon_cb[o] - cb[o];
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(cand.recon_cb[o + r * 8 + x] - cb[o + r * 8 + x], d);
    }
}

TEST(InterResidual, TenBitReconstructionClipsAtMaxSample) {
    CodingParams p;
    p.depth = SampleDepth::for_bit_depth(10);
    SliceFixture<std::uint16_t> fx(p, SliceType::P);
    std::array<std::uint16_t, 384> src{};
    src.fill(1023);
    std::array<std::uint16_t, 256> pred{};
    pred.fill(1000);
    std::array<std::uint16_t, 64> c{};
    c.fill(1023);
    MbCand<std::uint16_t> cand;
    SliceEnc<std::uint16_t>::code_inter(*fx.frame, src, pred, c, c, 12, cand);
    for (auto v : cand.recon_y) {
        EXPECT_LE(v, 1023);
        EXPECT_GE(v, 1016);
    }
}

TEST(SliceRecords, LambdaSpotValues) {
    const Lambdas l = Lambdas::make();
    const std::pair<unsigned, std::uint32_t> want[] = {{0, 59}, {12, 236}, {26, 1189}, {51, 21362}, {63, 85448}};
    for (const auto& [q, v] : want) EXPECT_EQ(l.lambda[q], v) << q;
    EXPECT_DOUBLE_EQ(l.lambda2[12], 0.85);
    EXPECT_DOUBLE_EQ(l.lambda2[15], 1.7);
    for (unsigned q = 0; q < 64; ++q) EXPECT_GE(l.lambda[q], 16u);
}

TEST(SliceRecords, FreshCandidateAndSliceState) {
    const MbCand<u8> c;
    EXPECT_EQ(c.cost, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(c.info.ref_idx_l0[0], -1);
    EXPECT_EQ(c.info.intra_modes[5], -1);
    EXPECT_EQ(c.code.cbp, 0);
    EXPECT_EQ(c.code.luma4x4[3][7], 0);
    SliceFixture<u8> fx(CodingParams{}, SliceType::P, 31);
    EXPECT_EQ(fx.enc->last_qp, 31);
    EXPECT_EQ(fx.enc->skip_run, 0u);
    EXPECT_EQ(fx.enc->prev_dqp_nz, 0);
}

TEST(RdCost, RepeatableAndLeavesSliceStateAlone) {
    Random rnd(7);
    for (const bool cabac : {true, false}) {
        SliceFixture<u8> fx(CodingParams{}, SliceType::P, 26, cabac);
        fx.enc->skip_run = 3;
        fx.enc->last_qp = 24;
        fx.enc->prev_dqp_nz = 1;
        fx.infos[0].kind = MbKind::PInter;
        fx.infos[1].kind = MbKind::I16x16;
        const auto before = cabac ? fx.enc->cabac->contexts() : CabacContexts{};
        const RandomMb m = random_mb(rnd);
        MbCand<u8> cand;
        SliceEnc<u8>::code_inter(*fx.frame, m.src, m.pred_y, m.pred_cb, m.pred_cr, 26, cand);
        cand.code.kind = MbKind::PInter;
        const RdCost a = fx.enc->rd_cost(1, 1, cand, m.src, 26);
        const RdCost b = fx.enc->rd_cost(1, 1, cand, m.src, 26);
        EXPECT_EQ(a.j, b.j);
        EXPECT_GT(a.j, 0u);
        EXPECT_EQ(fx.enc->skip_run, 3u);
        EXPECT_EQ(fx.enc->last_qp, 24);
        EXPECT_EQ(fx.enc->prev_dqp_nz, 1);
        if (cabac) {
            EXPECT_EQ(fx.enc->cabac->contexts(), before);
        }
        EXPECT_EQ(static_cast<std::uint64_t>(a.value), a.j);
    }
}

TEST(RdCost, SkipCandidates) {
    Random rnd(8);
    const RandomMb m = random_mb(rnd);
    MbCand<u8> cand;
    std::copy_n(m.pred_y.begin(), 256, cand.recon_y.begin());
    cand.recon_cb = m.pred_cb;
    cand.recon_cr = m.pred_cr;
    cand.code.kind = MbKind::PSkip;
    std::uint64_t d = 0;
    for (unsigned i = 0; i < 384; ++i) {
        const int r = i < 256 ? m.pred_y[i] : (i < 320 ? m.pred_cb[i - 256] : m.pred_cr[i - 320]);
        d += static_cast<std::uint64_t>((m.src[i] - r) * (m.src[i] - r));
    }
    const Lambdas l = Lambdas::make();
    SliceFixture<u8> cavlc(CodingParams{}, SliceType::P, 26, false);
    EXPECT_DOUBLE_EQ(cavlc.enc->rd_cost(0, 0, cand, m.src, 30).value, 256.0 * d + 256.0 * l.lambda2[30]);
    SliceFixture<u8> cabac(CodingParams{}, SliceType::P, 26, true);
    CabacEstimator est(*cabac.frame->costs, cabac.enc->cabac->contexts());
    est.decision(11, 1);  // no neighbours: skip flag context 11
    EXPECT_DOUBLE_EQ(cabac.enc->rd_cost(0, 0, cand, m.src, 30).value,
                     256.0 * d + l.lambda2[30] * static_cast<double>(est.bits()));
}

TEST(RdCost, CandidateEqualToSourceCostsOnlyRate) {
    SliceFixture<u8> fx(CodingParams{}, SliceType::I, 26, false);
    std::array<u8, 384> src{};
    src.fill(77);
    MbCand<u8> cand;
    cand.recon_y.fill(77);
    cand.recon_cb.fill(77);
    cand.recon_cr.fill(77);
    cand.code.kind = MbKind::I16x16;
    cand.code.i16_mode = 2;
    // I slice, CAVLC: mb_type ue(1 + 2) = 5 bits, chroma mode ue(0) 1 bit, mb_qp_delta se(0) 1 bit,
    // the DC block's coeff_token with nC 0 and no coefficients 1 bit.
    const Lambdas l = Lambdas::make();
    EXPECT_DOUBLE_EQ(fx.enc->rd_cost(0, 0, cand, src, 26).value, l.lambda2[26] * 256.0 * 8);
}

}  // namespace
}  // namespace plenk::video::encode
