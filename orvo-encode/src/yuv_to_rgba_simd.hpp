#pragma once
// Pieces both SIMD row kernels use. They have internal linkage on purpose: each kernel's file is
// built for its own instruction set, and one shared copy must not serve both.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace orvo::encode::yuv::detail {
namespace {

// Two 16-bit coefficients as one 32-bit lane for madd: lo * first + hi * second.
[[maybe_unused]] int pair_bits(std::int32_t lo, std::int32_t hi) {
    return static_cast<int>((static_cast<std::uint32_t>(hi) << 16) | (static_cast<std::uint32_t>(lo) & 0xFFFFu));
}

// Sixteen pixels of red, green and blue bytes stored as RGBA with alpha 255.
[[maybe_unused]] void store_rgba16(std::uint8_t* out, __m128i r, __m128i g, __m128i b) {
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
    const __m128i ba_lo = _mm_unpacklo_epi8(b, alpha), ba_hi = _mm_unpackhi_epi8(b, alpha);
    auto* p = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(p + 0, _mm_unpacklo_epi16(rg_lo, ba_lo));
    _mm_storeu_si128(p + 1, _mm_unpackhi_epi16(rg_lo, ba_lo));
    _mm_storeu_si128(p + 2, _mm_unpacklo_epi16(rg_hi, ba_hi));
    _mm_storeu_si128(p + 3, _mm_unpackhi_epi16(rg_hi, ba_hi));
}

}  // namespace
}  // namespace orvo::encode::yuv::detail

#endif
