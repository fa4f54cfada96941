// Intra mode analysis of one macroblock: the 16x16 and chroma mode searches, the 8x8 and 4x4
// block searches that code every block as soon as its mode is chosen, and the final choice
// between the NxN and the 16x16 candidate; with the intra block coders they rely on.

#include "encoder/block_ops.hpp"
#include "encoder/check.hpp"
#include "encoder/dsp.hpp"
#include "encoder/intra.hpp"
#include "encoder/slice.hpp"

#include "plenk_video/tables.hpp"

#include <algorithm>
#include <limits>

namespace plenk::video::encode {
namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// (x, y) in 4x4 units of luma4x4BlkIdx k.
constexpr unsigned blk_x(unsigned k) { return mb::raster_of_blk(k) % 4; }
constexpr unsigned blk_y(unsigned k) { return mb::raster_of_blk(k) / 4; }
// luma4x4BlkIdx of the 4x4 block at (x, y).
constexpr unsigned blk_index(unsigned x, unsigned y) { return 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + (x % 2); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }

// The stream's code of a chosen mode against its predicted mode.
std::int8_t mode_code(unsigned mode, unsigned predicted) {
    if (mode == predicted) return -1;
    return static_cast<std::int8_t>(mode > predicted ? mode - 1 : mode);
}

bool mode_usable(unsigned mode, bool top, bool left, bool corner) {
    switch (mode) {
        case 0: case 3: case 7: return top;
        case 1: case 8: return left;
        case 2: return true;
        default: return top && left && corner;
    }
}

// Codes the 4x4 block k at (x, y) of `cand` against its prediction and reconstructs it.
template <class T>
void code_intra4x4_block(const FrameEnc<T>& f, MbCand<T>& cand, unsigned x, unsigned y, unsigned k,
                         std::span<const T> src, std::span<const T, 16> pred, unsigned qp) {
    const CodingParams& p = *f.params;
    const std::size_t at = 4 * y * 16 + 4 * x;
    std::array<std::int32_t, 16> res, coef, lv;  // each written whole before it is read
    block_residual<T, 4, 4>(src.data() + at, 16, pred.data(), 4, res.data());
    fdct4(res, coef);
    // The quantiser counts the nonzero levels (the baseline clamp keeps them nonzero).
    const unsigned n = quant4x4(coef, *f.quant, qp, INTRA_ROUNDING, lv);
    if (p.baseline != 0) clamp_baseline_levels(lv);
    for (unsigned i = 0; i < 16; ++i) cand.code.luma4x4[k][i] = static_cast<std::int16_t>(lv[ZIGZAG_4X4[i]]);
    cand.info.nnz[x + 4 * y] = static_cast<std::uint8_t>(n);
    res.fill(0);
    if (n != 0) {
        dequant4x4(lv, *f.quant, qp, coef);
        idct4(coef, res);
    }
    block_reconstruct<T, 4, 4>(cand.recon_y.data() + at, 16, pred.data(), 4, res.data(), p.depth.max_sample);
}

// Codes 8x8 block b (raster) of `cand` against its prediction and reconstructs it.
template <class T>
void code_intra8x8_block(const FrameEnc<T>& f, MbCand<T>& cand, unsigned b, std::span<const T> src,
                         std::span<const T, 64> pred, unsigned qp) {
    const CodingParams& p = *f.params;
    const unsigned ox = (b & 1) * 8, oy = (b >> 1) * 8;
    const std::size_t at = oy * 16 + ox;
    std::array<std::int32_t, 64> res, coef, lv;  // each written whole before it is read
    block_residual<T, 8, 8>(src.data() + at, 16, pred.data(), 8, res.data());
    fdct8(res, coef);
    const unsigned n = quant8x8(coef, *f.quant, qp, INTRA_ROUNDING, lv);  // the nonzero levels
    for (unsigned i = 0; i < 64; ++i) cand.code.luma8x8[b][i] = static_cast<std::int16_t>(lv[ZIGZAG_8X8[i]]);
    cand.info.set_nnz_8x8(b, static_cast<std::uint8_t>(n));
    res.fill(0);
    if (n != 0) {
        dequant8x8(lv, *f.quant, qp, coef);
        idct8(coef, res);
    }
    block_reconstruct<T, 8, 8>(cand.recon_y.data() + at, 16, pred.data(), 8, res.data(), p.depth.max_sample);
}

// The neighbours of 4x4 block (x, y) from the macroblock's edges and the candidate's own
// reconstruction.
template <class T>
Edge4<T> edge4(const IntraArgs<T>& a, const std::array<T, 256>& rec, unsigned x, unsigned y) {
    const MbEdges<T>& e = *a.edges;
    Edge4<T> out;
    const auto at = [&](unsigned sx, unsigned sy) { return rec[sy * 16 + sx]; };
    bool t4_avail = false;
    if (y > 0) {
        for (unsigned i = 0; i < 4; ++i) out.top[i] = at(4 * x + i, 4 * y - 1);
        t4_avail = x < 3 && blk_index(x + 1, y - 1) < blk_index(x, y);
        if (t4_avail)
            for (unsigned i = 0; i < 4; ++i) out.top[4 + i] = at(4 * x + 4 + i, 4 * y - 1);
        out.top_avail = true;
    } else {
        for (unsigned i = 0; i < 4; ++i) out.top[i] = e.top[4 * x + i];
        out.top_avail = a.top_avail != 0;
        t4_avail = x < 3 ? a.top_avail != 0 : a.top_right_avail != 0;
        if (t4_avail)
            for (unsigned i = 0; i < 4; ++i) out.top[4 + i] = e.top[4 * x + 4 + i];
    }
    if (!t4_avail)
        for (unsigned i = 4; i < 8; ++i) out.top[i] = out.top[3];
    if (x > 0) {
        for (unsigned i = 0; i < 4; ++i) out.left[i] = at(4 * x - 1, 4 * y + i);
        out.left_avail = true;
    } else {
        for (unsigned i = 0; i < 4; ++i) out.left[i] = e.left[4 * y + i];
        out.left_avail = a.left_avail != 0;
    }
    if (x > 0 && y > 0) {
        out.corner = at(4 * x - 1, 4 * y - 1);
        out.corner_avail = true;
    } else if (x > 0) {
        out.corner = e.top[4 * x - 1];
        out.corner_avail = a.top_avail != 0;
    } else if (y > 0) {
        out.corner = e.left[4 * y - 1];
        out.corner_avail = a.left_avail != 0;
    } else {
        out.corner = e.corner;
        out.corner_avail = a.top_left_avail != 0;
    }
    return out;
}

// The unfiltered neighbours of 8x8 block b.
template <class T>
Edge8<T> edge8(const IntraArgs<T>& a, const std::array<T, 256>& rec, unsigned b) {
    const MbEdges<T>& e = *a.edges;
    Edge8<T> out;
    const auto row7 = [&](unsigned x0, unsigned i) { return rec[7 * 16 + x0 + i]; };
    const auto col7 = [&](unsigned y0, unsigned i) { return rec[(y0 + i) * 16 + 7]; };
    bool high_avail = false;  // T8..T15
    for (unsigned i = 0; i < 8; ++i) {
        switch (b) {
            case 0:
                out.top[i] = e.top[i];
                out.top[8 + i] = e.top[8 + i];
                out.left[i] = e.left[i];
                break;
            case 1:
                out.top[i] = e.top[8 + i];
                out.top[8 + i] = e.top[16 + i];
                out.left[i] = col7(0, i);
                break;
            case 2:
                out.top[i] = row7(0, i);
                out.top[8 + i] = row7(8, i);
                out.left[i] = e.left[8 + i];
                break;
            default:
                out.top[i] = row7(8, i);
                out.left[i] = col7(8, i);
                break;
        }
    }
    switch (b) {
        case 0:
            out.top_avail = a.top_avail != 0;
            high_avail = out.top_avail;
            out.left_avail = a.left_avail != 0;
            out.corner = e.corner;
            out.corner_avail = a.top_left_avail != 0;
            break;
        case 1:
            out.top_avail = a.top_avail != 0;
            high_avail = a.top_right_avail != 0;
            out.left_avail = true;
            out.corner = e.top[7];
            out.corner_avail = a.top_avail != 0;
            break;
        case 2:
            out.top_avail = true;
            high_avail = true;
            out.left_avail = a.left_avail != 0;
            out.corner = e.left[7];
            out.corner_avail = a.left_avail != 0;
            break;
        default:
            out.top_avail = true;
            out.left_avail = true;
            out.corner = rec[7 * 16 + 7];
            out.corner_avail = true;
            break;
    }
    if (!high_avail)
        for (unsigned i = 8; i < 16; ++i) out.top[i] = out.top[7];
    return out;
}

// What the 16x16 and chroma searches settled, for coding the 16x16 candidate.
template <class T>
struct Intra16Choice {
    unsigned mode = 2;
    std::array<T, 256> pred{};
    unsigned chroma_mode = 0;
    std::array<T, 64> pred_cb{}, pred_cr{};
    std::uint64_t cost = 0;
};

// Codes the macroblock as Intra_16x16 from the chosen predictions.
template <class T>
std::unique_ptr<MbCand<T>> code_intra16x16(const FrameEnc<T>& f, const Intra16Choice<T>& ch, MbSource<T> src,
                                           unsigned qp) {
    const CodingParams& p = *f.params;
    auto cand = std::make_unique<MbCand<T>>();
    cand->code.kind = MbKind::I16x16;
    cand->code.i16_mode = static_cast<std::uint8_t>(ch.mode);
    cand->code.chroma_mode = static_cast<std::uint8_t>(ch.chroma_mode);
    std::array<std::array<std::int32_t, 16>, 16> ac{};  // by luma4x4BlkIdx, raster order, DC slot 0
    std::array<std::int32_t, 16> dc{}, dc_levels{}, dcy{};
    bool any_ac = false;
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned x = blk_x(k), y = blk_y(k);
        const std::size_t at = 4 * y * 16 + 4 * x;
        std::array<std::int32_t, 16> res, coef;  // each written whole before it is read
        block_residual<T, 4, 4>(src.data() + at, 16, ch.pred.data() + at, 16, res.data());
        fdct4(res, coef);
        dc[x + 4 * y] = coef[0];
        coef[0] = 0;
        quant4x4(coef, *f.quant, qp, INTRA_ROUNDING, ac[k]);
        ac[k][0] = 0;
        if (p.baseline != 0) clamp_baseline_levels(ac[k]);
        any_ac = any_ac || std::any_of(ac[k].begin(), ac[k].end(), [](std::int32_t v) { return v != 0; });
    }
    quant_luma_dc(dc, *f.quant, qp, INTRA_ROUNDING, dc_levels);
    if (p.baseline != 0) clamp_baseline_levels(dc_levels);
    for (unsigned i = 0; i < 16; ++i) cand->code.luma_dc[i] = static_cast<std::int16_t>(dc_levels[ZIGZAG_4X4[i]]);
    const std::uint8_t luma = any_ac ? 15 : 0;
    dequant_luma_dc(dc_levels, *f.quant, qp, dcy);
    if (std::any_of(dc_levels.begin(), dc_levels.end(), [](std::int32_t v) { return v != 0; }))
        cand->info.dc_flags = static_cast<std::uint8_t>(cand->info.dc_flags | 1u);
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned x = blk_x(k), y = blk_y(k);
        if (luma == 0) ac[k].fill(0);
        unsigned n = 0;
        for (unsigned i = 1; i < 16; ++i) {
            cand->code.luma4x4[k][i] = static_cast<std::int16_t>(ac[k][ZIGZAG_4X4[i]]);
            n += ac[k][ZIGZAG_4X4[i]] != 0;
        }
        cand->info.nnz[x + 4 * y] = static_cast<std::uint8_t>(n);
        std::array<std::int32_t, 16> res;  // written whole below
        if (n == 0) {
            res.fill((dcy[x + 4 * y] + 32) >> 6);
        } else {
            std::array<std::int32_t, 16> coef;  // written whole by dequant4x4
            dequant4x4(ac[k], *f.quant, qp, coef);
            coef[0] = dcy[x + 4 * y];
            idct4(coef, res);
        }
        const std::size_t at = 4 * y * 16 + 4 * x;
        block_reconstruct<T, 4, 4>(cand->recon_y.data() + at, 16, ch.pred.data() + at, 16, res.data(), p.depth.max_sample);
    }
    const std::uint8_t chroma =
        SliceEnc<T>::code_chroma(f, src, ch.pred_cb, ch.pred_cr, static_cast<std::uint8_t>(qp), true, *cand);
    cand->code.cbp = static_cast<std::uint8_t>(chroma << 4 | luma);
    cand->info.chroma_mode = static_cast<std::uint8_t>(ch.chroma_mode);
    cand->info.intra_modes.fill(-1);
    cand->cost = ch.cost;
    return cand;
}

// The cheapest usable directional mode of one block: its SATD against the source plus
// the mode's signalling cost; on equal costs the lower mode stays.
template <class T, std::size_t N>
struct ModeChoice {
    std::uint32_t cost = U32_MAX;
    unsigned mode = 2;
    std::array<T, N> pred{};
};

// Every usable mode is predicted at once (predict(modes, out): one block of N samples per mode)
// and scored at once (score(blocks, n, out)).
template <class T, std::size_t N, class Edge, class Predict, class Score>
ModeChoice<T, N> cheapest_mode(const Edge& edge, unsigned predicted, std::uint32_t cost_predicted,
                               std::uint32_t cost_other, Predict&& predict, Score&& score) {
    std::array<std::uint8_t, 9> modes{};
    std::size_t n = 0;
    for (unsigned mode = 0; mode < 9; ++mode) {
        if (mode_usable(mode, edge.top_avail, edge.left_avail, edge.corner_avail)) modes[n++] = static_cast<std::uint8_t>(mode);
    }
    std::array<T, 9 * N> preds;           // the first n blocks are written by predict
    std::array<std::uint32_t, 9> scores;  // the first n values are written by score
    predict(std::span<const std::uint8_t>(modes.data(), n), preds.data());
    score(std::span<const T>(preds.data(), n * N), std::span<std::uint32_t>(scores.data(), n));
    ModeChoice<T, N> best;
    std::size_t best_index = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t s = scores[i] + (modes[i] == predicted ? cost_predicted : cost_other);
        if (s < best.cost) {
            best.cost = s;
            best.mode = modes[i];
            best_index = i;
        }
    }
    if (n != 0) std::copy_n(preds.begin() + static_cast<std::ptrdiff_t>(best_index * N), N, best.pred.begin());
    return best;
}

}  // namespace

template <class T>
std::uint8_t SliceEnc<T>::pred_intra_mode(std::size_t mb_x, std::size_t mb_y, bool left_avail, bool top_avail,
                                          std::span<const std::int8_t, 16> modes, unsigned x, unsigned y) const {
    const std::size_t width = params().mb_width;
    int left = 0, top = 0;
    bool have_left = true, have_top = true;
    if (x > 0) {
        left = modes[x - 1 + 4 * y];
    } else if (left_avail) {
        left = mbinfo[(mb_y - row0) * width + mb_x - 1].intra_modes[4 * y + 3];
    } else {
        have_left = false;
    }
    if (y > 0) {
        top = modes[x + 4 * (y - 1)];
    } else if (top_avail) {
        top = mbinfo[(mb_y - row0 - 1) * width + mb_x].intra_modes[x + 12];
    } else {
        have_top = false;
    }
    if (!have_left || !have_top) return 2;
    if (left < 0) left = 2;
    if (top < 0) top = 2;
    return static_cast<std::uint8_t>(std::min(left, top));
}

template <class T>
std::unique_ptr<MbCand<T>> SliceEnc<T>::analyse_intra(const IntraArgs<T>& a, std::uint64_t inter_cost) const {
    require(a.qp < 64, "analyse_intra: QP' out of range");
    const FrameEnc<T>& f = *frame;
    const CodingParams& p = *f.params;
    const MbEdges<T>& e = *a.edges;
    const std::uint32_t lambda = f.lambdas->lambda[a.qp];
    const IntraBitCosts costs{lambda};
    const auto bits = [&costs](std::uint32_t n) { return costs.bits(n); };
    const bool top = a.top_avail != 0, left = a.left_avail != 0, corner = a.top_left_avail != 0;
    const std::span<const T> src_y = a.source.first(256);

    // 16x16 search.
    Intra16Choice<T> ch;
    {
        std::uint32_t best = U32_MAX;
        std::array<T, 256> pred{};
        const std::array<bool, 4> usable{top, left, true, top && left && corner};
        for (unsigned mode = 0; mode < 4; ++mode) {
            if (!usable[mode]) continue;
            pred16x16<T>(mode, std::span<const T, 16>(e.top.data(), 16), e.left, e.corner, top, left, p.depth, pred);
            const std::uint32_t s = satd<T>(src_y, 16, pred, 16, 16, 16);
            if (s < best) {
                best = s;
                ch.mode = mode;
                ch.pred = pred;
            }
        }
        ch.cost = std::uint64_t{best} + bits(6);
    }
    // Chroma search, run only when a candidate is coded (the gate below reads the luma cost).
    const auto search_chroma = [&] {
        std::uint32_t best = U32_MAX;
        std::array<T, 64> cb{}, cr{};
        const std::array<bool, 4> usable{true, left, top, top && left && corner};
        for (unsigned mode = 0; mode < 4; ++mode) {
            if (!usable[mode]) continue;
            pred_chroma<T>(mode, e.top_cb, e.left_cb, e.corner_cb, top, left, p.depth, cb);
            pred_chroma<T>(mode, e.top_cr, e.left_cr, e.corner_cr, top, left, p.depth, cr);
            const std::uint32_t s = satd<T>(a.source.subspan(256, 64), 8, cb, 8, 8, 8) +
                                    satd<T>(a.source.subspan(320, 64), 8, cr, 8, 8, 8) + costs.chroma_mode(mode);
            if (s < best) {
                best = s;
                ch.chroma_mode = mode;
                ch.pred_cb = cb;
                ch.pred_cr = cr;
            }
        }
    };
    const std::uint64_t c16 = ch.cost;
    // Gate.
    const bool no_inter = inter_cost == U64_MAX;
    if (!(no_inter || c16 < saturating_add(inter_cost, inter_cost / 4) || p.always_intra != 0)) {
        // Compared by cost alone, a 16x16 candidate (its cost is c16, at least inter_cost here)
        // cannot win, so it is not coded.
        if (p.rd_decision == 0) return nullptr;
        search_chroma();
        return code_intra16x16(f, ch, a.source, a.qp);
    }
    search_chroma();
    std::uint64_t budget = p.rd_decision != 0 ? c16 + c16 / 4 : std::min(c16, saturating_add(inter_cost, inter_cost / 8));

    const std::uint32_t cost_predicted = costs.predicted_mode();
    const std::uint32_t cost_other = costs.other_mode();

    // 8x8 search.
    std::unique_ptr<MbCand<T>> c8;
    std::uint8_t luma8 = 0;
    if (p.intra_8x8 != 0 && p.transform_8x8 != 0) {
        c8 = std::make_unique<MbCand<T>>();
        std::uint64_t sum = bits(12);
        std::array<std::int8_t, 16> modes;
        modes.fill(-1);
        for (unsigned b = 0; b < 4 && c8; ++b) {
            const Edge8<T> edge = filter8<T>(edge8(a, c8->recon_y, b));
            const unsigned bx = (b & 1) * 8, by = (b >> 1) * 8;
            const unsigned pm = pred_intra_mode(a.mb_x, a.mb_y, left, top, modes, 2 * (b & 1), 2 * (b >> 1));
            const auto [best, best_mode, best_pred] = cheapest_mode<T, 64>(
                edge, pm, cost_predicted, cost_other,
                [&](std::span<const std::uint8_t> ms, T* out) { pred8x8_modes<T>(edge, p.depth, ms, out); },
                [&](std::span<const T> blocks, std::span<std::uint32_t> out) {
                    for (std::size_t i = 0; i < out.size(); ++i)
                        out[i] = satd<T>(src_y.subspan(by * 16 + bx), 16, blocks.subspan(64 * i, 64), 8, 8, 8);
                });
            if (sum + best > budget) {
                c8.reset();
                break;
            }
            sum += best;
            for (const unsigned r : {bx / 4 + by, bx / 4 + 1 + by, bx / 4 + by + 4, bx / 4 + 1 + by + 4})
                modes[r] = static_cast<std::int8_t>(best_mode);
            c8->code.intra_modes[b] = mode_code(best_mode, pm);
            code_intra8x8_block<T>(f, *c8, b, src_y, best_pred, a.qp);
        }
        if (c8) {
            c8->info.intra_modes = modes;
            for (unsigned b = 0; b < 4; ++b) {
                const auto& lv = c8->code.luma8x8[b];
                if (std::any_of(lv.begin(), lv.end(), [](std::int16_t v) { return v != 0; }))
                    luma8 = static_cast<std::uint8_t>(luma8 | (1u << b));
            }
            c8->code.kind = MbKind::I8x8;
            c8->code.transform_8x8 = 1;
            c8->info.transform_8x8 = 1;
            c8->cost = sum;
            budget = sum;
        }
    }
    // 4x4 search.
    auto c4 = std::make_unique<MbCand<T>>();
    std::uint8_t luma4 = 0;
    {
        std::uint64_t sum = bits(24);
        std::array<std::int8_t, 16> modes;
        modes.fill(-1);
        for (unsigned k = 0; k < 16 && c4; ++k) {
            const unsigned x = blk_x(k), y = blk_y(k);
            const Edge4<T> edge = edge4(a, c4->recon_y, x, y);
            const unsigned pm = pred_intra_mode(a.mb_x, a.mb_y, left, top, modes, x, y);
            const auto [best, best_mode, best_pred] = cheapest_mode<T, 16>(
                edge, pm, cost_predicted, cost_other,
                [&](std::span<const std::uint8_t> ms, T* out) { pred4x4_modes<T>(edge, p.depth, ms, out); },
                [&](std::span<const T> blocks, std::span<std::uint32_t> out) {
                    satd4_batch<T>(src_y.subspan(4 * y * 16 + 4 * x), 16, blocks, out);
                });
            if (sum + best > budget) {
                c4.reset();
                break;
            }
            sum += best;
            modes[x + 4 * y] = static_cast<std::int8_t>(best_mode);
            c4->code.intra_modes[k] = mode_code(best_mode, pm);
            code_intra4x4_block<T>(f, *c4, x, y, k, src_y, best_pred, a.qp);
        }
        if (c4) {
            c4->info.intra_modes = modes;
            for (unsigned k = 0; k < 16; ++k) {
                const auto& lv = c4->code.luma4x4[k];
                if (std::any_of(lv.begin(), lv.end(), [](std::int16_t v) { return v != 0; }))
                    luma4 = static_cast<std::uint8_t>(luma4 | (1u << (k >> 2)));
            }
            c4->code.kind = MbKind::I4x4;
            c4->code.transform_8x8 = 0;
            c4->info.transform_8x8 = 0;
            c4->cost = sum;
        }
    }
    // NxN result.
    std::unique_ptr<MbCand<T>> nxn;
    std::uint8_t luma = 0;
    if (c8 && c4) {
        if (c4->cost < c8->cost) {
            nxn = std::move(c4);
            luma = luma4;
        } else {
            nxn = std::move(c8);
            luma = luma8;
        }
    } else if (c8) {
        nxn = std::move(c8);
        luma = luma8;
    } else if (c4) {
        nxn = std::move(c4);
        luma = luma4;
    } else {
        return code_intra16x16(f, ch, a.source, a.qp);
    }
    c8.reset();
    c4.reset();
    // Chroma of the NxN candidate.
    nxn->code.chroma_mode = static_cast<std::uint8_t>(ch.chroma_mode);
    nxn->info.chroma_mode = static_cast<std::uint8_t>(ch.chroma_mode);
    const std::uint8_t chroma = code_chroma(f, a.source, ch.pred_cb, ch.pred_cr, a.qp, true, *nxn);
    nxn->code.cbp = static_cast<std::uint8_t>(chroma << 4 | luma);
    // Final choice.
    if (p.rd_decision != 0) {
        auto i16 = code_intra16x16(f, ch, a.source, a.qp);
        const RdCost r_nxn = rd_cost(a.mb_x, a.mb_y, *nxn, a.source, a.qp);
        const RdCost r16 = rd_cost(a.mb_x, a.mb_y, *i16, a.source, a.qp);
        auto& won = r_nxn.j <= r16.j ? nxn : i16;
        won->cost = std::min(won->cost, c16);
        return std::move(won);
    }
    if (nxn->cost < c16) return nxn;
    return code_intra16x16(f, ch, a.source, a.qp);
}

#define PLENK_SLICE_INTRA_INSTANTIATE(T)                                                                   \
    template std::uint8_t SliceEnc<T>::pred_intra_mode(std::size_t, std::size_t, bool, bool,              \
                                                       std::span<const std::int8_t, 16>, unsigned, unsigned) \
        const;                                                                                             \
    template std::unique_ptr<MbCand<T>> SliceEnc<T>::analyse_intra(const IntraArgs<T>&, std::uint64_t) const;
PLENK_SLICE_INTRA_INSTANTIATE(std::uint8_t)
PLENK_SLICE_INTRA_INSTANTIATE(std::uint16_t)
#undef PLENK_SLICE_INTRA_INSTANTIATE

}  // namespace plenk::video::encode
