// Inter prediction kernels: the plain arithmetic and the bounded entry points.

#include "h264/decode/inter.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/kernels.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plenk::video::h264::decode {

namespace {

std::uint8_t clip255(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// The widths the kernel table serves; others go to the plain loops.
bool is_fast_width(unsigned w) { return w == 2 || w == 4 || w == 8 || w == 16; }

// The 6-tap filter 1, -5, 20, 20, -5, 1 over p[0], p[step], ... p[5 * step].
std::int32_t tap6(const std::uint8_t* p, std::size_t step) {
    return p[0] - 5 * p[step] + 20 * p[2 * step] + 20 * p[3 * step] - 5 * p[4 * step] + p[5 * step];
}

// Any width: the samples at fractional position (fx, fy). Kept out of line, as is
// chroma_plain, so that the checked entry points stay small on their way to a kernel.
[[gnu::noinline]] void luma_plain(const std::uint8_t* win, std::size_t ws, std::uint8_t* out, std::size_t os, unsigned w, unsigned h,
                unsigned fx, unsigned fy) {
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const std::uint8_t* g = win + (y + 2) * ws + x + 2;  // sample G
            const auto half_h = [&](const std::uint8_t* at) { return clip255((tap6(at - 2, 1) + 16) >> 5); };
            const auto half_v = [&](const std::uint8_t* at) { return clip255((tap6(at - 2 * ws, ws) + 16) >> 5); };
            const auto centre = [&] {
                std::int32_t j1 = 0;
                static constexpr int taps[6] = {1, -5, 20, 20, -5, 1};
                for (int k = 0; k < 6; ++k) {
                    j1 += taps[k] * tap6(g + (static_cast<std::ptrdiff_t>(k) - 2) * static_cast<std::ptrdiff_t>(ws) - 2, 1);
                }
                return clip255((j1 + 512) >> 10);
            };
            const auto avg = [](int a, int b) { return static_cast<std::uint8_t>((a + b + 1) >> 1); };
            std::uint8_t v = 0;
            const std::uint8_t G = g[0];
            switch (fy * 4 + fx) {
                case 0: v = G; break;
                case 1: v = avg(G, half_h(g)); break;
                case 2: v = half_h(g); break;
                case 3: v = avg(g[1], half_h(g)); break;
                case 4: v = avg(G, half_v(g)); break;
                case 8: v = half_v(g); break;
                case 12: v = avg(g[ws], half_v(g)); break;
                case 5: v = avg(half_h(g), half_v(g)); break;            // e
                case 7: v = avg(half_h(g), half_v(g + 1)); break;        // g
                case 13: v = avg(half_h(g + ws), half_v(g)); break;      // p
                case 15: v = avg(half_h(g + ws), half_v(g + 1)); break;  // r
                case 6: v = avg(half_h(g), centre()); break;             // f
                case 14: v = avg(half_h(g + ws), centre()); break;       // q
                case 9: v = avg(half_v(g), centre()); break;             // i
                case 11: v = avg(half_v(g + 1), centre()); break;        // k
                case 10: v = centre(); break;                            // j
                default: break;
            }
            out[y * os + x] = v;
        }
    }
}

template <unsigned W, unsigned F>
void luma_entry(const std::uint8_t* win, std::size_t ws, std::uint8_t* out, std::size_t os, unsigned h) {
    luma_plain(win, ws, out, os, W, h, F % 4, F / 4);
}

[[gnu::noinline]] void chroma_plain(const std::uint8_t* win, std::size_t ws, std::uint8_t* out, std::size_t os, unsigned w, unsigned h,
                  unsigned fx, unsigned fy) {
    const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
    for (unsigned y = 0; y < h; ++y) {
        const std::uint8_t* r0 = win + y * ws;
        const std::uint8_t* r1 = r0 + ws;
        for (unsigned x = 0; x < w; ++x) {
            out[y * os + x] = static_cast<std::uint8_t>((a * r0[x] + b * r0[x + 1] + c * r1[x] + d * r1[x + 1] + 32) >> 6);
        }
    }
}

template <unsigned W>
void chroma_entry(const std::uint8_t* win, std::size_t ws, std::uint8_t* out, std::size_t os, unsigned h, unsigned fx,
                  unsigned fy) {
    chroma_plain(win, ws, out, os, W, h, fx, fy);
}

void avg_plain(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p0, const std::uint8_t* p1, std::size_t ps,
               unsigned w, unsigned h) {
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) dst[y * ds + x] = static_cast<std::uint8_t>((p0[y * ps + x] + p1[y * ps + x] + 1) >> 1);
    }
}

void weight_uni_plain(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p, std::size_t ps, unsigned w, unsigned h,
                      int log_wd, int weight, int offset) {
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const std::int32_t v = p[y * ps + x] * weight;
            dst[y * ds + x] = clip255(log_wd >= 1 ? ((v + (1 << (log_wd - 1))) >> log_wd) + offset : v + offset);
        }
    }
}

void weight_bi_plain(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p0, const std::uint8_t* p1, std::size_t ps,
                     unsigned w, unsigned h, int log_wd, int w0, int w1, int offset) {
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const std::int32_t v = p0[y * ps + x] * w0 + p1[y * ps + x] * w1;
            dst[y * ds + x] = clip255(((v + (1 << log_wd)) >> (log_wd + 1)) + offset);
        }
    }
}

int luma_variant(unsigned w) { return w == 16 ? 0 : w == 8 ? 1 : w == 4 ? 2 : -1; }
int chroma_variant(unsigned w) { return w == 8 ? 0 : w == 4 ? 1 : w == 2 ? 2 : -1; }

// Every store kernel's factors stay inside 32-bit arithmetic: logWD <= 7 (denominators
// are at most 7), weights and offsets within the ranges the slice header admits.
bool weights_in_range(const BlockWeights& b) {
    const auto in = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
    return in(b.log_wd, 0, 7) && in(b.w0, -256, 256) && in(b.w1, -256, 256) && in(b.o0, -256, 255) &&
           in(b.o1, -256, 255);
}

}  // namespace

void mc_luma_win(const std::uint8_t* win, std::size_t win_len, std::size_t win_stride, const BlockParams& p,
                 std::uint8_t* out, std::size_t out_len, std::size_t out_stride) {
    if (p.w == 0 || p.h == 0) return;
    require(p.fx < 4 && p.fy < 4 && p.w <= win_stride - 5 && win_stride >= 5);
    require(span_of(win_stride, p.w + 5, p.h + 5) <= win_len && span_of(out_stride, p.w, p.h) <= out_len);
    const int v = luma_variant(p.w);
    if (v < 0) {
        luma_plain(win, win_stride, out, out_stride, p.w, p.h, p.fx, p.fy);
        return;
    }
    kernels().mc_luma[v][p.fy * 4 + p.fx](win, win_stride, out, out_stride, p.h);
}

void mc_chroma_win(const std::uint8_t* win, std::size_t win_len, std::size_t win_stride, const BlockParams& p,
                   std::uint8_t* out, std::size_t out_len, std::size_t out_stride) {
    if (p.w == 0 || p.h == 0) return;
    require(p.fx < 8 && p.fy < 8 && win_stride >= p.w + 1);
    require(span_of(win_stride, p.w + 1, p.h + 1) <= win_len && span_of(out_stride, p.w, p.h) <= out_len);
    const int v = chroma_variant(p.w);
    if (v < 0) {
        chroma_plain(win, win_stride, out, out_stride, p.w, p.h, p.fx, p.fy);
        return;
    }
    kernels().mc_chroma[v](win, win_stride, out, out_stride, p.h, p.fx, p.fy);
}

void average_store(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* pred0, const std::uint8_t* pred1,
                   std::size_t pred_stride, unsigned w, unsigned h) {
    (is_fast_width(w) ? kernels().avg : avg_plain)(dst, dst_stride, pred0, pred1, pred_stride, w, h);
}

void weighted_store(std::uint8_t* dst, std::size_t dst_len, std::size_t dst_stride, const std::uint8_t* pred0,
                    std::size_t pred0_len, const std::uint8_t* pred1, std::size_t pred1_len, std::size_t pred_stride,
                    unsigned w, unsigned h, const BlockWeights& b) {
    if (w == 0 || h == 0 || (!pred0 && !pred1)) return;
    const std::size_t need = span_of(pred_stride, w, h);
    require(span_of(dst_stride, w, h) <= dst_len && (!pred0 || need <= pred0_len) && (!pred1 || need <= pred1_len));
    require(!b.weighted || weights_in_range(b));
    const auto& k = kernels();
    const bool fast_width = is_fast_width(w);
    const auto uni = fast_width ? k.weight_uni : weight_uni_plain;
    const auto bi = fast_width ? k.weight_bi : weight_bi_plain;
    if (pred0 && pred1) {
        const std::int32_t offset = (b.o0 + b.o1 + 1) >> 1;
        if (plain_average(b)) {
            average_store(dst, dst_stride, pred0, pred1, pred_stride, w, h);
        } else {
            bi(dst, dst_stride, pred0, pred1, pred_stride, w, h, b.log_wd, b.w0, b.w1, offset);
        }
        return;
    }
    const std::uint8_t* p = pred0 ? pred0 : pred1;
    if (!b.weighted) {
        for (unsigned y = 0; y < h; ++y) std::memcpy(dst + y * dst_stride, p + y * pred_stride, w);
        return;
    }
    uni(dst, dst_stride, p, pred_stride, w, h, b.log_wd, pred0 ? b.w0 : b.w1, pred0 ? b.o0 : b.o1);
}

void fill_plain_inter(DecodeKernels& k) {
    [&]<std::size_t... F>(std::index_sequence<F...>) {
        ((k.mc_luma[0][F] = luma_entry<16, F>), ...);
        ((k.mc_luma[1][F] = luma_entry<8, F>), ...);
        ((k.mc_luma[2][F] = luma_entry<4, F>), ...);
    }(std::make_index_sequence<16>{});
    k.mc_chroma[0] = chroma_entry<8>;
    k.mc_chroma[1] = chroma_entry<4>;
    k.mc_chroma[2] = chroma_entry<2>;
    k.avg = avg_plain;
    k.weight_uni = weight_uni_plain;
    k.weight_bi = weight_bi_plain;
}

}  // namespace plenk::video::h264::decode
