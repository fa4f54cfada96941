#include "yuv_kernels.hpp"

#include <emmintrin.h>

namespace orvo::encode {
namespace {

using W = Bt709Weights;

// Per-pixel sums of the products madd gave for pixels (r g | b a) pairs:
// lanes of lo and hi are [p0 rg, p0 ba, p1 rg, p1 ba]; the result holds
// p0, p1 of lo then p0, p1 of hi.
__m128i pair_sums(__m128i lo, __m128i hi) {
    const __m128 a = _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_epi32(_mm_castps_si128(a), _mm_castps_si128(b));
}

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Luma of four pixels as 32-bit values.
__m128i luma4(__m128i px, __m128i weights, __m128i bias) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);
    return _mm_srai_epi32(_mm_add_epi32(pair_sums(lo, hi), bias), W::kShift);
}

// Three weights for red, green and blue put in the pixels' byte order, twice.
template <PixelOrder O>
__m128i weights_of(int r, int g, int b) {
    const InOrder<O> w(r, g, b);
    return _mm_setr_epi16(static_cast<short>(w.first), static_cast<short>(w.second), static_cast<short>(w.third), 0,
                          static_cast<short>(w.first), static_cast<short>(w.second), static_cast<short>(w.third), 0);
}

template <PixelOrder O>
void luma_sse2(const std::uint8_t* pixels, std::uint8_t* y, std::size_t n) {
    const __m128i weights = weights_of<O>(W::yr, W::yg, W::yb);
    const __m128i bias = _mm_set1_epi32(kLumaBias);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = luma4(load(pixels + 4 * i), weights, bias);
        const __m128i b = luma4(load(pixels + 4 * i + 16), weights, bias);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + i), bytes);
    }
    luma_of<O>(yuv_kernels_plain())(pixels + 4 * i, y + i, n - i);
}

// Channel sums of two 2 x 2 blocks (16 bytes of each row) as 16-bit lanes
// [block 0 r g b a, block 1 r g b a].
__m128i block_sums(const std::uint8_t* top, const std::uint8_t* bottom) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = load(top), b = load(bottom);
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
    const __m128i b0 = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
    const __m128i b1 = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
    return _mm_unpacklo_epi64(b0, b1);
}

template <PixelOrder O>
void chroma_sse2(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u, std::uint8_t* v,
                 std::size_t blocks) {
    const __m128i uw = weights_of<O>(W::ur, W::ug, W::ub);
    const __m128i vw = weights_of<O>(W::vr, W::vg, W::vb);
    const __m128i bias = _mm_set1_epi32(kChromaBias);
    std::size_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        const __m128i s01 = block_sums(top + 8 * i, bottom + 8 * i);
        const __m128i s23 = block_sums(top + 8 * i + 16, bottom + 8 * i + 16);
        const __m128i cu = pair_sums(_mm_madd_epi16(s01, uw), _mm_madd_epi16(s23, uw));
        const __m128i cv = pair_sums(_mm_madd_epi16(s01, vw), _mm_madd_epi16(s23, vw));
        const __m128i su = _mm_srai_epi32(_mm_add_epi32(cu, bias), kChromaShift);
        const __m128i sv = _mm_srai_epi32(_mm_add_epi32(cv, bias), kChromaShift);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(su, sv), _mm_setzero_si128());
        const int uu = _mm_cvtsi128_si32(bytes);
        const int vv = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
        __builtin_memcpy(u + i, &uu, 4);
        __builtin_memcpy(v + i, &vv, 4);
    }
    chroma_of<O>(yuv_kernels_plain())(top + 8 * i, bottom + 8 * i, u + i, v + i, blocks - i);
}

}  // namespace

const YuvKernels& yuv_kernels_sse2() {
    static const YuvKernels table{luma_sse2<PixelOrder::rgba>, chroma_sse2<PixelOrder::rgba>,
                                  luma_sse2<PixelOrder::bgrx>, chroma_sse2<PixelOrder::bgrx>};
    return table;
}

}  // namespace orvo::encode
