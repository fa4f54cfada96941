// Compiled for AVX2 alone; runs only where the CPU has it.
#include "yuv_kernels.hpp"

#include <immintrin.h>

namespace orvo::encode {
namespace {

using W = Bt709Weights;

__m256i load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// As the SSE2 pair sums, within each 128-bit half.
__m256i pair_sums(__m256i lo, __m256i hi) {
    const __m256 a = _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 b = _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b));
}

// Luma of eight pixels, in pixel order, as 32-bit values.
__m256i luma8(const std::uint8_t* p, __m256i weights, __m256i bias) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i px = load(p);
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), weights);  // pixels 0 1 | 4 5
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), weights);  // pixels 2 3 | 6 7
    return _mm256_srai_epi32(_mm256_add_epi32(pair_sums(lo, hi), bias), W::kShift);
}

// Three weights for red, green and blue put in the pixels' byte order, four times.
template <PixelOrder O>
__m256i weights_of(int r, int g, int b) {
    const InOrder<O> w(r, g, b);
    const auto x = static_cast<short>(w.first), y = static_cast<short>(w.second), z = static_cast<short>(w.third);
    return _mm256_setr_epi16(x, y, z, 0, x, y, z, 0, x, y, z, 0, x, y, z, 0);
}

template <PixelOrder O>
void luma_avx2(const std::uint8_t* pixels, std::uint8_t* y, std::size_t n) {
    const __m256i weights = weights_of<O>(W::yr, W::yg, W::yb);
    const __m256i bias = _mm256_set1_epi32(kLumaBias);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = luma8(pixels + 4 * i, weights, bias);
        const __m256i b = luma8(pixels + 4 * i + 32, weights, bias);
        // packs works per half: [a0-3 b0-3 | a4-7 b4-7]; put a before b.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i bytes = _mm256_packus_epi16(words, _mm256_setzero_si256());  // [a 0 | b 0]
        const __m256i both = _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm256_castsi256_si128(both));
    }
    luma_of<O>(yuv_kernels_sse2())(pixels + 4 * i, y + i, n - i);
}

// Channel sums of four 2 x 2 blocks: [block 0, block 1 | block 2, block 3].
__m256i block_sums(const std::uint8_t* top, const std::uint8_t* bottom) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i t = load(top), b = load(bottom);
    const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero));
    const __m256i b0 = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));
    const __m256i b1 = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));
    return _mm256_unpacklo_epi64(b0, b1);
}

template <PixelOrder O>
void chroma_avx2(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u, std::uint8_t* v,
                 std::size_t blocks) {
    const __m256i uw = weights_of<O>(W::ur, W::ug, W::ub);
    const __m256i vw = weights_of<O>(W::vr, W::vg, W::vb);
    const __m256i bias = _mm256_set1_epi32(kChromaBias);
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        const __m256i s03 = block_sums(top + 8 * i, bottom + 8 * i);
        const __m256i s47 = block_sums(top + 8 * i + 32, bottom + 8 * i + 32);
        // Sums in the order [0 1 4 5 | 2 3 6 7].
        const __m256i cu = pair_sums(_mm256_madd_epi16(s03, uw), _mm256_madd_epi16(s47, uw));
        const __m256i cv = pair_sums(_mm256_madd_epi16(s03, vw), _mm256_madd_epi16(s47, vw));
        const __m256i su = _mm256_srai_epi32(_mm256_add_epi32(cu, bias), kChromaShift);
        const __m256i sv = _mm256_srai_epi32(_mm256_add_epi32(cv, bias), kChromaShift);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(su, sv), _mm256_setzero_si256());
        // Low half: u0 u1 u4 u5 v0 v1 v4 v5; high half: u2 u3 u6 u7 v2 v3 v6 v7.
        const __m128i lo = _mm256_castsi256_si128(bytes);
        const __m128i hi = _mm256_extracti128_si256(bytes, 1);
        const __m128i ordered = _mm_unpacklo_epi16(lo, hi);  // u0..u7 v0..v7
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i), ordered);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i), _mm_srli_si128(ordered, 8));
    }
    chroma_of<O>(yuv_kernels_sse2())(top + 8 * i, bottom + 8 * i, u + i, v + i, blocks - i);
}

}  // namespace

const YuvKernels& yuv_kernels_avx2() {
    static const YuvKernels table{luma_avx2<PixelOrder::rgba>, chroma_avx2<PixelOrder::rgba>,
                                  luma_avx2<PixelOrder::bgrx>, chroma_avx2<PixelOrder::bgrx>};
    return table;
}

}  // namespace orvo::encode
