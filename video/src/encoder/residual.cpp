// Residual coding of inter macroblocks and of chroma: transform, quantisation, decimation of
// sparse blocks, coded block patterns and the reconstruction a decoder makes from the levels.

#include "encoder/block_ops.hpp"
#include "encoder/check.hpp"
#include "encoder/slice.hpp"

#include "plenk_video/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plenk::video::encode {
namespace {

// Zero-run weights of a +-1 level, by the run in front of it (capped at 15).
constexpr std::array<unsigned, 16> DECIMATE_RUN = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Estimated bits of one level, for the transform-size choice.
double level_bits(std::int32_t level) {
    const auto m = static_cast<unsigned>(std::abs(level));
    if (m < 256) return level_bits_table()[m];
    return 2.0 * std::log2(static_cast<double>(m)) + 3.0;
}

template <class T>
std::uint64_t luma_ssd(std::span<const T> src, const std::array<T, 256>& recon) {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::int64_t e = std::int64_t{src[i]} - std::int64_t{recon[i]};
        d += static_cast<std::uint64_t>(e * e);
    }
    return d;
}

}  // namespace

unsigned block_score(std::span<const std::int32_t> levels) {
    unsigned score = 0, run = 0;
    for (const std::int32_t v : levels) {
        if (v == 0) {
            ++run;
            continue;
        }
        if (v > 1 || v < -1) return 64;
        score += DECIMATE_RUN[std::min(run, 15u)];
        run = 0;
    }
    return score;
}

unsigned chroma_qp(unsigned qp, std::int32_t chroma_qp_offset, const SampleDepth& depth) {
    const std::int32_t off = depth.qp_bd_offset;
    const std::int32_t qpi = std::clamp(static_cast<std::int32_t>(qp) - off + chroma_qp_offset, -off, 51);
    const std::int32_t qpc = qpi < 0 ? qpi : static_cast<std::int32_t>(QPC[static_cast<std::size_t>(qpi)]);
    return static_cast<unsigned>(qpc + off);
}

// Source minus prediction over the N x N block at (x, y) of a macroblock's luma (16 samples a row),
// with the sum of its magnitudes.
template <std::size_t N, class T>
std::array<std::int32_t, N * N> block_difference(MbSource<T> src, std::span<const T, 256> pred, unsigned x, unsigned y,
                                                 std::uint32_t& magnitude) {
    std::array<std::int32_t, N * N> res;  // written whole by block_residual_sums
    magnitude = block_residual_sums<T, N, N>(src.data() + y * 16 + x, 16, pred.data() + y * 16 + x, 16, res.data()).magnitude;
    return res;
}

// Prediction plus residual, clipped, into the N x N block at (x, y) of a plane `stride` samples wide.
template <class T, std::size_t N, class Dst, class Pred>
void add_block_residual(Dst& dst, const Pred& pred, unsigned stride, unsigned x, unsigned y,
                        std::span<const std::int32_t, N * N> res, std::int32_t max_sample) {
    const std::size_t at = std::size_t{y} * stride + x;
    block_reconstruct<T, N, N>(dst.data() + at, stride, pred.data() + at, stride, res.data(), max_sample);
}

// The prediction alone into the N x N block at (x, y), for a block without residual.
template <class T, std::size_t N, class Dst, class Pred>
void copy_block(Dst& dst, const Pred& pred, unsigned stride, unsigned x, unsigned y) {
    for (unsigned r = 0; r < N; ++r) {
        const unsigned i = (y + r) * stride + x;
        std::copy_n(pred.begin() + i, N, dst.begin() + i);
    }
}

template <class T>
void add_chroma_residual(std::span<T, 64> dst, std::span<const T, 64> pred, unsigned x, unsigned y,
                         std::int32_t residual, std::int32_t max_sample) {
    std::array<std::int32_t, 16> res;
    res.fill(residual);
    add_block_residual<T, 4>(dst, pred, 8, x, y, res, max_sample);
}

template <class T>
void add_chroma_residual(std::span<T, 64> dst, std::span<const T, 64> pred, unsigned x, unsigned y,
                         std::span<const std::int32_t, 16> residual, std::int32_t max_sample) {
    add_block_residual<T, 4>(dst, pred, 8, x, y, residual, max_sample);
}

template <class T>
std::uint8_t SliceEnc<T>::code_luma4(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 256> pred,
                                     std::uint8_t qp, bool decimate, MbCand<T>& cand) {
    const CodingParams& p = *f.params;
    // Levels by luma4x4BlkIdx, raster order; every array below is written whole before it is read.
    std::array<std::array<std::int32_t, 16>, 16> raster;
    std::array<std::array<std::int32_t, 16>, 16> scan;  // of the blocks with levels
    std::array<unsigned, 4> quadrant_score{};
    std::array<bool, 16> nonzero;  // the block keeps levels (cleared by decimation)
    std::array<std::uint32_t, 16> count;  // its nonzero levels, as the quantiser counts them
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned b = mb::raster_of_blk(k);
        const unsigned ox = (b % 4) * 4, oy = (b / 4) * 4;
        std::uint32_t magnitude;
        const std::array<std::int32_t, 16> res = block_difference<4>(src, pred, ox, oy, magnitude);
        if (magnitude <= f.quant->zero_sum4[0][qp]) {  // no level can be nonzero
            count[k] = 0;
            nonzero[k] = false;
            continue;
        }
        std::array<std::int32_t, 16> coef;
        fdct4(res, coef);
        count[k] = quant4x4(coef, *f.quant, qp, INTER_ROUNDING, raster[k]);
        nonzero[k] = count[k] != 0;
        if (!nonzero[k]) continue;  // an empty block scores 0
        if (p.baseline != 0) clamp_baseline_levels(raster[k]);
        for (unsigned i = 0; i < 16; ++i) scan[k][i] = raster[k][ZIGZAG_4X4[i]];
        quadrant_score[k >> 2] += block_score(scan[k]);
    }
    if (decimate) {
        const unsigned total = quadrant_score[0] + quadrant_score[1] + quadrant_score[2] + quadrant_score[3];
        for (unsigned q = 0; q < 4; ++q) {
            if (total < 6 || quadrant_score[q] < 4) {
                for (unsigned k = 4 * q; k < 4 * q + 4; ++k) nonzero[k] = false;
            }
        }
    }
    std::uint8_t pattern = 0;
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned b = mb::raster_of_blk(k);
        const unsigned ox = (b % 4) * 4, oy = (b / 4) * 4;
        if (!nonzero[k]) {
            cand.code.luma4x4[k].fill(0);
            cand.info.nnz[b] = 0;
            copy_block<T, 4>(cand.recon_y, pred, 16, ox, oy);
            continue;
        }
        for (unsigned i = 0; i < 16; ++i) cand.code.luma4x4[k][i] = static_cast<std::int16_t>(scan[k][i]);
        cand.info.nnz[b] = static_cast<std::uint8_t>(count[k]);
        pattern = static_cast<std::uint8_t>(pattern | (1u << (k >> 2)));
        std::array<std::int32_t, 16> coef, res;
        dequant4x4(raster[k], *f.quant, qp, coef);
        idct4(coef, res);
        add_block_residual<T, 4>(cand.recon_y, pred, 16, ox, oy, res, p.depth.max_sample);
    }
    return pattern;
}

template <class T>
std::uint8_t SliceEnc<T>::code_luma8(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 256> pred,
                                     std::uint8_t qp, bool decimate, MbCand<T>& cand) {
    const CodingParams& p = *f.params;
    // Every array below is written whole before it is read.
    std::array<std::array<std::int32_t, 64>, 4> raster;
    std::array<std::array<std::int32_t, 64>, 4> scan;  // of the blocks with levels
    std::array<unsigned, 4> score{};
    std::array<bool, 4> nonzero;  // the block keeps levels (cleared by decimation)
    std::array<std::uint32_t, 4> count;  // its nonzero levels, as the quantiser counts them
    for (unsigned b = 0; b < 4; ++b) {
        const unsigned ox = (b & 1) * 8, oy = (b >> 1) * 8;
        std::uint32_t magnitude;
        const std::array<std::int32_t, 64> res = block_difference<8>(src, pred, ox, oy, magnitude);
        if (magnitude <= f.quant->zero_sum8[0][qp]) {  // no level can be nonzero
            count[b] = 0;
            nonzero[b] = false;
            continue;
        }
        std::array<std::int32_t, 64> coef;
        fdct8(res, coef);
        count[b] = quant8x8(coef, *f.quant, qp, INTER_ROUNDING, raster[b]);
        nonzero[b] = count[b] != 0;
        if (!nonzero[b]) continue;  // an empty block scores 0
        for (unsigned i = 0; i < 64; ++i) scan[b][i] = raster[b][ZIGZAG_8X8[i]];
        score[b] = block_score(scan[b]);
    }
    if (decimate) {
        const unsigned total = score[0] + score[1] + score[2] + score[3];
        for (unsigned b = 0; b < 4; ++b) {
            if (total < 6 || score[b] <= 3) nonzero[b] = false;
        }
    }
    std::uint8_t pattern = 0;
    for (unsigned b = 0; b < 4; ++b) {
        const unsigned ox = (b & 1) * 8, oy = (b >> 1) * 8;
        if (!nonzero[b]) {
            cand.code.luma8x8[b].fill(0);
            cand.info.set_nnz_8x8(b, 0);
            copy_block<T, 8>(cand.recon_y, pred, 16, ox, oy);
            continue;
        }
        for (unsigned i = 0; i < 64; ++i) cand.code.luma8x8[b][i] = static_cast<std::int16_t>(scan[b][i]);
        cand.info.set_nnz_8x8(b, static_cast<std::uint8_t>(count[b]));
        pattern = static_cast<std::uint8_t>(pattern | (1u << b));
        std::array<std::int32_t, 64> coef, res;
        dequant8x8(raster[b], *f.quant, qp, coef);
        idct8(coef, res);
        add_block_residual<T, 8>(cand.recon_y, pred, 16, ox, oy, res, p.depth.max_sample);
    }
    return pattern;
}

template <class T>
std::uint8_t SliceEnc<T>::code_chroma(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 64> pred_cb,
                                      std::span<const T, 64> pred_cr, std::uint8_t qp, bool intra,
                                      MbCand<T>& cand) {
    const CodingParams& p = *f.params;
    const unsigned qpc = chroma_qp(qp, p.chroma_qp_offset, p.depth);
    const std::uint32_t r = intra ? INTRA_ROUNDING : INTER_ROUNDING;
    const std::array<std::span<const T, 64>, 2> preds{pred_cb, pred_cr};
    // AC levels by component and block (raster), raster order with the DC position 0; written
    // whole by the quantiser for the blocks it runs on, and read only for blocks with levels.
    std::array<std::array<std::array<std::int32_t, 16>, 4>, 2> ac;
    const std::uint32_t zero_ac = f.quant->zero_sum4_ac[rounding_index(r)][qpc];
    std::array<std::array<std::array<std::int32_t, 15>, 4>, 2> ac_scan;  // of the blocks with AC levels
    std::array<std::array<std::int32_t, 4>, 2> dc_levels{};
    std::array<std::array<bool, 4>, 2> has_ac;  // the block keeps AC levels (cleared by decimation)
    std::array<std::array<std::uint32_t, 4>, 2> ac_count;  // its AC levels, as the quantiser counts them
    std::array<bool, 2> has_dc;
    bool any_ac = false, any_dc = false;
    for (unsigned c = 0; c < 2; ++c) {
        const auto comp_src = src.subspan(256 + 64 * c, 64);
        std::array<std::int32_t, 4> dc{};
        unsigned score = 0;
        for (unsigned b = 0; b < 4; ++b) {
            const unsigned at = (b >> 1) * 32 + (b & 1) * 4;
            std::array<std::int32_t, 16> res, coef;  // written whole below
            const ResidualSums sums =
                block_residual_sums<T, 4, 4>(comp_src.data() + at, 8, preds[c].data() + at, 8, res.data());
            if (sums.magnitude <= zero_ac) {  // no AC level can be nonzero; the DC is the sum
                dc[b] = sums.sum;
                ac_count[c][b] = 0;
                has_ac[c][b] = false;
                continue;
            }
            fdct4(res, coef);
            dc[b] = coef[0];
            coef[0] = 0;  // so the quantiser's count is the count of AC levels
            ac_count[c][b] = quant4x4(coef, *f.quant, qpc, r, ac[c][b]);
            has_ac[c][b] = ac_count[c][b] != 0;
            if (!has_ac[c][b]) continue;  // an empty block scores 0
            if (p.baseline != 0) clamp_baseline_levels(ac[c][b]);
            for (unsigned i = 1; i < 16; ++i) ac_scan[c][b][i - 1] = ac[c][b][ZIGZAG_4X4[i]];
            score += block_score(ac_scan[c][b]);
        }
        if (!intra && p.decimate != 0 && score <= 6) has_ac[c].fill(false);
        has_dc[c] = quant_chroma_dc(dc, *f.quant, qpc, r, dc_levels[c]) != 0;
        if (p.baseline != 0) clamp_baseline_levels(dc_levels[c]);
        for (const bool a : has_ac[c]) any_ac = any_ac || a;
        any_dc = any_dc || has_dc[c];
    }
    const std::uint8_t value = any_ac ? 2 : (any_dc ? 1 : 0);
    cand.info.dc_flags = static_cast<std::uint8_t>(cand.info.dc_flags & 1u);
    if (value == 0) {
        // No levels: every block reconstructs to its prediction.
        cand.code.chroma_dc = {};
        cand.code.chroma_ac = {};
        cand.info.nnz_cb = {};
        cand.info.nnz_cr = {};
        std::copy(pred_cb.begin(), pred_cb.end(), cand.recon_cb.begin());
        std::copy(pred_cr.begin(), pred_cr.end(), cand.recon_cr.begin());
        return value;
    }
    for (unsigned c = 0; c < 2; ++c) {
        const bool nonzero_dc = has_dc[c];
        if (nonzero_dc) cand.info.dc_flags = static_cast<std::uint8_t>(cand.info.dc_flags | (2u << c));
        for (unsigned b = 0; b < 4; ++b) cand.code.chroma_dc[c][b] = static_cast<std::int16_t>(dc_levels[c][b]);
        std::array<std::int32_t, 4> dcc{};
        dequant_chroma_dc(dc_levels[c], *f.quant, qpc, dcc);
        const std::span<T, 64> dst = c == 0 ? std::span<T, 64>(cand.recon_cb) : std::span<T, 64>(cand.recon_cr);
        auto& nnz = c == 0 ? cand.info.nnz_cb : cand.info.nnz_cr;
        for (unsigned b = 0; b < 4; ++b) {
            const unsigned ox = (b & 1) * 4, oy = (b >> 1) * 4;
            unsigned n = 0;
            auto& out = cand.code.chroma_ac[c][b];
            out.fill(0);
            if (value == 2 && has_ac[c][b]) {
                for (unsigned i = 1; i < 16; ++i) out[i] = static_cast<std::int16_t>(ac_scan[c][b][i - 1]);
                n = ac_count[c][b];
            }
            nnz[b] = static_cast<std::uint8_t>(n);
            if (n == 0) {
                add_chroma_residual<T>(dst, preds[c], ox, oy, (dcc[b] + 32) >> 6, p.depth.max_sample);
                continue;
            }
            std::array<std::int32_t, 16> coef, res;
            dequant4x4(ac[c][b], *f.quant, qpc, coef);
            coef[0] = dcc[b];
            idct4(coef, res);
            add_chroma_residual<T>(dst, preds[c], ox, oy, res, p.depth.max_sample);
        }
    }
    return value;
}

template <class T>
std::uint8_t SliceEnc<T>::code_inter(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 256> pred_y,
                                     std::span<const T, 64> pred_cb, std::span<const T, 64> pred_cr,
                                     std::uint8_t qp, MbCand<T>& cand) {
    const CodingParams& p = *f.params;
    const bool decimate = p.decimate != 0;
    std::uint8_t luma = 0;
    bool took_8x8 = false;
    if (p.transform_8x8 == 0) {
        luma = code_luma4(f, src, pred_y, qp, decimate, cand);
    } else if (p.transform_rd != 0) {
        auto scratch = std::make_unique<MbCand<T>>(cand);
        const std::uint8_t luma8 = code_luma8(f, src, pred_y, qp, decimate, *scratch);
        luma = code_luma4(f, src, pred_y, qp, decimate, cand);
        double bits8 = 0, bits4 = 0;
        for (unsigned b = 0; b < 4; ++b) {
            if ((luma8 >> b & 1u) != 0) {
                for (const std::int16_t v : scratch->code.luma8x8[b]) bits8 += level_bits(v);
            }
            if ((luma >> b & 1u) != 0) {
                for (unsigned k = 4 * b; k < 4 * b + 4; ++k) {
                    bits4 += 1;
                    for (const std::int16_t v : cand.code.luma4x4[k]) bits4 += level_bits(v);
                }
            }
        }
        const double l2 = f.lambdas->lambda2[qp];
        const double cost8 = bits8 * l2 + static_cast<double>(luma_ssd<T>(src.first(256), scratch->recon_y));
        const double cost4 = bits4 * l2 + static_cast<double>(luma_ssd<T>(src.first(256), cand.recon_y));
        if (cost8 <= cost4) {
            cand = *scratch;
            luma = luma8;
            took_8x8 = true;
        }
    } else {
        luma = code_luma8(f, src, pred_y, qp, decimate, cand);
        took_8x8 = true;
    }
    const std::uint8_t t8 = took_8x8 && luma != 0 ? 1 : 0;
    cand.code.transform_8x8 = t8;
    cand.info.transform_8x8 = t8;
    const std::uint8_t chroma = code_chroma(f, src, pred_cb, pred_cr, qp, false, cand);
    cand.code.cbp = static_cast<std::uint8_t>(luma | (chroma << 4));
    return cand.code.cbp;
}

template void add_chroma_residual<std::uint8_t>(std::span<std::uint8_t, 64>, std::span<const std::uint8_t, 64>,
                                                unsigned, unsigned, std::int32_t, std::int32_t);
template void add_chroma_residual<std::uint16_t>(std::span<std::uint16_t, 64>, std::span<const std::uint16_t, 64>,
                                                 unsigned, unsigned, std::int32_t, std::int32_t);
template void add_chroma_residual<std::uint8_t>(std::span<std::uint8_t, 64>, std::span<const std::uint8_t, 64>,
                                                unsigned, unsigned, std::span<const std::int32_t, 16>,
                                                std::int32_t);
template void add_chroma_residual<std::uint16_t>(std::span<std::uint16_t, 64>, std::span<const std::uint16_t, 64>,
                                                 unsigned, unsigned, std::span<const std::int32_t, 16>,
                                                 std::int32_t);

}  // namespace plenk::video::encode

namespace plenk::video::encode {

#define PLENK_SLICE_RESIDUAL_INSTANTIATE(T)                                                                     \
    template std::uint8_t SliceEnc<T>::code_inter(const FrameEnc<T>&, MbSource<T>, std::span<const T, 256>,    \
                                                  std::span<const T, 64>, std::span<const T, 64>, std::uint8_t, \
                                                  MbCand<T>&);                                                  \
    template std::uint8_t SliceEnc<T>::code_luma4(const FrameEnc<T>&, MbSource<T>, std::span<const T, 256>,    \
                                                  std::uint8_t, bool, MbCand<T>&);                              \
    template std::uint8_t SliceEnc<T>::code_luma8(const FrameEnc<T>&, MbSource<T>, std::span<const T, 256>,    \
                                                  std::uint8_t, bool, MbCand<T>&);                              \
    template std::uint8_t SliceEnc<T>::code_chroma(const FrameEnc<T>&, MbSource<T>, std::span<const T, 64>,    \
                                                   std::span<const T, 64>, std::uint8_t, bool, MbCand<T>&);
PLENK_SLICE_RESIDUAL_INSTANTIATE(std::uint8_t)
PLENK_SLICE_RESIDUAL_INSTANTIATE(std::uint16_t)
#undef PLENK_SLICE_RESIDUAL_INSTANTIATE

}  // namespace plenk::video::encode
