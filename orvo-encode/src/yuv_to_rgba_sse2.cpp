// The SSE2 row kernel: 16 pixels a step in 32-bit sums, the same integers as the plain kernel.

#include "yuv_to_rgba_kernels.hpp"
#include "yuv_to_rgba_simd.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace orvo::encode::yuv::detail {

namespace {

__m128i pair(std::int32_t lo, std::int32_t hi) { return _mm_set1_epi32(pair_bits(lo, hi)); }

// Four pixels' channel sums, shifted: (luma + chroma) >> 13; luma already holds the half.
__m128i shift(__m128i luma, __m128i chroma) { return _mm_srai_epi32(_mm_add_epi32(luma, chroma), 13); }

}  // namespace

void row_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
              std::uint32_t width, const Coefficients& k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i y_off = _mm_set1_epi16(static_cast<short>(k.y_offset));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i k_y = pair(k.y_scale, 4096);
    const __m128i k_r = pair(0, k.r_v);
    const __m128i k_g = pair(-k.g_u, -k.g_v);
    const __m128i k_b = pair(k.b_u, 0);

    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m128i ylo = _mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), y_off);
        const __m128i yhi = _mm_sub_epi16(_mm_unpackhi_epi8(y8, zero), y_off);
        const __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), c128);
        const __m128i vv = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), c128);

        // Luma sums with the rounding half, pixels 0-3, 4-7, 8-11, 12-15.
        const __m128i l[4] = {_mm_madd_epi16(_mm_unpacklo_epi16(ylo, one), k_y),
                              _mm_madd_epi16(_mm_unpackhi_epi16(ylo, one), k_y),
                              _mm_madd_epi16(_mm_unpacklo_epi16(yhi, one), k_y),
                              _mm_madd_epi16(_mm_unpackhi_epi16(yhi, one), k_y)};
        // Chroma pairs, samples 0-3 and 4-7.
        const __m128i uv[2] = {_mm_unpacklo_epi16(uu, vv), _mm_unpackhi_epi16(uu, vv)};

        __m128i channel[3];
        const __m128i* coeff[3] = {&k_r, &k_g, &k_b};
        for (int c = 0; c < 3; ++c) {
            const __m128i t0 = _mm_madd_epi16(uv[0], *coeff[c]);
            const __m128i t1 = _mm_madd_epi16(uv[1], *coeff[c]);
            // Each chroma term serves two neighbouring pixels.
            const __m128i p0 = shift(l[0], _mm_unpacklo_epi32(t0, t0));
            const __m128i p1 = shift(l[1], _mm_unpackhi_epi32(t0, t0));
            const __m128i p2 = shift(l[2], _mm_unpacklo_epi32(t1, t1));
            const __m128i p3 = shift(l[3], _mm_unpackhi_epi32(t1, t1));
            channel[c] = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        }
        store_rgba16(rgba + std::size_t{x} * 4, channel[0], channel[1], channel[2]);
    }
    row_plain_from(y, u, v, rgba, x, width, k);
}

}  // namespace orvo::encode::yuv::detail

#endif
