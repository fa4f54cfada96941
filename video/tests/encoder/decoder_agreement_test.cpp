// The encoder's macroblock-engine kernels against the decoder's on the same 8-bit input: inverse
// transforms added to predictions, every intra predictor under every availability, motion
// compensation at every phase up to 44 samples outside the picture, and the deblocking filter on
// whole pictures of random macroblocks. Each side is tested against the standard on its own;
// here any difference between the two shows up on random input.

#include "encoder/deblock.hpp"
#include "encoder/intra.hpp"
#include "encoder/mbinfo.hpp"
#include "encoder/picture.hpp"
#include "encoder/transform.hpp"
#include "h264/decode/deblock.hpp"
#include "h264/decode/frame.hpp"
#include "h264/decode/inter.hpp"
#include "h264/decode/intra.hpp"
#include "h264/decode/slicedec.hpp"
#include "h264/decode/transform.hpp"
#include "plenk_video/tables.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plenk::video {
namespace {

namespace enc = encode;
namespace dec = h264::decode;
using encode::testing::Random;
using Bytes = std::vector<std::uint8_t>;

const enc::SampleDepth DEPTH8 = enc::SampleDepth::for_bit_depth(8);

std::uint8_t clip1(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// --- Inverse transforms -----------------------------------------------------------------

// One 1-D pass of the 4x4 inverse transform on four values at `step`, with the largest
// magnitude of its intermediate values (e and f of the row pass, g and h of the column pass).
std::int64_t pass4(std::int64_t* d, std::size_t step) {
    const auto D = [&](int i) -> std::int64_t& { return d[static_cast<std::size_t>(i) * step]; };
    const std::int64_t e[4] = {D(0) + D(2), D(0) - D(2), (D(1) >> 1) - D(3), D(1) + (D(3) >> 1)};
    const std::int64_t f[4] = {e[0] + e[3], e[1] + e[2], e[1] - e[2], e[0] - e[3]};
    std::int64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        m = std::max({m, std::abs(e[i]), std::abs(f[i])});
        D(i) = f[i];
    }
    return m;
}

std::int64_t pass8(std::int64_t* d, std::size_t step) {
    const auto D = [&](int i) -> std::int64_t& { return d[static_cast<std::size_t>(i) * step]; };
    const std::int64_t e[8] = {D(0) + D(4),
                               -D(3) + D(5) - D(7) - (D(7) >> 1),
                               D(0) - D(4),
                               D(1) + D(7) - D(3) - (D(3) >> 1),
                               (D(2) >> 1) - D(6),
                               -D(1) + D(7) + D(5) + (D(5) >> 1),
                               D(2) + (D(6) >> 1),
                               D(3) + D(5) + D(1) + (D(1) >> 1)};
    const std::int64_t f[8] = {e[0] + e[6], e[1] + (e[7] >> 2), e[2] + e[4], e[3] + (e[5] >> 2),
                               e[2] - e[4], (e[3] >> 2) - e[5], e[0] - e[6], e[7] - (e[1] >> 2)};
    const std::int64_t g[8] = {f[0] + f[7], f[2] + f[5], f[4] + f[3], f[6] + f[1],
                               f[6] - f[1], f[4] - f[3], f[2] - f[5], f[0] - f[7]};
    std::int64_t m = 0;
    for (int i = 0; i < 8; ++i) {
        m = std::max({m, std::abs(e[i]), std::abs(f[i]), std::abs(g[i])});
        D(i) = g[i];
    }
    return m;
}

// True when the coefficients and every intermediate value of the N x N inverse transform lie in
// the 16-bit range that 8-bit streams must keep to.
template <std::size_t N>
bool in_transform_range(std::span<const std::int32_t, N * N> c) {
    std::array<std::int64_t, N * N> d{};
    std::int64_t m = 0;
    for (std::size_t i = 0; i < N * N; ++i) {
        d[i] = c[i];
        m = std::max(m, std::abs(d[i]));
    }
    const auto pass = [](std::int64_t* v, std::size_t step) { return N == 4 ? pass4(v, step) : pass8(v, step); };
    for (std::size_t r = 0; r < N; ++r) m = std::max(m, pass(d.data() + r * N, 1));
    for (std::size_t col = 0; col < N; ++col) m = std::max(m, pass(d.data() + col, N));
    return m <= 32767;  // the negative limit is -32768: keeping to 32767 on both sides is conservative
}

// Random coefficients of one of several magnitudes, sparse or dense, halved until they are in range.
template <std::size_t N>
std::array<std::int32_t, N * N> random_coefficients(Random& rng) {
    std::array<std::int32_t, N * N> c{};
    static constexpr int MAGNITUDES[] = {4, 40, 400, 4000, 32767};
    const int mag = MAGNITUDES[rng.uniform(0, 4)];
    const int density = rng.uniform(5, 100);
    for (auto& v : c) v = rng.chance(density) ? rng.uniform(-mag, mag) : 0;
    while (!in_transform_range<N>(c)) {
        for (auto& v : c) v /= 2;
    }
    return c;
}

// The encoder's reconstruction: the inverse transform's residual added to the prediction.
template <std::size_t N>
void encoder_reconstruct(std::span<const std::int32_t, N * N> coef, Bytes& block, std::size_t at, std::size_t stride) {
    std::array<std::int32_t, N * N> residual{};
    if constexpr (N == 4) enc::idct4(coef, residual); else enc::idct8(coef, residual);
    for (std::size_t r = 0; r < N; ++r) {
        for (std::size_t x = 0; x < N; ++x) {
            std::uint8_t& s = block[at + r * stride + x];
            s = clip1(s + residual[r * N + x]);
        }
    }
}

constexpr std::size_t PRED_STRIDE = 20;

template <std::size_t N>
void expect_transforms_agree(std::uint32_t seed) {
    Random rng(seed);
    for (int trial = 0; trial < 3000; ++trial) {
        const auto coef = random_coefficients<N>(rng);
        // A prediction block inside a larger buffer: the decoder must leave the rest alone.
        const Bytes pred = rng.samples<std::uint8_t>(PRED_STRIDE * (N + 2), 255);
        const std::size_t at = PRED_STRIDE + 2;
        Bytes by_encoder = pred, by_decoder = pred;
        encoder_reconstruct<N>(coef, by_encoder, at, PRED_STRIDE);
        if constexpr (N == 4) {
            dec::idct4_add(coef, by_decoder.data() + at, by_decoder.size() - at, PRED_STRIDE);
        } else {
            dec::idct8_add(coef, by_decoder.data() + at, by_decoder.size() - at, PRED_STRIDE);
        }
        ASSERT_EQ(by_encoder, by_decoder) << N << "x" << N << " trial " << trial << " DC " << coef[0];
    }
}

TEST(DecoderAgreement, InverseTransform4x4) { expect_transforms_agree<4>(1); }
TEST(DecoderAgreement, InverseTransform8x8) { expect_transforms_agree<8>(2); }

TEST(DecoderAgreement, InverseTransformDcOnly) {
    Random rng(3);
    std::vector<std::int32_t> dcs = {-32768, -32767, -32736, -33, -32, -31, 0, 31, 32, 33, 32735, 32767};
    for (int i = 0; i < 2000; ++i) dcs.push_back(rng.uniform(-32768, 32767));
    for (const std::int32_t dc : dcs) {
        std::array<std::int32_t, 16> coef{};
        coef[0] = dc;
        const Bytes pred = rng.samples<std::uint8_t>(PRED_STRIDE * 6, 255);
        const std::size_t at = PRED_STRIDE + 2;
        Bytes by_encoder = pred, dc_path = pred, full_path = pred;
        encoder_reconstruct<4>(coef, by_encoder, at, PRED_STRIDE);
        dec::idct_dc_add(dc, dc_path.data() + at, dc_path.size() - at, PRED_STRIDE);
        dec::idct4_add(coef, full_path.data() + at, full_path.size() - at, PRED_STRIDE);
        ASSERT_EQ(by_encoder, dc_path) << "DC " << dc;
        ASSERT_EQ(by_encoder, full_path) << "DC " << dc;
    }
}

// Flat scaling matrices: the decoder's LevelScale is 16 times the encoder's dequantisation
// factors, and both dequantise Intra_16x16 luma DC levels alike at every QP.
TEST(DecoderAgreement, DequantisationOfFlatMatrices) {
    std::array<std::uint8_t, 480> flat{};
    flat.fill(16);
    const dec::LevelScale scale(flat);
    const enc::QuantTables tables;
    for (unsigned q = 0; q < 6; ++q) {
        for (unsigned list = 0; list < 6; ++list) {
            for (unsigned p = 0; p < 16; ++p) ASSERT_EQ(scale.scale4x4(list, q)[p], 16 * tables.dequant4[q][p]);
            for (unsigned p = 0; p < 64; ++p) ASSERT_EQ(scale.scale8x8(list, q)[p], 16 * tables.dequant8[q][p]);
        }
    }
    Random rng(4);
    for (unsigned qp = 0; qp <= 51; ++qp) {
        for (int trial = 0; trial < 40; ++trial) {
            std::array<std::int32_t, 16> levels{};
            const int mag = trial % 2 == 0 ? 8 : 2047;
            for (auto& v : levels) v = rng.chance(50) ? rng.uniform(-mag, mag) : 0;
            std::array<std::int32_t, 16> by_encoder{}, by_decoder = levels;
            enc::dequant_luma_dc(levels, tables, qp, by_encoder);
            dec::luma_dc_dequant(by_decoder, qp, scale.scale4x4(0, qp % 6)[0]);
            ASSERT_EQ(by_encoder, by_decoder) << "QP " << qp;
        }
    }
}

// --- Intra prediction -------------------------------------------------------------------

// A plane with the block at (X, Y) and room for its neighbours, above-right ones included.
constexpr std::size_t IS = 48, IH = 40, X = 16, Y = 16;

Bytes random_neighbourhood(Random& rng) {
    Bytes plane = rng.samples<std::uint8_t>(IS * IH, 255);
    // Some planes keep to extremes or to a narrow range, where clipping and rounding differ most.
    const int style = rng.uniform(0, 3);
    for (auto& s : plane) {
        if (style == 1) s = rng.chance(50) ? 0 : 255;
        if (style == 2) s = static_cast<std::uint8_t>(120 + s % 8);
    }
    return plane;
}

std::uint8_t at(const Bytes& plane, std::size_t x, std::size_t y) { return plane[y * IS + x]; }

// The encoder's neighbours of the N x N block at (X, Y) as its callers gather them: samples that
// are not available hold noise, missing above-right samples copies of the last sample above.
template <std::size_t N>
enc::IntraEdge<std::uint8_t, N> encoder_edge(const Bytes& plane, dec::IntraAvail a, Random& rng) {
    enc::IntraEdge<std::uint8_t, N> e;
    e.top_avail = a.top;
    e.left_avail = a.left;
    e.corner_avail = a.top_left;
    for (auto& s : e.top) s = static_cast<std::uint8_t>(rng.uniform(0, 255));
    for (auto& s : e.left) s = static_cast<std::uint8_t>(rng.uniform(0, 255));
    e.corner = static_cast<std::uint8_t>(rng.uniform(0, 255));
    if (a.top) {
        for (std::size_t i = 0; i < 2 * N; ++i) e.top[i] = at(plane, X + (i < N || a.top_right ? i : N - 1), Y - 1);
    }
    if (a.left) {
        for (std::size_t i = 0; i < N; ++i) e.left[i] = at(plane, X - 1, Y + i);
    }
    if (a.top_left) e.corner = at(plane, X - 1, Y - 1);
    return e;
}

// Whether a mode may be used with these neighbours: Intra_4x4 and Intra_8x8 modes 0 .. 8,
// Intra_16x16 modes 0 .. 3 (16x16) and intra_chroma_pred_mode 0 .. 3 (chroma).
enum class IntraKind { nxn, luma16, chroma };
bool mode_allowed(IntraKind kind, unsigned mode, dec::IntraAvail a) {
    const bool all = a.top && a.left && a.top_left;
    if (kind == IntraKind::chroma) {  // DC, horizontal, vertical, plane
        return mode == 0 || (mode == 1 && a.left) || (mode == 2 && a.top) || (mode == 3 && all);
    }
    switch (mode) {
        case 0: return a.top;
        case 1: return a.left;
        case 2: return true;
        case 3: return kind == IntraKind::nxn ? a.top : all;
        case 7: return a.top;
        case 8: return a.left;
        default: return all;  // 4, 5, 6
    }
}

std::vector<dec::IntraAvail> every_availability(bool with_top_right) {
    std::vector<dec::IntraAvail> out;
    for (unsigned bits = 0; bits < (with_top_right ? 16u : 8u); ++bits) {
        out.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
    }
    return out;
}

// Runs the decoder's predictor in a copy of the plane and returns its N x N block.
template <std::size_t N, class Predict>
std::array<std::uint8_t, N * N> decoder_block(const Bytes& plane, Predict&& predict) {
    Bytes work = plane;
    predict(std::span<std::uint8_t>(work));
    std::array<std::uint8_t, N * N> out{};
    for (std::size_t r = 0; r < N; ++r) {
        for (std::size_t c = 0; c < N; ++c) out[r * N + c] = at(work, X + c, Y + r);
    }
    return out;
}

std::string describe(unsigned mode, dec::IntraAvail a) {
    return "mode " + std::to_string(mode) + " left " + std::to_string(a.left) + " top " + std::to_string(a.top) +
           " top-left " + std::to_string(a.top_left) + " top-right " + std::to_string(a.top_right);
}

TEST(DecoderAgreement, IntraNxNEveryModeAndAvailability) {
    Random rng(5);
    int compared = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const Bytes plane = random_neighbourhood(rng);
        for (const dec::IntraAvail a : every_availability(true)) {
            for (unsigned mode = 0; mode < 9; ++mode) {
                if (!mode_allowed(IntraKind::nxn, mode, a)) continue;
                const auto m = static_cast<std::uint8_t>(mode);
                std::array<std::uint8_t, 16> by_encoder4{};
                enc::pred4x4<std::uint8_t>(mode, encoder_edge<4>(plane, a, rng), DEPTH8, by_encoder4);
                const auto by_decoder4 = decoder_block<4>(plane, [&](std::span<std::uint8_t> p) {
                    dec::intra::pred4x4(p, IS, X, Y, m, a);
                });
                ASSERT_EQ(by_encoder4, by_decoder4) << "4x4 " << describe(mode, a) << " trial " << trial;

                std::array<std::uint8_t, 64> by_encoder8{};
                enc::pred8x8<std::uint8_t>(mode, enc::filter8(encoder_edge<8>(plane, a, rng)), DEPTH8, by_encoder8);
                const auto by_decoder8 = decoder_block<8>(plane, [&](std::span<std::uint8_t> p) {
                    dec::intra::pred8x8(p, IS, X, Y, m, a);
                });
                ASSERT_EQ(by_encoder8, by_decoder8) << "8x8 " << describe(mode, a) << " trial " << trial;
                compared += 2;
            }
        }
    }
    // Of the 16 availabilities: DC under all, V, DDL and VL under the 8 with top, H and HU under
    // the 8 with left, DDR, VR and HD under the 2 with top, left and top-left.
    EXPECT_EQ(compared, 60 * 2 * (16 + 3 * 8 + 2 * 8 + 3 * 2));
}

// Intra_16x16 and chroma take the row above, the column to the left and the corner.
template <std::size_t N>
struct LargeEdge {
    std::array<std::uint8_t, N> top{}, left{};
    std::uint8_t corner = 0;
};

template <std::size_t N>
LargeEdge<N> large_edge(const Bytes& plane, dec::IntraAvail a, Random& rng) {
    LargeEdge<N> e;
    for (std::size_t i = 0; i < N; ++i) {
        e.top[i] = a.top ? at(plane, X + i, Y - 1) : static_cast<std::uint8_t>(rng.uniform(0, 255));
        e.left[i] = a.left ? at(plane, X - 1, Y + i) : static_cast<std::uint8_t>(rng.uniform(0, 255));
    }
    e.corner = a.top_left ? at(plane, X - 1, Y - 1) : static_cast<std::uint8_t>(rng.uniform(0, 255));
    return e;
}

// Compares one Intra_16x16 (N = 16) or chroma (N = 8) prediction when the mode is allowed.
template <std::size_t N, class EncoderPredict, class DecoderPredict>
void compare_large(IntraKind kind, unsigned mode, dec::IntraAvail a, const Bytes& plane, Random& rng,
                   EncoderPredict encoder_predict, DecoderPredict decoder_predict, int& compared) {
    if (!mode_allowed(kind, mode, a)) return;
    const LargeEdge<N> e = large_edge<N>(plane, a, rng);
    std::array<std::uint8_t, N * N> by_encoder{};
    encoder_predict(mode, e.top, e.left, e.corner, a.top, a.left, DEPTH8, by_encoder);
    const auto by_decoder = decoder_block<N>(plane, [&](std::span<std::uint8_t> p) {
        decoder_predict(p, IS, X, Y, static_cast<std::uint8_t>(mode), a);
    });
    ASSERT_EQ(by_encoder, by_decoder) << (N == 16 ? "16x16 " : "chroma ") << describe(mode, a);
    ++compared;
}

TEST(DecoderAgreement, Intra16x16AndChromaEveryModeAndAvailability) {
    Random rng(6);
    int compared = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const Bytes plane = random_neighbourhood(rng);
        for (const dec::IntraAvail a : every_availability(false)) {
            for (unsigned mode = 0; mode < 4; ++mode) {
                compare_large<16>(IntraKind::luma16, mode, a, plane, rng, enc::pred16x16<std::uint8_t>,
                                  dec::intra::pred16x16, compared);
                compare_large<8>(IntraKind::chroma, mode, a, plane, rng, enc::pred_chroma<std::uint8_t>,
                                 dec::intra::pred_chroma, compared);
                ASSERT_FALSE(HasFatalFailure()) << "trial " << trial;
            }
        }
    }
    // Per 8 availabilities: DC under all, V and H under 4 each, plane under 1; for both kinds.
    EXPECT_EQ(compared, 100 * 2 * (8 + 4 + 4 + 1));
}

// Copies a dense plane (stride = width) into the visible samples of an encoder plane.
void copy_in(const Bytes& src, enc::Plane<std::uint8_t>& p) {
    for (std::size_t y = 0; y < p.height; ++y) {
        std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(y * p.width), p.width,
                    p.data.begin() + static_cast<std::ptrdiff_t>(p.index(0, static_cast<std::ptrdiff_t>(y))));
    }
}

// --- Motion compensation ----------------------------------------------------------------

// How far outside the picture, in luma samples, the encoder's reference blocks may start.
constexpr int MARGIN = 44;
constexpr std::size_t PW = 48, PH = 32;  // the reference picture, luma samples

struct Reference {
    Bytes y, cb, cr;  // the decoder's planes, stride = width
    enc::RefPic<std::uint8_t> ref;
};

Reference make_reference(Random& rng) {
    Reference r;
    r.y = rng.samples<std::uint8_t>(PW * PH, 255);
    r.cb = rng.samples<std::uint8_t>(PW * PH / 4, 255);
    r.cr = rng.samples<std::uint8_t>(PW * PH / 4, 255);
    r.ref.frame = enc::Frame<std::uint8_t>(PW, PH);
    copy_in(r.y, r.ref.frame.luma);
    copy_in(r.cb, r.ref.frame.cb);
    copy_in(r.cr, r.ref.frame.cr);
    for (auto* p : {&r.ref.frame.luma, &r.ref.frame.cb, &r.ref.frame.cr}) p->extend_edges();
    r.ref.hpel = enc::build_hpel(r.ref.frame.luma, DEPTH8);
    return r;
}

// The decoder's window of `cols` x `rows` samples from (x0, y0), reads clamped to the picture.
Bytes clamped_window(const Bytes& plane, std::size_t width, std::size_t height, int x0, int y0, std::size_t cols,
                     std::size_t rows, std::size_t win_stride, std::size_t win_size) {
    Bytes win(win_size, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const int y = std::clamp(y0 + static_cast<int>(r), 0, static_cast<int>(height) - 1);
        const std::span<const std::uint8_t> row(plane.data() + static_cast<std::size_t>(y) * width, width);
        dec::copy_clamped(row, x0, std::span<std::uint8_t>(win.data() + r * win_stride, cols));
    }
    return win;
}

struct BlockSize {
    unsigned w, h;
};

// A whole-sample reference position along one axis: both ends of the margin, then random ones.
int reference_position(Random& rng, int pick, int extent, int size, int margin) {
    const int lo = -margin, hi = extent + margin - size;
    return pick == 0 ? lo : pick == 1 ? hi : rng.uniform(lo, hi);
}

TEST(DecoderAgreement, LumaMotionCompensationEveryPhaseAndSize) {
    Random rng(7);
    const Reference r = make_reference(rng);
    const BlockSize sizes[] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
    for (const BlockSize s : sizes) {
        for (unsigned phase = 0; phase < 16; ++phase) {
            const unsigned fx = phase % 4, fy = phase / 4;
            for (int pick = 0; pick < 8; ++pick) {
                const int rx = reference_position(rng, pick % 3, PW, static_cast<int>(s.w), MARGIN);
                const int ry = reference_position(rng, (pick / 3) % 3, PH, static_cast<int>(s.h), MARGIN);
                const int bx = 4 * rng.uniform(0, PW / 4 - 1), by = 4 * rng.uniform(0, PH / 4 - 1);
                const int mvx = 4 * (rx - bx) + static_cast<int>(fx), mvy = 4 * (ry - by) + static_cast<int>(fy);

                Bytes by_encoder(16 * 16, 0), by_decoder(16 * 16, 0);
                r.ref.mc_luma(bx, by, s.w, s.h, static_cast<std::int16_t>(mvx), static_cast<std::int16_t>(mvy),
                              by_encoder, 16);
                const Bytes win = clamped_window(r.y, PW, PH, rx - 2, ry - 2, s.w + 5, s.h + 5, dec::LUMA_WIN_STRIDE,
                                                 dec::LUMA_WIN_SIZE);
                dec::mc_luma_win(win.data(), win.size(), dec::LUMA_WIN_STRIDE, dec::BlockParams{s.w, s.h, fx, fy},
                                 by_decoder.data(), by_decoder.size(), 16);
                ASSERT_EQ(by_encoder, by_decoder)
                    << s.w << "x" << s.h << " block at " << bx << "," << by << " mv " << mvx << "," << mvy;
            }
        }
    }
}

TEST(DecoderAgreement, ChromaMotionCompensationEveryPhaseAndSize) {
    Random rng(8);
    const Reference r = make_reference(rng);
    constexpr std::size_t CW = PW / 2, CH = PH / 2;
    const BlockSize sizes[] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 4}, {2, 2}};
    for (const BlockSize s : sizes) {
        for (unsigned phase = 0; phase < 64; ++phase) {
            const unsigned fx = phase % 8, fy = phase / 8;
            for (int pick = 0; pick < 4; ++pick) {
                // A luma vector of the 44-sample margin moves the chroma block up to 22 samples out.
                const int rx = reference_position(rng, pick % 3, CW, static_cast<int>(s.w), MARGIN / 2);
                const int ry = reference_position(rng, (pick + 1) % 3, CH, static_cast<int>(s.h), MARGIN / 2);
                const int bx = 2 * rng.uniform(0, CW / 2 - 1), by = 2 * rng.uniform(0, CH / 2 - 1);
                const int mvx = 8 * (rx - bx) + static_cast<int>(fx), mvy = 8 * (ry - by) + static_cast<int>(fy);

                Bytes enc_cb(8 * 8, 0), enc_cr(8 * 8, 0);
                r.ref.mc_chroma(bx, by, s.w, s.h, static_cast<std::int16_t>(mvx), static_cast<std::int16_t>(mvy),
                                enc_cb, enc_cr, 8);
                for (int c = 0; c < 2; ++c) {
                    Bytes by_decoder(8 * 8, 0);
                    const Bytes win = clamped_window(c == 0 ? r.cb : r.cr, CW, CH, rx, ry, s.w + 1, s.h + 1,
                                                     dec::CHROMA_WIN_STRIDE, dec::CHROMA_WIN_SIZE);
                    dec::mc_chroma_win(win.data(), win.size(), dec::CHROMA_WIN_STRIDE,
                                       dec::BlockParams{s.w, s.h, fx, fy}, by_decoder.data(), by_decoder.size(), 8);
                    ASSERT_EQ(c == 0 ? enc_cb : enc_cr, by_decoder) << (c == 0 ? "Cb " : "Cr ") << s.w << "x" << s.h
                                                                    << " block at " << bx << "," << by << " mv " << mvx
                                                                    << "," << mvy;
                }
            }
        }
    }
}

// --- Deblocking -------------------------------------------------------------------------

// The decoder's record of an encoded macroblock, as its slice decoder would have filled it
// (the parts the deblocking filter reads).
dec::MbState to_decoder(const enc::MbInfo& m, std::uint32_t slice, const enc::DeblockParams& dp) {
    dec::MbState s;
    switch (m.kind) {
        case enc::MbKind::I4x4: s.kind = dec::MB_I4x4; break;
        case enc::MbKind::I8x8: s.kind = dec::MB_I8x8; break;
        case enc::MbKind::I16x16: s.kind = dec::MB_I16x16; break;
        case enc::MbKind::PSkip: s.kind = dec::MB_P_SKIP; break;
        case enc::MbKind::BSkip: s.kind = dec::MB_B_SKIP; break;
        case enc::MbKind::BDirect: s.kind = dec::MB_B_DIRECT; break;
        case enc::MbKind::PInter:
        case enc::MbKind::BInter: s.kind = dec::MB_INTER; break;
        case enc::MbKind::none: s.kind = dec::MB_NOT_DECODED; break;
    }
    for (unsigned b = 0; b < 16; ++b) {
        s.mv[0][b] = {m.mv_l0[b].x, m.mv_l0[b].y};
        s.mv[1][b] = {m.mv_l1[b].x, m.mv_l1[b].y};
        // With the 8x8 transform a block counts as coded when its 8x8 block has coefficients.
        const unsigned b8 = b & ~5u;
        const bool coded = m.transform_8x8 ? (m.nnz[b8] | m.nnz[b8 + 1] | m.nnz[b8 + 4] | m.nnz[b8 + 5]) != 0
                                           : m.nnz[b] != 0;
        s.nonzero_4x4 = static_cast<std::uint16_t>(s.nonzero_4x4 | (coded ? 1u << b : 0u));
    }
    for (unsigned k = 0; k < 4; ++k) {
        s.ref_idx[0][k] = m.ref_idx_l0[k];
        s.ref_idx[1][k] = m.ref_idx_l1[k];
    }
    s.slice = slice;
    s.qp = static_cast<std::uint8_t>(m.qp - dp.depth.qp_bd_offset);
    const int qpi = std::clamp(int{s.qp} + dp.chroma_qp_offset, 0, 51);
    s.qp_c[0] = s.qp_c[1] = QPC[static_cast<std::size_t>(qpi)];
    s.transform_8x8 = m.transform_8x8 != 0;
    return s;
}

dec::SliceInfo to_decoder_slice(const enc::DeblockParams& dp, std::uint32_t idc) {
    dec::SliceInfo s;
    if (dp.ref_l0 >= 0) s.ref_ids[0].push_back(static_cast<std::uint32_t>(dp.ref_l0));
    if (dp.ref_l1 >= 0) s.ref_ids[1].push_back(static_cast<std::uint32_t>(dp.ref_l1));
    s.disable_deblocking_filter_idc = idc;
    s.filter_offset_a = dp.offset_a;
    s.filter_offset_b = dp.offset_b;
    return s;
}

enum class PicKind { I, P, B };

struct MbMaker {
    Random& rng;
    PicKind pic;
    int qp_base;
    enc::Mv base{};

    enc::Mv vector() {
        // Mostly near the picture's motion, so differences of 4 and more are as likely as less.
        if (rng.chance(10)) return {static_cast<std::int16_t>(rng.uniform(-200, 200)), static_cast<std::int16_t>(rng.uniform(-200, 200))};
        return {static_cast<std::int16_t>(base.x + rng.uniform(-5, 5)), static_cast<std::int16_t>(base.y + rng.uniform(-5, 5))};
    }

    // Motion of the 4x4 blocks of 8x8 block b8 from its lists: l0, l1 or both, with one vector
    // per list for the whole 8x8 or one per 4x4 block.
    void motion_8x8(enc::MbInfo& m, unsigned b8, bool l0, bool l1, bool per_4x4, enc::Mv v0, enc::Mv v1) {
        m.ref_idx_l0[b8] = l0 ? 0 : -1;
        m.ref_idx_l1[b8] = l1 ? 0 : -1;
        const unsigned first = (b8 & 1) * 2 + (b8 >> 1) * 8;
        for (const unsigned b : {first, first + 1, first + 4, first + 5}) {
            if (per_4x4) {
                v0 = vector();
                v1 = vector();
            }
            m.mv_l0[b] = l0 ? v0 : enc::Mv{};
            m.mv_l1[b] = l1 ? v1 : enc::Mv{};
        }
    }

    void coefficients(enc::MbInfo& m) {
        const int coded = rng.uniform(0, 100);
        if (m.transform_8x8) {
            for (unsigned b8 = 0; b8 < 4; ++b8) m.set_nnz_8x8(b8, rng.chance(coded) ? static_cast<std::uint8_t>(rng.uniform(1, 64)) : 0);
        } else {
            for (auto& n : m.nnz) n = rng.chance(coded) ? static_cast<std::uint8_t>(rng.uniform(1, 16)) : 0;
        }
        for (auto& n : m.nnz_cb) n = rng.chance(coded) ? static_cast<std::uint8_t>(rng.uniform(1, 15)) : 0;
        for (auto& n : m.nnz_cr) n = rng.chance(coded) ? static_cast<std::uint8_t>(rng.uniform(1, 15)) : 0;
    }

    enc::MbInfo make(std::uint16_t slice) {
        enc::MbInfo m;
        m.slice = slice;
        m.qp = static_cast<std::uint8_t>(std::clamp(qp_base + rng.uniform(-8, 8), 0, 51));
        const int roll = rng.uniform(0, 99);
        if (pic == PicKind::I || roll < 20) {
            static constexpr enc::MbKind INTRA[] = {enc::MbKind::I4x4, enc::MbKind::I8x8, enc::MbKind::I16x16};
            m.kind = INTRA[rng.uniform(0, 2)];
            m.transform_8x8 = m.kind == enc::MbKind::I8x8;
            coefficients(m);
            return m;
        }
        const bool skip = roll < 35;
        const bool b_pic = pic == PicKind::B;
        m.kind = skip ? (b_pic ? enc::MbKind::BSkip : enc::MbKind::PSkip)
                      : (b_pic && roll < 45 ? enc::MbKind::BDirect : (b_pic ? enc::MbKind::BInter : enc::MbKind::PInter));
        // Lists of one 8x8 block: 0 list 0, 1 list 1, 2 both.
        const auto lists = [&] { return b_pic ? rng.uniform(0, 2) : 0; };
        if (m.kind == enc::MbKind::PSkip) {
            const enc::Mv v = vector();
            for (unsigned b8 = 0; b8 < 4; ++b8) motion_8x8(m, b8, true, false, false, v, {});
            return m;
        }
        if (m.kind == enc::MbKind::BSkip || m.kind == enc::MbKind::BDirect) {
            for (unsigned b8 = 0; b8 < 4; ++b8) {
                const int l = lists();
                motion_8x8(m, b8, l != 1, l != 0, rng.chance(50), vector(), vector());
            }
            if (m.kind == enc::MbKind::BDirect) {
                m.transform_8x8 = rng.chance(50);
                coefficients(m);
            }
            return m;
        }
        // 16x16, 16x8, 8x16 or (P only) 8x8 partitions; P_8x8 may split into 4x4 blocks.
        const int shape = rng.uniform(0, b_pic ? 2 : 3);
        const bool split = shape == 3 && rng.chance(50);
        std::array<int, 2> part_lists = {lists(), lists()};
        std::array<enc::Mv, 2> part_v0 = {vector(), vector()}, part_v1 = {vector(), vector()};
        for (unsigned b8 = 0; b8 < 4; ++b8) {
            const unsigned part = shape == 1 ? b8 / 2 : shape == 2 ? b8 % 2 : 0;
            if (shape == 3) {
                part_v0[0] = vector();
                part_v1[0] = vector();
            }
            const int l = part_lists[part];
            motion_8x8(m, b8, l != 1, l != 0, split, part_v0[part], part_v1[part]);
        }
        m.transform_8x8 = !split && rng.chance(50);
        coefficients(m);
        return m;
    }
};

// Luma and chroma of a picture with steps between 4x4 blocks of every size, so that some edges
// are filtered and some are not.
struct PictureSamples {
    Bytes y, cb, cr;
};

PictureSamples random_picture(Random& rng, std::size_t w, std::size_t h) {
    const int step = rng.uniform(2, 40), noise = rng.uniform(0, 6);
    const auto plane = [&](std::size_t pw, std::size_t ph, std::size_t block) {
        std::vector<int> level((pw / block) * (ph / block));
        for (auto& l : level) l = 128 + rng.uniform(-step, step);
        Bytes out(pw * ph);
        for (std::size_t y = 0; y < ph; ++y) {
            for (std::size_t x = 0; x < pw; ++x) {
                out[y * pw + x] = clip1(level[(y / block) * (pw / block) + x / block] + rng.uniform(-noise, noise));
            }
        }
        return out;
    };
    return {plane(w, h, 4), plane(w / 2, h / 2, 2), plane(w / 2, h / 2, 2)};
}

// Deblocks one random picture of `bands` slice bands on both sides and compares the planes;
// counts the pictures the filter changed in `filtered`.
void expect_deblocking_agrees(Random& rng, std::size_t mb_w, std::size_t mb_h, std::size_t bands, int trial,
                              int& filtered) {
    const std::size_t w = 16 * mb_w, h = 16 * mb_h;
    const PicKind kind = static_cast<PicKind>(rng.uniform(0, 2));
    enc::DeblockParams dp;
    dp.offset_a = 2 * rng.uniform(-6, 6);
    dp.offset_b = 2 * rng.uniform(-6, 6);
    dp.chroma_qp_offset = rng.uniform(-12, 12);
    if (kind != PicKind::I) dp.ref_l0 = 3;
    if (kind == PicKind::B) dp.ref_l1 = rng.chance(75) ? 7 : 3;  // sometimes one picture in both lists
    MbMaker maker{rng, kind, rng.uniform(12, 48)};
    maker.base = {static_cast<std::int16_t>(rng.uniform(-40, 40)), static_cast<std::int16_t>(rng.uniform(-40, 40))};

    // Band tops: row 0, then bands - 1 distinct rows.
    std::vector<std::size_t> tops = {0};
    while (tops.size() < bands) {
        const std::size_t t = static_cast<std::size_t>(rng.uniform(1, static_cast<int>(mb_h) - 1));
        if (std::find(tops.begin(), tops.end(), t) == tops.end()) tops.push_back(t);
    }
    std::sort(tops.begin(), tops.end());
    tops.push_back(mb_h);

    std::vector<enc::MbInfo> mbs;
    for (std::size_t band = 0; band + 1 < tops.size(); ++band) {
        for (std::size_t i = tops[band] * mb_w; i < tops[band + 1] * mb_w; ++i) {
            mbs.push_back(maker.make(static_cast<std::uint16_t>(band + 1)));
        }
    }
    const PictureSamples samples = random_picture(rng, w, h);

    // Encoder: each band filtered on its own, right after it would have been coded.
    enc::Frame<std::uint8_t> frame(w, h);
    copy_in(samples.y, frame.luma);
    copy_in(samples.cb, frame.cb);
    copy_in(samples.cr, frame.cr);
    const auto view = [](enc::Plane<std::uint8_t>& p, std::size_t first_row) {
        const std::size_t from = (first_row + p.pad) * p.stride;
        return enc::BandView<std::uint8_t>{std::span<std::uint8_t>(p.data).subspan(from), p.stride, p.pad};
    };
    for (std::size_t band = 0; band + 1 < tops.size(); ++band) {
        const std::size_t top = tops[band], rows = tops[band + 1] - top;
        enc::deblock_band<std::uint8_t>(view(frame.luma, 16 * top), view(frame.cb, 8 * top), view(frame.cr, 8 * top),
                                        std::span<const enc::MbInfo>(mbs).subspan(top * mb_w, rows * mb_w), mb_w,
                                        rows, dp);
    }

    // Decoder: one slice per band, every macroblock in raster order.
    const std::uint32_t idc = bands == 1 ? 0 : 2;
    dec::PicState pic(std::make_shared<const dec::Frame>(1, 0, static_cast<std::uint32_t>(mb_w),
                                                         static_cast<std::uint32_t>(mb_h)));
    // The decoder works in the frame's own planes.
    const auto fill = [](std::span<std::uint8_t> plane, const Bytes& from) {
        ASSERT_EQ(plane.size(), from.size());
        std::copy(from.begin(), from.end(), plane.begin());
    };
    fill(pic.planes.y, samples.y);
    fill(pic.planes.u, samples.cb);
    fill(pic.planes.v, samples.cr);
    for (std::size_t band = 0; band < bands; ++band) pic.slices.push_back(to_decoder_slice(dp, idc));
    for (std::size_t i = 0; i < mbs.size(); ++i) pic.mbs[i] = to_decoder(mbs[i], mbs[i].slice - 1u, dp);
    for (std::uint32_t addr = 0; addr < mbs.size(); ++addr) dec::deblock_mb(pic, addr, static_cast<std::uint32_t>(mb_w));

    const auto visible = [](const enc::Plane<std::uint8_t>& p) {
        Bytes out;
        p.copy_out(p.width, p.height, out);
        return out;
    };
    const char* kinds[] = {"I", "P", "B"};
    const auto where = [&](const Bytes& a, const Bytes& b, std::size_t pw) {
        const auto d = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
        return "trial " + std::to_string(trial) + " " + kinds[static_cast<int>(kind)] + " picture, " +
               std::to_string(bands) + " bands, first difference at (" + std::to_string(d % static_cast<std::ptrdiff_t>(pw)) +
               ", " + std::to_string(d / static_cast<std::ptrdiff_t>(pw)) + ")";
    };
    const Bytes ey = visible(frame.luma), ecb = visible(frame.cb), ecr = visible(frame.cr);
    const Bytes dy(pic.planes.y.begin(), pic.planes.y.end()), dcb(pic.planes.u.begin(), pic.planes.u.end()),
        dcr(pic.planes.v.begin(), pic.planes.v.end());
    ASSERT_EQ(ey, dy) << "luma, " << where(ey, dy, w);
    ASSERT_EQ(ecb, dcb) << "Cb, " << where(ecb, dcb, w / 2);
    ASSERT_EQ(ecr, dcr) << "Cr, " << where(ecr, dcr, w / 2);
    filtered += ey != samples.y;
}

// The comparison means something only where the filter changed the pictures: most of them.
constexpr int DEBLOCK_TRIALS = 150;

TEST(DecoderAgreement, DeblockingOneBandPictures) {
    Random rng(9);
    int filtered = 0;
    for (int trial = 0; trial < DEBLOCK_TRIALS; ++trial) expect_deblocking_agrees(rng, 4, 3, 1, trial, filtered);
    EXPECT_GE(filtered, DEBLOCK_TRIALS * 3 / 4);
}

TEST(DecoderAgreement, DeblockingMultiBandPictures) {
    Random rng(10);
    int filtered = 0;
    for (int trial = 0; trial < DEBLOCK_TRIALS; ++trial) {
        const std::size_t bands = static_cast<std::size_t>(rng.uniform(2, 4));
        expect_deblocking_agrees(rng, 3, 5, bands, trial, filtered);
    }
    EXPECT_GE(filtered, DEBLOCK_TRIALS * 3 / 4);
}

}  // namespace
}  // namespace plenk::video
