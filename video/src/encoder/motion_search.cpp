// Motion search of one macroblock's partitions against one reference picture: start vectors, a
// hexagon search and a square refinement on whole samples priced by SAD, then half- and
// quarter-sample diamond refinement priced by SATD. Also the prediction of a partition and the
// motion fields of an inter candidate.

#include "encoder/check.hpp"
#include "encoder/dsp.hpp"
#include "encoder/kernels.hpp"
#include "encoder/slice.hpp"

#include <bitset>
#include <cstdlib>

namespace plenk::video::encode {

namespace {

// Rounds to the nearest whole-sample vector, halves up, in 16-bit arithmetic.
Mv round_mv(Mv v) {
    const auto r = [](std::int16_t c) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(c) + 2u) & 0xFFFCu);
    };
    return {r(v.x), r(v.y)};
}

Mv add(Mv v, int dx, int dy) {
    return {static_cast<std::int16_t>(v.x + dx), static_cast<std::int16_t>(v.y + dy)};
}

// SAD of a partition of width 16, 8 or 4 against the reference at ref; src has stride 16.
template <class T>
std::uint32_t sad_block(const T* src, const T* ref, std::size_t stride, unsigned w, unsigned h) {
    require(w == 4 || w == 8 || w == 16, "sad_block: width not 4, 8 or 16");
    const unsigned index = w == 16 ? 2 : w == 8 ? 1 : 0;
    return pixel_kernels_held<T>().sad[index](src, 16, ref, stride, h);
}

// Visited positions around a centre: (2 radius + 1)^2 positions of `step` units, at most N.
template <std::size_t N>
class Visited {
public:
    void reset(Mv centre, int radius, int step) {
        bits_.reset();
        centre_ = centre;
        radius_ = radius;
        step_ = step;
        mark(centre);
    }
    // Marks v and returns whether it was marked before; untracked positions are never marked.
    bool test_and_mark(Mv v) {
        const int qx = (v.x - centre_.x) / step_, qy = (v.y - centre_.y) / step_;
        if (std::abs(qx) > radius_ || std::abs(qy) > radius_) return false;
        const auto bit = static_cast<std::size_t>((qy + radius_) * (2 * radius_ + 1) + (qx + radius_));
        if (bit >= N) return false;
        const bool was = bits_.test(bit);
        bits_.set(bit);
        return was;
    }
    void mark(Mv v) { (void)test_and_mark(v); }

private:
    std::bitset<N> bits_;
    Mv centre_{};
    int radius_ = 0;
    int step_ = 1;
};

}  // namespace

template <class T>
bool SliceEnc<T>::usable(Mv v, std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h) const {
    if (std::abs(int{v.x}) > 1999 || std::abs(int{v.y}) > 1999) return false;
    const std::ptrdiff_t left = x + (v.x >> 2), top = y + (v.y >> 2);
    const auto pw = static_cast<std::ptrdiff_t>(16 * params().mb_width) + 44;
    const auto ph = static_cast<std::ptrdiff_t>(16 * params().mb_height) + 44;
    const std::ptrdiff_t bottom = top + static_cast<std::ptrdiff_t>(h);
    return left >= -44 && top >= -44 && left + static_cast<std::ptrdiff_t>(w) <= pw && bottom <= ph &&
           bottom < ref_row_limit;
}

template <class T>
SearchResult SliceEnc<T>::search_part(const RefPic<T>& ref, const SearchReq& req, std::span<const T, 256> src,
                                      std::span<const Mv> starts) const {
    require(req.list < 2 && req.mode < 4, "search_part: list or mode out of range");
    const CodingParams& p = params();
    const int range = static_cast<int>(p.search_range);
    const std::uint32_t lambda = req.lambda;
    const Plane<T>& luma = ref.frame.luma;

    CurMb cur;
    cur.mb_x = req.mb_x;
    cur.mb_y = req.mb_y;
    SearchResult result;
    Visited<2560> int_seen;
    Visited<128> sub_seen;
    std::array<T, 256> scratch{};

    for (unsigned part = 0; part < part_count(req.mode); ++part) {
        const PartRect r = part_rect(req.mode, part);
        const auto px = static_cast<std::ptrdiff_t>(16 * req.mb_x + r.x);
        const auto py = static_cast<std::ptrdiff_t>(16 * req.mb_y + r.y);
        const T* s = src.data() + r.x + 16 * r.y;
        const Mv pred = mvp(cur, part_geom(r), static_cast<unsigned>(req.list), 0);
        const auto vec_cost = [&](Mv v) { return (mv_bits(v, pred) * lambda) >> 8; };
        const auto sad_cost = [&](Mv v) {
            const T* at = luma.data.data() + luma.index(px + (v.x >> 2), py + (v.y >> 2));
            return sad_block(s, at, luma.stride, r.w, r.h) + vec_cost(v);
        };
        const auto satd_cost = [&](Mv v) {
            const QpelEntry& e = QPEL_PLANES[static_cast<std::size_t>((v.y & 3) * 4 + (v.x & 3))];
            std::uint32_t d = 0;
            const std::span<const T> block(s, 16 * (r.h - 1u) + r.w);
            if (e.copy()) {
                const Plane<T>& plane = e.code_a == 0 ? luma : ref.hpel[e.code_a - 1u];
                const std::size_t at = plane.index(px + (v.x >> 2) + e.dx_a, py + (v.y >> 2) + e.dy_a);
                d = satd<T>(block, 16, std::span<const T>(plane.data).subspan(at), plane.stride, r.w, r.h);
            } else {
                ref.mc_luma(px, py, r.w, r.h, v.x, v.y, scratch, 16);
                d = satd<T>(block, 16, std::span<const T>(scratch), 16, r.w, r.h);
            }
            return d + vec_cost(v);
        };
        const auto ok = [&](Mv v) { return usable(v, px, py, r.w, r.h); };

        // Integer start and start candidates.
        const Mv rounded = round_mv(pred);
        Mv best = ok(rounded) ? rounded : Mv{};
        std::uint32_t best_cost = sad_cost(best);
        std::array<Mv, 5> candidates{req.hint, result.mv[0], {}, {}, {}};
        std::size_t n_candidates = 2;
        for (std::size_t i = 0; i < starts.size() && i < 3; ++i) candidates[n_candidates++] = starts[i];
        for (std::size_t i = 0; i < n_candidates; ++i) {
            const Mv c = round_mv(candidates[i]);
            if (c == best || !ok(c)) continue;
            const std::uint32_t cost = sad_cost(c);
            if (cost < best_cost) {
                best = c;
                best_cost = cost;
            }
        }
        const Mv start = best;
        int_seen.reset(start, range, 4);

        // Hexagon search within the range of the start.
        static constexpr std::array<std::array<int, 2>, 6> HEX{{{-2, 0}, {2, 0}, {-1, -2}, {1, -2}, {-1, 2}, {1, 2}}};
        for (int it = 1; it <= range; ++it) {
            const Mv centre = best;
            bool improved = false;
            for (const auto& o : HEX) {
                const Mv v = add(centre, 4 * o[0], 4 * o[1]);
                if (std::abs(v.x - start.x) / 4 > range || std::abs(v.y - start.y) / 4 > range) continue;
                if (!ok(v) || int_seen.test_and_mark(v)) continue;
                const std::uint32_t cost = sad_cost(v);
                if (cost < best_cost) {
                    best = v;
                    best_cost = cost;
                    improved = true;
                }
            }
            if (!improved) break;
        }

        // Square refinement: one pass, and a second one when the first moved.
        static constexpr std::array<std::array<int, 2>, 8> SQUARE{
            {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
        for (int pass = 0; pass < 2; ++pass) {
            const Mv centre = best;
            for (const auto& o : SQUARE) {
                const Mv v = add(centre, 4 * o[0], 4 * o[1]);
                if (!ok(v) || int_seen.test_and_mark(v)) continue;
                const std::uint32_t cost = sad_cost(v);
                if (cost < best_cost) {
                    best = v;
                    best_cost = cost;
                }
            }
            if (best == centre) break;
        }

        // Sub-sample refinement around the whole-sample result.
        best_cost = satd_cost(best);
        sub_seen.reset(best, 4, 1);
        const auto refine = [&](const auto& offsets) {
            const Mv centre = best;
            for (const auto& o : offsets) {
                const Mv v = add(centre, o[0], o[1]);
                if (!ok(v) || sub_seen.test_and_mark(v)) continue;
                const std::uint32_t cost = satd_cost(v);
                if (cost < best_cost) {
                    best = v;
                    best_cost = cost;
                }
            }
            return !(best == centre);
        };
        if (p.subpel_level >= 1) {
            static constexpr std::array<std::array<int, 2>, 4> HALF{{{-2, 0}, {2, 0}, {0, -2}, {0, 2}}};
            refine(HALF);
        }
        if (p.subpel_level >= 2) {
            static constexpr std::array<std::array<int, 2>, 4> QUARTER{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
            for (unsigned pass = 0; pass < p.preset + 1u; ++pass) {
                if (!refine(QUARTER)) break;
            }
        }

        result.mv[part] = best;
        result.mvp[part] = pred;
        result.cost += best_cost;
        // The next partition's predictor sees this one's motion.
        auto& mvs = req.list == 0 ? cur.info.mv_l0 : cur.info.mv_l1;
        auto& refs = req.list == 0 ? cur.info.ref_idx_l0 : cur.info.ref_idx_l1;
        for (unsigned by = r.y / 4u; by < (r.y + r.h) / 4u; ++by) {
            for (unsigned bx = r.x / 4u; bx < (r.x + r.w) / 4u; ++bx) {
                mvs[bx + 4 * by] = best;
                refs[2 * (by / 2) + bx / 2] = 0;
                cur.done_mask = static_cast<std::uint16_t>(cur.done_mask | (1u << (bx + 4 * by)));
            }
        }
    }
    return result;
}

template <class T>
void SliceEnc<T>::pred_block(const RefPic<T>& ref, std::ptrdiff_t mb_px, std::ptrdiff_t mb_py, unsigned x,
                             unsigned y, unsigned w, unsigned h, std::int16_t mvx, std::int16_t mvy,
                             PredBufs<T>& out) {
    require(x + w <= 16 && y + h <= 16, "pred_block: partition outside the macroblock");
    ref.mc_luma(mb_px + x, mb_py + y, w, h, mvx, mvy, std::span<T>(out.luma).subspan(x + 16 * y), 16);
    const std::size_t c = x / 2 + 8 * (y / 2);
    ref.mc_chroma((mb_px + x) / 2, (mb_py + y) / 2, w / 2, h / 2, mvx, mvy, std::span<T>(out.cb).subspan(c),
                  std::span<T>(out.cr).subspan(c), 8);
}

template <class T>
void SliceEnc<T>::cand_inter_info(MbCand<T>& cand, std::uint8_t mode, std::span<const std::int8_t, 8> refs,
                                  std::span<const Mv, 8> mvs, std::span<const Mv, 8> mvds) {
    require(mode < 4, "cand_inter_info: mode out of range");
    MbInfo& info = cand.info;
    if (mode == 0) {  // one partition: every block takes the same motion
        for (unsigned list = 0; list < 2; ++list) {
            const unsigned k = 4 * list;
            const bool used = refs[k] >= 0;
            (list == 0 ? info.mv_l0 : info.mv_l1).fill(used ? mvs[k] : Mv{});
            (list == 0 ? info.mvd_l0 : info.mvd_l1)
                .fill(used ? std::array<std::uint8_t, 2>{stored_mvd(mvds[k].x), stored_mvd(mvds[k].y)}
                           : std::array<std::uint8_t, 2>{0, 0});
        }
        info.ref_idx_l0.fill(refs[0]);
        info.ref_idx_l1.fill(refs[4]);
        return;
    }
    for (unsigned part = 0; part < part_count(mode); ++part) {
        const PartRect r = part_rect(mode, part);
        for (unsigned by = r.y / 4u; by < (r.y + r.h) / 4u; ++by) {
            for (unsigned bx = r.x / 4u; bx < (r.x + r.w) / 4u; ++bx) {
                const unsigned b = bx + 4 * by;
                for (unsigned list = 0; list < 2; ++list) {
                    const unsigned k = 4 * list + part;
                    auto& mv = list == 0 ? info.mv_l0 : info.mv_l1;
                    auto& mvd = list == 0 ? info.mvd_l0 : info.mvd_l1;
                    if (refs[k] < 0) {
                        mv[b] = {};
                        mvd[b] = {0, 0};
                    } else {
                        mv[b] = mvs[k];
                        mvd[b] = {stored_mvd(mvds[k].x), stored_mvd(mvds[k].y)};
                    }
                }
                info.ref_idx_l0[2 * (by / 2) + bx / 2] = refs[part];
                info.ref_idx_l1[2 * (by / 2) + bx / 2] = refs[4 + part];
            }
        }
    }
}

#define PLENK_MOTION_SEARCH_INSTANTIATE(T)                                                                       \
    template bool SliceEnc<T>::usable(Mv, std::ptrdiff_t, std::ptrdiff_t, std::size_t, std::size_t) const;      \
    template SearchResult SliceEnc<T>::search_part(const RefPic<T>&, const SearchReq&, std::span<const T, 256>,  \
                                                   std::span<const Mv>) const;                                 \
    template void SliceEnc<T>::pred_block(const RefPic<T>&, std::ptrdiff_t, std::ptrdiff_t, unsigned, unsigned, \
                                          unsigned, unsigned, std::int16_t, std::int16_t, PredBufs<T>&);        \
    template void SliceEnc<T>::cand_inter_info(MbCand<T>&, std::uint8_t, std::span<const std::int8_t, 8>,       \
                                               std::span<const Mv, 8>, std::span<const Mv, 8>);
PLENK_MOTION_SEARCH_INSTANTIATE(std::uint8_t)
PLENK_MOTION_SEARCH_INSTANTIATE(std::uint16_t)

}  // namespace plenk::video::encode
