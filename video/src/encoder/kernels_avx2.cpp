// AVX2 kernels, chosen at run time on CPUs that have AVX2. This unit is built with -mavx2; all
// of its code has internal linkage except the fillers, which only store function addresses.
#include "encoder/kernels_simd.hpp"

namespace plenk::video::encode {
namespace {

using V = Avx2;

std::uint32_t sad16_u8(const std::uint8_t* a, const std::uint8_t* b) {
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < 256; i += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(va, vb));
    }
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
}

std::uint32_t sad16_u16(const std::uint16_t* a, const std::uint16_t* b) {
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 256; i += 16) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i d = _mm256_sub_epi16(_mm256_max_epu16(va, vb), _mm256_min_epu16(va, vb));
        acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_unpacklo_epi16(d, zero), _mm256_unpackhi_epi16(d, zero)));
    }
    return Avx2::hsum32(acc);
}

// ---- transforms -------------------------------------------------------------------------

__m256i load8(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
void store8(std::int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

void fdct8_1d(__m256i x[8]) {
    const auto mul = [](__m256i v, int k) { return _mm256_mullo_epi32(v, _mm256_set1_epi32(k)); };
    const __m256i a0 = _mm256_add_epi32(x[0], x[7]), a1 = _mm256_add_epi32(x[1], x[6]);
    const __m256i a2 = _mm256_add_epi32(x[2], x[5]), a3 = _mm256_add_epi32(x[3], x[4]);
    const __m256i b0 = _mm256_sub_epi32(x[0], x[7]), b1 = _mm256_sub_epi32(x[1], x[6]);
    const __m256i b2 = _mm256_sub_epi32(x[2], x[5]), b3 = _mm256_sub_epi32(x[3], x[4]);
    const __m256i a03 = _mm256_sub_epi32(a0, a3), a12 = _mm256_sub_epi32(a1, a2);
    x[0] = _mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(a0, a1), _mm256_add_epi32(a2, a3)), 3);
    x[4] = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_add_epi32(a0, a3), _mm256_add_epi32(a1, a2)), 3);
    x[2] = _mm256_add_epi32(_mm256_slli_epi32(a03, 3), _mm256_slli_epi32(a12, 2));
    x[6] = _mm256_sub_epi32(_mm256_slli_epi32(a03, 2), _mm256_slli_epi32(a12, 3));
    x[1] = _mm256_add_epi32(_mm256_add_epi32(mul(b0, 12), mul(b1, 10)), _mm256_add_epi32(mul(b2, 6), mul(b3, 3)));
    x[3] = _mm256_sub_epi32(_mm256_sub_epi32(mul(b0, 10), mul(b1, 3)), _mm256_add_epi32(mul(b2, 12), mul(b3, 6)));
    x[5] = _mm256_add_epi32(_mm256_sub_epi32(mul(b0, 6), mul(b1, 12)), _mm256_add_epi32(mul(b2, 3), mul(b3, 10)));
    x[7] = _mm256_sub_epi32(_mm256_add_epi32(_mm256_sub_epi32(mul(b0, 3), mul(b1, 6)), mul(b2, 10)), mul(b3, 12));
}

void transpose8x8(__m256i r[8]) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

void fdct8(const std::int32_t* in, std::int32_t* out) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load8(in + 8 * i);
    fdct8_1d(r);
    transpose8x8(r);
    fdct8_1d(r);
    transpose8x8(r);
    for (int i = 0; i < 8; ++i) store8(out + 8 * i, r[i]);
}

std::uint32_t count_nonzero(__m256i levels) {
    const int zero_mask = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(levels, _mm256_setzero_si256())));
    return 8 - static_cast<std::uint32_t>(__builtin_popcount(static_cast<unsigned>(zero_mask)));
}

std::uint32_t quant4(const std::int32_t* coef, const std::int32_t* mf, unsigned shift, std::uint32_t f,
                     std::int32_t* levels) {
    const __m256i limit = _mm256_set1_epi32(65535), round = _mm256_set1_epi32(static_cast<int>(f));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint32_t nnz = 0;
    for (int i = 0; i < 16; i += 8) {
        const __m256i w = load8(coef + i);
        const __m256i mag = _mm256_min_epu32(_mm256_abs_epi32(w), limit);
        const __m256i level = _mm256_srl_epi32(_mm256_add_epi32(_mm256_mullo_epi32(mag, load8(mf + i)), round), count);
        store8(levels + i, _mm256_sign_epi32(level, w));
        nnz += count_nonzero(level);
    }
    return nnz;
}

std::uint32_t quant8(const std::int32_t* coef, const std::uint32_t* mf, unsigned s6, std::uint32_t r,
                     std::int32_t* levels) {
    const __m256i limit = _mm256_set1_epi32((1 << 24) - 1), low8 = _mm256_set1_epi32(255);
    const __m256i round = _mm256_set1_epi32(static_cast<int>(r << (s6 + 14)));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(s6 + 14));
    std::uint32_t nnz = 0;
    for (int i = 0; i < 64; i += 8) {
        const __m256i w = load8(coef + i);
        const __m256i mag = _mm256_min_epu32(_mm256_abs_epi32(w), limit);
        const __m256i m = load8(mf + i);
        const __m256i hi = _mm256_mullo_epi32(m, _mm256_srli_epi32(mag, 8));
        const __m256i lo = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(m, _mm256_and_si256(mag, low8)), round), 8);
        const __m256i level = _mm256_srl_epi32(_mm256_add_epi32(hi, lo), count);
        store8(levels + i, _mm256_sign_epi32(level, w));
        nnz += count_nonzero(level);
    }
    return nnz;
}

}  // namespace

void fill_avx2(PixelKernels<std::uint8_t>& k) {
    k.sad16 = sad16_u8;
    k.satd[1] = satd_split<V, std::uint8_t>;
    k.satd[2] = satd_full<V, std::uint8_t>;
    k.satd4_batch = satd4_batch<V, std::uint8_t>;
    k.hpel_taps = hpel_taps<V>;
    k.hpel_h = hpel_h<V>;
    k.hpel_v = hpel_v<V>;
    k.hpel_c = hpel_c<V>;
    k.chroma[0] = chroma_split<V, std::uint8_t>;
    fill_luma_deblock<V, std::uint8_t>(k);
}

void fill_avx2(PixelKernels<std::uint16_t>& k) {
    k.sad16 = sad16_u16;
    k.satd[1] = satd_split<V, std::uint16_t>;
    k.satd[2] = satd_full<V, std::uint16_t>;
    k.satd4_batch = satd4_batch<V, std::uint16_t>;
    k.avg[0] = avg16<V, 16>;
    k.chroma[0] = chroma_split<V, std::uint16_t>;
    fill_luma_deblock<V, std::uint16_t>(k);
}

void fill_avx2(TransformKernels& k) {
    k.fdct8 = fdct8;
    k.quant4 = quant4;
    k.quant8 = quant8;
}

}  // namespace plenk::video::encode
