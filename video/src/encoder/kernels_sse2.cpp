// SSE2 kernels (the x86-64 baseline).
#include "encoder/kernels_simd.hpp"

#include <cstring>

namespace plenk::video::encode {
namespace {

using V = Sse2;

std::uint32_t sad16_u8(const std::uint8_t* a, const std::uint8_t* b) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * y));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * y));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

std::uint32_t sad16_u16(const std::uint16_t* a, const std::uint16_t* b) {
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 256; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i d = _mm_or_si128(_mm_subs_epu16(va, vb), _mm_subs_epu16(vb, va));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)));
    }
    return Sse2::hsum32(acc);
}

// Up to 8 samples of a row, unaligned, in the low lanes.
__m128i load_row_u8(const std::uint8_t* p, std::size_t w) {
    if (w == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (w == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

template <std::size_t W>
std::uint32_t sad_u8(const std::uint8_t* a, std::size_t sa, const std::uint8_t* b, std::size_t sb, std::size_t h) {
    __m128i acc = _mm_setzero_si128();
    for (std::size_t y = 0; y < h; ++y) acc = _mm_add_epi64(acc, _mm_sad_epu8(load_row_u8(a + y * sa, W), load_row_u8(b + y * sb, W)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

// |a - b| of 16-bit samples summed into 32-bit lanes: two rows of four, or 8 samples at a time.
template <std::size_t W>
std::uint32_t sad_u16(const std::uint16_t* a, std::size_t sa, const std::uint16_t* b, std::size_t sb, std::size_t h) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = _mm_setzero_si128();
    const auto add = [&](__m128i va, __m128i vb) {
        const __m128i d = _mm_or_si128(_mm_subs_epu16(va, vb), _mm_subs_epu16(vb, va));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)));
    };
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint16_t* ra = a + y * sa;
        const std::uint16_t* rb = b + y * sb;
        if constexpr (W == 4) {
            add(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ra)), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rb)));
        } else {
            for (std::size_t x = 0; x < W; x += 8)
                add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ra + x)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + x)));
        }
    }
    return Sse2::hsum32(acc);
}

// SATD of a 4-wide band of 8-bit samples, one 4x4 block (two registers of two rows) at a time:
// differences fit 16-bit lanes through both Hadamard passes (at most 16 x 255).
std::uint32_t satd4_u8(const std::uint8_t* a, std::size_t sa, const std::uint8_t* b, std::size_t sb, std::size_t h) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i odd_negative = _mm_setr_epi16(1, -1, 1, -1, 1, -1, 1, -1);
    const __m128i high_negative = _mm_setr_epi16(1, 1, -1, -1, 1, 1, -1, -1);
    const auto row = [&](std::size_t y) {
        std::int32_t wa = 0, wb = 0;
        std::memcpy(&wa, a + y * sa, 4);
        std::memcpy(&wb, b + y * sb, 4);
        return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(wa), zero),
                             _mm_unpacklo_epi8(_mm_cvtsi32_si128(wb), zero));
    };
    // The 4-point Hadamard inside each group of four lanes, then the magnitudes.
    const auto across = [&](__m128i x) {
        __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
        x = _mm_add_epi16(_mm_mullo_epi16(x, odd_negative), swapped);
        swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(1, 0, 3, 2));
        x = _mm_add_epi16(_mm_mullo_epi16(x, high_negative), swapped);
        return _mm_max_epi16(x, _mm_sub_epi16(zero, x));
    };
    std::uint32_t sum = 0;
    for (std::size_t y = 0; y < h; y += 4) {
        const __m128i r01 = _mm_unpacklo_epi64(row(y), row(y + 1));
        const __m128i r23 = _mm_unpacklo_epi64(row(y + 2), row(y + 3));
        // The 4-point Hadamard down the columns.
        const __m128i s = _mm_add_epi16(r01, r23), t = _mm_sub_epi16(r01, r23);
        const __m128i u = _mm_unpacklo_epi64(s, t), v = _mm_unpackhi_epi64(s, t);
        const __m128i mags = _mm_add_epi16(across(_mm_add_epi16(u, v)), across(_mm_sub_epi16(u, v)));
        sum += V::hsum32(_mm_madd_epi16(mags, ones)) / 2;  // halved per block, as the plain kernel does
    }
    return sum;
}

template <std::size_t W>
void avg_u8(std::uint8_t* dst, std::size_t ds, const std::uint8_t* a, std::size_t sa, const std::uint8_t* b,
            std::size_t sb, std::size_t h) {
    for (std::size_t y = 0; y < h; ++y) {
        if constexpr (W == 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * sa));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * sb));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * ds), _mm_avg_epu8(va, vb));
        } else {
            const __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + y * sa));
            const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + y * sb));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * ds), _mm_avg_epu8(va, vb));
        }
    }
}

// ---- transforms -------------------------------------------------------------------------

__m128i load4(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store4(std::int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}

// The 4-point core butterfly down four registers.
void fdct4_1d(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i s03 = _mm_add_epi32(x0, x3), t03 = _mm_sub_epi32(x0, x3);
    const __m128i s12 = _mm_add_epi32(x1, x2), t12 = _mm_sub_epi32(x1, x2);
    x0 = _mm_add_epi32(s03, s12);
    x1 = _mm_add_epi32(_mm_slli_epi32(t03, 1), t12);
    x2 = _mm_sub_epi32(s03, s12);
    x3 = _mm_sub_epi32(t03, _mm_slli_epi32(t12, 1));
}

void fdct4(const std::int32_t* in, std::int32_t* out) {
    __m128i r0 = load4(in), r1 = load4(in + 4), r2 = load4(in + 8), r3 = load4(in + 12);
    fdct4_1d(r0, r1, r2, r3);  // columns, lane-wise
    transpose4(r0, r1, r2, r3);
    fdct4_1d(r0, r1, r2, r3);  // rows
    transpose4(r0, r1, r2, r3);
    store4(out, r0);
    store4(out + 4, r1);
    store4(out + 8, r2);
    store4(out + 12, r3);
}

__m128i times(__m128i v, int k) {
    switch (k) {
        case 3: return _mm_add_epi32(_mm_slli_epi32(v, 1), v);
        case 6: return _mm_add_epi32(_mm_slli_epi32(v, 2), _mm_slli_epi32(v, 1));
        case 10: return _mm_add_epi32(_mm_slli_epi32(v, 3), _mm_slli_epi32(v, 1));
        default: return _mm_add_epi32(_mm_slli_epi32(v, 3), _mm_slli_epi32(v, 2));  // 12
    }
}

// The 8-point core transform down eight registers.
void fdct8_1d(__m128i x[8]) {
    const __m128i a0 = _mm_add_epi32(x[0], x[7]), a1 = _mm_add_epi32(x[1], x[6]);
    const __m128i a2 = _mm_add_epi32(x[2], x[5]), a3 = _mm_add_epi32(x[3], x[4]);
    const __m128i b0 = _mm_sub_epi32(x[0], x[7]), b1 = _mm_sub_epi32(x[1], x[6]);
    const __m128i b2 = _mm_sub_epi32(x[2], x[5]), b3 = _mm_sub_epi32(x[3], x[4]);
    const __m128i a03 = _mm_sub_epi32(a0, a3), a12 = _mm_sub_epi32(a1, a2);
    x[0] = _mm_slli_epi32(_mm_add_epi32(_mm_add_epi32(a0, a1), _mm_add_epi32(a2, a3)), 3);
    x[4] = _mm_slli_epi32(_mm_sub_epi32(_mm_add_epi32(a0, a3), _mm_add_epi32(a1, a2)), 3);
    x[2] = _mm_add_epi32(_mm_slli_epi32(a03, 3), _mm_slli_epi32(a12, 2));
    x[6] = _mm_sub_epi32(_mm_slli_epi32(a03, 2), _mm_slli_epi32(a12, 3));
    x[1] = _mm_add_epi32(_mm_add_epi32(times(b0, 12), times(b1, 10)), _mm_add_epi32(times(b2, 6), times(b3, 3)));
    x[3] = _mm_sub_epi32(_mm_sub_epi32(times(b0, 10), times(b1, 3)), _mm_add_epi32(times(b2, 12), times(b3, 6)));
    x[5] = _mm_add_epi32(_mm_sub_epi32(times(b0, 6), times(b1, 12)), _mm_add_epi32(times(b2, 3), times(b3, 10)));
    x[7] = _mm_sub_epi32(_mm_add_epi32(_mm_sub_epi32(times(b0, 3), times(b1, 6)), times(b2, 10)), times(b3, 12));
}

// lo[i] and hi[i] hold columns 0..3 and 4..7 of row i; transposed in place.
void transpose8x8(__m128i lo[8], __m128i hi[8]) {
    __m128i a[4] = {lo[0], lo[1], lo[2], lo[3]}, b[4] = {hi[0], hi[1], hi[2], hi[3]};
    __m128i c[4] = {lo[4], lo[5], lo[6], lo[7]}, d[4] = {hi[4], hi[5], hi[6], hi[7]};
    transpose4(a[0], a[1], a[2], a[3]);
    transpose4(b[0], b[1], b[2], b[3]);
    transpose4(c[0], c[1], c[2], c[3]);
    transpose4(d[0], d[1], d[2], d[3]);
    for (int i = 0; i < 4; ++i) {
        lo[i] = a[i];
        hi[i] = c[i];
        lo[i + 4] = b[i];
        hi[i + 4] = d[i];
    }
}

void fdct8(const std::int32_t* in, std::int32_t* out) {
    __m128i lo[8], hi[8];
    for (int i = 0; i < 8; ++i) {
        lo[i] = load4(in + 8 * i);
        hi[i] = load4(in + 8 * i + 4);
    }
    fdct8_1d(lo);
    fdct8_1d(hi);
    transpose8x8(lo, hi);
    fdct8_1d(lo);
    fdct8_1d(hi);
    transpose8x8(lo, hi);
    for (int i = 0; i < 8; ++i) {
        store4(out + 8 * i, lo[i]);
        store4(out + 8 * i + 4, hi[i]);
    }
}

// Low 32 bits of the lane-wise products of two unsigned 32-bit vectors.
__m128i mullo32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// |w| limited to `limit` (both below 2^31), and the sign mask of w.
__m128i magnitude(__m128i w, __m128i sign, __m128i limit) {
    const __m128i mag = _mm_sub_epi32(_mm_xor_si128(w, sign), sign);
    const __m128i over = _mm_cmpgt_epi32(mag, limit);
    return _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, mag));
}

std::uint32_t count_nonzero(__m128i levels) {
    const int zero_mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(levels, _mm_setzero_si128())));
    return 4 - static_cast<std::uint32_t>(__builtin_popcount(static_cast<unsigned>(zero_mask)));
}

std::uint32_t quant4(const std::int32_t* coef, const std::int32_t* mf, unsigned shift, std::uint32_t f,
                     std::int32_t* levels) {
    const __m128i limit = _mm_set1_epi32(65535), round = _mm_set1_epi32(static_cast<int>(f));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint32_t nnz = 0;
    for (int i = 0; i < 16; i += 4) {
        const __m128i w = load4(coef + i);
        const __m128i sign = _mm_srai_epi32(w, 31);
        const __m128i prod = _mm_add_epi32(mullo32(magnitude(w, sign, limit), load4(mf + i)), round);
        const __m128i level = _mm_srl_epi32(prod, count);
        const __m128i signed_level = _mm_sub_epi32(_mm_xor_si128(level, sign), sign);
        store4(levels + i, signed_level);
        nnz += count_nonzero(level);
    }
    return nnz;
}

std::uint32_t quant8(const std::int32_t* coef, const std::uint32_t* mf, unsigned s6, std::uint32_t r,
                     std::int32_t* levels) {
    const __m128i limit = _mm_set1_epi32((1 << 24) - 1), low8 = _mm_set1_epi32(255);
    const __m128i round = _mm_set1_epi32(static_cast<int>(r << (s6 + 14)));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(s6 + 14));
    std::uint32_t nnz = 0;
    for (int i = 0; i < 64; i += 4) {
        const __m128i w = load4(coef + i);
        const __m128i sign = _mm_srai_epi32(w, 31);
        const __m128i mag = magnitude(w, sign, limit);
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + i));
        const __m128i hi = mullo32(m, _mm_srli_epi32(mag, 8));
        const __m128i lo = _mm_srli_epi32(_mm_add_epi32(mullo32(m, _mm_and_si128(mag, low8)), round), 8);
        const __m128i level = _mm_srl_epi32(_mm_add_epi32(hi, lo), count);
        store4(levels + i, _mm_sub_epi32(_mm_xor_si128(level, sign), sign));
        nnz += count_nonzero(level);
    }
    return nnz;
}

template <class T>
void fill_common(PixelKernels<T>& k) {
    k.satd[0] = satd_split<V, T>;
    k.satd[1] = satd_full<V, T>;
    k.satd[2] = satd_wide<V, T, 16>;
    k.satd4_batch = satd4_batch<V, T>;
    k.chroma[0] = chroma_full<V, T>;
    k.chroma[1] = chroma_split<V, T>;
    fill_luma_deblock<V, T>(k);
    k.chroma_edge[0] = chroma_edge_v<T>;
    k.chroma_edge[1] = chroma_edge_h<T>;
    k.chroma_edge_intra[0] = chroma_edge_intra_v<T>;
    k.chroma_edge_intra[1] = chroma_edge_intra_h<T>;
}

}  // namespace

void fill_sse2(PixelKernels<std::uint8_t>& k) {
    fill_common(k);
    k.satd[0] = satd4_u8;
    k.sad16 = sad16_u8;
    k.sad[0] = sad_u8<4>;
    k.sad[1] = sad_u8<8>;
    k.sad[2] = sad_u8<16>;
    k.hpel_taps = hpel_taps<V>;
    k.hpel_h = hpel_h<V>;
    k.hpel_v = hpel_v<V>;
    k.hpel_c = hpel_c<V>;
    k.avg[0] = avg_u8<16>;
    k.avg[1] = avg_u8<8>;
}

void fill_sse2(PixelKernels<std::uint16_t>& k) {
    fill_common(k);
    k.sad16 = sad16_u16;
    k.sad[0] = sad_u16<4>;
    k.sad[1] = sad_u16<8>;
    k.sad[2] = sad_u16<16>;
    k.avg[0] = avg16<V, 16>;
    k.avg[1] = avg16<V, 8>;
}

void fill_sse2(TransformKernels& k) {
    k.fdct4 = fdct4;
    k.fdct8 = fdct8;
    k.quant4 = quant4;
    k.quant8 = quant8;
}

}  // namespace plenk::video::encode
