#include "image_scale_kernels.hpp"

#include <immintrin.h>

#include <cstring>

namespace orvo::platform::scale_kernels {
namespace {

inline std::int32_t pair_of(const std::int16_t* w) {
    std::int32_t pair;
    std::memcpy(&pair, w, sizeof pair);
    return pair;
}

void column_avx2(const std::uint8_t* const* rows, const std::int16_t* weights, std::size_t taps,
                 std::int16_t* column, std::size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(kColumnRound);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (std::size_t k = 0; k < taps; k += 2) {
            const __m256i w = _mm256_set1_epi32(pair_of(weights + k));
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i));
            // Within each 128-bit lane: a0 b0 a1 b1 ... as 16-bit values, each pair weighted and summed.
            const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        s0 = _mm256_srai_epi32(_mm256_add_epi32(s0, round), kColumnShift);
        s1 = _mm256_srai_epi32(_mm256_add_epi32(s1, round), kColumnShift);
        s2 = _mm256_srai_epi32(_mm256_add_epi32(s2, round), kColumnShift);
        s3 = _mm256_srai_epi32(_mm256_add_epi32(s3, round), kColumnShift);
        // Values 0-7 | 16-23 and 8-15 | 24-31, put back in order across the lanes.
        const __m256i first = _mm256_packs_epi32(s0, s1), second = _mm256_packs_epi32(s2, s3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + i), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + i + 16),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    column_part(rows, weights, taps, column, i, n);
}

// The unrounded sums of output pixels x and x + 1, their 4 channels as 32-bit values, one pixel
// in each 128-bit lane.
inline __m256i pair_sums(const std::int16_t* column, const std::uint32_t* first, const std::int16_t* weights,
                         std::size_t taps, std::size_t x) {
    const std::int16_t* p = column + std::size_t{first[x]} * 4;
    const std::int16_t* q = column + std::size_t{first[x + 1]} * 4;
    const std::int16_t* wp = weights + x * taps;
    const std::int16_t* wq = wp + taps;
    __m256i sum = _mm256_setzero_si256();
    for (std::size_t k = 0; k < taps; k += 2) {
        const __m256i two = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 4))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k * 4)), 1);
        // In each lane: a pixel's channels and its neighbour's, regrouped as pairs per channel.
        const __m256i paired = _mm256_unpacklo_epi16(two, _mm256_unpackhi_epi64(two, two));
        const __m256i w = _mm256_setr_epi32(pair_of(wp + k), pair_of(wp + k), pair_of(wp + k), pair_of(wp + k),
                                            pair_of(wq + k), pair_of(wq + k), pair_of(wq + k), pair_of(wq + k));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(paired, w));
    }
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kRowRound)), kRowShift);
}

void row_avx2(const std::int16_t* column, const std::uint32_t* first, const std::int16_t* weights,
              std::size_t taps, std::uint8_t* out, std::size_t n) {
    std::size_t x = 0;
    // Eight output pixels at a time, packed to bytes together and stored at once: the pairs'
    // lanes hold pixels 0 2 4 6 | 1 3 5 7 after the packs, put back in order by one permute.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; x + 8 <= n; x += 8) {
        const __m256i low = _mm256_packs_epi32(pair_sums(column, first, weights, taps, x),
                                               pair_sums(column, first, weights, taps, x + 2));
        const __m256i high = _mm256_packs_epi32(pair_sums(column, first, weights, taps, x + 4),
                                                pair_sums(column, first, weights, taps, x + 6));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), bytes);
    }
    for (; x + 2 <= n; x += 2) {
        const __m256i sum = pair_sums(column, first, weights, taps, x);
        const __m256i words = _mm256_packs_epi32(sum, sum);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const std::int32_t a = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
        const std::int32_t b = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
        std::memcpy(out + x * 4, &a, 4);
        std::memcpy(out + x * 4 + 4, &b, 4);
    }
    if (x < n) row_plain(column, first + x, weights + x * taps, taps, out + x * 4, n - x);
}

}  // namespace

const Kernels& avx2() {
    static const Kernels table{column_avx2, row_avx2};
    return table;
}

}  // namespace orvo::platform::scale_kernels
