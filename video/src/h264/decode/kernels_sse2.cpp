// SSE2 entries of the kernel table (the x86-64 baseline). Each computes exactly what its
// plain twin computes and reads only inside the block or window the caller checked.

#include "h264/decode/kernels.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace plenk::video::h264::decode {

namespace {

__m128i load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load4(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
void store8(std::uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
void store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
void store4(std::uint8_t* p, __m128i v) {
    const std::int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}
__m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// --- transforms -------------------------------------------------------------------------

__m128i sat16_epi32(__m128i v) {
    // Saturate 32-bit lanes to the 16-bit range: pack with saturation, then widen again.
    const __m128i packed = _mm_packs_epi32(v, v);
    return _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
}

void idct4_sse2(const std::int32_t* coeffs, std::uint8_t* dst, std::size_t stride) {
    __m128i r[4];
    for (int i = 0; i < 4; ++i) r[i] = sat16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs + 4 * i)));
    const auto pass = [](__m128i* d) {
        const __m128i e0 = _mm_add_epi32(d[0], d[2]), e1 = _mm_sub_epi32(d[0], d[2]);
        const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(d[1], 1), d[3]), e3 = _mm_add_epi32(d[1], _mm_srai_epi32(d[3], 1));
        d[0] = _mm_add_epi32(e0, e3);
        d[1] = _mm_add_epi32(e1, e2);
        d[2] = _mm_sub_epi32(e1, e2);
        d[3] = _mm_sub_epi32(e0, e3);
    };
    const auto transpose = [](__m128i* d) {
        const __m128i t0 = _mm_unpacklo_epi32(d[0], d[1]), t1 = _mm_unpacklo_epi32(d[2], d[3]);
        const __m128i t2 = _mm_unpackhi_epi32(d[0], d[1]), t3 = _mm_unpackhi_epi32(d[2], d[3]);
        d[0] = _mm_unpacklo_epi64(t0, t1);
        d[1] = _mm_unpackhi_epi64(t0, t1);
        d[2] = _mm_unpacklo_epi64(t2, t3);
        d[3] = _mm_unpackhi_epi64(t2, t3);
    };
    // Registers hold rows; transposing makes each lane a row so one pass transforms rows.
    transpose(r);
    pass(r);
    transpose(r);
    pass(r);
    const __m128i round = _mm_set1_epi32(32);
    for (int i = 0; i < 4; ++i) {
        const __m128i res = _mm_srai_epi32(_mm_add_epi32(r[i], round), 6);
        const __m128i res16 = _mm_packs_epi32(res, res);
        const __m128i sum = _mm_adds_epi16(widen(load4(dst + i * stride)), res16);
        store4(dst + i * stride, _mm_packus_epi16(sum, sum));
    }
}

void idct_dc_sse2(std::int32_t dc, std::uint8_t* dst, std::size_t stride) {
    const std::int32_t r = static_cast<std::int32_t>(static_cast<std::uint32_t>(dc) + 32u) >> 6;
    // r can exceed 16 bits; add in 32-bit lanes, then pack with saturation (the clip).
    const __m128i rv = _mm_set1_epi32(r);
    for (int i = 0; i < 4; ++i) {
        const __m128i s = _mm_unpacklo_epi16(widen(load4(dst + i * stride)), _mm_setzero_si128());
        const __m128i sum = _mm_add_epi32(s, rv);
        const __m128i p16 = _mm_packs_epi32(sum, sum);
        store4(dst + i * stride, _mm_packus_epi16(p16, p16));
    }
}

// --- luma interpolation ------------------------------------------------------------------

// 6-tap sums of 8 horizontally adjacent positions: bytes p[x .. x + 5] for x = 0..7.
__m128i tap6_h(const std::uint8_t* p) {
    const __m128i a = widen(load8(p)), b = widen(load8(p + 1)), c = widen(load8(p + 2)), d = widen(load8(p + 3)),
                  e = widen(load8(p + 4)), f = widen(load8(p + 5));
    const __m128i cd = _mm_add_epi16(c, d), be = _mm_add_epi16(b, e), af = _mm_add_epi16(a, f);
    return _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(cd, 4), be), _mm_add_epi16(_mm_slli_epi16(cd, 2),
                                                                                  _mm_sub_epi16(af, _mm_slli_epi16(be, 2))));
}

// 6-tap sums down 8 columns: rows p, p + s, ..., p + 5s.
__m128i tap6_v(const std::uint8_t* p, std::size_t s) {
    const __m128i a = widen(load8(p)), b = widen(load8(p + s)), c = widen(load8(p + 2 * s)), d = widen(load8(p + 3 * s)),
                  e = widen(load8(p + 4 * s)), f = widen(load8(p + 5 * s));
    const __m128i cd = _mm_add_epi16(c, d), be = _mm_add_epi16(b, e), af = _mm_add_epi16(a, f);
    return _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(cd, 4), be), _mm_add_epi16(_mm_slli_epi16(cd, 2),
                                                                                  _mm_sub_epi16(af, _mm_slli_epi16(be, 2))));
}

__m128i half_round(__m128i raw) {
    const __m128i v = _mm_srai_epi16(_mm_add_epi16(raw, _mm_set1_epi16(16)), 5);
    return _mm_packus_epi16(v, v);
}

__m128i lo32(__m128i v16) { return _mm_srai_epi32(_mm_unpacklo_epi16(v16, v16), 16); }
__m128i hi32(__m128i v16) { return _mm_srai_epi32(_mm_unpackhi_epi16(v16, v16), 16); }

// Centre samples j of 8 positions from the horizontal 6-tap sums r[0..5] of the six window
// rows y .. y + 5 at column x (two above and left of G).
__m128i centre_of(const __m128i* r) {
    // Pair sums stay inside 16 bits (at most 2 x 10,710).
    const __m128i af = _mm_add_epi16(r[0], r[5]), be = _mm_add_epi16(r[1], r[4]), cd = _mm_add_epi16(r[2], r[3]);
    const auto combine = [](__m128i a, __m128i b, __m128i c) {
        // a - 5b + 20c in 32 bits.
        const __m128i five_b = _mm_add_epi32(_mm_slli_epi32(b, 2), b);
        const __m128i twenty_c = _mm_add_epi32(_mm_slli_epi32(c, 4), _mm_slli_epi32(c, 2));
        const __m128i j1 = _mm_add_epi32(_mm_sub_epi32(a, five_b), twenty_c);
        return _mm_srai_epi32(_mm_add_epi32(j1, _mm_set1_epi32(512)), 10);
    };
    const __m128i lo = combine(lo32(af), lo32(be), lo32(cd)), hi = combine(hi32(af), hi32(be), hi32(cd));
    const __m128i v = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(v, v);
}

// Centre samples j of 8 positions; `p` is window row y, column x (two above and left of G).
__m128i centre(const std::uint8_t* p, std::size_t s) {
    __m128i r[6];
    for (int k = 0; k < 6; ++k) r[k] = tap6_h(p + k * s);
    return centre_of(r);
}

// Eight output samples of row y at column x for fractional position (FX, FY).
template <int FX, int FY>
__m128i luma8(const std::uint8_t* win, std::size_t s, unsigned x, unsigned y) {
    const std::uint8_t* g = win + (y + 2) * s + x + 2;
    const auto b = [&](const std::uint8_t* at) { return half_round(tap6_h(at - 2)); };
    const auto h = [&](const std::uint8_t* at) { return half_round(tap6_v(at - 2 * s, s)); };
    const auto j = [&] { return centre(win + y * s + x, s); };
    constexpr int F = FY * 4 + FX;
    if constexpr (F == 0) return load8(g);
    else if constexpr (F == 1) return _mm_avg_epu8(load8(g), b(g));
    else if constexpr (F == 2) return b(g);
    else if constexpr (F == 3) return _mm_avg_epu8(load8(g + 1), b(g));
    else if constexpr (F == 4) return _mm_avg_epu8(load8(g), h(g));
    else if constexpr (F == 8) return h(g);
    else if constexpr (F == 12) return _mm_avg_epu8(load8(g + s), h(g));
    else if constexpr (F == 5) return _mm_avg_epu8(b(g), h(g));
    else if constexpr (F == 7) return _mm_avg_epu8(b(g), h(g + 1));
    else if constexpr (F == 13) return _mm_avg_epu8(b(g + s), h(g));
    else if constexpr (F == 15) return _mm_avg_epu8(b(g + s), h(g + 1));
    else if constexpr (F == 6) return _mm_avg_epu8(b(g), j());
    else if constexpr (F == 14) return _mm_avg_epu8(b(g + s), j());
    else if constexpr (F == 9) return _mm_avg_epu8(h(g), j());
    else if constexpr (F == 11) return _mm_avg_epu8(h(g + 1), j());
    else return j();
}

template <unsigned W, int F>
void luma_sse2(const std::uint8_t* win, std::size_t ws, std::uint8_t* out, std::size_t os, unsigned h) {
    if constexpr (F == 6 || F == 9 || F == 10 || F == 11 || F == 14) {
        // Positions using the centre sample: each window row's horizontal sums once, not six
        // times; rows y + 2 and y + 3 of them are also the half samples b of G's row and the next.
        __m128i rows[21];
        for (unsigned x = 0; x < W; x += 8) {
            for (unsigned r = 0; r < h + 5; ++r) rows[r] = tap6_h(win + r * ws + x);
            for (unsigned y = 0; y < h; ++y) {
                const __m128i j = centre_of(rows + y);
                const std::uint8_t* g = win + (y + 2) * ws + x + 2;
                __m128i v;
                if constexpr (F == 6) v = _mm_avg_epu8(half_round(rows[y + 2]), j);
                else if constexpr (F == 14) v = _mm_avg_epu8(half_round(rows[y + 3]), j);
                else if constexpr (F == 9) v = _mm_avg_epu8(half_round(tap6_v(g - 2 * ws, ws)), j);
                else if constexpr (F == 11) v = _mm_avg_epu8(half_round(tap6_v(g + 1 - 2 * ws, ws)), j);
                else v = j;
                store8(out + y * os + x, v);
            }
        }
        return;
    }
    if constexpr (F == 0 && W == 16) {
        // The whole-sample position of a 16-wide block: a copy of 16 samples a row.
        for (unsigned y = 0; y < h; ++y) store16(out + y * os, load16(win + (y + 2) * ws + 2));
        return;
    }
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < W; x += 8) store8(out + y * os + x, luma8<F % 4, F / 4>(win, ws, x, y));
    }
}

// --- chroma interpolation ----------------------------------------------------------------

template <unsigned W>
void chroma_sse2(const std::uint8_t* win, std::size_t ws, std::uint8_t* out, std::size_t os, unsigned h, unsigned fx,
                 unsigned fy) {
    const auto load = [](const std::uint8_t* p) { return W == 8 ? load8(p) : load4(p); };
    if (fx == 0 && fy == 0) {
        // The whole-sample position: the weights reduce to (64 * A + 32) >> 6 = A.
        for (unsigned y = 0; y < h; ++y) {
            if constexpr (W == 8) store8(out + y * os, load8(win + y * ws)); else store4(out + y * os, load4(win + y * ws));
        }
        return;
    }
    const __m128i a = _mm_set1_epi16(static_cast<short>((8 - fx) * (8 - fy))), b = _mm_set1_epi16(static_cast<short>(fx * (8 - fy)));
    const __m128i c = _mm_set1_epi16(static_cast<short>((8 - fx) * fy)), d = _mm_set1_epi16(static_cast<short>(fx * fy));
    for (unsigned y = 0; y < h; ++y) {
        const std::uint8_t* r0 = win + y * ws;
        const std::uint8_t* r1 = r0 + ws;
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(widen(load(r0)), a), _mm_mullo_epi16(widen(load(r0 + 1)), b));
        v = _mm_add_epi16(v, _mm_add_epi16(_mm_mullo_epi16(widen(load(r1)), c), _mm_mullo_epi16(widen(load(r1 + 1)), d)));
        v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
        const __m128i packed = _mm_packus_epi16(v, v);
        if constexpr (W == 8) store8(out + y * os, packed); else store4(out + y * os, packed);
    }
}

// --- weighted stores -----------------------------------------------------------------------

// Calls f(offset, count) over a row of w samples in pieces of 16, 8 and 4.
template <class F>
void row_pieces(unsigned w, F&& f) {
    unsigned x = 0;
    for (; x + 8 <= w; x += 8) f(x, 8u);
    for (; x + 4 <= w; x += 4) f(x, 4u);
    if (x < w) f(x, w - x);
}

__m128i load_n(const std::uint8_t* p, unsigned n) {
    if (n == 8) return load8(p);
    if (n == 4) return load4(p);
    std::uint8_t tmp[8] = {};
    std::memcpy(tmp, p, n);
    return load8(tmp);
}
void store_n(std::uint8_t* p, __m128i v, unsigned n) {
    if (n == 8) return store8(p, v);
    if (n == 4) return store4(p, v);
    std::uint8_t tmp[16];
    store16(tmp, v);
    std::memcpy(p, tmp, n);
}

void avg_sse2(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p0, const std::uint8_t* p1, std::size_t ps,
              unsigned w, unsigned h) {
    // The usual widths get a loop each, with no width test per row.
    switch (w) {
        case 16:
            for (unsigned y = 0; y < h; ++y) store16(dst + y * ds, _mm_avg_epu8(load16(p0 + y * ps), load16(p1 + y * ps)));
            return;
        case 8:
            for (unsigned y = 0; y < h; ++y) store8(dst + y * ds, _mm_avg_epu8(load8(p0 + y * ps), load8(p1 + y * ps)));
            return;
        case 4:
            for (unsigned y = 0; y < h; ++y) store4(dst + y * ds, _mm_avg_epu8(load4(p0 + y * ps), load4(p1 + y * ps)));
            return;
        default: break;
    }
    for (unsigned y = 0; y < h; ++y) {
        row_pieces(w, [&](unsigned x, unsigned n) {
            store_n(dst + y * ds + x, _mm_avg_epu8(load_n(p0 + y * ps + x, n), load_n(p1 + y * ps + x, n)), n);
        });
    }
}

void weight_uni_sse2(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p, std::size_t ps, unsigned w, unsigned h,
                     int log_wd, int weight, int offset) {
    const int round = log_wd >= 1 ? 1 << (log_wd - 1) : 0;
    // (p, 1) . (weight, round) per lane pair gives p * weight + round in 32 bits.
    const __m128i factors = _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(round) << 16) |
                                                            static_cast<std::uint16_t>(weight)));
    const __m128i one = _mm_set1_epi16(1), off = _mm_set1_epi32(offset), shift = _mm_cvtsi32_si128(log_wd);
    for (unsigned y = 0; y < h; ++y) {
        row_pieces(w, [&](unsigned x, unsigned n) {
            const __m128i s = widen(load_n(p + y * ps + x, n));
            const __m128i lo = _mm_add_epi32(_mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s, one), factors), shift), off);
            const __m128i hi = _mm_add_epi32(_mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s, one), factors), shift), off);
            const __m128i v = _mm_packs_epi32(lo, hi);
            store_n(dst + y * ds + x, _mm_packus_epi16(v, v), n);
        });
    }
}

void weight_bi_sse2(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p0, const std::uint8_t* p1, std::size_t ps,
                    unsigned w, unsigned h, int log_wd, int w0, int w1, int offset) {
    const __m128i factors = _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(w1) << 16) |
                                                            static_cast<std::uint16_t>(w0)));
    const __m128i round = _mm_set1_epi32(1 << log_wd), off = _mm_set1_epi32(offset), shift = _mm_cvtsi32_si128(log_wd + 1);
    for (unsigned y = 0; y < h; ++y) {
        row_pieces(w, [&](unsigned x, unsigned n) {
            const __m128i a = widen(load_n(p0 + y * ps + x, n)), b = widen(load_n(p1 + y * ps + x, n));
            const auto part = [&](__m128i pairs) {
                return _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, factors), round), shift), off);
            };
            const __m128i v = _mm_packs_epi32(part(_mm_unpacklo_epi16(a, b)), part(_mm_unpackhi_epi16(a, b)));
            store_n(dst + y * ds + x, _mm_packus_epi16(v, v), n);
        });
    }
}

// --- deblocking of horizontal edges (lines are contiguous columns) -------------------------

__m128i absdiff16(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(a, b);
    return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
__m128i lt(__m128i a, int v) { return _mm_cmplt_epi16(a, _mm_set1_epi16(static_cast<short>(v))); }
__m128i blend(__m128i mask, __m128i yes, __m128i no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
__m128i clip3v(__m128i lo, __m128i hi, __m128i v) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// Eight lines of the bS < 4 filter; tc0 < 0 marks lines that are not filtered.
template <bool Chroma>
void normal8(__m128i& p2, __m128i& p1, __m128i& p0, __m128i& q0, __m128i& q1, __m128i& q2, int alpha, int beta,
             __m128i tc0) {
    const __m128i filt = _mm_and_si128(_mm_and_si128(lt(absdiff16(p0, q0), alpha), lt(absdiff16(p1, p0), beta)),
                                       _mm_and_si128(lt(absdiff16(q1, q0), beta), _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1))));
    const __m128i zero = _mm_setzero_si128(), max = _mm_set1_epi16(255);
    __m128i ap = zero, aq = zero, tc;
    if constexpr (Chroma) {
        tc = _mm_add_epi16(tc0, _mm_set1_epi16(1));
    } else {
        ap = lt(absdiff16(p2, p0), beta);
        aq = lt(absdiff16(q2, q0), beta);
        tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);  // masks are -1
    }
    const __m128i delta0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)), _mm_set1_epi16(4)), 3);
    const __m128i delta = clip3v(_mm_sub_epi16(zero, tc), tc, delta0);
    const __m128i np0 = clip3v(zero, max, _mm_add_epi16(p0, delta)), nq0 = clip3v(zero, max, _mm_sub_epi16(q0, delta));
    if constexpr (!Chroma) {
        const __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), _mm_set1_epi16(1)), 1);
        const __m128i ntc0 = _mm_sub_epi16(zero, tc0);
        const __m128i dp = clip3v(ntc0, tc0, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1));
        const __m128i dq = clip3v(ntc0, tc0, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1));
        p1 = blend(_mm_and_si128(filt, ap), _mm_add_epi16(p1, dp), p1);
        q1 = blend(_mm_and_si128(filt, aq), _mm_add_epi16(q1, dq), q1);
    }
    p0 = blend(filt, np0, p0);
    q0 = blend(filt, nq0, q0);
}

template <bool Chroma>
void strong8(__m128i p3, __m128i& p2, __m128i& p1, __m128i& p0, __m128i& q0, __m128i& q1, __m128i& q2, __m128i q3,
             int alpha, int beta) {
    const __m128i filt = _mm_and_si128(_mm_and_si128(lt(absdiff16(p0, q0), alpha), lt(absdiff16(p1, p0), beta)),
                                       lt(absdiff16(q1, q0), beta));
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const __m128i weak_p = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    const __m128i weak_q = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    if constexpr (Chroma) {
        p0 = blend(filt, weak_p, p0);
        q0 = blend(filt, weak_q, q0);
    } else {
        const __m128i near = lt(absdiff16(p0, q0), (alpha >> 2) + 2);
        const __m128i sp = _mm_and_si128(_mm_and_si128(filt, near), lt(absdiff16(p2, p0), beta));
        const __m128i sq = _mm_and_si128(_mm_and_si128(filt, near), lt(absdiff16(q2, q0), beta));
        const __m128i pq = _mm_add_epi16(p0, q0);
        const __m128i sp0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, _mm_slli_epi16(_mm_add_epi16(p1, pq), 1)), _mm_add_epi16(q1, four)), 3);
        const __m128i sp1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), _mm_add_epi16(pq, two)), 2);
        const __m128i sp2 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_add_epi16(_mm_slli_epi16(p2, 1), p2)),
                                                         _mm_add_epi16(_mm_add_epi16(p1, pq), four)), 3);
        const __m128i sq0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, _mm_slli_epi16(_mm_add_epi16(q1, pq), 1)), _mm_add_epi16(p1, four)), 3);
        const __m128i sq1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), _mm_add_epi16(pq, two)), 2);
        const __m128i sq2 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_add_epi16(_mm_slli_epi16(q2, 1), q2)),
                                                         _mm_add_epi16(_mm_add_epi16(q1, pq), four)), 3);
        const __m128i np0 = blend(sp, sp0, blend(filt, weak_p, p0));
        const __m128i nq0 = blend(sq, sq0, blend(filt, weak_q, q0));
        p1 = blend(sp, sp1, p1);
        p2 = blend(sp, sp2, p2);
        q1 = blend(sq, sq1, q1);
        q2 = blend(sq, sq2, q2);
        p0 = np0;
        q0 = nq0;
    }
}

// tC0 of 8 lines starting at line `first`: segment (line >> shift).
__m128i tc0_lanes(const std::int8_t* tc0, int first, int shift) {
    alignas(16) std::int16_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = tc0[(first + i) >> shift];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
}

template <bool Chroma, bool Strong>
void hedge(std::uint8_t* pix, std::size_t stride, int alpha, int beta, const std::int8_t* tc0) {
    const auto s = static_cast<std::ptrdiff_t>(stride);
    for (int half = 0; half < (Chroma ? 1 : 2); ++half) {
        std::uint8_t* at = pix + half * 8;
        __m128i r[8];
        const int first = Chroma ? 1 : 0, last = Chroma ? 6 : 7;  // rows p3..q3 = 0..7
        for (int k = first; k <= last; ++k) r[k] = widen(load8(at + (k - 4) * s));
        if constexpr (Strong) {
            if constexpr (Chroma) {
                __m128i unused0 = r[1], unused3 = r[6];
                strong8<true>(unused0, r[1], r[2], r[3], r[4], r[5], r[6], unused3, alpha, beta);
            } else {
                strong8<false>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], alpha, beta);
            }
        } else {
            normal8<Chroma>(r[1], r[2], r[3], r[4], r[5], r[6], alpha, beta, tc0_lanes(tc0, half * 8, Chroma ? 1 : 2));
        }
        for (int k = Chroma ? 3 : 1; k <= (Chroma ? 4 : 6); ++k) store8(at + (k - 4) * s, _mm_packus_epi16(r[k], r[k]));
    }
}

// Transposes eight 8-byte lanes (the low halves of in[0..7]): out[k] holds the k-th bytes of
// the inputs 0..7 in its low half and the (k+1)-th in its high half, for k = 0, 2, 4, 6.
void transpose8x8(const __m128i* in, __m128i* out) {
    const __m128i t0 = _mm_unpacklo_epi8(in[0], in[1]), t1 = _mm_unpacklo_epi8(in[2], in[3]);
    const __m128i t2 = _mm_unpacklo_epi8(in[4], in[5]), t3 = _mm_unpacklo_epi8(in[6], in[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    out[0] = _mm_unpacklo_epi32(u0, u2);
    out[1] = _mm_unpackhi_epi32(u0, u2);
    out[2] = _mm_unpacklo_epi32(u1, u3);
    out[3] = _mm_unpackhi_epi32(u1, u3);
}

// A vertical edge: eight rows at a time are transposed so that each register holds one
// column (p3 .. q3) of eight lines, filtered as a horizontal edge, and transposed back.
template <bool Chroma, bool Strong>
void vedge(std::uint8_t* pix, std::size_t stride, int alpha, int beta, const std::int8_t* tc0) {
    const auto s = static_cast<std::ptrdiff_t>(stride);
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < (Chroma ? 1 : 2); ++half) {
        std::uint8_t* at = pix + half * 8 * s - 4;
        __m128i rows[8], cols[4];
        for (int i = 0; i < 8; ++i) rows[i] = load8(at + i * s);
        transpose8x8(rows, cols);
        __m128i r[8];
        for (int k = 0; k < 4; ++k) {
            r[2 * k] = _mm_unpacklo_epi8(cols[k], zero);
            r[2 * k + 1] = _mm_unpackhi_epi8(cols[k], zero);
        }
        if constexpr (Strong) {
            if constexpr (Chroma) {
                __m128i unused0 = r[1], unused3 = r[6];
                strong8<true>(unused0, r[1], r[2], r[3], r[4], r[5], r[6], unused3, alpha, beta);
            } else {
                strong8<false>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], alpha, beta);
            }
        } else {
            normal8<Chroma>(r[1], r[2], r[3], r[4], r[5], r[6], alpha, beta, tc0_lanes(tc0, half * 8, Chroma ? 1 : 2));
        }
        __m128i packed[8];
        for (int k = 0; k < 8; ++k) packed[k] = _mm_packus_epi16(r[k], r[k]);
        transpose8x8(packed, cols);
        for (int k = 0; k < 4; ++k) {
            store8(at + (2 * k) * s, cols[k]);
            store8(at + (2 * k + 1) * s, _mm_srli_si128(cols[k], 8));
        }
    }
}

template <bool Chroma>
void vedge_normal(std::uint8_t* pix, std::size_t stride, int alpha, int beta, const std::int8_t* tc0) {
    vedge<Chroma, false>(pix, stride, alpha, beta, tc0);
}
template <bool Chroma>
void vedge_strong(std::uint8_t* pix, std::size_t stride, int alpha, int beta) {
    vedge<Chroma, true>(pix, stride, alpha, beta, nullptr);
}

template <bool Chroma>
void hedge_normal(std::uint8_t* pix, std::size_t stride, int alpha, int beta, const std::int8_t* tc0) {
    hedge<Chroma, false>(pix, stride, alpha, beta, tc0);
}
template <bool Chroma>
void hedge_strong(std::uint8_t* pix, std::size_t stride, int alpha, int beta) {
    hedge<Chroma, true>(pix, stride, alpha, beta, nullptr);
}

// --- intra plane prediction ------------------------------------------------------------------

template <int N>
void plane_sse2(std::uint8_t* dst, std::size_t stride, const std::uint8_t* top, const std::uint8_t* left) {
    const int half = N / 2;
    int H = 0, V = 0;
    for (int i = 0; i < half; ++i) {
        H += (i + 1) * (top[half + i] - top[half - 2 - i]);
        V += (i + 1) * (left[half + i] - (half - 2 - i < 0 ? top[-1] : left[half - 2 - i]));
    }
    const int k = N == 16 ? 5 : 34;
    const int a = 16 * (left[N - 1] + top[N - 1]);
    const int b = (k * H + 32) >> 6, c = (k * V + 32) >> 6;
    // Every intermediate stays inside 16 bits for 8-bit samples.
    const __m128i bx_lo = _mm_mullo_epi16(_mm_set1_epi16(static_cast<short>(b)),
                                          _mm_setr_epi16(static_cast<short>(0 - (half - 1)), static_cast<short>(1 - (half - 1)),
                                                         static_cast<short>(2 - (half - 1)), static_cast<short>(3 - (half - 1)),
                                                         static_cast<short>(4 - (half - 1)), static_cast<short>(5 - (half - 1)),
                                                         static_cast<short>(6 - (half - 1)), static_cast<short>(7 - (half - 1))));
    const __m128i bx_hi = _mm_add_epi16(bx_lo, _mm_set1_epi16(static_cast<short>(8 * b)));
    for (int y = 0; y < N; ++y) {
        const __m128i base = _mm_set1_epi16(static_cast<short>(a + c * (y - (half - 1)) + 16));
        const __m128i lo = _mm_srai_epi16(_mm_add_epi16(base, bx_lo), 5);
        if constexpr (N == 16) {
            const __m128i hi = _mm_srai_epi16(_mm_add_epi16(base, bx_hi), 5);
            store16(dst + y * stride, _mm_packus_epi16(lo, hi));
        } else {
            store8(dst + y * stride, _mm_packus_epi16(lo, lo));
        }
    }
}

// --- output copy ------------------------------------------------------------------------

void stream_lines_sse2(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src, std::size_t src_stride,
                       std::size_t width, std::size_t lines) {
    if (lines > 1 && dst_stride == width && src_stride == width) {
        // Lines back to back in both: one run.
        width *= lines;
        lines = 1;
    }
    for (std::size_t l = 0; l < lines; ++l) {
        std::uint8_t* d = dst + l * dst_stride;
        const std::uint8_t* s = src + l * src_stride;
        std::size_t n = width;
        // Plain stores up to the first 16-byte boundary of the destination and after the last.
        const std::size_t head = std::min<std::size_t>(n, (16 - reinterpret_cast<std::uintptr_t>(d) % 16) % 16);
        std::memcpy(d, s, head);
        d += head;
        s += head;
        n -= head;
        for (; n >= 64; n -= 64, d += 64, s += 64) {
            const __m128i a = load16(s), b = load16(s + 16), c = load16(s + 32), e = load16(s + 48);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
        }
        for (; n >= 16; n -= 16, d += 16, s += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(d), load16(s));
        std::memcpy(d, s, n);
    }
    _mm_sfence();
}

}  // namespace

void fill_sse2(DecodeKernels& k) {
    k.idct4_add = idct4_sse2;
    k.idct_dc_add = idct_dc_sse2;
    [&]<int... F>(std::integer_sequence<int, F...>) {
        ((k.mc_luma[0][F] = luma_sse2<16, F>), ...);
        ((k.mc_luma[1][F] = luma_sse2<8, F>), ...);
    }(std::make_integer_sequence<int, 16>{});
    k.mc_chroma[0] = chroma_sse2<8>;
    k.mc_chroma[1] = chroma_sse2<4>;
    k.avg = avg_sse2;
    k.weight_uni = weight_uni_sse2;
    k.weight_bi = weight_bi_sse2;
    k.luma_edge[0] = vedge_normal<false>;
    k.luma_edge_strong[0] = vedge_strong<false>;
    k.chroma_edge[0] = vedge_normal<true>;
    k.chroma_edge_strong[0] = vedge_strong<true>;
    k.luma_edge[1] = hedge_normal<false>;
    k.luma_edge_strong[1] = hedge_strong<false>;
    k.chroma_edge[1] = hedge_normal<true>;
    k.chroma_edge_strong[1] = hedge_strong<true>;
    k.pred16x16[3] = plane_sse2<16>;
    k.pred_chroma[3] = plane_sse2<8>;
    k.stream_lines = stream_lines_sse2;
}

}  // namespace plenk::video::h264::decode
