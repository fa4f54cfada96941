// AVX2 entries of the kernel table, used when the CPU has AVX2: the explicit weighted stores
// of 16-sample rows (the widest luma partitions), one 256-bit register per row. Other widths
// go on to the entries this level was filled over.

#include "h264/decode/kernels.hpp"

#include <immintrin.h>

namespace plenk::video::h264::decode {

namespace {

DecodeKernels::WeightUni g_uni_below = nullptr;
DecodeKernels::WeightBi g_bi_below = nullptr;

__m128i pack_row(__m256i lo, __m256i hi) {
    const __m256i v16 = _mm256_packs_epi32(lo, hi);
    const __m256i v8 = _mm256_packus_epi16(v16, v16);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(v8, 0x08));
}

__m256i load_row16(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

void weight_uni_avx2(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p, std::size_t ps, unsigned w, unsigned h,
                     int log_wd, int weight, int offset) {
    if (w != 16) return g_uni_below(dst, ds, p, ps, w, h, log_wd, weight, offset);
    const int round = log_wd >= 1 ? 1 << (log_wd - 1) : 0;
    const __m256i factors = _mm256_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(round) << 16) |
                                                               static_cast<std::uint16_t>(weight)));
    const __m256i one = _mm256_set1_epi16(1), off = _mm256_set1_epi32(offset);
    const __m128i shift = _mm_cvtsi32_si128(log_wd);
    for (unsigned y = 0; y < h; ++y) {
        const __m256i s = load_row16(p + y * ps);
        const __m256i lo = _mm256_add_epi32(_mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s, one), factors), shift), off);
        const __m256i hi = _mm256_add_epi32(_mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s, one), factors), shift), off);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * ds), pack_row(lo, hi));
    }
}

void weight_bi_avx2(std::uint8_t* dst, std::size_t ds, const std::uint8_t* p0, const std::uint8_t* p1, std::size_t ps,
                    unsigned w, unsigned h, int log_wd, int w0, int w1, int offset) {
    if (w != 16) return g_bi_below(dst, ds, p0, p1, ps, w, h, log_wd, w0, w1, offset);
    const __m256i factors = _mm256_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(w1) << 16) |
                                                               static_cast<std::uint16_t>(w0)));
    const __m256i round = _mm256_set1_epi32(1 << log_wd), off = _mm256_set1_epi32(offset);
    const __m128i shift = _mm_cvtsi32_si128(log_wd + 1);
    for (unsigned y = 0; y < h; ++y) {
        const __m256i a = load_row16(p0 + y * ps), b = load_row16(p1 + y * ps);
        const auto part = [&](__m256i pairs) {
            return _mm256_add_epi32(_mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, factors), round), shift), off);
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * ds),
                         pack_row(part(_mm256_unpacklo_epi16(a, b)), part(_mm256_unpackhi_epi16(a, b))));
    }
}

}  // namespace

void fill_avx2(DecodeKernels& k) {
    g_uni_below = k.weight_uni;
    g_bi_below = k.weight_bi;
    k.weight_uni = weight_uni_avx2;
    k.weight_bi = weight_bi_avx2;
}

}  // namespace plenk::video::h264::decode
