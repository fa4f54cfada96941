// Mode decision of B macroblocks: spatial direct prediction (B_Skip and B_Direct_16x16), 16x16
// searches in both lists with bi-prediction, 16x8 and 8x16 partitions with a direction per
// partition, and the intra trial. One reference picture per list, reference index 0.

#include "encoder/check.hpp"
#include "encoder/dsp.hpp"
#include "encoder/slice.hpp"

#include <algorithm>

namespace plenk::video::encode {

namespace {

constexpr std::uint64_t NO_COST = std::numeric_limits<std::uint64_t>::max();

std::int8_t min_positive(std::int8_t a, std::int8_t b) { return a >= 0 && b >= 0 ? std::min(a, b) : std::max(a, b); }

Mv diff(Mv v, Mv p) { return {static_cast<std::int16_t>(v.x - p.x), static_cast<std::int16_t>(v.y - p.y)}; }

template <class T>
void average(std::span<T> dst, std::span<const T> a, std::span<const T> b) {
    for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<T>((a[i] + b[i] + 1) >> 1);
}

// Copies the rectangle (x, y, w, h) of the luma (stride 16) and chroma (stride 8) buffers.
template <class T>
void copy_rect(PredBufs<T>& dst, const PredBufs<T>& src, unsigned x, unsigned y, unsigned w, unsigned h) {
    for (unsigned r = y; r < y + h; ++r) {
        std::copy_n(src.luma.begin() + 16 * r + x, w, dst.luma.begin() + 16 * r + x);
    }
    for (unsigned r = y / 2; r < (y + h) / 2; ++r) {
        std::copy_n(src.cb.begin() + 8 * r + x / 2, w / 2, dst.cb.begin() + 8 * r + x / 2);
        std::copy_n(src.cr.begin() + 8 * r + x / 2, w / 2, dst.cr.begin() + 8 * r + x / 2);
    }
}

template <class T>
void average_bufs(PredBufs<T>& dst, const PredBufs<T>& a, const PredBufs<T>& b) {
    average<T>(dst.luma, a.luma, b.luma);
    average<T>(dst.cb, a.cb, b.cb);
    average<T>(dst.cr, a.cr, b.cr);
}

// A candidate with the prediction it was made from and whether its residual is coded yet.
template <class T>
struct Held {
    std::unique_ptr<MbCand<T>> cand;
    PredBufs<T> pred;
    bool coded = false;
};

}  // namespace

template <class T>
DirectPred SliceEnc<T>::direct_pred(std::size_t mb_x, std::size_t mb_y) const {
    const CodingParams& p = params();
    CurMb cur;
    cur.mb_x = mb_x;
    cur.mb_y = mb_y;
    DirectPred d;
    for (unsigned list = 0; list < 2; ++list) {
        const Neighbour a = nb_part(cur, -1, 0, list);
        const Neighbour b = nb_part(cur, 0, -1, list);
        Neighbour c = nb_part(cur, 4, -1, list);
        if (!c.available) c = nb_part(cur, -1, -1, list);
        d.ref[list] = min_positive(a.ref_idx, min_positive(b.ref_idx, c.ref_idx));
    }
    if (d.ref[0] < 0 && d.ref[1] < 0) {
        d.ref = {0, 0};
    } else {
        std::array<Mv, 2> pred{};
        for (unsigned list = 0; list < 2; ++list) {
            if (d.ref[list] >= 0) pred[list] = mvp(cur, PartGeom{}, list, d.ref[list]);
        }
        // Co-located motion of the list-1 picture, per quadrant corner block.
        const RefPic<T>& col_pic = *frame->ref_l1;
        const std::size_t addr = mb_y * p.mb_width + mb_x;
        require(addr < col_pic.mbinfo.size(), "direct_pred: list-1 picture without its records");
        const MbInfo& col = col_pic.mbinfo[addr];
        static constexpr std::array<unsigned, 4> CORNER{0, 3, 12, 15};
        for (unsigned q = 0; q < 4; ++q) {
            bool col_zero = false;
            if (!is_intra(col.kind)) {
                std::int8_t ref = col.ref_idx_l0[q];
                Mv mv = col.mv_l0[CORNER[q]];
                if (ref < 0) {
                    ref = col.ref_idx_l1[q];
                    mv = col.mv_l1[CORNER[q]];
                }
                col_zero = ref == 0 && mv.x >= -1 && mv.x <= 1 && mv.y >= -1 && mv.y <= 1;
            }
            for (unsigned list = 0; list < 2; ++list) {
                if (d.ref[list] < 0) continue;
                d.mv[list][q] = d.ref[list] == 0 && col_zero ? Mv{} : pred[list];
            }
        }
    }
    d.valid = true;
    for (unsigned q = 0; q < 4; ++q) {
        const auto x = static_cast<std::ptrdiff_t>(16 * mb_x + 8 * (q % 2));
        const auto y = static_cast<std::ptrdiff_t>(16 * mb_y + 8 * (q / 2));
        for (unsigned list = 0; list < 2; ++list) {
            if (d.ref[list] >= 0 && !usable(d.mv[list][q], x, y, 8, 8)) d.valid = false;
        }
    }
    return d;
}

template <class T>
std::unique_ptr<MbCand<T>> SliceEnc<T>::decide_b(std::size_t mb_x, std::size_t mb_y, std::uint8_t qp,
                                                const IntraArgs<T>& intra, const std::array<T, 384>& src) const {
    const FrameEnc<T>& f = *frame;
    const CodingParams& p = *f.params;
    const std::array<const RefPic<T>*, 2> refs{f.ref_l0.get(), f.ref_l1.get()};
    const std::uint32_t lambda = f.lambdas->lambda[qp];
    const auto mb_px = static_cast<std::ptrdiff_t>(16 * mb_x), mb_py = static_cast<std::ptrdiff_t>(16 * mb_y);
    const MbSource<T> source(src);
    const std::span<const T, 256> src_y(src.data(), 256);
    const unsigned shift = static_cast<unsigned>(p.depth.depth_shift);
    const bool rd = p.rd_decision != 0;
    const auto luma_satd = [&](const PredBufs<T>& pred, unsigned x, unsigned y, unsigned w, unsigned h) {
        const std::size_t at = x + 16 * y;
        return satd<T>(src_y.subspan(at), 16, std::span<const T>(pred.luma).subspan(at), 16, w, h);
    };
    const auto code = [&](Held<T>& h) {
        if (!h.coded) code_inter(f, source, h.pred.luma, h.pred.cb, h.pred.cr, qp, *h.cand);
        h.coded = true;
    };
    const auto rd_of = [&](Held<T>& h) {
        code(h);
        return rd_cost(mb_x, mb_y, *h.cand, source, qp).j;
    };

    // Direct candidate.
    const DirectPred direct = direct_pred(mb_x, mb_y);
    Held<T> best;
    if (direct.valid) {
        Held<T> d;
        d.cand = std::make_unique<MbCand<T>>();
        for (unsigned q = 0; q < 4; ++q) {
            const unsigned x = 8 * (q % 2), y = 8 * (q / 2);
            std::array<PredBufs<T>, 2> one;
            for (unsigned list = 0; list < 2; ++list) {
                if (direct.ref[list] >= 0) {
                    pred_block(*refs[list], mb_px, mb_py, x, y, 8, 8, direct.mv[list][q].x, direct.mv[list][q].y, one[list]);
                }
            }
            if (direct.ref[0] >= 0 && direct.ref[1] >= 0) average_bufs(one[0], one[0], one[1]);
            copy_rect(d.pred, one[direct.ref[0] >= 0 ? 0 : 1], x, y, 8, 8);
        }
        std::array<std::int8_t, 8> r{};
        std::array<Mv, 8> mvs{}, mvds{};
        for (unsigned q = 0; q < 4; ++q) {
            r[q] = direct.ref[0];
            r[4 + q] = direct.ref[1];
            mvs[q] = direct.mv[0][q];
            mvs[4 + q] = direct.mv[1][q];
        }
        cand_inter_info(*d.cand, 3, r, mvs, mvds);
        d.cand->code.kind = MbKind::BDirect;
        d.cand->code.part_mode = 0;
        d.cand->cost = std::uint64_t{luma_satd(d.pred, 0, 0, 16, 16)} + (lambda >> 7);
        code(d);
        if (d.cand->code.cbp == 0) {
            d.cand->code.kind = MbKind::BSkip;
            d.cand->code.transform_8x8 = 0;
            d.cand->info.transform_8x8 = 0;
            if (direct_taken_at_once(*f.quant, qp, sad16<T>(d.pred.luma, src_y))) return std::move(d.cand);
        }
        best = std::move(d);
    }

    // 16x16 in each list, then the choice between them and both.
    std::array<SearchResult, 2> s16{};
    std::array<PredBufs<T>, 2> p16;
    for (unsigned list = 0; list < 2; ++list) {
        SearchReq req;
        req.mb_x = mb_x;
        req.mb_y = mb_y;
        req.list = list;
        req.lambda = lambda;
        req.hint = direct.ref[list] >= 0 ? direct.mv[list][0] : Mv{};
        req.mode = 0;
        s16[list] = search_part(*refs[list], req, src_y, {});
        pred_block(*refs[list], mb_px, mb_py, 0, 0, 16, 16, s16[list].mv[0].x, s16[list].mv[0].y, p16[list]);
    }
    Held<T> h16;
    h16.cand = std::make_unique<MbCand<T>>();
    {
        PredBufs<T> both;
        average_bufs(both, p16[0], p16[1]);
        unsigned bits = 5;
        for (unsigned list = 0; list < 2; ++list) bits += mv_bits(s16[list].mv[0], s16[list].mvp[0]);
        const std::uint64_t bi = std::uint64_t{luma_satd(both, 0, 0, 16, 16)} + ((bits * lambda) >> 8);
        const std::uint64_t single0 = std::uint64_t{s16[0].cost} + ((3 * lambda) >> 8);
        const std::uint64_t single1 = std::uint64_t{s16[1].cost} + ((3 * lambda) >> 8);
        std::uint8_t dir = 0;
        if (bi < std::min(single0, single1)) {
            dir = 2;
        } else if (s16[1].cost < s16[0].cost) {
            dir = 1;
        }
        MbCand<T>& c = *h16.cand;
        c.code.kind = MbKind::BInter;
        c.code.part_mode = 0;
        c.code.dirs[0] = dir;
        c.cost = dir == 2 ? bi : (dir == 1 ? single1 : single0);
        h16.pred = dir == 2 ? both : p16[dir];
        std::array<std::int8_t, 8> r{};
        r.fill(-1);
        std::array<Mv, 8> mvs{}, mvds{};
        for (unsigned list = 0; list < 2; ++list) {
            if (dir != 2 && dir != list) continue;
            r[4 * list] = 0;
            mvs[4 * list] = s16[list].mv[0];
            mvds[4 * list] = diff(s16[list].mv[0], s16[list].mvp[0]);
            (list == 0 ? c.code.mvd_l0 : c.code.mvd_l1)[0] = mvds[4 * list];
        }
        cand_inter_info(c, 0, r, mvs, mvds);
    }
    if (!best.cand) {
        best = std::move(h16);
    } else if (rd) {
        if (rd_of(h16) < rd_of(best)) best = std::move(h16);
    } else if (h16.cand->cost < best.cand->cost) {
        best = std::move(h16);
    }

    // 16x8 and 8x16 with a direction per partition.
    if (p.partitions != 0 && tries_partitions(best.cand->cost, shift)) {
        const std::array<Mv, 2> hint{s16[0].mv[0], s16[1].mv[0]};
        for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
            std::array<SearchResult, 2> s{};
            for (unsigned list = 0; list < 2; ++list) {
                SearchReq req;
                req.mb_x = mb_x;
                req.mb_y = mb_y;
                req.list = list;
                req.lambda = lambda;
                req.hint = hint[list];
                req.mode = mode;
                s[list] = search_part(*refs[list], req, src_y, {});
            }
            Held<T> h;
            h.cand = std::make_unique<MbCand<T>>();
            std::uint64_t total = lambda >> 5;
            bool abandoned = false;
            std::array<std::uint8_t, 2> dirs{};
            for (unsigned part = 0; part < 2 && !abandoned; ++part) {
                const PartRect r = part_rect(mode, part);
                std::array<PredBufs<T>, 3> one;
                for (unsigned list = 0; list < 2; ++list) {
                    pred_block(*refs[list], mb_px, mb_py, r.x, r.y, r.w, r.h, s[list].mv[part].x, s[list].mv[part].y,
                               one[list]);
                }
                average_bufs(one[2], one[0], one[1]);
                const std::uint32_t s0 = luma_satd(one[0], r.x, r.y, r.w, r.h);
                const std::uint32_t s1 = luma_satd(one[1], r.x, r.y, r.w, r.h);
                const std::uint32_t sb = luma_satd(one[2], r.x, r.y, r.w, r.h);
                const std::uint64_t single = std::uint64_t{std::min(s0, s1)} + ((7 * lambda) >> 8);
                const std::uint64_t both = std::uint64_t{sb} + ((14 * lambda) >> 8);
                dirs[part] = both < single ? 2 : (s1 < s0 ? 1 : 0);
                total += std::min(single, both);
                copy_rect(h.pred, one[dirs[part]], r.x, r.y, r.w, r.h);
                if (!rd && !partition_mode_alive(total, best.cand->cost)) abandoned = true;
            }
            if (abandoned) continue;
            MbCand<T>& c = *h.cand;
            c.code.kind = MbKind::BInter;
            c.code.part_mode = mode;
            c.code.dirs = {dirs[0], dirs[1], 0, 0};
            c.cost = total;
            // Vector differences against predictors that see the earlier partition.
            CurMb cur;
            cur.mb_x = mb_x;
            cur.mb_y = mb_y;
            std::array<std::int8_t, 8> r{};
            r.fill(-1);
            std::array<Mv, 8> mvs{}, mvds{};
            for (unsigned part = 0; part < 2; ++part) {
                const PartRect rect = part_rect(mode, part);
                for (unsigned list = 0; list < 2; ++list) {
                    if (dirs[part] != 2 && dirs[part] != list) continue;
                    const unsigned k = 4 * list + part;
                    r[k] = 0;
                    mvs[k] = s[list].mv[part];
                    mvds[k] = diff(mvs[k], mvp(cur, part_geom(rect), list, 0));
                    (list == 0 ? c.code.mvd_l0 : c.code.mvd_l1)[part] = mvds[k];
                }
                MbCand<T> working;
                working.info = cur.info;
                cand_inter_info(working, mode, r, mvs, mvds);
                cur.info = working.info;
                for (unsigned by = rect.y / 4u; by < (rect.y + rect.h) / 4u; ++by) {
                    for (unsigned bx = rect.x / 4u; bx < (rect.x + rect.w) / 4u; ++bx) {
                        cur.done_mask = static_cast<std::uint16_t>(cur.done_mask | (1u << (bx + 4 * by)));
                    }
                }
            }
            cand_inter_info(c, mode, r, mvs, mvds);
            code(h);
            const bool wins = rd ? rd_of(h) < rd_of(best) : c.cost < best.cand->cost;
            if (wins) best = std::move(h);
        }
    }

    // Intra trial.
    const std::uint64_t gate = 3 * ((std::uint64_t{768} << shift) + (lambda >> 4));
    if (p.always_intra != 0 || best.cand->cost > gate) {
        auto cand = analyse_intra(intra, best.cand->cost);
        const bool wins = cand != nullptr && (rd ? rd_cost(mb_x, mb_y, *cand, source, qp).j < rd_of(best) : cand->cost < best.cand->cost);
        if (wins) return cand;
    }
    code(best);
    return std::move(best.cand);
}

#define PLENK_B_SLICES_INSTANTIATE(T)                                                                        \
    template DirectPred SliceEnc<T>::direct_pred(std::size_t, std::size_t) const;                           \
    template std::unique_ptr<MbCand<T>> SliceEnc<T>::decide_b(std::size_t, std::size_t, std::uint8_t,        \
                                                              const IntraArgs<T>&, const std::array<T, 384>&) \
        const;
PLENK_B_SLICES_INSTANTIATE(std::uint8_t)
PLENK_B_SLICES_INSTANTIATE(std::uint16_t)

}  // namespace plenk::video::encode
