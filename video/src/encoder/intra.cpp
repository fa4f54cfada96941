#include "encoder/intra.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenk::video::encode {

namespace {

// The neighbours of an N x N block in one line: e[0] a second copy of the lowest left sample,
// then the left column bottom to top, the corner, the row above with the above-right samples,
// and a second copy of the last one. Left sample y is at N - y, the corner at N + 1, the sample
// above column x at N + 2 + x.
template <std::size_t N>
constexpr std::size_t EDGE_LINE = 3 * N + 3;

// Every value a diagonal prediction sample can take, worked out once per block: the 3-tap
// filter centred on each position of the edge line, the rounded mean of each position and the
// next, and the raw line.
template <class T, std::size_t N>
struct EdgeTaps {
    static constexpr std::size_t L = EDGE_LINE<N>;
    std::array<T, 3 * L> v{};

    explicit EdgeTaps(const IntraEdge<T, N>& edge) {
        std::array<int, L> e{};
        e[0] = edge.left[N - 1];
        for (std::size_t y = 0; y < N; ++y) e[N - y] = edge.left[y];
        e[N + 1] = edge.corner;
        for (std::size_t x = 0; x < 2 * N; ++x) e[N + 2 + x] = edge.top[x];
        e[3 * N + 2] = edge.top[2 * N - 1];
#if defined(__SSE2__)
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            taps_u8(e);
            return;
        }
#endif
        for (std::size_t i = 1; i + 1 < L; ++i) v[i] = static_cast<T>((e[i - 1] + 2 * e[i] + e[i + 1] + 2) >> 2);
        for (std::size_t i = 0; i + 1 < L; ++i) v[L + i] = static_cast<T>((e[i] + e[i + 1] + 1) >> 1);
        for (std::size_t i = 0; i < L; ++i) v[2 * L + i] = static_cast<T>(e[i]);
    }

#if defined(__SSE2__)
    // The same taps of 8-bit samples sixteen positions at a time: the mean of two neighbours is
    // pavgb, and the 3-tap filter the rounded-up mean of the centre and the rounded-down mean
    // of its two neighbours, (a + 2b + c + 2) >> 2 exactly.
    void taps_u8(const std::array<int, L>& e) {
        constexpr std::size_t steps = (L + 15) / 16;
        std::array<std::uint8_t, 16 * steps + 2> line{};  // line[1 + i] = e[i], zeros around
        for (std::size_t i = 0; i < L; ++i) line[1 + i] = static_cast<std::uint8_t>(e[i]);
        std::array<std::uint8_t, 16 * steps> f3, f2;  // written whole below
        const __m128i one = _mm_set1_epi8(1);
        const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at)); };
        for (std::size_t at = 0; at < 16 * steps; at += 16) {
            const __m128i a = load(at), b = load(at + 1), c = load(at + 2);  // e[i - 1], e[i], e[i + 1]
            const __m128i down = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), one));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(f3.data() + at), _mm_avg_epu8(down, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(f2.data() + at), _mm_avg_epu8(b, c));
        }
        std::memcpy(v.data() + 1, f3.data() + 1, L - 2);
        std::memcpy(v.data() + L, f2.data(), L - 1);
        std::memcpy(v.data() + 2 * L, line.data() + 1, L);
    }
#endif
};

// Positions in EdgeTaps::v: f3(i) the 3-tap filter centred on line position i, f2(i) the mean
// of positions i and i + 1, raw(i) the line itself.
template <std::size_t N>
struct TapIndex {
    static constexpr int L = static_cast<int>(EDGE_LINE<N>);
    static constexpr int f3(int i) { return i; }
    static constexpr int f2(int i) { return L + i; }
    static constexpr int raw(int i) { return 2 * L + i; }
};

// The six diagonal modes (3 .. 8), from the clause's equations rewritten on the edge line: the
// position in EdgeTaps::v of sample (x, y).
template <std::size_t N>
constexpr int diagonal(unsigned mode, int x, int y) {
    using l = TapIndex<N>;
    constexpr int n = static_cast<int>(N);
    constexpr int c = n + 1;  // the corner
    switch (mode) {
        case 3: return l::f3(c + 2 + x + y);
        case 4: return l::f3(c + x - y);
        case 5: {
            const int z = 2 * x - y;
            if (z >= 0) return (z & 1) ? l::f3(c + x - (y >> 1)) : l::f2(c + x - (y >> 1));
            if (z == -1) return l::f3(c);
            return l::f3(c + 1 + 2 * x - y);
        }
        case 6: {
            const int z = 2 * y - x;
            if (z >= 0) return (z & 1) ? l::f3(c - y + (x >> 1)) : l::f2(c - 1 - y + (x >> 1));
            if (z == -1) return l::f3(c);
            return l::f3(c - 1 + x - 2 * y);
        }
        case 7: return (y & 1) ? l::f3(c + 2 + x + (y >> 1)) : l::f2(c + 1 + x + (y >> 1));
        default: {  // 8
            const int z = x + 2 * y, k = y + (x >> 1);
            if (z > 2 * n - 3) return l::raw(1);
            return (z & 1) ? l::f3(c - 2 - k) : l::f2(c - 2 - k);
        }
    }
}

// For each diagonal mode, the position in EdgeTaps::v of every sample of the block.
template <std::size_t N>
constexpr std::array<std::array<std::uint8_t, N * N>, 6> DIAGONAL_SOURCE = [] {
    std::array<std::array<std::uint8_t, N * N>, 6> t{};
    for (unsigned m = 0; m < 6; ++m) {
        for (std::size_t k = 0; k < N * N; ++k)
            t[m][k] = static_cast<std::uint8_t>(diagonal<N>(m + 3, static_cast<int>(k % N), static_cast<int>(k / N)));
    }
    return t;
}();

// Row Y of diagonal mode Mode: one copy where the row's samples lie side by side in the taps.
template <unsigned Mode, std::size_t Y, class T, std::size_t N>
void fill_diagonal_row(const EdgeTaps<T, N>& taps, T* out) {
    constexpr auto& source = DIAGONAL_SOURCE<N>[Mode - 3];
    constexpr bool side_by_side = [] {
        for (std::size_t x = 1; x < N; ++x) {
            if (source[Y * N + x] != source[Y * N] + x) return false;
        }
        return true;
    }();
    if constexpr (side_by_side) {
        std::memcpy(out + Y * N, taps.v.data() + source[Y * N], N * sizeof(T));
    } else {
        for (std::size_t x = 0; x < N; ++x) out[Y * N + x] = taps.v[source[Y * N + x]];
    }
}

template <unsigned Mode, class T, std::size_t N>
void fill_diagonal(const EdgeTaps<T, N>& taps, T* out) {
    [&]<std::size_t... Y>(std::index_sequence<Y...>) {
        (fill_diagonal_row<Mode, Y>(taps, out), ...);
    }(std::make_index_sequence<N>{});
}

// One mode of an N x N block; `taps` is worked out on the first diagonal mode and kept for the
// others.
template <class T, std::size_t N>
void pred_nxn(unsigned mode, const IntraEdge<T, N>& edge, const SampleDepth& depth, std::optional<EdgeTaps<T, N>>& taps,
              T* out) {
    constexpr int n = static_cast<int>(N);
    constexpr int log2n = N == 4 ? 2 : 3;
    switch (mode) {
        case 0:
            for (int y = 0; y < n; ++y) std::copy_n(edge.top.begin(), N, out + y * n);
            return;
        case 1:
            for (int y = 0; y < n; ++y) std::fill_n(out + y * n, N, edge.left[y]);
            return;
        case 2: {
            int sum = 0;
            for (std::size_t i = 0; i < N; ++i) sum += (edge.top_avail ? edge.top[i] : 0) + (edge.left_avail ? edge.left[i] : 0);
            int dc = depth.mid_sample;
            if (edge.top_avail && edge.left_avail) {
                dc = (sum + n) >> (log2n + 1);
            } else if (edge.top_avail || edge.left_avail) {
                dc = (sum + n / 2) >> log2n;
            }
            std::fill_n(out, N * N, static_cast<T>(dc));
            return;
        }
        default: {
            if (!taps) taps.emplace(edge);
            switch (mode) {
                case 3: return fill_diagonal<3>(*taps, out);
                case 4: return fill_diagonal<4>(*taps, out);
                case 5: return fill_diagonal<5>(*taps, out);
                case 6: return fill_diagonal<6>(*taps, out);
                case 7: return fill_diagonal<7>(*taps, out);
                default: return fill_diagonal<8>(*taps, out);
            }
        }
    }
}

template <class T, std::size_t N>
void pred_nxn_modes(const IntraEdge<T, N>& edge, const SampleDepth& depth, std::span<const std::uint8_t> modes, T* out) {
    std::optional<EdgeTaps<T, N>> taps;
    for (std::size_t i = 0; i < modes.size(); ++i) pred_nxn(modes[i], edge, depth, taps, out + i * N * N);
}

template <class T>
int clip_max(const SampleDepth& depth) {
    return sizeof(T) == 1 ? 255 : depth.max_sample;
}

// Plane prediction of a size x size block (16 luma, 8 chroma).
template <class T, int Size>
void plane(const T* top, const T* left, T corner, const SampleDepth& depth, T* out) {
    constexpr int half = Size / 2;
    const auto at = [corner](const T* v, int i) { return i < 0 ? int{corner} : int{v[i]}; };
    int h = 0, v = 0;
    for (int i = 0; i < half; ++i) {
        h += (i + 1) * (at(top, half + i) - at(top, half - 2 - i));
        v += (i + 1) * (at(left, half + i) - at(left, half - 2 - i));
    }
    const int scale = Size == 16 ? 5 : 34;
    const int b = (scale * h + 32) >> 6, c = (scale * v + 32) >> 6;
    const int a = 16 * (left[Size - 1] + top[Size - 1]);
    const int max = clip_max<T>(depth);
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        // Eight samples at a time: the 16-bit saturation of acc >> 5 and the unsigned 8-bit pack
        // clip to 0..255 as the loop below does.
        const __m128i step_lo = _mm_setr_epi32(0, b, 2 * b, 3 * b), step_hi = _mm_add_epi32(step_lo, _mm_set1_epi32(4 * b));
        for (int y = 0; y < Size; ++y) {
            const int row = a + b * (0 - (half - 1)) + c * (y - (half - 1)) + 16;
            for (int x = 0; x < Size; x += 8) {
                const __m128i start = _mm_set1_epi32(row + b * x);
                const __m128i lo = _mm_srai_epi32(_mm_add_epi32(start, step_lo), 5);
                const __m128i hi = _mm_srai_epi32(_mm_add_epi32(start, step_hi), 5);
                const __m128i words = _mm_packs_epi32(lo, hi);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * Size + x), _mm_packus_epi16(words, words));
            }
        }
        return;
    }
#endif
    for (int y = 0; y < Size; ++y) {
        int acc = a + b * (0 - (half - 1)) + c * (y - (half - 1)) + 16;
        for (int x = 0; x < Size; ++x, acc += b) out[y * Size + x] = static_cast<T>(std::clamp(acc >> 5, 0, max));
    }
}

}  // namespace

template <class T>
void pred4x4(unsigned mode, const Edge4<T>& edge, const SampleDepth& depth, std::span<T, 16> out) {
    const std::uint8_t m = static_cast<std::uint8_t>(mode);
    pred_nxn_modes(edge, depth, std::span(&m, 1), out.data());
}

template <class T>
void pred4x4_modes(const Edge4<T>& edge, const SampleDepth& depth, std::span<const std::uint8_t> modes, T* out) {
    pred_nxn_modes(edge, depth, modes, out);
}

template <class T>
void pred8x8(unsigned mode, const Edge8<T>& filtered, const SampleDepth& depth, std::span<T, 64> out) {
    const std::uint8_t m = static_cast<std::uint8_t>(mode);
    pred_nxn_modes(filtered, depth, std::span(&m, 1), out.data());
}

template <class T>
void pred8x8_modes(const Edge8<T>& filtered, const SampleDepth& depth, std::span<const std::uint8_t> modes, T* out) {
    pred_nxn_modes(filtered, depth, modes, out);
}

template <class T>
Edge8<T> filter8(const Edge8<T>& in) {
    Edge8<T> out = in;
    const auto f = [](int a, int b, int c) { return static_cast<T>((a + 2 * b + c + 2) >> 2); };
    const int c = in.corner;
    if (in.top_avail) {
        out.top[0] = in.corner_avail ? f(c, in.top[0], in.top[1]) : f(in.top[0], in.top[0], in.top[1]);
        for (int x = 1; x < 15; ++x) out.top[x] = f(in.top[x - 1], in.top[x], in.top[x + 1]);
        out.top[15] = f(in.top[14], in.top[15], in.top[15]);
    }
    if (in.corner_avail) {
        if (in.top_avail && in.left_avail) {
            out.corner = f(in.top[0], c, in.left[0]);
        } else if (in.top_avail) {
            out.corner = f(c, c, in.top[0]);
        } else if (in.left_avail) {
            out.corner = f(c, c, in.left[0]);
        }
    }
    if (in.left_avail) {
        out.left[0] = in.corner_avail ? f(c, in.left[0], in.left[1]) : f(in.left[0], in.left[0], in.left[1]);
        for (int y = 1; y < 7; ++y) out.left[y] = f(in.left[y - 1], in.left[y], in.left[y + 1]);
        out.left[7] = f(in.left[6], in.left[7], in.left[7]);
    }
    return out;
}

template <class T>
void pred16x16(unsigned mode, std::span<const T, 16> top, std::span<const T, 16> left, T corner, bool top_avail,
               bool left_avail, const SampleDepth& depth, std::span<T, 256> out) {
    switch (mode) {
        case 0:
            for (int y = 0; y < 16; ++y) std::copy(top.begin(), top.end(), out.begin() + 16 * y);
            return;
        case 1:
            for (int y = 0; y < 16; ++y) std::fill_n(out.begin() + 16 * y, 16, left[y]);
            return;
        case 2: {
            int st = 0, sl = 0;
            for (int i = 0; i < 16; ++i) {
                st += top[i];
                sl += left[i];
            }
            int dc = depth.mid_sample;
            if (top_avail && left_avail) {
                dc = (st + sl + 16) >> 5;
            } else if (top_avail) {
                dc = (st + 8) >> 4;
            } else if (left_avail) {
                dc = (sl + 8) >> 4;
            }
            std::fill(out.begin(), out.end(), static_cast<T>(dc));
            return;
        }
        default: plane<T, 16>(top.data(), left.data(), corner, depth, out.data());
    }
}

template <class T>
void pred_chroma(unsigned mode, std::span<const T, 8> top, std::span<const T, 8> left, T corner, bool top_avail,
                 bool left_avail, const SampleDepth& depth, std::span<T, 64> out) {
    switch (mode) {
        case 0: {
            const auto sum4 = [](std::span<const T, 8> v, int from) { return v[from] + v[from + 1] + v[from + 2] + v[from + 3]; };
            const int ta = sum4(top, 0), tb = sum4(top, 4), la = sum4(left, 0), lb = sum4(left, 4);
            const int mid = depth.mid_sample;
            int q[4];  // top-left, top-right, bottom-left, bottom-right
            if (top_avail && left_avail) {
                q[0] = (ta + la + 4) >> 3;
                q[1] = (tb + 2) >> 2;
                q[2] = (lb + 2) >> 2;
                q[3] = (tb + lb + 4) >> 3;
            } else if (top_avail) {
                q[0] = q[2] = (ta + 2) >> 2;
                q[1] = q[3] = (tb + 2) >> 2;
            } else if (left_avail) {
                q[0] = q[1] = (la + 2) >> 2;
                q[2] = q[3] = (lb + 2) >> 2;
            } else {
                q[0] = q[1] = q[2] = q[3] = mid;
            }
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) out[8 * y + x] = static_cast<T>(q[(y / 4) * 2 + x / 4]);
            }
            return;
        }
        case 1:
            for (int y = 0; y < 8; ++y) std::fill_n(out.begin() + 8 * y, 8, left[y]);
            return;
        case 2:
            for (int y = 0; y < 8; ++y) std::copy(top.begin(), top.end(), out.begin() + 8 * y);
            return;
        default: plane<T, 8>(top.data(), left.data(), corner, depth, out.data());
    }
}

#define PLENK_INTRA_INSTANTIATE(T)                                                                                  \
    template void pred4x4<T>(unsigned, const Edge4<T>&, const SampleDepth&, std::span<T, 16>);                     \
    template Edge8<T> filter8<T>(const Edge8<T>&);                                                                  \
    template void pred8x8<T>(unsigned, const Edge8<T>&, const SampleDepth&, std::span<T, 64>);                     \
    template void pred4x4_modes<T>(const Edge4<T>&, const SampleDepth&, std::span<const std::uint8_t>, T*);        \
    template void pred8x8_modes<T>(const Edge8<T>&, const SampleDepth&, std::span<const std::uint8_t>, T*);        \
    template void pred16x16<T>(unsigned, std::span<const T, 16>, std::span<const T, 16>, T, bool, bool,             \
                               const SampleDepth&, std::span<T, 256>);                                              \
    template void pred_chroma<T>(unsigned, std::span<const T, 8>, std::span<const T, 8>, T, bool, bool,             \
                                 const SampleDepth&, std::span<T, 64>);
PLENK_INTRA_INSTANTIATE(std::uint8_t)
PLENK_INTRA_INSTANTIATE(std::uint16_t)
#undef PLENK_INTRA_INSTANTIATE

}  // namespace plenk::video::encode
