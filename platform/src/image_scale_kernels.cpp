#include "image_scale_kernels.hpp"

#include <emmintrin.h>

#include <cstring>

namespace orvo::platform::scale_kernels {

void column_plain(const std::uint8_t* const* rows, const std::int16_t* weights, std::size_t taps,
                  std::int16_t* column, std::size_t n) {
    column_part(rows, weights, taps, column, 0, n);
}

void column_part(const std::uint8_t* const* rows, const std::int16_t* weights, std::size_t taps,
                 std::int16_t* column, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        std::int32_t sum = 0;
        for (std::size_t k = 0; k < taps; ++k) sum += std::int32_t{weights[k]} * rows[k][i];
        column[i] = static_cast<std::int16_t>((sum + kColumnRound) >> kColumnShift);
    }
}

void row_plain(const std::int16_t* column, const std::uint32_t* first, const std::int16_t* weights,
               std::size_t taps, std::uint8_t* out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::int16_t* in = column + std::size_t{first[x]} * 4;
        const std::int16_t* w = weights + x * taps;
        for (int ch = 0; ch < 4; ++ch) {
            std::int32_t sum = 0;
            for (std::size_t k = 0; k < taps; ++k) sum += std::int32_t{w[k]} * in[k * 4 + ch];
            out[x * 4 + ch] = static_cast<std::uint8_t>((sum + kRowRound) >> kRowShift);
        }
    }
}

namespace {

// Two 16-bit weights in one 32-bit lane, the first in the low half, as the multiply-add pairs them.
inline __m128i weight_pair(const std::int16_t* w) {
    std::int32_t pair;
    std::memcpy(&pair, w, sizeof pair);
    return _mm_set1_epi32(pair);
}

void column_sse2(const std::uint8_t* const* rows, const std::int16_t* weights, std::size_t taps,
                 std::int16_t* column, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(kColumnRound);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (std::size_t k = 0; k < taps; k += 2) {
            const __m128i w = weight_pair(weights + k);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i));
            // a0 b0 a1 b1 ... as 16-bit values, each pair multiplied by its weights and summed.
            const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        s0 = _mm_srai_epi32(_mm_add_epi32(s0, round), kColumnShift);
        s1 = _mm_srai_epi32(_mm_add_epi32(s1, round), kColumnShift);
        s2 = _mm_srai_epi32(_mm_add_epi32(s2, round), kColumnShift);
        s3 = _mm_srai_epi32(_mm_add_epi32(s3, round), kColumnShift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i), _mm_packs_epi32(s0, s1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i + 8), _mm_packs_epi32(s2, s3));
    }
    column_part(rows, weights, taps, column, i, n);
}

void row_sse2(const std::int16_t* column, const std::uint32_t* first, const std::int16_t* weights,
              std::size_t taps, std::uint8_t* out, std::size_t n) {
    const __m128i round = _mm_set1_epi32(kRowRound);
    for (std::size_t x = 0; x < n; ++x) {
        const std::int16_t* in = column + std::size_t{first[x]} * 4;
        const std::int16_t* w = weights + x * taps;
        __m128i sum = _mm_setzero_si128();
        for (std::size_t k = 0; k < taps; k += 2) {
            // Two pixels' channels, p c0..c3 q c0..c3, regrouped as p c0 q c0 p c1 q c1 ...
            const __m128i pq = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * 4));
            const __m128i paired = _mm_unpacklo_epi16(pq, _mm_unpackhi_epi64(pq, pq));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, weight_pair(w + k)));
        }
        sum = _mm_srai_epi32(_mm_add_epi32(sum, round), kRowShift);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
        const std::int32_t pixel = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + x * 4, &pixel, 4);
    }
}

}  // namespace

const Kernels& plain() {
    static const Kernels table{column_plain, row_plain};
    return table;
}

const Kernels& sse2() {
    static const Kernels table{column_sse2, row_sse2};
    return table;
}

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

const Kernels& best() {
    // SSE2 belongs to every x86-64 processor.
    static const Kernels& chosen = cpu_has_avx2() ? avx2() : sse2();
    return chosen;
}

}  // namespace orvo::platform::scale_kernels
