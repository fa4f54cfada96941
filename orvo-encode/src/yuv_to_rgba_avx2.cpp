// The AVX2 row kernel: 32 pixels a step, chroma doubled to one value per pixel before the sums,
// the same integers as the plain kernel. Built with -mavx2 and chosen only when the CPU has it.

#include "yuv_to_rgba_kernels.hpp"
#include "yuv_to_rgba_simd.hpp"

#if defined(__AVX2__)
#include <immintrin.h>

namespace orvo::encode::yuv::detail {

namespace {

__m256i pair(std::int32_t lo, std::int32_t hi) { return _mm256_set1_epi32(pair_bits(lo, hi)); }

struct Consts {
    __m256i y_off, c128, one, k_y, k_r, k_g, k_b;
};

// Sixteen pixels of one channel as 16-bit values in pixel order. y, u, v hold one value per
// pixel; the in-lane unpacks permute luma and chroma alike, and the pack undoes it.
__m256i channel16(__m256i ypairs_lo, __m256i ypairs_hi, __m256i uv_lo, __m256i uv_hi, __m256i k) {
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(ypairs_lo, _mm256_madd_epi16(uv_lo, k)), 13);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(ypairs_hi, _mm256_madd_epi16(uv_hi, k)), 13);
    return _mm256_packs_epi32(lo, hi);
}

struct Block16 {
    __m256i r, g, b;
};

Block16 block16(__m128i y8, __m128i u8, __m128i v8, const Consts& c) {
    const __m256i yy = _mm256_sub_epi16(_mm256_cvtepu8_epi16(y8), c.y_off);
    const __m256i uu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(u8), c.c128);
    const __m256i vv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(v8), c.c128);
    const __m256i yl = _mm256_madd_epi16(_mm256_unpacklo_epi16(yy, c.one), c.k_y);
    const __m256i yh = _mm256_madd_epi16(_mm256_unpackhi_epi16(yy, c.one), c.k_y);
    const __m256i uvl = _mm256_unpacklo_epi16(uu, vv);
    const __m256i uvh = _mm256_unpackhi_epi16(uu, vv);
    return {channel16(yl, yh, uvl, uvh, c.k_r), channel16(yl, yh, uvl, uvh, c.k_g),
            channel16(yl, yh, uvl, uvh, c.k_b)};
}

// Two blocks of 16-bit values to 32 bytes in pixel order (the pack interleaves 64-bit quarters).
__m256i bytes32(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

}  // namespace

void row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
              std::uint32_t width, const Coefficients& k) {
    const Consts c{_mm256_set1_epi16(static_cast<short>(k.y_offset)),
                   _mm256_set1_epi16(128),
                   _mm256_set1_epi16(1),
                   pair(k.y_scale, 4096),
                   pair(0, k.r_v),
                   pair(-k.g_u, -k.g_v),
                   pair(k.b_u, 0)};
    std::uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m128i u16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m128i y_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i y_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x + 16));
        // Each chroma byte doubled: one value per pixel.
        const Block16 a = block16(y_a, _mm_unpacklo_epi8(u16, u16), _mm_unpacklo_epi8(v16, v16), c);
        const Block16 b = block16(y_b, _mm_unpackhi_epi8(u16, u16), _mm_unpackhi_epi8(v16, v16), c);
        const __m256i r = bytes32(a.r, b.r), g = bytes32(a.g, b.g), bl = bytes32(a.b, b.b);
        std::uint8_t* out = rgba + std::size_t{x} * 4;
        store_rgba16(out, _mm256_castsi256_si128(r), _mm256_castsi256_si128(g), _mm256_castsi256_si128(bl));
        store_rgba16(out + 64, _mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1),
                _mm256_extracti128_si256(bl, 1));
    }
    row_plain_from(y, u, v, rgba, x, width, k);
}

}  // namespace orvo::encode::yuv::detail

#endif
