#pragma once
// The row kernels behind the conversion table.

#include "orvo_encode/yuv_to_rgba.hpp"

namespace orvo::encode::yuv::detail {

// Pixels from first to width - 1 of a row; first is even.
void row_plain_from(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
                    std::uint32_t first, std::uint32_t width, const Coefficients& k);

void row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
               std::uint32_t width, const Coefficients& k);

#if defined(__SSE2__)
void row_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
              std::uint32_t width, const Coefficients& k);
#endif

#if defined(__x86_64__)
// Built with -mavx2; call only when the CPU has AVX2.
void row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
              std::uint32_t width, const Coefficients& k);
#endif

}  // namespace orvo::encode::yuv::detail
