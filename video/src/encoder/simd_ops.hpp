#pragma once
// Vector operations on 16-bit lanes for the SIMD kernels, as two interchangeable structs:
// Sse2 (8 lanes) and, in translation units built for AVX2, Avx2 (16 lanes). Lane-crossing
// operations (unpack) act within each 128-bit half, as the instructions do; the kernels are
// laid out so that this gives the same result for both widths.
// Everything here has internal linkage: the AVX2 unit must not lend its code to others.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plenk::video::encode {
namespace {

struct Sse2 {
    using I = __m128i;
    using Half = __m128i;  // the low 4 lanes are used
    static constexpr int N = 8;

    static I zero() { return _mm_setzero_si128(); }
    static I set1(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

    static I load(const std::uint8_t* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const I*>(p)), zero()); }
    static I load(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
    static I load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
    // Values 0..255 (8-bit: saturating) or 0..max already (16-bit).
    static void store(std::uint8_t* p, I v) { _mm_storel_epi64(reinterpret_cast<I*>(p), _mm_packus_epi16(v, v)); }
    static void store(std::uint16_t* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }
    static void store(std::int16_t* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }

    // N/2 samples into the low half.
    static Half load_half(const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero());
    }
    static Half load_half(const std::uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const I*>(p)); }
    static I combine(Half lo, Half hi) { return _mm_unpacklo_epi64(lo, hi); }
    static void store_lo(std::uint8_t* p, I v) {
        const std::int32_t w = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
        std::memcpy(p, &w, 4);
    }
    static void store_hi(std::uint8_t* p, I v) { store_lo(p, _mm_srli_si128(v, 8)); }
    static void store_lo(std::uint16_t* p, I v) { _mm_storel_epi64(reinterpret_cast<I*>(p), v); }
    static void store_hi(std::uint16_t* p, I v) { _mm_storel_epi64(reinterpret_cast<I*>(p), _mm_srli_si128(v, 8)); }

    static I add(I a, I b) { return _mm_add_epi16(a, b); }
    static I sub(I a, I b) { return _mm_sub_epi16(a, b); }
    static I mul(I a, I b) { return _mm_mullo_epi16(a, b); }
    template <int K> static I sra(I a) { return _mm_srai_epi16(a, K); }
    template <int K> static I srl(I a) { return _mm_srli_epi16(a, K); }
    template <int K> static I sll(I a) { return _mm_slli_epi16(a, K); }
    static I min(I a, I b) { return _mm_min_epi16(a, b); }
    static I max(I a, I b) { return _mm_max_epi16(a, b); }
    static I abs(I a) { return _mm_max_epi16(a, _mm_sub_epi16(zero(), a)); }
    static I gt(I a, I b) { return _mm_cmpgt_epi16(a, b); }
    static I lt(I a, I b) { return _mm_cmplt_epi16(a, b); }
    static I and_(I a, I b) { return _mm_and_si128(a, b); }
    static I select(I mask, I a, I b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    static I avg(I a, I b) { return _mm_avg_epu16(a, b); }
    static I madd(I a, I b) { return _mm_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm_add_epi32(a, b); }
    template <int K> static I sra32(I a) { return _mm_srai_epi32(a, K); }
    static I pack32(I lo, I hi) { return _mm_packs_epi32(lo, hi); }
    static I set1_32(std::int32_t v) { return _mm_set1_epi32(v); }
    static std::uint32_t hsum32(I v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    }

    static I lo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
    static I hi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
    static I lo32(I a, I b) { return _mm_unpacklo_epi32(a, b); }
    static I hi32(I a, I b) { return _mm_unpackhi_epi32(a, b); }
    static I lo64(I a, I b) { return _mm_unpacklo_epi64(a, b); }
    static I hi64(I a, I b) { return _mm_unpackhi_epi64(a, b); }

    // The four samples at p in every group of four lanes.
    static I repeat4(const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_set1_epi32(v), zero());
    }
    static I repeat4(const std::uint16_t* p) {
        long long v;
        std::memcpy(&v, p, 8);
        return _mm_set1_epi64x(v);
    }
    // Rows 0..3 of two dense 4x4 blocks (16 samples each) side by side: r[i] holds row i of
    // block b[0] in lanes 0..3 and of block b[1] in lanes 4..7.
    static void block_rows4(const std::uint8_t* const b[2], I r[4]) {
        const I x = _mm_loadu_si128(reinterpret_cast<const I*>(b[0]));
        const I y = _mm_loadu_si128(reinterpret_cast<const I*>(b[1]));
        const I lo = _mm_unpacklo_epi32(x, y), hi = _mm_unpackhi_epi32(x, y);
        r[0] = _mm_unpacklo_epi8(lo, zero());
        r[1] = _mm_unpackhi_epi8(lo, zero());
        r[2] = _mm_unpacklo_epi8(hi, zero());
        r[3] = _mm_unpackhi_epi8(hi, zero());
    }
    static void block_rows4(const std::uint16_t* const b[2], I r[4]) {
        const I x01 = load(b[0]), x23 = load(b[0] + 8), y01 = load(b[1]), y23 = load(b[1] + 8);
        r[0] = _mm_unpacklo_epi64(x01, y01);
        r[1] = _mm_unpackhi_epi64(x01, y01);
        r[2] = _mm_unpacklo_epi64(x23, y23);
        r[3] = _mm_unpackhi_epi64(x23, y23);
    }
    // 32-bit lanes 2k hold the sum of 32-bit lanes 2k and 2k + 1.
    static I pair_sum32(I v) { return _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1)); }
    static void store32(std::uint32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }

    // Eight samples from row p + i * stride into register i (i < 8): one 8x8 tile.
    template <class T>
    static void load_tile(const T* p, std::ptrdiff_t stride, I r[8]) {
        for (int i = 0; i < 8; ++i) r[i] = load(p + i * stride);
    }
    template <class T>
    static void store_tile(T* p, std::ptrdiff_t stride, const I r[8]) {
        for (int i = 0; i < 8; ++i) store(p + i * stride, r[i]);
    }
};

#ifdef __AVX2__
struct Avx2 {
    using I = __m256i;
    using Half = __m128i;  // 8 lanes
    static constexpr int N = 16;

    static I zero() { return _mm256_setzero_si256(); }
    static I set1(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }

    static I load(const std::uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    static I load(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
    static I load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
    static __m128i packed(I v) { return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08)); }
    static void store(std::uint8_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed(v)); }
    static void store(std::uint16_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }
    static void store(std::int16_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }

    static Half load_half(const std::uint8_t* p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
    static Half load_half(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static I combine(Half lo, Half hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }
    static void store_lo(std::uint8_t* p, I v) {
        const __m128i h = _mm256_castsi256_si128(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(h, h));
    }
    static void store_hi(std::uint8_t* p, I v) {
        const __m128i h = _mm256_extracti128_si256(v, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(h, h));
    }
    static void store_lo(std::uint16_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v)); }
    static void store_hi(std::uint16_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(v, 1)); }

    static I add(I a, I b) { return _mm256_add_epi16(a, b); }
    static I sub(I a, I b) { return _mm256_sub_epi16(a, b); }
    static I mul(I a, I b) { return _mm256_mullo_epi16(a, b); }
    template <int K> static I sra(I a) { return _mm256_srai_epi16(a, K); }
    template <int K> static I srl(I a) { return _mm256_srli_epi16(a, K); }
    template <int K> static I sll(I a) { return _mm256_slli_epi16(a, K); }
    static I min(I a, I b) { return _mm256_min_epi16(a, b); }
    static I max(I a, I b) { return _mm256_max_epi16(a, b); }
    static I abs(I a) { return _mm256_abs_epi16(a); }
    static I gt(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
    static I lt(I a, I b) { return _mm256_cmpgt_epi16(b, a); }
    static I and_(I a, I b) { return _mm256_and_si256(a, b); }
    static I select(I mask, I a, I b) { return _mm256_blendv_epi8(b, a, mask); }
    static I avg(I a, I b) { return _mm256_avg_epu16(a, b); }
    static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
    template <int K> static I sra32(I a) { return _mm256_srai_epi32(a, K); }
    static I pack32(I lo, I hi) { return _mm256_packs_epi32(lo, hi); }
    static I set1_32(std::int32_t v) { return _mm256_set1_epi32(v); }
    static std::uint32_t hsum32(I v) {
        return Sse2::hsum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    }

    static I lo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
    static I hi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
    static I lo32(I a, I b) { return _mm256_unpacklo_epi32(a, b); }
    static I hi32(I a, I b) { return _mm256_unpackhi_epi32(a, b); }
    static I lo64(I a, I b) { return _mm256_unpacklo_epi64(a, b); }
    static I hi64(I a, I b) { return _mm256_unpackhi_epi64(a, b); }

    static I repeat4(const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm256_cvtepu8_epi16(_mm_set1_epi32(v));
    }
    static I repeat4(const std::uint16_t* p) {
        long long v;
        std::memcpy(&v, p, 8);
        return _mm256_set1_epi64x(v);
    }
    // Rows 0..3 of four dense 4x4 blocks: r[i] holds row i of block b[k] in lanes 4k .. 4k + 3.
    static void block_rows4(const std::uint8_t* const b[4], I r[4]) {
        const auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[k])); };
        const __m128i w = at(0), x = at(1), y = at(2), z = at(3);
        const __m128i wx_lo = _mm_unpacklo_epi32(w, x), wx_hi = _mm_unpackhi_epi32(w, x);
        const __m128i yz_lo = _mm_unpacklo_epi32(y, z), yz_hi = _mm_unpackhi_epi32(y, z);
        r[0] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(wx_lo, yz_lo));
        r[1] = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(wx_lo, yz_lo));
        r[2] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(wx_hi, yz_hi));
        r[3] = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(wx_hi, yz_hi));
    }
    static void block_rows4(const std::uint16_t* const b[4], I r[4]) {
        const I w = load(b[0]), x = load(b[1]), y = load(b[2]), z = load(b[3]);
        const I wy01 = _mm256_permute2x128_si256(w, y, 0x20), wy23 = _mm256_permute2x128_si256(w, y, 0x31);
        const I xz01 = _mm256_permute2x128_si256(x, z, 0x20), xz23 = _mm256_permute2x128_si256(x, z, 0x31);
        r[0] = _mm256_unpacklo_epi64(wy01, xz01);
        r[1] = _mm256_unpackhi_epi64(wy01, xz01);
        r[2] = _mm256_unpacklo_epi64(wy23, xz23);
        r[3] = _mm256_unpackhi_epi64(wy23, xz23);
    }
    static I pair_sum32(I v) { return _mm256_add_epi32(v, _mm256_shuffle_epi32(v, 0xB1)); }
    static void store32(std::uint32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }

    // Two 8x8 tiles at once: register i holds row i in its low half and row i + 8 in its high half.
    template <class T>
    static void load_tile(const T* p, std::ptrdiff_t stride, I r[8]) {
        for (int i = 0; i < 8; ++i) r[i] = combine(load_half(p + i * stride), load_half(p + (i + 8) * stride));
    }
    template <class T>
    static void store_tile(T* p, std::ptrdiff_t stride, const I r[8]) {
        for (int i = 0; i < 8; ++i) {
            store_lo(p + i * stride, r[i]);
            store_hi(p + (i + 8) * stride, r[i]);
        }
    }
};
#endif

}  // namespace
}  // namespace plenk::video::encode
