// The AVX2 row and pair kernels: 16 pixels a step, chroma doubled to one value per pixel before
// the sums, the same integers as the plain kernel. Built with -mavx2 and chosen only when the CPU has it.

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

Consts consts(const Coefficients& k) {
    return {_mm256_set1_epi16(static_cast<short>(k.y_offset)),
            _mm256_set1_epi16(128),
            _mm256_set1_epi16(1),
            pair(k.y_scale, 4096),
            pair(0, k.r_v),
            pair(-k.g_u, -k.g_v),
            pair(k.b_u, 0)};
}

// Sixteen pixels' 32-bit sums: pixels 0-3 | 8-11 and 4-7 | 12-15 (the order of the in-lane
// unpacks, which the pack to 16 bits undoes).
struct Sums16 {
    __m256i lo, hi;
};

// Luma sums with the rounding half.
Sums16 luma16(const std::uint8_t* y, const Consts& c) {
    const __m256i yy =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))), c.y_off);
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(yy, c.one), c.k_y),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(yy, c.one), c.k_y)};
}

// One channel of sixteen pixels as 16-bit values in pixel order: (luma + chroma) >> 13.
__m256i channel_of(const Sums16& l, const Sums16& t) {
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(l.lo, t.lo), 13),
                              _mm256_srai_epi32(_mm256_add_epi32(l.hi, t.hi), 13));
}

// Sixteen pixels of 16-bit red, green and blue values stored as RGBA, alpha 255.
void store16(std::uint8_t* out, __m256i r, __m256i g, __m256i b) {
    const __m256i rb = _mm256_packus_epi16(r, b);                       // r0-7 b0-7 | r8-15 b8-15
    const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));  // g0-7 255 | g8-15 255
    const __m256i rg = _mm256_unpacklo_epi8(rb, ga), ba = _mm256_unpackhi_epi8(rb, ga);
    const __m256i lo = _mm256_unpacklo_epi16(rg, ba);  // pixels 0-3 | 8-11
    const __m256i hi = _mm256_unpackhi_epi16(rg, ba);  // pixels 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// N rows served by the same chroma row, 16 pixels a step: the chroma terms once for all of them.
template <std::size_t N>
void rows(const std::uint8_t* const (&y)[N], const std::uint8_t* u, const std::uint8_t* v,
          std::uint8_t* const (&rgba)[N], std::uint32_t width, const Coefficients& k) {
    const Consts c = consts(k);
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        // Each chroma byte doubled: one value per pixel.
        const __m256i uu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), c.c128);
        const __m256i vv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), c.c128);
        const __m256i uvl = _mm256_unpacklo_epi16(uu, vv), uvh = _mm256_unpackhi_epi16(uu, vv);
        const Sums16 tr{_mm256_madd_epi16(uvl, c.k_r), _mm256_madd_epi16(uvh, c.k_r)};
        const Sums16 tg{_mm256_madd_epi16(uvl, c.k_g), _mm256_madd_epi16(uvh, c.k_g)};
        const Sums16 tb{_mm256_madd_epi16(uvl, c.k_b), _mm256_madd_epi16(uvh, c.k_b)};
        for (std::size_t i = 0; i < N; ++i) {
            const Sums16 l = luma16(y[i] + x, c);
            store16(rgba[i] + std::size_t{x} * 4, channel_of(l, tr), channel_of(l, tg), channel_of(l, tb));
        }
    }
    for (std::size_t i = 0; i < N; ++i) row_plain_from(y[i], u, v, rgba[i], x, width, k);
}

}  // namespace

void row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
              std::uint32_t width, const Coefficients& k) {
    rows<1>({y}, u, v, {rgba}, width, k);
}

void pair_avx2(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v,
               std::uint8_t* rgba0, std::uint8_t* rgba1, std::uint32_t width, const Coefficients& k) {
    rows<2>({y0, y1}, u, v, {rgba0, rgba1}, width, k);
}

}  // namespace orvo::encode::yuv::detail

#endif
