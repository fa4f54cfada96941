// Mode decision of one macroblock: set-up (QP', availability inside the band, source block,
// intra neighbour samples), the P-slice cascade (early skip, 16x16 search, partitions, skip by
// residual, intra trial) or the intra analysis, and the commit of the winner (reconstruction,
// mb_qp_delta, statistics, record, entropy coding).

#include "encoder/cabac_mb.hpp"
#include "encoder/cavlc.hpp"
#include "encoder/check.hpp"
#include "encoder/dsp.hpp"
#include "encoder/slice.hpp"

#include <algorithm>
#include <cstring>

namespace plenk::video::encode {

namespace {

constexpr std::uint64_t NO_COST = std::numeric_limits<std::uint64_t>::max();

template <class T>
std::span<const T, 256> luma_of(const std::array<T, 384>& src) {
    return std::span<const T, 256>(src.data(), 256);
}

// The P_Skip candidate made of a residual coding at the skip vector that left no level: its
// reconstruction is the prediction and its levels, counts and flags are all zero, as a new
// candidate's are, so only the motion and the kind remain to be set.
template <class T>
std::unique_ptr<MbCand<T>> as_skip(std::unique_ptr<MbCand<T>> cand, Mv skip) {
    const std::array<std::int8_t, 8> refs{0, -1, -1, -1, -1, -1, -1, -1};
    const std::array<Mv, 8> mvs{skip};
    const std::array<Mv, 8> mvds{};
    SliceEnc<T>::cand_inter_info(*cand, 0, refs, mvs, mvds);
    cand->code.kind = MbKind::PSkip;
    cand->info.kind = MbKind::PSkip;
    return cand;
}

// A P_Skip candidate: the skip vector in list 0, no residual, the prediction as reconstruction.
template <class T>
std::unique_ptr<MbCand<T>> skip_candidate(Mv skip, const PredBufs<T>& pred) {
    auto cand = std::make_unique<MbCand<T>>();
    cand->recon_y = pred.luma;
    cand->recon_cb = pred.cb;
    cand->recon_cr = pred.cr;
    return as_skip(std::move(cand), skip);
}

}  // namespace

template <class T>
void SliceEnc<T>::encode_mb(std::size_t mb_x, std::size_t mb_y) {
    const FrameEnc<T>& f = *frame;
    const CodingParams& p = *f.params;
    const std::size_t width = p.mb_width;
    require(mb_x < width && mb_y >= row0 && mb_y < row_end, "encode_mb: macroblock outside the band");

    // QP' with the adaptive offset.
    int q = f.qp;
    if (!f.aq.empty()) q += f.aq[mb_y * width + mb_x];
    const auto qp = static_cast<std::uint8_t>(std::clamp(q, 0, 51 + p.depth.qp_bd_offset));

    // Availability: nothing above the band's first row.
    const bool left = mb_x > 0, top = mb_y > row0;
    const bool top_right = top && mb_x + 1 < width, top_left = top && mb_x > 0;

    // Source block.
    std::array<T, 384> src;  // written whole below
    const Frame<T>& in = *f.source;
    for (std::size_t r = 0; r < 16; ++r) {
        const T* row = in.luma.data.data() + in.luma.index(static_cast<std::ptrdiff_t>(16 * mb_x),
                                                           static_cast<std::ptrdiff_t>(16 * mb_y + r));
        std::memcpy(src.data() + 16 * r, row, 16 * sizeof(T));
    }
    for (std::size_t r = 0; r < 8; ++r) {
        const auto cx = static_cast<std::ptrdiff_t>(8 * mb_x), cy = static_cast<std::ptrdiff_t>(8 * mb_y + r);
        std::memcpy(src.data() + 256 + 8 * r, in.cb.data.data() + in.cb.index(cx, cy), 8 * sizeof(T));
        std::memcpy(src.data() + 320 + 8 * r, in.cr.data.data() + in.cr.index(cx, cy), 8 * sizeof(T));
    }

    // Intra neighbour samples from the band's reconstruction.
    MbEdges<T> e;
    const T half = static_cast<T>(p.depth.mid_sample);
    const std::size_t pad_y = in.luma.pad, pad_c = in.cb.pad;
    const std::size_t ly = 16 * (mb_y - row0), cy = 8 * (mb_y - row0);
    const auto at_y = [&](std::size_t x, std::size_t y) { return recon_y[y * stride_y + pad_y + x]; };
    const auto at_c = [&](std::span<T> plane, std::size_t x, std::size_t y) { return plane[y * stride_c + pad_c + x]; };
    const std::size_t lx = 16 * mb_x, cx = 8 * mb_x;
    for (std::size_t i = 0; i < 16; ++i) e.left[i] = left ? at_y(lx - 1, ly + i) : half;
    for (std::size_t i = 0; i < 16; ++i) e.top[i] = top ? at_y(lx + i, ly - 1) : half;
    for (std::size_t i = 16; i < 24; ++i) e.top[i] = top_right ? at_y(lx + i, ly - 1) : (top ? e.top[15] : half);
    e.corner = top_left ? at_y(lx - 1, ly - 1) : half;
    for (std::size_t i = 0; i < 8; ++i) {
        e.left_cb[i] = left ? at_c(recon_cb, cx - 1, cy + i) : half;
        e.left_cr[i] = left ? at_c(recon_cr, cx - 1, cy + i) : half;
        e.top_cb[i] = top ? at_c(recon_cb, cx + i, cy - 1) : half;
        e.top_cr[i] = top ? at_c(recon_cr, cx + i, cy - 1) : half;
    }
    e.corner_cb = top_left ? at_c(recon_cb, cx - 1, cy - 1) : half;
    e.corner_cr = top_left ? at_c(recon_cr, cx - 1, cy - 1) : half;

    const auto flag = [](bool b) { return static_cast<std::uint8_t>(b ? 1 : 0); };
    const IntraArgs<T> intra{mb_x,       mb_y,      &e,   MbSource<T>(src), qp, flag(left), flag(top),
                             flag(top_right), flag(top_left)};

    std::unique_ptr<MbCand<T>> winner;
    if (f.slice_type == SliceType::P && f.ref_l0) {
        winner = decide_p(mb_x, mb_y, qp, intra, src);
    } else if (f.slice_type == SliceType::B && f.ref_l0 && f.ref_l1) {
        winner = decide_b(mb_x, mb_y, qp, intra, src);
    } else {
        // I slices, and inter slices without the references they need: intra only.
        winner = analyse_intra(intra, NO_COST);
    }
    commit(mb_x, mb_y, qp, *winner);
}

template <class T>
std::unique_ptr<MbCand<T>> SliceEnc<T>::decide_p(std::size_t mb_x, std::size_t mb_y, std::uint8_t qp,
                                                const IntraArgs<T>& intra, const std::array<T, 384>& src) const {
    const FrameEnc<T>& f = *frame;
    const CodingParams& p = *f.params;
    const RefPic<T>& ref = *f.ref_l0;
    const std::uint32_t lambda = f.lambdas->lambda[qp];
    const auto mb_px = static_cast<std::ptrdiff_t>(16 * mb_x), mb_py = static_cast<std::ptrdiff_t>(16 * mb_y);
    const MbSource<T> source(src);
    const unsigned shift = static_cast<unsigned>(p.depth.depth_shift);

    // Skip vector and the early skip.
    const Mv skip = pskip_mv(mb_x, mb_y);
    const bool skip_ok = usable(skip, mb_px, mb_py, 16, 16);
    PredBufs<T> skip_pred;
    // The residual trial at the skip vector, kept when it left levels: the 16x16 search often
    // comes back to the same vector, whose coding it already is.
    std::unique_ptr<MbCand<T>> trial;
    if (skip_ok) {
        pred_block(ref, mb_px, mb_py, 0, 0, 16, 16, skip.x, skip.y, skip_pred);
        const std::uint32_t skip_sad = sad16<T>(skip_pred.luma, luma_of(src));
        // A prediction equal to the source leaves no residual to code: the trial below would
        // find every level zero.
        if (skip_sad == 0 && std::equal(skip_pred.cb.begin(), skip_pred.cb.end(), src.begin() + 256) &&
            std::equal(skip_pred.cr.begin(), skip_pred.cr.end(), src.begin() + 320)) {
            return skip_candidate(skip, skip_pred);
        }
        if (early_skip_trial(*f.quant, qp, skip_sad)) {
            trial = std::make_unique<MbCand<T>>();
            trial->code.kind = MbKind::PInter;
            if (code_inter(f, source, skip_pred.luma, skip_pred.cb, skip_pred.cr, qp, *trial) == 0) {
                return as_skip(std::move(trial), skip);
            }
        }
    }

    // Start vectors of the 16x16 search.
    std::array<Mv, 3> starts{};
    std::size_t n_starts = 0;
    if (p.extra_starts != 0) {
        starts[n_starts++] = skip;
        starts[n_starts++] = Mv{};
        const std::size_t addr = mb_y * p.mb_width + mb_x;
        if (addr < ref.mbinfo.size() && ref.mbinfo[addr].ref_idx_l0[0] >= 0) starts[n_starts++] = ref.mbinfo[addr].mv_l0[0];
    }
    SearchReq req;
    req.mb_x = mb_x;
    req.mb_y = mb_y;
    req.list = 0;
    req.lambda = lambda;
    req.hint = skip;
    req.mode = 0;
    SearchResult best = search_part(ref, req, luma_of(src), std::span<const Mv>(starts.data(), n_starts));
    std::uint64_t best_cost = std::uint64_t{best.cost} + (lambda >> 8);
    std::uint8_t best_mode = 0;

    // Partitions: 8x8 first, 16x8 and 8x16 only when 8x8 won.
    if (p.partitions != 0 && tries_partitions(best.cost, shift)) {
        const Mv hint = best.mv[0];
        const auto try_mode = [&](std::uint8_t mode, std::uint32_t mode_bits) {
            SearchReq r = req;
            r.mode = mode;
            r.hint = hint;
            const SearchResult res = search_part(ref, r, luma_of(src), {});
            const std::uint64_t total = std::uint64_t{res.cost} + ((mode_bits * lambda) >> 8);
            if (total >= best_cost) return false;
            best = res;
            best_cost = total;
            best_mode = mode;
            return true;
        };
        if (try_mode(3, 10)) {
            try_mode(1, 3);
            try_mode(2, 3);
        }
    }

    // The inter candidate; at the skip vector the trial's residual coding (the motion fields set
    // below are apart from it) is the one coding it again would give.
    const bool at_skip = best_mode == 0 && best.mv[0] == skip && skip_ok;
    const bool residual_known = at_skip && trial != nullptr;
    auto inter = residual_known ? std::move(trial) : std::make_unique<MbCand<T>>();
    trial.reset();
    inter->cost = best_cost;
    inter->code.kind = MbKind::PInter;
    inter->code.part_mode = best_mode;
    std::array<std::int8_t, 8> refs{};
    refs.fill(-1);
    std::array<Mv, 8> mvs{}, mvds{};
    for (unsigned part = 0; part < part_count(best_mode); ++part) {
        refs[part] = 0;
        mvs[part] = best.mv[part];
        mvds[part] = Mv{static_cast<std::int16_t>(best.mv[part].x - best.mvp[part].x),
                        static_cast<std::int16_t>(best.mv[part].y - best.mvp[part].y)};
        inter->code.mvd_l0[part] = mvds[part];
    }
    cand_inter_info(*inter, best_mode, refs, mvs, mvds);
    PredBufs<T> pred;
    if (at_skip) {
        pred = skip_pred;
    } else {
        for (unsigned part = 0; part < part_count(best_mode); ++part) {
            const PartRect r = part_rect(best_mode, part);
            pred_block(ref, mb_px, mb_py, r.x, r.y, r.w, r.h, best.mv[part].x, best.mv[part].y, pred);
        }
    }

    // Skip by residual.
    bool coded = false;
    if (at_skip) {
        coded = true;
        // A known residual left levels (the trial found some), so it is no skip.
        if (!residual_known && code_inter(f, source, pred.luma, pred.cb, pred.cr, qp, *inter) == 0)
            return skip_candidate(skip, skip_pred);
    }
    const bool rd = p.rd_decision != 0;
    if (rd && !coded) {
        code_inter(f, source, pred.luma, pred.cb, pred.cr, qp, *inter);
        coded = true;
    }

    // Intra trial.
    const std::uint64_t gate = 2 * ((std::uint64_t{768} << shift) + (lambda >> 4));
    if (p.always_intra != 0 || inter->cost > gate) {
        auto cand = analyse_intra(intra, inter->cost);
        const bool wins = cand != nullptr && (rd ? rd_cost(mb_x, mb_y, *cand, source, qp).j < rd_cost(mb_x, mb_y, *inter, source, qp).j
                                                 : cand->cost < inter->cost);
        if (wins) return cand;
    }

    if (!coded) code_inter(f, source, pred.luma, pred.cb, pred.cr, qp, *inter);
    if (rd && skip_ok && inter->code.cbp != 0) {
        auto cand = skip_candidate(skip, skip_pred);
        if (rd_cost(mb_x, mb_y, *cand, source, qp).j < rd_cost(mb_x, mb_y, *inter, source, qp).j) return cand;
    }
    return inter;
}

template <class T>
void SliceEnc<T>::commit(std::size_t mb_x, std::size_t mb_y, std::uint8_t qp, MbCand<T>& winner) {
    const FrameEnc<T>& f = *frame;
    const CodingParams& p = *f.params;
    const std::size_t width = p.mb_width;
    const Frame<T>& in = *f.source;
    const std::size_t pad_y = in.luma.pad, pad_c = in.cb.pad;

    // Reconstruction into the band.
    const std::size_t ly = 16 * (mb_y - row0), cy = 8 * (mb_y - row0);
    for (std::size_t r = 0; r < 16; ++r) {
        std::memcpy(&recon_y[(ly + r) * stride_y + pad_y + 16 * mb_x], winner.recon_y.data() + 16 * r, 16 * sizeof(T));
    }
    for (std::size_t r = 0; r < 8; ++r) {
        const std::size_t at = (cy + r) * stride_c + pad_c + 8 * mb_x;
        std::memcpy(&recon_cb[at], winner.recon_cb.data() + 8 * r, 8 * sizeof(T));
        std::memcpy(&recon_cr[at], winner.recon_cr.data() + 8 * r, 8 * sizeof(T));
    }

    // mb_qp_delta.
    MbCode& code = winner.code;
    const MbKind kind = code.kind;
    const bool skip = is_skip(kind);
    const bool sends_dqp = !skip && (code.cbp != 0 || kind == MbKind::I16x16);
    const bool old_dqp_nz = prev_dqp_nz != 0;
    std::uint8_t mb_qp = last_qp;
    if (sends_dqp) {
        const int off = p.depth.qp_bd_offset;
        int d = int{qp} - int{last_qp};
        if (d < -(26 + off / 2)) d += 52 + off;
        if (d > 25 + off / 2) d -= 52 + off;
        code.qp_delta = d;
        mb_qp = qp;
        last_qp = qp;
        prev_dqp_nz = d != 0 ? 1 : 0;
    } else {
        code.qp_delta = 0;
        prev_dqp_nz = 0;
    }

    // The record.
    MbInfo& info = winner.info;
    info.qp = mb_qp;
    info.slice = static_cast<std::uint16_t>(slice_index + 1);
    info.kind = kind;
    info.cbp = skip ? 0 : code.cbp;
    if (!cabac) cavlc::set_interleaved_counts(info, code);

    ++mb_count;
    qp_sum += mb_qp;
    if (is_intra(kind)) {
        ++intra_count;
    } else if (skip) {
        ++skip_count;
    } else {
        ++inter_count;
    }
    const std::size_t i = (mb_y - row0) * width + mb_x;
    mbinfo[i] = info;

    MbNeighbours n;
    n.left = mb_x > 0 ? &mbinfo[i - 1] : nullptr;
    n.top = mb_y > row0 ? &mbinfo[i - width] : nullptr;
    n.current = &mbinfo[i];
    n.slice_type = f.slice_type;
    n.prev_qp_delta = old_dqp_nz;
    n.transform_8x8_mode = p.transform_8x8 != 0;

    if (cabac) {
        if (f.slice_type != SliceType::I) cabac_mb::write_skip_flag(*cabac, n, skip);
        if (!skip) cabac_mb::write_mb(*cabac, n, code);
    } else {
        require(cavlc.has_value(), "encode_mb: slice has no entropy coder");
        if (skip) {
            ++skip_run;
        } else {
            if (f.slice_type != SliceType::I) {
                cavlc->write_ue(skip_run);
                skip_run = 0;
            }
            cavlc::write_mb(*cavlc, n, code);
        }
    }
}

#define PLENK_MACROBLOCK_INSTANTIATE(T)                                                                      \
    template void SliceEnc<T>::encode_mb(std::size_t, std::size_t);                                          \
    template std::unique_ptr<MbCand<T>> SliceEnc<T>::decide_p(std::size_t, std::size_t, std::uint8_t,        \
                                                              const IntraArgs<T>&, const std::array<T, 384>&) \
        const;                                                                                               \
    template void SliceEnc<T>::commit(std::size_t, std::size_t, std::uint8_t, MbCand<T>&);
PLENK_MACROBLOCK_INSTANTIATE(std::uint8_t)
PLENK_MACROBLOCK_INSTANTIATE(std::uint16_t)

}  // namespace plenk::video::encode
