// Intra prediction: edge gathering (availability, substitution, 8x8 filtering) and the plain
// predictors of every mode.

#include "h264/decode/intra.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/kernels.hpp"

#include <algorithm>
#include <cstring>

namespace plenk::video::h264::decode {

namespace {

// Edge samples of an N x N block: e.top[0] is the top-left sample, e.top[1 + i] the row above
// (2N samples for 4x4 and 8x8 blocks), e.left[i] the column to the left.
struct Edges {
    std::uint8_t top[1 + 32] = {};
    std::uint8_t left[16] = {};
    bool has_top = false, has_left = false;
};

std::uint8_t tap3(int a, int b, int c) { return static_cast<std::uint8_t>((a + 2 * b + c + 2) >> 2); }
std::uint8_t tap2(int a, int b) { return static_cast<std::uint8_t>((a + b + 1) >> 1); }
std::uint8_t clip1(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Directional and DC modes of 4x4 (N = 4) and 8x8 (N = 8) blocks. P(x, y) with x or y = -1
// reads the edges; the formulas are those of the Intra_NxN prediction clauses.
template <int N>
void pred_nxn(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left, int mode) {
    const auto P = [&](int x, int y) -> int { return y < 0 ? top[x] : left[y]; };  // top[-1] = top-left
    const int last = 2 * N - 3;  // zHU at which Horizontal_Up turns into (a + 3b + 2) >> 2
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            int v = 0;
            switch (mode) {
                case 0: v = P(x, -1); break;
                case 1: v = P(-1, y); break;
                case 3:
                    v = (x == N - 1 && y == N - 1) ? (P(2 * N - 2, -1) + 3 * P(2 * N - 1, -1) + 2) >> 2
                                                   : tap3(P(x + y, -1), P(x + y + 1, -1), P(x + y + 2, -1));
                    break;
                case 4:
                    if (x > y) v = tap3(P(x - y - 2, -1), P(x - y - 1, -1), P(x - y, -1));
                    else if (x < y) v = tap3(P(-1, y - x - 2), P(-1, y - x - 1), P(-1, y - x));
                    else v = tap3(P(0, -1), P(-1, -1), P(-1, 0));
                    break;
                case 5: {
                    const int z = 2 * x - y;
                    if (z >= 0 && z % 2 == 0) v = tap2(P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                    else if (z > 0) v = tap3(P(x - (y >> 1) - 2, -1), P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                    else if (z == -1) v = tap3(P(-1, 0), P(-1, -1), P(0, -1));
                    else v = tap3(P(-1, y - 2 * x - 1), P(-1, y - 2 * x - 2), P(-1, y - 2 * x - 3));
                    break;
                }
                case 6: {
                    const int z = 2 * y - x;
                    if (z >= 0 && z % 2 == 0) v = tap2(P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                    else if (z > 0) v = tap3(P(-1, y - (x >> 1) - 2), P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                    else if (z == -1) v = tap3(P(-1, 0), P(-1, -1), P(0, -1));
                    else v = tap3(P(x - 2 * y - 1, -1), P(x - 2 * y - 2, -1), P(x - 2 * y - 3, -1));
                    break;
                }
                case 7:
                    v = (y % 2 == 0) ? tap2(P(x + (y >> 1), -1), P(x + (y >> 1) + 1, -1))
                                     : tap3(P(x + (y >> 1), -1), P(x + (y >> 1) + 1, -1), P(x + (y >> 1) + 2, -1));
                    break;
                default: {  // 8 Horizontal_Up
                    const int z = x + 2 * y;
                    if (z < last && z % 2 == 0) v = tap2(P(-1, y + (x >> 1)), P(-1, y + (x >> 1) + 1));
                    else if (z < last) v = tap3(P(-1, y + (x >> 1)), P(-1, y + (x >> 1) + 1), P(-1, y + (x >> 1) + 2));
                    else if (z == last) v = (P(-1, N - 2) + 3 * P(-1, N - 1) + 2) >> 2;
                    else v = P(-1, N - 1);
                    break;
                }
            }
            dst[y * stride + x] = static_cast<std::uint8_t>(v);
        }
    }
}

template <int N, int M>
void nxn_entry(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left) {
    pred_nxn<N>(dst, stride, top, left, M);
}

// DC of 4x4/8x8 blocks needs to know which edges exist; the table entry is used with the
// sums prepared by the caller, so DC is handled here rather than in the table.
void fill(std::uint8_t* dst, std::size_t stride, int n, std::uint8_t v) {
    for (int y = 0; y < n; ++y) std::memset(dst + y * stride, v, static_cast<std::size_t>(n));
}

int sum(const std::uint8_t* p, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += p[i];
    return s;
}

std::uint8_t dc_value(const Edges& e, int n, int shift) {
    if (e.has_top && e.has_left) return static_cast<std::uint8_t>((sum(e.top + 1, n) + sum(e.left, n) + n) >> (shift + 1));
    if (e.has_top) return static_cast<std::uint8_t>((sum(e.top + 1, n) + n / 2) >> shift);
    if (e.has_left) return static_cast<std::uint8_t>((sum(e.left, n) + n / 2) >> shift);
    return 128;
}

void p16_vertical(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t*) {
    for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, top, 16);
}
void p16_horizontal(std::uint8_t* dst, std::size_t stride, const std::uint8_t*, const std::uint8_t* left) {
    for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, left[y], 16);
}
template <int N>
void plane_plain(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left) {
    // 16x16: (5 * H + 32) >> 6 around centre 7; 8x8 chroma: (34 * H + 32) >> 6 around centre 3.
    const int half = N / 2;
    const auto T = [&](int x) -> int { return top[x]; };                    // top[-1] = top-left
    const auto L = [&](int y) -> int { return y < 0 ? top[-1] : left[y]; };
    int H = 0, V = 0;
    for (int i = 0; i < half; ++i) {
        H += (i + 1) * (T(half + i) - T(half - 2 - i));
        V += (i + 1) * (L(half + i) - L(half - 2 - i));
    }
    const int k = N == 16 ? 5 : 34;
    const int a = 16 * (L(N - 1) + T(N - 1));
    const int b = (k * H + 32) >> 6, c = (k * V + 32) >> 6;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) dst[y * stride + x] = clip1((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
    }
}
void chroma_horizontal(std::uint8_t* dst, std::size_t stride, const std::uint8_t*, const std::uint8_t* left) {
    for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, left[y], 8);
}
void chroma_vertical(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t*) {
    for (int y = 0; y < 8; ++y) std::memcpy(dst + y * stride, top, 8);
}
// DC entries of the table: with both edges, as the encoder-side callers use them; the
// one-edge and no-edge cases are decided in the wrappers below.
void p16_dc_both(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left) {
    fill(dst, stride, 16, static_cast<std::uint8_t>((sum(top, 16) + sum(left, 16) + 16) >> 5));
}
void chroma_dc_both(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left) {
    for (int q = 0; q < 4; ++q) {
        const int xo = (q & 1) * 4, yo = (q >> 1) * 4;
        int v;
        if (q == 1) v = (sum(top + xo, 4) + 2) >> 2;
        else if (q == 2) v = (sum(left + yo, 4) + 2) >> 2;
        else v = (sum(top + xo, 4) + sum(left + yo, 4) + 4) >> 3;
        for (int y = 0; y < 4; ++y) std::memset(dst + (yo + y) * stride + xo, v, 4);
    }
}

// Checks that the block and its usable neighbours lie inside the plane.
void require_block(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, std::size_t n,
                   std::size_t top_width, IntraAvail a) {
    require(stride > 0 && x + n <= stride);
    require((y + n - 1) * stride + x + n <= plane.size());
    if (a.top) require(y >= 1 && x + top_width <= stride);
    if (a.left) require(x >= 1);
    if (a.top_left) require(x >= 1 && y >= 1);
}

// Gathers the edges of a 4x4 or 8x8 block: unusable samples are 128, missing top-right
// samples copies of the last top sample.
Edges gather_nxn(std::span<const std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, int n,
                 IntraAvail a, const std::uint8_t* above) {
    Edges e;
    std::memset(e.top, 128, sizeof e.top);
    std::memset(e.left, 128, sizeof e.left);
    const bool top_right = a.top && a.top_right;
    require_block({const_cast<std::uint8_t*>(plane.data()), plane.size()}, stride, x, y, static_cast<std::size_t>(n),
                  static_cast<std::size_t>(top_right ? 2 * n : n), a);
    e.has_top = a.top;
    e.has_left = a.left;
    const std::uint8_t* line = above ? above : y > 0 ? plane.data() + (y - 1) * stride : nullptr;
    if (a.top) {
        const std::uint8_t* row = line + x;
        std::memcpy(e.top + 1, row, static_cast<std::size_t>(n));
        if (top_right) std::memcpy(e.top + 1 + n, row + n, static_cast<std::size_t>(n));
        else std::memset(e.top + 1 + n, row[n - 1], static_cast<std::size_t>(n));
    }
    if (a.left) {
        for (int i = 0; i < n; ++i) e.left[i] = plane[(y + static_cast<std::size_t>(i)) * stride + x - 1];
    }
    if (a.top_left) e.top[0] = line[x - 1];
    return e;
}

// The reference sample filtering of 8x8 blocks.
Edges filter_8x8(const Edges& e, IntraAvail a) {
    Edges f = e;
    const std::uint8_t* t = e.top + 1;
    if (a.top) {
        f.top[1] = a.top_left ? tap3(e.top[0], t[0], t[1]) : static_cast<std::uint8_t>((3 * t[0] + t[1] + 2) >> 2);
        for (int i = 1; i < 15; ++i) f.top[1 + i] = tap3(t[i - 1], t[i], t[i + 1]);
        f.top[16] = static_cast<std::uint8_t>((t[14] + 3 * t[15] + 2) >> 2);
    }
    if (a.top_left) {
        if (a.top && a.left) f.top[0] = tap3(t[0], e.top[0], e.left[0]);
        else if (a.top) f.top[0] = static_cast<std::uint8_t>((3 * e.top[0] + t[0] + 2) >> 2);
        else if (a.left) f.top[0] = static_cast<std::uint8_t>((3 * e.top[0] + e.left[0] + 2) >> 2);
    }
    if (a.left) {
        const std::uint8_t* l = e.left;
        f.left[0] = a.top_left ? tap3(e.top[0], l[0], l[1]) : static_cast<std::uint8_t>((3 * l[0] + l[1] + 2) >> 2);
        for (int i = 1; i < 7; ++i) f.left[i] = tap3(l[i - 1], l[i], l[i + 1]);
        f.left[7] = static_cast<std::uint8_t>((l[6] + 3 * l[7] + 2) >> 2);
    }
    return f;
}

// Edges of a 16x16 or chroma block: unusable top and left samples are 0, the top-left 128.
Edges gather_large(std::span<const std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, int n,
                   IntraAvail a, const std::uint8_t* above) {
    Edges e;
    e.top[0] = 128;
    require_block({const_cast<std::uint8_t*>(plane.data()), plane.size()}, stride, x, y, static_cast<std::size_t>(n),
                  static_cast<std::size_t>(n), a);
    e.has_top = a.top;
    e.has_left = a.left;
    const std::uint8_t* line = above ? above : y > 0 ? plane.data() + (y - 1) * stride : nullptr;
    if (a.top) std::memcpy(e.top + 1, line + x, static_cast<std::size_t>(n));
    if (a.left) {
        for (int i = 0; i < n; ++i) e.left[i] = plane[(y + static_cast<std::size_t>(i)) * stride + x - 1];
    }
    if (a.top_left) e.top[0] = line[x - 1];
    return e;
}

}  // namespace

namespace intra {

void pred4x4_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                        std::uint8_t mode, IntraAvail avail, const std::uint8_t* above) {
    const Edges e = gather_nxn(plane, stride, x, y, 4, avail, above);
    std::uint8_t* dst = plane.data() + y * stride + x;
    const unsigned m = std::min<unsigned>(mode, 8);
    if (m == 2) return fill(dst, stride, 4, dc_value(e, 4, 2));
    kernels().pred4x4[m](dst, stride, e.top + 1, e.left);
}

void pred8x8_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                        std::uint8_t mode, IntraAvail avail, const std::uint8_t* above) {
    const Edges f = filter_8x8(gather_nxn(plane, stride, x, y, 8, avail, above), avail);
    std::uint8_t* dst = plane.data() + y * stride + x;
    const unsigned m = std::min<unsigned>(mode, 8);
    if (m == 2) return fill(dst, stride, 8, dc_value(f, 8, 3));
    kernels().pred8x8[m](dst, stride, f.top + 1, f.left);
}

void pred16x16_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                          std::uint8_t mode, IntraAvail avail, const std::uint8_t* above) {
    const Edges e = gather_large(plane, stride, x, y, 16, avail, above);
    std::uint8_t* dst = plane.data() + y * stride + x;
    const unsigned m = std::min<unsigned>(mode, 3);
    if (m == 2 && !(e.has_top && e.has_left)) return fill(dst, stride, 16, dc_value(e, 16, 4));
    kernels().pred16x16[m](dst, stride, e.top + 1, e.left);
}

void pred_chroma_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                            std::uint8_t mode, IntraAvail avail, const std::uint8_t* above) {
    const Edges e = gather_large(plane, stride, x, y, 8, avail, above);
    std::uint8_t* dst = plane.data() + y * stride + x;
    const unsigned m = std::min<unsigned>(mode, 3);
    if (m == 0 && !(e.has_top && e.has_left)) {
        // One edge or none: every quarter takes the edge it has, else 128.
        for (int q = 0; q < 4; ++q) {
            const int xo = (q & 1) * 4, yo = (q >> 1) * 4;
            int v = 128;
            if (e.has_top) v = (sum(e.top + 1 + xo, 4) + 2) >> 2;
            else if (e.has_left) v = (sum(e.left + yo, 4) + 2) >> 2;
            for (int r = 0; r < 4; ++r) std::memset(dst + static_cast<std::size_t>(yo + r) * stride + xo, v, 4);
        }
        return;
    }
    kernels().pred_chroma[m](dst, stride, e.top + 1, e.left);
}


}  // namespace intra

void fill_plain_intra(DecodeKernels& k) {
    [&]<std::size_t... M>(std::index_sequence<M...>) {
        ((k.pred4x4[M] = nxn_entry<4, M>), ...);
        ((k.pred8x8[M] = nxn_entry<8, M>), ...);
    }(std::make_index_sequence<9>{});
    k.pred4x4[2] = [](std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left) {
        fill(dst, stride, 4, static_cast<std::uint8_t>((sum(top, 4) + sum(left, 4) + 4) >> 3));
    };
    k.pred8x8[2] = [](std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left) {
        fill(dst, stride, 8, static_cast<std::uint8_t>((sum(top, 8) + sum(left, 8) + 8) >> 4));
    };
    k.pred16x16[0] = p16_vertical;
    k.pred16x16[1] = p16_horizontal;
    k.pred16x16[2] = p16_dc_both;
    k.pred16x16[3] = plane_plain<16>;
    k.pred_chroma[0] = chroma_dc_both;
    k.pred_chroma[1] = chroma_horizontal;
    k.pred_chroma[2] = chroma_vertical;
    k.pred_chroma[3] = plane_plain<8>;
}

}  // namespace plenk::video::h264::decode
