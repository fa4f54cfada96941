#pragma once
// The SIMD pixel kernels, written once over the lane operations of simd_ops.hpp and
// instantiated for SSE2 and AVX2 in their own translation units. Every kernel loads and stores
// exactly the samples its plain twin reads and writes.

#include "encoder/kernels.hpp"

#include <algorithm>
#include "encoder/simd_ops.hpp"

namespace plenk::video::encode {
namespace {

// ---- SATD -------------------------------------------------------------------------------

// Value of the 4x4 blocks held side by side in the lanes of the differences d0..d3 (rows).
// The row transform is done lane-wise, the lanes are transposed within each 4-lane block, and
// the last butterfly stage is replaced by max(|u|, |v|), which equals half of |u + v| + |u - v|.
template <class V>
typename V::I satd_lanes(typename V::I d0, typename V::I d1, typename V::I d2, typename V::I d3) {
    using I = typename V::I;
    const I s0 = V::add(d0, d1), s1 = V::add(d2, d3), t0 = V::sub(d0, d1), t1 = V::sub(d2, d3);
    const I e0 = V::add(s0, s1), e1 = V::sub(s0, s1), e2 = V::add(t0, t1), e3 = V::sub(t0, t1);
    const I a0 = V::lo16(e0, e1), a1 = V::lo16(e2, e3), a2 = V::hi16(e0, e1), a3 = V::hi16(e2, e3);
    const I b0 = V::lo32(a0, a1), b1 = V::hi32(a0, a1), b2 = V::lo32(a2, a3), b3 = V::hi32(a2, a3);
    const I p = V::lo64(b0, b2), q = V::hi64(b0, b2), r = V::lo64(b1, b3), s = V::hi64(b1, b3);
    const I u0 = V::add(p, q), v0 = V::add(r, s), u1 = V::sub(p, q), v1 = V::sub(r, s);
    const I m = V::add(V::max(V::abs(u0), V::abs(v0)), V::max(V::abs(u1), V::abs(v1)));
    return V::madd(m, V::set1(1));
}

// Width V::N: every band of four rows fills the lanes with N / 4 blocks.
template <class V, class T>
std::uint32_t satd_full(const T* a, std::size_t sa, const T* b, std::size_t sb, std::size_t h) {
    using I = typename V::I;
    I acc = V::zero();
    for (std::size_t y = 0; y < h; y += 4) {
        I d[4];
        for (int i = 0; i < 4; ++i) d[i] = V::sub(V::load(a + (y + i) * sa), V::load(b + (y + i) * sb));
        acc = V::add32(acc, satd_lanes<V>(d[0], d[1], d[2], d[3]));
    }
    return V::hsum32(acc);
}

// Width V::N / 2: rows y .. y + 3 in the low half and rows y + 4 .. y + 7 in the high half.
template <class V, class T>
std::uint32_t satd_split(const T* a, std::size_t sa, const T* b, std::size_t sb, std::size_t h) {
    using I = typename V::I;
    using Half = typename V::Half;
    I acc = V::zero();
    for (std::size_t y = 0; y < h; y += 8) {
        const bool two = y + 4 < h;
        I d[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const Half alo = V::load_half(a + (y + i) * sa), blo = V::load_half(b + (y + i) * sb);
            const Half ahi = two ? V::load_half(a + (y + 4 + i) * sa) : alo;
            const Half bhi = two ? V::load_half(b + (y + 4 + i) * sb) : alo;
            // Without a second band the high half holds a - a = 0 against nothing.
            d[i] = V::sub(V::combine(alo, two ? ahi : blo), V::combine(blo, two ? bhi : blo));
        }
        acc = V::add32(acc, satd_lanes<V>(d[0], d[1], d[2], d[3]));
    }
    return V::hsum32(acc);
}

template <class V, class T, std::size_t W>
std::uint32_t satd_wide(const T* a, std::size_t sa, const T* b, std::size_t sb, std::size_t h) {
    std::uint32_t sum = 0;
    for (std::size_t x = 0; x < W; x += V::N) sum += satd_full<V>(a + x, sa, b + x, sb, h);
    return sum;
}

// One 4x4 block against n dense 4x4 blocks, V::N / 4 of them per step side by side in the
// lanes; a last step short of blocks repeats the last one and keeps only the values it needs.
template <class V, class T>
void satd4_batch(const T* a, std::size_t stride, const T* blocks, std::size_t n, std::uint32_t* out) {
    using I = typename V::I;
    constexpr std::size_t per = V::N / 4;
    I src[4];
    for (std::size_t i = 0; i < 4; ++i) src[i] = V::repeat4(a + i * stride);
    for (std::size_t j = 0; j < n; j += per) {
        const T* b[per];
        for (std::size_t k = 0; k < per; ++k) b[k] = blocks + 16 * std::min(j + k, n - 1);
        I r[4];
        V::block_rows4(b, r);
        const I v = satd_lanes<V>(V::sub(r[0], src[0]), V::sub(r[1], src[1]), V::sub(r[2], src[2]), V::sub(r[3], src[3]));
        std::uint32_t lanes[V::N / 2];
        V::store32(lanes, V::pair_sum32(v));
        for (std::size_t k = 0; k < per && j + k < n; ++k) out[j + k] = lanes[2 * k];
    }
}

// ---- half-sample filter (8-bit samples) ---------------------------------------------------

template <class V>
void hpel_taps(const std::uint8_t* l, std::int16_t* out, std::size_t n) {
    using I = typename V::I;
    std::size_t x = 0;
    for (; x + V::N <= n; x += V::N) {
        const I s05 = V::add(V::load(l + x), V::load(l + x + 5));
        const I s14 = V::add(V::load(l + x + 1), V::load(l + x + 4));
        const I s23 = V::add(V::load(l + x + 2), V::load(l + x + 3));
        V::store(out + x, V::add(V::sub(s05, V::mul(s14, V::set1(5))), V::mul(s23, V::set1(20))));
    }
    for (; x < n; ++x) {
        out[x] = static_cast<std::int16_t>(l[x] + l[x + 5] - 5 * (l[x + 1] + l[x + 4]) + 20 * (l[x + 2] + l[x + 3]));
    }
}

inline std::uint8_t clip_u8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

template <class V>
void hpel_h(const std::int16_t* s, std::uint8_t* out, std::size_t n, int) {
    std::size_t x = 0;
    for (; x + V::N <= n; x += V::N) V::store(out + x, V::template sra<5>(V::add(V::load(s + x), V::set1(16))));
    for (; x < n; ++x) out[x] = clip_u8((s[x] + 16) >> 5);
}

template <class V>
void hpel_v(const std::uint8_t* const r[6], std::uint8_t* out, std::size_t n, int) {
    using I = typename V::I;
    std::size_t x = 0;
    for (; x + V::N <= n; x += V::N) {
        const I s05 = V::add(V::load(r[0] + x), V::load(r[5] + x));
        const I s14 = V::add(V::load(r[1] + x), V::load(r[4] + x));
        const I s23 = V::add(V::load(r[2] + x), V::load(r[3] + x));
        const I v = V::add(V::sub(s05, V::mul(s14, V::set1(5))), V::mul(s23, V::set1(20)));
        V::store(out + x, V::template sra<5>(V::add(v, V::set1(16))));
    }
    for (; x < n; ++x) {
        const int v = r[0][x] + r[5][x] - 5 * (r[1][x] + r[4][x]) + 20 * (r[2][x] + r[3][x]);
        out[x] = clip_u8((v + 16) >> 5);
    }
}

template <class V>
void hpel_c(const std::int16_t* const t[6], std::uint8_t* out, std::size_t n, int) {
    using I = typename V::I;
    const I k_one_minus5 = V::set1_32(static_cast<std::int32_t>(0xFFFB0001u));  // pairs (1, -5)
    const I k_twenty_round = V::set1_32((512 << 16) | 20);                      // pairs (20, 512)
    const I one = V::set1(1);
    std::size_t x = 0;
    for (; x + V::N <= n; x += V::N) {
        const I s05 = V::add(V::load(t[0] + x), V::load(t[5] + x));
        const I s14 = V::add(V::load(t[1] + x), V::load(t[4] + x));
        const I s23 = V::add(V::load(t[2] + x), V::load(t[3] + x));
        const I lo = V::add32(V::madd(V::lo16(s05, s14), k_one_minus5), V::madd(V::lo16(s23, one), k_twenty_round));
        const I hi = V::add32(V::madd(V::hi16(s05, s14), k_one_minus5), V::madd(V::hi16(s23, one), k_twenty_round));
        V::store(out + x, V::pack32(V::template sra32<10>(lo), V::template sra32<10>(hi)));
    }
    for (; x < n; ++x) {
        const std::int32_t v = t[0][x] + t[5][x] - 5 * (t[1][x] + t[4][x]) + 20 * (t[2][x] + t[3][x]);
        out[x] = clip_u8((v + 512) >> 10);
    }
}

// ---- motion compensation ------------------------------------------------------------------

// 16-bit samples: rounded-up average of W-sample rows.
template <class V, std::size_t W>
void avg16(std::uint16_t* dst, std::size_t ds, const std::uint16_t* a, std::size_t sa, const std::uint16_t* b,
           std::size_t sb, std::size_t h) {
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < W; x += V::N) V::store(dst + y * ds + x, V::avg(V::load(a + y * sa + x), V::load(b + y * sb + x)));
    }
}

// Bilinear weights in 16-bit lanes, unsigned: with samples of at most 10 bits the weighted sum
// plus 32 stays below 65536.
template <class V>
struct ChromaWeights {
    typename V::I wa, wb, wc, wd, round;
    ChromaWeights(int fx, int fy)
        : wa(V::set1((8 - fx) * (8 - fy))), wb(V::set1(fx * (8 - fy))), wc(V::set1((8 - fx) * fy)),
          wd(V::set1(fx * fy)), round(V::set1(32)) {}
    typename V::I apply(typename V::I a, typename V::I b, typename V::I c, typename V::I d) const {
        const auto s = V::add(V::add(V::mul(a, wa), V::mul(b, wb)), V::add(V::mul(c, wc), V::mul(d, wd)));
        return V::template srl<6>(V::add(s, round));
    }
};

// Width V::N, one row per step.
template <class V, class T>
void chroma_full(T* dst, std::size_t ds, const T* src, std::size_t ss, int fx, int fy, std::size_t h) {
    const ChromaWeights<V> w(fx, fy);
    for (std::size_t y = 0; y < h; ++y) {
        const T* r0 = src + y * ss;
        const T* r1 = r0 + ss;
        V::store(dst + y * ds, w.apply(V::load(r0), V::load(r0 + 1), V::load(r1), V::load(r1 + 1)));
    }
}

// Width V::N / 2, two rows per step (the second half of an odd last step is not stored).
template <class V, class T>
void chroma_split(T* dst, std::size_t ds, const T* src, std::size_t ss, int fx, int fy, std::size_t h) {
    const ChromaWeights<V> w(fx, fy);
    for (std::size_t y = 0; y < h; y += 2) {
        const T* r0 = src + y * ss;
        const T* r1 = r0 + ss;
        const bool two = y + 1 < h;
        const T* r2 = two ? r1 + ss : r1;
        const auto a = V::combine(V::load_half(r0), V::load_half(r1));
        const auto b = V::combine(V::load_half(r0 + 1), V::load_half(r1 + 1));
        const auto c = V::combine(V::load_half(r1), V::load_half(r2));
        const auto d = V::combine(V::load_half(r1 + 1), V::load_half(r2 + 1));
        const auto out = w.apply(a, b, c, d);
        V::store_lo(dst + y * ds, out);
        if (two) V::store_hi(dst + (y + 1) * ds, out);
    }
}

// ---- deblocking ---------------------------------------------------------------------------

template <class V>
struct EdgeMasks {
    typename V::I filter, ap, aq;
};

template <class V>
EdgeMasks<V> edge_masks(typename V::I p2, typename V::I p1, typename V::I p0, typename V::I q0, typename V::I q1,
                        typename V::I q2, typename V::I alpha, typename V::I beta) {
    const auto f = V::and_(V::and_(V::lt(V::abs(V::sub(p0, q0)), alpha), V::lt(V::abs(V::sub(p1, p0)), beta)),
                           V::lt(V::abs(V::sub(q1, q0)), beta));
    return {f, V::lt(V::abs(V::sub(p2, p0)), beta), V::lt(V::abs(V::sub(q2, q0)), beta)};
}

template <class V>
typename V::I clamp3(typename V::I v, typename V::I lo, typename V::I hi) {
    return V::min(V::max(v, lo), hi);
}

// Normal luma filter on lanes; tc0 lanes below 0 are left alone.
template <class V>
void luma_lanes(typename V::I r[8], typename V::I alpha, typename V::I beta, typename V::I tc0, typename V::I max) {
    using I = typename V::I;
    I& p2 = r[1];
    I& p1 = r[2];
    I& p0 = r[3];
    I& q0 = r[4];
    I& q1 = r[5];
    I& q2 = r[6];
    const EdgeMasks<V> m = edge_masks<V>(p2, p1, p0, q0, q1, q2, alpha, beta);
    const I on = V::and_(m.filter, V::gt(tc0, V::set1(-1)));
    const I tc = V::sub(V::sub(tc0, m.ap), m.aq);  // the masks are -1 where set
    const I ntc = V::sub(V::zero(), tc);
    const I d0 = V::template sra<3>(V::add(V::add(V::template sll<2>(V::sub(q0, p0)), V::sub(p1, q1)), V::set1(4)));
    const I delta = clamp3<V>(d0, ntc, tc);
    const I zero = V::zero();
    const I np0 = clamp3<V>(V::add(p0, delta), zero, max);
    const I nq0 = clamp3<V>(V::sub(q0, delta), zero, max);
    const I avg0 = V::avg(p0, q0);
    const I ntc0 = V::sub(zero, tc0);
    const I np1 = V::add(p1, clamp3<V>(V::template sra<1>(V::sub(V::add(p2, avg0), V::template sll<1>(p1))), ntc0, tc0));
    const I nq1 = V::add(q1, clamp3<V>(V::template sra<1>(V::sub(V::add(q2, avg0), V::template sll<1>(q1))), ntc0, tc0));
    p1 = V::select(V::and_(on, m.ap), np1, p1);
    q1 = V::select(V::and_(on, m.aq), nq1, q1);
    p0 = V::select(on, np0, p0);
    q0 = V::select(on, nq0, q0);
}

template <class V>
void luma_intra_lanes(typename V::I r[8], typename V::I alpha, typename V::I beta) {
    using I = typename V::I;
    const I p3 = r[0], p2 = r[1], p1 = r[2], p0 = r[3], q0 = r[4], q1 = r[5], q2 = r[6], q3 = r[7];
    const EdgeMasks<V> m = edge_masks<V>(p2, p1, p0, q0, q1, q2, alpha, beta);
    const I near = V::lt(V::abs(V::sub(p0, q0)), V::add(V::template sra<2>(alpha), V::set1(2)));
    const I sp = V::and_(V::and_(m.filter, m.ap), near);
    const I sq = V::and_(V::and_(m.filter, m.aq), near);
    const I two = V::set1(2), four = V::set1(4);
    const I p0q0 = V::add(p0, q0);
    // p side
    const I sp0 = V::template sra<3>(V::add(V::add(V::add(p2, q1), V::template sll<1>(V::add(p1, p0q0))), four));
    const I sp1 = V::template sra<2>(V::add(V::add(V::add(p2, p1), p0q0), two));
    const I sp2 = V::template sra<3>(V::add(V::add(V::add(V::template sll<1>(p3), V::mul(p2, V::set1(3))), V::add(p1, p0q0)), four));
    const I wp0 = V::template sra<2>(V::add(V::add(V::add(V::template sll<1>(p1), p0), q1), two));
    // q side
    const I sq0 = V::template sra<3>(V::add(V::add(V::add(q2, p1), V::template sll<1>(V::add(q1, p0q0))), four));
    const I sq1 = V::template sra<2>(V::add(V::add(V::add(q2, q1), p0q0), two));
    const I sq2 = V::template sra<3>(V::add(V::add(V::add(V::template sll<1>(q3), V::mul(q2, V::set1(3))), V::add(q1, p0q0)), four));
    const I wq0 = V::template sra<2>(V::add(V::add(V::add(V::template sll<1>(q1), q0), p1), two));
    r[3] = V::select(sp, sp0, V::select(m.filter, wp0, p0));
    r[2] = V::select(sp, sp1, p1);
    r[1] = V::select(sp, sp2, p2);
    r[4] = V::select(sq, sq0, V::select(m.filter, wq0, q0));
    r[5] = V::select(sq, sq1, q1);
    r[6] = V::select(sq, sq2, q2);
}

// Chroma filters on lanes r[0..3] = p1, p0, q0, q1.
template <class V>
void chroma_lanes(typename V::I r[4], typename V::I alpha, typename V::I beta, typename V::I tc0, typename V::I max) {
    using I = typename V::I;
    const I p1 = r[0], p0 = r[1], q0 = r[2], q1 = r[3];
    const EdgeMasks<V> m = edge_masks<V>(p1, p1, p0, q0, q1, q1, alpha, beta);
    const I on = V::and_(m.filter, V::gt(tc0, V::set1(-1)));
    const I tc = V::add(tc0, V::set1(1));
    const I d0 = V::template sra<3>(V::add(V::add(V::template sll<2>(V::sub(q0, p0)), V::sub(p1, q1)), V::set1(4)));
    const I delta = clamp3<V>(d0, V::sub(V::zero(), tc), tc);
    r[1] = V::select(on, clamp3<V>(V::add(p0, delta), V::zero(), max), p0);
    r[2] = V::select(on, clamp3<V>(V::sub(q0, delta), V::zero(), max), q0);
}

template <class V>
void chroma_intra_lanes(typename V::I r[4], typename V::I alpha, typename V::I beta) {
    using I = typename V::I;
    const I p1 = r[0], p0 = r[1], q0 = r[2], q1 = r[3];
    const EdgeMasks<V> m = edge_masks<V>(p1, p1, p0, q0, q1, q1, alpha, beta);
    const I two = V::set1(2);
    r[1] = V::select(m.filter, V::template sra<2>(V::add(V::add(V::add(V::template sll<1>(p1), p0), q1), two)), p0);
    r[2] = V::select(m.filter, V::template sra<2>(V::add(V::add(V::add(V::template sll<1>(q1), q0), p1), two)), q0);
}

// Transposes the 8x8 16-bit tile in each 128-bit half of r (its own inverse).
template <class V>
void transpose8(typename V::I r[8]) {
    using I = typename V::I;
    const I a0 = V::lo16(r[0], r[1]), a1 = V::lo16(r[2], r[3]), a2 = V::lo16(r[4], r[5]), a3 = V::lo16(r[6], r[7]);
    const I a4 = V::hi16(r[0], r[1]), a5 = V::hi16(r[2], r[3]), a6 = V::hi16(r[4], r[5]), a7 = V::hi16(r[6], r[7]);
    const I b0 = V::lo32(a0, a1), b1 = V::hi32(a0, a1), b2 = V::lo32(a2, a3), b3 = V::hi32(a2, a3);
    const I b4 = V::lo32(a4, a5), b5 = V::hi32(a4, a5), b6 = V::lo32(a6, a7), b7 = V::hi32(a6, a7);
    r[0] = V::lo64(b0, b2);
    r[1] = V::hi64(b0, b2);
    r[2] = V::lo64(b1, b3);
    r[3] = V::hi64(b1, b3);
    r[4] = V::lo64(b4, b6);
    r[5] = V::hi64(b4, b6);
    r[6] = V::lo64(b5, b7);
    r[7] = V::hi64(b5, b7);
}

// tc0 of each lane: lane i of a luma edge is line first + i, segment line / 4.
template <class V>
typename V::I luma_tc_lanes(const std::int8_t tc0[4], int first) {
    alignas(32) std::int16_t lanes[V::N];
    for (int i = 0; i < V::N; ++i) lanes[i] = tc0[(first + i) / 4];
    return V::load(lanes);
}

// Luma edge across rows (a horizontal edge): lanes run along the row.
template <class V, class T>
void luma_edge_h(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample) {
    using I = typename V::I;
    for (int x = 0; x < 16; x += V::N) {
        I r[8];
        for (int i = 0; i < 8; ++i) r[i] = V::load(q0 + x + (i - 4) * stride);
        luma_lanes<V>(r, V::set1(alpha), V::set1(beta), luma_tc_lanes<V>(tc0, x), V::set1(max_sample));
        for (int i = 1; i < 7; ++i) V::store(q0 + x + (i - 4) * stride, r[i]);
    }
}

template <class V, class T>
void luma_edge_intra_h(T* q0, std::ptrdiff_t stride, int alpha, int beta, int) {
    using I = typename V::I;
    for (int x = 0; x < 16; x += V::N) {
        I r[8];
        for (int i = 0; i < 8; ++i) r[i] = V::load(q0 + x + (i - 4) * stride);
        luma_intra_lanes<V>(r, V::set1(alpha), V::set1(beta));
        for (int i = 1; i < 7; ++i) V::store(q0 + x + (i - 4) * stride, r[i]);
    }
}

// Luma edge between columns (a vertical edge): the 8 samples p3..q3 of each row are transposed
// into registers, so that lanes run down the edge, and transposed back.
template <class V, class T>
void luma_edge_v(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample) {
    using I = typename V::I;
    constexpr int lines = V::N == 8 ? 8 : 16;
    for (int y = 0; y < 16; y += lines) {
        I r[8];
        V::load_tile(q0 - 4 + y * stride, stride, r);
        transpose8<V>(r);
        // With 16 lanes, lane i is line y + i for i < 8 and line y + 8 + (i - 8) after that: in order.
        luma_lanes<V>(r, V::set1(alpha), V::set1(beta), luma_tc_lanes<V>(tc0, y), V::set1(max_sample));
        transpose8<V>(r);
        V::store_tile(q0 - 4 + y * stride, stride, r);
    }
}

template <class V, class T>
void luma_edge_intra_v(T* q0, std::ptrdiff_t stride, int alpha, int beta, int) {
    using I = typename V::I;
    constexpr int lines = V::N == 8 ? 8 : 16;
    for (int y = 0; y < 16; y += lines) {
        I r[8];
        V::load_tile(q0 - 4 + y * stride, stride, r);
        transpose8<V>(r);
        luma_intra_lanes<V>(r, V::set1(alpha), V::set1(beta));
        transpose8<V>(r);
        V::store_tile(q0 - 4 + y * stride, stride, r);
    }
}

// Chroma edges, 8 lines, on 8-lane vectors.
inline Sse2::I chroma_tc_lanes(const std::int8_t tc0[4]) {
    return _mm_setr_epi16(tc0[0], tc0[0], tc0[1], tc0[1], tc0[2], tc0[2], tc0[3], tc0[3]);
}

template <class T>
void chroma_edge_h(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample) {
    using V = Sse2;
    V::I r[4];
    for (int i = 0; i < 4; ++i) r[i] = V::load(q0 + (i - 2) * stride);
    chroma_lanes<V>(r, V::set1(alpha), V::set1(beta), chroma_tc_lanes(tc0), V::set1(max_sample));
    V::store(q0 - stride, r[1]);
    V::store(q0, r[2]);
}

template <class T>
void chroma_edge_intra_h(T* q0, std::ptrdiff_t stride, int alpha, int beta, int) {
    using V = Sse2;
    V::I r[4];
    for (int i = 0; i < 4; ++i) r[i] = V::load(q0 + (i - 2) * stride);
    chroma_intra_lanes<V>(r, V::set1(alpha), V::set1(beta));
    V::store(q0 - stride, r[1]);
    V::store(q0, r[2]);
}

// The four samples p1..q1 of each of the 8 rows, transposed into four registers.
template <class T>
void chroma_load_v(const T* q0, std::ptrdiff_t stride, Sse2::I r[8]) {
    for (int i = 0; i < 8; ++i) r[i] = Sse2::load_half(q0 - 2 + i * stride);
    transpose8<Sse2>(r);
}

template <class T>
void chroma_store_v(T* q0, std::ptrdiff_t stride, Sse2::I r[8]) {
    for (int i = 4; i < 8; ++i) r[i] = Sse2::zero();
    transpose8<Sse2>(r);
    for (int i = 0; i < 8; ++i) Sse2::store_lo(q0 - 2 + i * stride, r[i]);
}

template <class T>
void chroma_edge_v(T* q0, std::ptrdiff_t stride, int alpha, int beta, const std::int8_t tc0[4], int max_sample) {
    Sse2::I r[8];
    chroma_load_v(q0, stride, r);
    chroma_lanes<Sse2>(r, Sse2::set1(alpha), Sse2::set1(beta), chroma_tc_lanes(tc0), Sse2::set1(max_sample));
    chroma_store_v(q0, stride, r);
}

template <class T>
void chroma_edge_intra_v(T* q0, std::ptrdiff_t stride, int alpha, int beta, int) {
    Sse2::I r[8];
    chroma_load_v(q0, stride, r);
    chroma_intra_lanes<Sse2>(r, Sse2::set1(alpha), Sse2::set1(beta));
    chroma_store_v(q0, stride, r);
}

// Fills the deblocking entries of a table with the kernels over V.
template <class V, class T>
void fill_luma_deblock(PixelKernels<T>& k) {
    k.luma_edge[0] = luma_edge_v<V, T>;
    k.luma_edge[1] = luma_edge_h<V, T>;
    k.luma_edge_intra[0] = luma_edge_intra_v<V, T>;
    k.luma_edge_intra[1] = luma_edge_intra_h<V, T>;
}

}  // namespace
}  // namespace plenk::video::encode
