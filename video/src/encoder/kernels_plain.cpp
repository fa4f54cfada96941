// The plain C++ kernels: the reference every SIMD kernel must equal.
#include "encoder/kernels.hpp"

#include <algorithm>
#include <cstdlib>

namespace plenk::video::encode {
namespace {

int clip(int v, int max_sample) { return std::clamp(v, 0, max_sample); }

template <class T>
std::uint32_t sad16(const T* a, const T* b) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += static_cast<std::uint32_t>(std::abs(int{a[i]} - int{b[i]}));
    return sum;
}

template <class T, std::size_t W>
std::uint32_t sad_band(const T* a, std::size_t sa, const T* b, std::size_t sb, std::size_t h) {
    std::uint32_t sum = 0;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < W; ++x) sum += static_cast<std::uint32_t>(std::abs(int{a[y * sa + x]} - int{b[y * sb + x]}));
    }
    return sum;
}

// Half the sum of the absolute 4x4 Hadamard coefficients of a - b.
template <class T>
std::uint32_t satd4x4(const T* a, std::size_t sa, const T* b, std::size_t sb) {
    int d[4][4];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) d[y][x] = int{a[y * sa + x]} - int{b[y * sb + x]};
    }
    const auto hadamard = [](int& p0, int& p1, int& p2, int& p3) {
        const int s0 = p0 + p1, s1 = p2 + p3, t0 = p0 - p1, t1 = p2 - p3;
        p0 = s0 + s1;
        p1 = s0 - s1;
        p2 = t0 + t1;
        p3 = t0 - t1;
    };
    for (auto& row : d) hadamard(row[0], row[1], row[2], row[3]);
    for (int x = 0; x < 4; ++x) hadamard(d[0][x], d[1][x], d[2][x], d[3][x]);
    std::uint32_t sum = 0;
    for (const auto& row : d) {
        for (int v : row) sum += static_cast<std::uint32_t>(std::abs(v));
    }
    return sum / 2;
}

template <class T, std::size_t W>
std::uint32_t satd_band(const T* a, std::size_t sa, const T* b, std::size_t sb, std::size_t h) {
    std::uint32_t sum = 0;
    for (std::size_t y = 0; y < h; y += 4) {
        for (std::size_t x = 0; x < W; x += 4) sum += satd4x4(a + y * sa + x, sa, b + y * sb + x, sb);
    }
    return sum;
}

template <class T>
void satd4_batch(const T* a, std::size_t stride, const T* blocks, std::size_t n, std::uint32_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = satd4x4(a, stride, blocks + 16 * i, 4);
}

template <class T>
void hpel_taps(const T* l, HpelSum<T>* out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const int v = int{l[x]} + l[x + 5] - 5 * (int{l[x + 1]} + l[x + 4]) + 20 * (int{l[x + 2]} + l[x + 3]);
        out[x] = static_cast<HpelSum<T>>(v);
    }
}

template <class T>
void hpel_h(const HpelSum<T>* s, T* out, std::size_t n, int max_sample) {
    for (std::size_t x = 0; x < n; ++x) out[x] = static_cast<T>(clip((int{s[x]} + 16) >> 5, max_sample));
}

template <class T>
void hpel_v(const T* const r[6], T* out, std::size_t n, int max_sample) {
    for (std::size_t x = 0; x < n; ++x) {
        const int v = int{r[0][x]} + r[5][x] - 5 * (int{r[1][x]} + r[4][x]) + 20 * (int{r[2][x]} + r[3][x]);
        out[x] = static_cast<T>(clip((v + 16) >> 5, max_sample));
    }
}

template <class T>
void hpel_c(const HpelSum<T>* const t[6], T* out, std::size_t n, int max_sample) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::int32_t v = std::int32_t{t[0][x]} + t[5][x] - 5 * (std::int32_t{t[1][x]} + t[4][x]) +
                               20 * (std::int32_t{t[2][x]} + t[3][x]);
        out[x] = static_cast<T>(clip((v + 512) >> 10, max_sample));
    }
}

template <class T, std::size_t W>
void avg(T* dst, std::size_t ds, const T* a, std::size_t sa, const T* b, std::size_t sb, std::size_t h) {
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < W; ++x) dst[y * ds + x] = static_cast<T>((a[y * sa + x] + b[y * sb + x] + 1) >> 1);
    }
}

template <class T, std::size_t W>
void chroma(T* dst, std::size_t ds, const T* src, std::size_t ss, int fx, int fy, std::size_t h) {
    const int wa = (8 - fx) * (8 - fy), wb = fx * (8 - fy), wc = (8 - fx) * fy, wd = fx * fy;
    for (std::size_t y = 0; y < h; ++y) {
        const T* r0 = src + y * ss;
        const T* r1 = r0 + ss;
        for (std::size_t x = 0; x < W; ++x) {
            dst[y * ds + x] = static_cast<T>((wa * r0[x] + wb * r0[x + 1] + wc * r1[x] + wd * r1[x + 1] + 32) >> 6);
        }
    }
}

// One line of an edge: sample i steps `across` away from q0 (p side at negative steps).
template <class T>
struct Line {
    T* q0;
    std::ptrdiff_t across;
    int get(int i) const { return q0[i * across]; }
    void set(int i, int v) const { q0[i * across] = static_cast<T>(v); }
};

template <class T>
bool edge_active(const Line<T>& l, int alpha, int beta) {
    const int p0 = l.get(-1), p1 = l.get(-2), q0 = l.get(0), q1 = l.get(1);
    return std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta;
}

template <class T>
void luma_line(const Line<T>& l, int alpha, int beta, int tc0, int max_sample) {
    if (!edge_active(l, alpha, beta)) return;
    const int p0 = l.get(-1), p1 = l.get(-2), p2 = l.get(-3), q0 = l.get(0), q1 = l.get(1), q2 = l.get(2);
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    const int tc = tc0 + ap + aq;
    const int delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
    l.set(-1, clip(p0 + delta, max_sample));
    l.set(0, clip(q0 - delta, max_sample));
    const int avg0 = (p0 + q0 + 1) >> 1;
    if (ap) l.set(-2, p1 + std::clamp((p2 + avg0 - 2 * p1) >> 1, -tc0, tc0));
    if (aq) l.set(1, q1 + std::clamp((q2 + avg0 - 2 * q1) >> 1, -tc0, tc0));
}

template <class T>
void luma_line_intra(const Line<T>& l, int alpha, int beta) {
    if (!edge_active(l, alpha, beta)) return;
    const int p0 = l.get(-1), p1 = l.get(-2), p2 = l.get(-3), p3 = l.get(-4);
    const int q0 = l.get(0), q1 = l.get(1), q2 = l.get(2), q3 = l.get(3);
    const bool near = std::abs(p0 - q0) < (alpha >> 2) + 2;
    if (std::abs(p2 - p0) < beta && near) {
        l.set(-1, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        l.set(-2, (p2 + p1 + p0 + q0 + 2) >> 2);
        l.set(-3, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        l.set(-1, (2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (std::abs(q2 - q0) < beta && near) {
        l.set(0, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        l.set(1, (p0 + q0 + q1 + q2 + 2) >> 2);
        l.set(2, (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        l.set(0, (2 * q1 + q0 + p1 + 2) >> 2);
    }
}

template <class T>
void chroma_line(const Line<T>& l, int alpha, int beta, int tc0, int max_sample) {
    if (!edge_active(l, alpha, beta)) return;
    const int p0 = l.get(-1), p1 = l.get(-2), q0 = l.get(0), q1 = l.get(1);
    const int tc = tc0 + 1;
    const int delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
    l.set(-1, clip(p0 + delta, max_sample));
    l.set(0, clip(q0 - delta, max_sample));
}

template <class T>
void chroma_line_intra(const Line<T>& l, int alpha, int beta) {
    if (!edge_active(l, alpha, beta)) return;
    const int p0 = l.get(-1), p1 = l.get(-2), q0 = l.get(0), q1 = l.get(1);
    l.set(-1, (2 * p1 + p0 + q1 + 2) >> 2);
    l.set(0, (2 * q1 + q0 + p1 + 2) >> 2);
}

// Lines of a vertical edge are rows (samples across are neighbours in a row); lines of a
// horizontal edge are columns.
template <int Horizontal>
struct Steps {
    static std::ptrdiff_t across(std::ptrdiff_t stride) { return Horizontal ? stride : 1; }
    static std::ptrdiff_t along(std::ptrdiff_t stride) { return Horizontal ? 1 : stride; }
};

template <class T, int H>
void luma_edge(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample) {
    for (int i = 0; i < 16; ++i) {
        if (tc0[i / 4] < 0) continue;
        luma_line(Line<T>{q0 + i * Steps<H>::along(stride), Steps<H>::across(stride)}, alpha, beta, tc0[i / 4],
                  max_sample);
    }
}

template <class T, int H>
void luma_edge_intra(T* q0, std::ptrdiff_t stride, int alpha, int beta, int) {
    for (int i = 0; i < 16; ++i) {
        luma_line_intra(Line<T>{q0 + i * Steps<H>::along(stride), Steps<H>::across(stride)}, alpha, beta);
    }
}

template <class T, int H>
void chroma_edge(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample) {
    for (int i = 0; i < 8; ++i) {
        if (tc0[i / 2] < 0) continue;
        chroma_line(Line<T>{q0 + i * Steps<H>::along(stride), Steps<H>::across(stride)}, alpha, beta, tc0[i / 2],
                    max_sample);
    }
}

template <class T, int H>
void chroma_edge_intra(T* q0, std::ptrdiff_t stride, int alpha, int beta, int) {
    for (int i = 0; i < 8; ++i) {
        chroma_line_intra(Line<T>{q0 + i * Steps<H>::along(stride), Steps<H>::across(stride)}, alpha, beta);
    }
}

void fdct4(const std::int32_t* in, std::int32_t* out) {
    std::int32_t t[16];
    const auto butterfly = [](const std::int32_t* x, std::ptrdiff_t step, std::int32_t* y) {
        const std::int32_t s03 = x[0] + x[3 * step], t03 = x[0] - x[3 * step];
        const std::int32_t s12 = x[step] + x[2 * step], t12 = x[step] - x[2 * step];
        y[0] = s03 + s12;
        y[step] = 2 * t03 + t12;
        y[2 * step] = s03 - s12;
        y[3 * step] = t03 - 2 * t12;
    };
    for (int r = 0; r < 4; ++r) butterfly(in + 4 * r, 1, t + 4 * r);
    for (int c = 0; c < 4; ++c) butterfly(t + c, 4, out + c);
}

void fdct8_1d(const std::int32_t* x, std::ptrdiff_t step, std::int32_t* y) {
    const auto at = [&](int i) { return x[i * step]; };
    const std::int32_t a0 = at(0) + at(7), a1 = at(1) + at(6), a2 = at(2) + at(5), a3 = at(3) + at(4);
    const std::int32_t b0 = at(0) - at(7), b1 = at(1) - at(6), b2 = at(2) - at(5), b3 = at(3) - at(4);
    y[0] = 8 * (a0 + a1 + a2 + a3);
    y[4 * step] = 8 * (a0 - a1 - a2 + a3);
    y[2 * step] = 8 * (a0 - a3) + 4 * (a1 - a2);
    y[6 * step] = 4 * (a0 - a3) - 8 * (a1 - a2);
    y[1 * step] = 12 * b0 + 10 * b1 + 6 * b2 + 3 * b3;
    y[3 * step] = 10 * b0 - 3 * b1 - 12 * b2 - 6 * b3;
    y[5 * step] = 6 * b0 - 12 * b1 + 3 * b2 + 10 * b3;
    y[7 * step] = 3 * b0 - 6 * b1 + 10 * b2 - 12 * b3;
}

void fdct8(const std::int32_t* in, std::int32_t* out) {
    std::int32_t t[64];
    for (int r = 0; r < 8; ++r) fdct8_1d(in + 8 * r, 1, t + 8 * r);
    for (int c = 0; c < 8; ++c) fdct8_1d(t + c, 8, out + c);
}

std::uint32_t quant4(const std::int32_t* coef, const std::int32_t* mf, unsigned shift, std::uint32_t f,
                     std::int32_t* levels) {
    std::uint32_t nnz = 0;
    for (int i = 0; i < 16; ++i) {
        const std::int32_t w = coef[i];
        const std::uint32_t mag = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(w)), 65535);
        const auto level = static_cast<std::int32_t>((mag * static_cast<std::uint32_t>(mf[i]) + f) >> shift);
        levels[i] = w < 0 ? -level : level;
        nnz += level != 0;
    }
    return nnz;
}

std::uint32_t quant8(const std::int32_t* coef, const std::uint32_t* mf, unsigned s6, std::uint32_t r,
                     std::int32_t* levels) {
    std::uint32_t nnz = 0;
    const std::uint32_t round = r << (s6 + 14);
    for (int i = 0; i < 64; ++i) {
        const std::int32_t w = coef[i];
        const std::uint32_t mag = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(w)), (1u << 24) - 1);
        const std::uint32_t hi = mf[i] * (mag >> 8);
        const std::uint32_t lo = (mf[i] * (mag & 255) + round) >> 8;
        const auto level = static_cast<std::int32_t>((hi + lo) >> (s6 + 14));
        levels[i] = w < 0 ? -level : level;
        nnz += level != 0;
    }
    return nnz;
}

}  // namespace

template <class T>
void fill_plain(PixelKernels<T>& k) {
    k.sad16 = sad16<T>;
    k.sad[0] = sad_band<T, 4>;
    k.sad[1] = sad_band<T, 8>;
    k.sad[2] = sad_band<T, 16>;
    k.satd[0] = satd_band<T, 4>;
    k.satd[1] = satd_band<T, 8>;
    k.satd[2] = satd_band<T, 16>;
    k.satd4_batch = satd4_batch<T>;
    k.hpel_taps = hpel_taps<T>;
    k.hpel_h = hpel_h<T>;
    k.hpel_v = hpel_v<T>;
    k.hpel_c = hpel_c<T>;
    k.avg[0] = avg<T, 16>;
    k.avg[1] = avg<T, 8>;
    k.chroma[0] = chroma<T, 8>;
    k.chroma[1] = chroma<T, 4>;
    k.luma_edge[0] = luma_edge<T, 0>;
    k.luma_edge[1] = luma_edge<T, 1>;
    k.luma_edge_intra[0] = luma_edge_intra<T, 0>;
    k.luma_edge_intra[1] = luma_edge_intra<T, 1>;
    k.chroma_edge[0] = chroma_edge<T, 0>;
    k.chroma_edge[1] = chroma_edge<T, 1>;
    k.chroma_edge_intra[0] = chroma_edge_intra<T, 0>;
    k.chroma_edge_intra[1] = chroma_edge_intra<T, 1>;
}

void fill_plain(TransformKernels& k) {
    k.fdct4 = fdct4;
    k.fdct8 = fdct8;
    k.quant4 = quant4;
    k.quant8 = quant8;
}

template void fill_plain<std::uint8_t>(PixelKernels<std::uint8_t>&);
template void fill_plain<std::uint16_t>(PixelKernels<std::uint16_t>&);

}  // namespace plenk::video::encode
