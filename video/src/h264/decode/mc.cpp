// Inter prediction of a macroblock: its rectangles of uniform motion, the weights of each,
// and the windows fetched from the reference frames' published rows.

#include "h264/decode/slice_decoder.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/inter.hpp"

#include <algorithm>
#include <cstdint>

namespace plenk::video::h264::decode {

namespace {

struct PlaneOut {
    std::uint8_t* data;
    std::size_t len;
};

// Rows `first` .. `first + count - 1` of one plane of `ref` (clamped to the plane), each
// `cols` samples from signed column `x0` (clamped), into `win` with stride `win_stride`.
// `row_lines` is 16 for luma and 8 for chroma; `plane` picks the row's samples.
template <class PickPlane>
void fetch_window(const Frame& ref, PickPlane plane, std::uint32_t plane_width, std::uint32_t plane_height,
                  unsigned row_lines, std::int32_t x0, std::int32_t first, unsigned count, unsigned cols,
                  std::size_t direct_cols, std::uint8_t* win, std::size_t win_stride) {
    const bool inside = x0 >= 0 && static_cast<std::int64_t>(x0) + static_cast<std::int64_t>(direct_cols) <= plane_width;
    std::uint32_t cached_row = 0xFFFFFFFF;
    const FrameRow* row = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        const std::int64_t line64 = std::clamp<std::int64_t>(std::int64_t{first} + i, 0, std::int64_t{plane_height} - 1);
        const auto line = static_cast<std::uint32_t>(line64);
        const std::uint32_t r = line / row_lines;
        if (r != cached_row) {
            row = &ref.wait_row(r);
            cached_row = r;
        }
        const std::span<const std::uint8_t> samples = plane(*row);
        const std::size_t at = std::size_t{line % row_lines} * plane_width;
        require(at + plane_width <= samples.size());
        std::uint8_t* dst = win + i * win_stride;
        if (inside) {
            std::copy_n(samples.data() + at + static_cast<std::size_t>(x0), direct_cols, dst);
        } else {
            copy_clamped(std::span<const std::uint8_t>(samples.data() + at, plane_width), x0,
                         std::span<std::uint8_t>(dst, cols));
        }
    }
}

// The window of `lines` lines and `cols` columns from signed (x0, y0) straight in the plane
// of `ref` (stride `plane_width`), once its lines are final (Frame::lines_final); null when
// the window reaches outside the plane, where the clamped copy serves.
const std::uint8_t* direct_window(const Frame& ref, const std::uint8_t* plane, std::uint32_t plane_width,
                                  std::uint32_t plane_height, unsigned row_lines, std::int32_t x0, std::int32_t y0,
                                  unsigned lines, unsigned cols) {
    if (x0 < 0 || y0 < 0 || static_cast<std::int64_t>(x0) + cols > plane_width ||
        static_cast<std::int64_t>(y0) + lines > plane_height) {
        return nullptr;
    }
    const auto first = static_cast<std::uint32_t>(y0);
    ref.wait_lines(row_lines, first, first + lines - 1);
    return plane + std::size_t{first} * plane_width + static_cast<std::uint32_t>(x0);
}

// Predicts the w x h luma block at (x, y) and its chroma blocks from `ref` displaced by mv.
void predict_block(const Frame& ref, Mv mv, std::uint32_t x, std::uint32_t y, unsigned w, unsigned h, PlaneOut luma,
                   std::size_t luma_stride, PlaneOut cb, PlaneOut cr, std::size_t chroma_stride) {
    const std::int32_t mvx = mv.x, mvy = mv.y;
    const std::int32_t x_int = static_cast<std::int32_t>(x) + (mvx >> 2);
    const std::int32_t y_int = static_cast<std::int32_t>(y) + (mvy >> 2);
    const BlockParams lp{w, h, static_cast<std::uint32_t>(mvx & 3), static_cast<std::uint32_t>(mvy & 3)};
    const std::size_t luma_size = std::size_t{ref.width} * ref.height;
    // The kernels read no further than the window stride along a line.
    if (const std::uint8_t* at = direct_window(ref, ref.luma_plane(), ref.width, ref.height, 16, x_int - 2, y_int - 2,
                                               h + 5, LUMA_WIN_STRIDE)) {
        mc_luma_win(at, luma_size - static_cast<std::size_t>(at - ref.luma_plane()), ref.width, lp, luma.data, luma.len,
                    luma_stride);
    } else {
        std::uint8_t win[LUMA_WIN_SIZE];
        fetch_window(ref, [](const FrameRow& r) { return r.luma; }, ref.width, ref.height, 16, x_int - 2, y_int - 2,
                     h + 5, w + 5, LUMA_WIN_STRIDE, win, LUMA_WIN_STRIDE);
        mc_luma_win(win, LUMA_WIN_SIZE, LUMA_WIN_STRIDE, lp, luma.data, luma.len, luma_stride);
    }

    const unsigned cw = w / 2, ch = h / 2;
    const std::int32_t xc = static_cast<std::int32_t>(x / 2) + (mvx >> 3);
    const std::int32_t yc = static_cast<std::int32_t>(y / 2) + (mvy >> 3);
    const BlockParams cp{cw, ch, static_cast<std::uint32_t>(mvx & 7), static_cast<std::uint32_t>(mvy & 7)};
    const std::size_t chroma_size = std::size_t{ref.chroma_width} * ref.chroma_height;
    const std::uint8_t* cb_at = direct_window(ref, ref.cb_plane(), ref.chroma_width, ref.chroma_height, 8, xc, yc,
                                              ch + 1, CHROMA_WIN_STRIDE);
    if (cb_at) {
        const std::size_t off = static_cast<std::size_t>(cb_at - ref.cb_plane());
        mc_chroma_win(cb_at, chroma_size - off, ref.chroma_width, cp, cb.data, cb.len, chroma_stride);
        mc_chroma_win(ref.cr_plane() + off, chroma_size - off, ref.chroma_width, cp, cr.data, cr.len, chroma_stride);
        return;
    }
    std::uint8_t cwin[CHROMA_WIN_SIZE];
    fetch_window(ref, [](const FrameRow& r) { return r.cb; }, ref.chroma_width, ref.chroma_height, 8, xc, yc, ch + 1,
                 cw + 1, CHROMA_WIN_STRIDE, cwin, CHROMA_WIN_STRIDE);
    mc_chroma_win(cwin, CHROMA_WIN_SIZE, CHROMA_WIN_STRIDE, cp, cb.data, cb.len, chroma_stride);
    fetch_window(ref, [](const FrameRow& r) { return r.cr; }, ref.chroma_width, ref.chroma_height, 8, xc, yc, ch + 1,
                 cw + 1, CHROMA_WIN_STRIDE, cwin, CHROMA_WIN_STRIDE);
    mc_chroma_win(cwin, CHROMA_WIN_SIZE, CHROMA_WIN_STRIDE, cp, cr.data, cr.len, chroma_stride);
}

// Stores a block whose vectors are all whole-sample straight from the reference planes: the
// interpolation of such a block is a copy, so weighting or averaging the reference samples in
// place gives what predicting into buffers first gives. False, and nothing written, when a
// vector has a fractional chroma part or a window reaches outside its plane.
bool store_whole_samples(const FrameRef* const (&refs)[2], const Mv (&mv)[2], std::uint32_t x, std::uint32_t y,
                         unsigned w, unsigned h, const BlockWeights& luma_weights,
                         const BlockWeights (&chroma_weights)[2], PlaneViews& p) {
    struct Source {
        const std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
        std::size_t y_len = 0, c_len = 0;
    };
    // The vectors first: most blocks that fail, fail here.
    const Frame* any = nullptr;
    for (unsigned l = 0; l < 2; ++l) {
        if (!refs[l]) continue;
        const Frame& r = **refs[l];
        if ((mv[l].x & 7) != 0 || (mv[l].y & 7) != 0) return false;
        if (any && (r.width != any->width || r.height != any->height)) return false;
        any = &r;
    }
    if (!any) return false;
    Source src[2];
    for (unsigned l = 0; l < 2; ++l) {
        if (!refs[l]) continue;
        const Frame& r = **refs[l];
        const std::uint8_t* luma = direct_window(r, r.luma_plane(), r.width, r.height, 16,
                                                 static_cast<std::int32_t>(x) + (mv[l].x >> 2),
                                                 static_cast<std::int32_t>(y) + (mv[l].y >> 2), h, w);
        const std::uint8_t* cb = direct_window(r, r.cb_plane(), r.chroma_width, r.chroma_height, 8,
                                               static_cast<std::int32_t>(x / 2) + (mv[l].x >> 3),
                                               static_cast<std::int32_t>(y / 2) + (mv[l].y >> 3), h / 2, w / 2);
        if (!luma || !cb) return false;
        // Cr sits at the same offset in its plane as Cb.
        const std::size_t c_off = static_cast<std::size_t>(cb - r.cb_plane());
        const std::size_t c_size = std::size_t{r.chroma_width} * r.chroma_height;
        src[l] = {luma, cb, r.cr_plane() + c_off,
                  std::size_t{r.width} * r.height - static_cast<std::size_t>(luma - r.luma_plane()), c_size - c_off};
    }
    const std::size_t luma_at = std::size_t{y} * p.width + x;
    const std::size_t chroma_at = std::size_t{y / 2} * p.chroma_width + x / 2;
    require(span_of(p.width, w, h) <= p.y.size() - luma_at &&
            span_of(p.chroma_width, w / 2, h / 2) <= p.u.size() - chroma_at);
    // Two plainly averaged predictions (the common case) go to the averaging kernel at once.
    const auto store = [&](std::uint8_t* dst, std::size_t dst_len, std::size_t dst_stride, const std::uint8_t* p0,
                           std::size_t l0, const std::uint8_t* p1, std::size_t l1, std::size_t stride, unsigned bw,
                           unsigned bh, const BlockWeights& b) {
        if (p0 && p1 && plain_average(b)) average_store(dst, dst_stride, p0, p1, stride, bw, bh);
        else weighted_store(dst, dst_len, dst_stride, p0, l0, p1, l1, stride, bw, bh, b);
    };
    store(p.y.data() + luma_at, p.y.size() - luma_at, p.width, src[0].y, src[0].y_len, src[1].y, src[1].y_len,
          any->width, w, h, luma_weights);
    store(p.u.data() + chroma_at, p.u.size() - chroma_at, p.chroma_width, src[0].cb, src[0].c_len, src[1].cb,
          src[1].c_len, any->chroma_width, w / 2, h / 2, chroma_weights[0]);
    store(p.v.data() + chroma_at, p.v.size() - chroma_at, p.chroma_width, src[0].cr, src[0].c_len, src[1].cr,
          src[1].c_len, any->chroma_width, w / 2, h / 2, chroma_weights[1]);
    return true;
}

// Asks the caches for the 64-byte line holding `p`. Written as an instruction of its own:
// GCC deletes loops whose only statements are __builtin_prefetch calls.
inline void prefetch_line(const std::uint8_t* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

bool same_line(const std::uint8_t* a, const std::uint8_t* b) {
    return (reinterpret_cast<std::uintptr_t>(a) >> 6) == (reinterpret_cast<std::uintptr_t>(b) >> 6);
}

// Prefetches the lines of one plane window (clamped to the plane): the line of the first
// and, when another, of the last sample of each row.
void prefetch_window(const std::uint8_t* plane, std::uint32_t width, std::uint32_t height, std::int32_t x0,
                     std::int32_t y0, unsigned cols, unsigned lines) {
    if (width == 0 || height == 0) return;
    const auto clamp = [](std::int32_t v, std::uint32_t size) {
        return static_cast<std::uint32_t>(std::clamp<std::int32_t>(v, 0, static_cast<std::int32_t>(size) - 1));
    };
    const std::uint32_t left = clamp(x0, width), right = clamp(x0 + static_cast<std::int32_t>(cols) - 1, width);
    const std::uint32_t top = clamp(y0, height), bottom = clamp(y0 + static_cast<std::int32_t>(lines) - 1, height);
    for (std::uint32_t line = top; line <= bottom; ++line) {
        const std::uint8_t* row = plane + std::size_t{line} * width;
        prefetch_line(row + left);
        if (!same_line(row + left, row + right)) prefetch_line(row + right);
    }
}

}  // namespace

void SliceDecoder::prefetch_inter(std::int32_t ahead) const {
    // The four macroblocks of a 64-sample group read much the same lines to their right, so
    // the look ahead is asked once a group.
    if (ahead != 0 && mb_x_ % 4 != 0) return;
    const MbState& m = cur();
    // A macroblock of one motion needs one window per list; others one per 8x8 quadrant,
    // by the motion of its first block.
    const unsigned quadrants = uniform_motion(pic_.mbs, mb_addr_) ? 1 : 4;
    const unsigned size = quadrants == 1 ? 16 : 8;
    for (unsigned q = 0; q < quadrants; ++q) {
        const unsigned bx = 2 * (q % 2), by = 2 * (q / 2);
        for (unsigned l = 0; l < 2; ++l) {
            const std::int32_t r = m.ref_idx[l][by + bx / 2];
            const auto& list = l == 0 ? ref_lists_.list0 : ref_lists_.list1;
            if (r < 0 || static_cast<std::size_t>(r) >= list.size()) continue;
            const Frame& ref = *list[static_cast<std::size_t>(r)].frame;
            if (ref.height == 0) continue;
            const Mv mv = m.mv[l][by * 4 + bx];
            const auto x = static_cast<std::int32_t>(mb_x_ * 16 + bx * 4) + ahead, y = static_cast<std::int32_t>(mb_y_ * 16 + by * 4);
            const std::int32_t y_int = y + (mv.y >> 2);
            // Lines another thread is still writing are left alone: fetching them early only
            // takes them from that thread's cache.
            const std::int32_t last = std::clamp<std::int32_t>(y_int + static_cast<std::int32_t>(size) - 1, 0,
                                                               static_cast<std::int32_t>(ref.height) - 1);
            if (!ref.lines_final(16, static_cast<std::uint32_t>(last))) continue;
            // The block's own rows with the six-tap filter's columns: the filter's rows above
            // and below cost more in prefetches than they save.
            prefetch_window(ref.luma_plane(), ref.width, ref.height, x + (mv.x >> 2) - 2, y_int, size + 5, size);
            const std::int32_t xc = x / 2 + (mv.x >> 3), yc = y / 2 + (mv.y >> 3);
            prefetch_window(ref.cb_plane(), ref.chroma_width, ref.chroma_height, xc, yc, size / 2 + 1, size / 2);
            prefetch_window(ref.cr_plane(), ref.chroma_width, ref.chroma_height, xc, yc, size / 2 + 1, size / 2);
        }
    }
}

void SliceDecoder::prefetch_own_lines(std::int32_t ahead) const {
    // Once a group of four macroblocks, as the motion's look ahead.
    if (ahead < 0 || mb_x_ % 4 != 0) return;
    const PlaneViews& p = pic_.planes;
    const std::size_t luma_at = std::size_t{mb_y_} * 16 * p.width + mb_x_ * 16 + static_cast<std::size_t>(ahead);
    const std::size_t chroma_at = std::size_t{mb_y_} * 8 * p.chroma_width + mb_x_ * 8 + static_cast<std::size_t>(ahead / 2);
    if (luma_at + 15 * std::size_t{p.width} >= p.y.size() || chroma_at + 7 * std::size_t{p.chroma_width} >= p.u.size()) {
        return;
    }
    for (unsigned r = 0; r < 16; ++r) prefetch_line(p.y.data() + luma_at + r * p.width);
    for (unsigned r = 0; r < 8; ++r) {
        prefetch_line(p.u.data() + chroma_at + r * p.chroma_width);
        prefetch_line(p.v.data() + chroma_at + r * p.chroma_width);
    }
}

void SliceDecoder::predict_inter() {
    if (mb_kind == MB_P_SKIP) {
        mc_rect(0, 0, 4, 4);
        return;
    }
    const unsigned s = sps_.direct_8x8_inference_flag ? 2 : 1;
    if (mb_kind == MB_B_SKIP || mb_kind == MB_B_DIRECT) {
        if (uniform_motion(pic_.mbs, mb_addr_)) {
            mc_rect(0, 0, 4, 4);
            return;
        }
        for (unsigned y = 0; y < 4; y += s) {
            for (unsigned x = 0; x < 4; x += s) mc_rect(x, y, s, s);
        }
        return;
    }
    switch (mb_shape) {
        case 0: mc_rect(0, 0, 4, 4); return;
        case 1: mc_rect(0, 0, 4, 2); mc_rect(0, 2, 4, 2); return;
        case 2: mc_rect(0, 0, 2, 4); mc_rect(2, 0, 2, 4); return;
        default: break;
    }
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned ox = 2 * (k % 2), oy = 2 * (k / 2);
        if (sub_mb[k].direct) {
            if (s == 2) {
                mc_rect(ox, oy, 2, 2);
            } else {
                for (unsigned i = 0; i < 4; ++i) mc_rect(ox + i % 2, oy + i / 2, 1, 1);
            }
            continue;
        }
        switch (sub_mb[k].shape) {
            case 0: mc_rect(ox, oy, 2, 2); break;
            case 1: mc_rect(ox, oy, 2, 1); mc_rect(ox, oy + 1, 2, 1); break;
            case 2: mc_rect(ox, oy, 1, 2); mc_rect(ox + 1, oy, 1, 2); break;
            default:
                for (unsigned i = 0; i < 4; ++i) mc_rect(ox + i % 2, oy + i / 2, 1, 1);
                break;
        }
    }
}

void SliceDecoder::mc_rect(unsigned bx, unsigned by, unsigned bw, unsigned bh) {
    const MbState& m = cur();
    const unsigned k8 = (by & ~1u) + bx / 2, k4 = by * 4 + bx;
    const std::int32_t r[2] = {m.ref_idx[0][k8], m.ref_idx[1][k8]};
    const Mv mv[2] = {m.mv[0][k4], m.mv[1][k4]};

    BlockWeights bw_luma, bw_chroma[2];
    if (weights_.mode == 1) {
        bw_luma.weighted = true;
        bw_luma.log_wd = static_cast<std::int32_t>(weights_.luma_log2_denom);
        for (unsigned c = 0; c < 2; ++c) {
            bw_chroma[c].weighted = true;
            bw_chroma[c].log_wd = static_cast<std::int32_t>(weights_.chroma_log2_denom);
        }
        for (unsigned l = 0; l < 2; ++l) {
            std::int32_t lw = 0, lo = 0, cwt[2] = {0, 0}, co[2] = {0, 0};
            if (r[l] >= 0) {
                const auto i = static_cast<std::size_t>(r[l]);
                if (i < weights_.luma[l].size()) {
                    lw = weights_.luma[l][i].first;
                    lo = weights_.luma[l][i].second;
                    for (unsigned c = 0; c < 2; ++c) {
                        cwt[c] = weights_.chroma[l][i][c].first;
                        co[c] = weights_.chroma[l][i][c].second;
                    }
                } else {
                    lw = std::int32_t{1} << weights_.luma_log2_denom;
                    cwt[0] = cwt[1] = std::int32_t{1} << weights_.chroma_log2_denom;
                }
            }
            (l == 0 ? bw_luma.w0 : bw_luma.w1) = lw;
            (l == 0 ? bw_luma.o0 : bw_luma.o1) = lo;
            for (unsigned c = 0; c < 2; ++c) {
                (l == 0 ? bw_chroma[c].w0 : bw_chroma[c].w1) = cwt[c];
                (l == 0 ? bw_chroma[c].o0 : bw_chroma[c].o1) = co[c];
            }
        }
    } else if (weights_.mode == 2 && r[0] >= 0 && r[1] >= 0) {
        const std::size_t i = static_cast<std::size_t>(r[0]) * weights_.implicit_stride + static_cast<std::size_t>(r[1]);
        const auto [w0, w1] = weights_.implicit[checked(i, weights_.implicit.size())];
        bw_luma = {true, 5, w0, w1, 0, 0};
        bw_chroma[0] = bw_chroma[1] = bw_luma;
    }

    const std::uint32_t x = mb_x_ * 16 + bx * 4, y = mb_y_ * 16 + by * 4;
    const unsigned w = bw * 4, h = bh * 4;
    const FrameRef* refs[2] = {nullptr, nullptr};
    for (unsigned l = 0; l < 2; ++l) {
        const auto& list = l == 0 ? ref_lists_.list0 : ref_lists_.list1;
        if (r[l] >= 0 && static_cast<std::size_t>(r[l]) < list.size()) refs[l] = &list[static_cast<std::size_t>(r[l])].frame;
    }
    PlaneViews& p = pic_.planes;
    const std::size_t luma_at = std::size_t{y} * p.width + x;
    const std::size_t chroma_at = std::size_t{y / 2} * p.chroma_width + x / 2;
    require(luma_at < p.y.size() && chroma_at < p.u.size());
    // Explicit weights of 1 << logWD with offset 0 leave a one-list prediction as it is, so
    // such blocks go straight into the picture like unweighted ones.
    const auto unit = [&](const BlockWeights& b) {
        const std::int32_t one = std::int32_t{1} << b.log_wd;
        return (!refs[0] || (b.w0 == one && b.o0 == 0)) && (!refs[1] || (b.w1 == one && b.o1 == 0));
    };
    const bool weighted = bw_luma.weighted && !(unit(bw_luma) && unit(bw_chroma[0]) && unit(bw_chroma[1]));
    if (!weighted && (refs[0] == nullptr) != (refs[1] == nullptr)) {
        const Frame& ref = **(refs[0] ? refs[0] : refs[1]);
        predict_block(ref, refs[0] ? mv[0] : mv[1], x, y, w, h, {p.y.data() + luma_at, p.y.size() - luma_at}, p.width,
                      {p.u.data() + chroma_at, p.u.size() - chroma_at}, {p.v.data() + chroma_at, p.v.size() - chroma_at},
                      p.chroma_width);
        return;
    }
    if (!refs[0] && !refs[1]) return;
    if (store_whole_samples(refs, mv, x, y, w, h, bw_luma, bw_chroma, p)) return;
    CoeffBuf& cb = *coeffs_;
    for (unsigned l = 0; l < 2; ++l) {
        if (!refs[l]) continue;
        predict_block(**refs[l], mv[l], x, y, w, h, {cb.pred_luma[l], 256}, 16, {cb.pred_chroma[l][0], 64},
                      {cb.pred_chroma[l][1], 64}, 8);
    }
    const auto pred = [&](unsigned l, const std::uint8_t* d) -> const std::uint8_t* { return refs[l] ? d : nullptr; };
    weighted_store(p.y.data() + luma_at, p.y.size() - luma_at, p.width, pred(0, cb.pred_luma[0]), 256,
                   pred(1, cb.pred_luma[1]), 256, 16, w, h, bw_luma);
    weighted_store(p.u.data() + chroma_at, p.u.size() - chroma_at, p.chroma_width, pred(0, cb.pred_chroma[0][0]), 64,
                   pred(1, cb.pred_chroma[1][0]), 64, 8, w / 2, h / 2, bw_chroma[0]);
    weighted_store(p.v.data() + chroma_at, p.v.size() - chroma_at, p.chroma_width, pred(0, cb.pred_chroma[0][1]), 64,
                   pred(1, cb.pred_chroma[1][1]), 64, 8, w / 2, h / 2, bw_chroma[1]);
}

}  // namespace plenk::video::h264::decode
