#pragma once
// The row kernels behind the conversion table.

#include "orvo_encode/yuv_to_rgba.hpp"

namespace orvo::encode::yuv::detail {

// Pixels from first to width - 1 of a row; first is even.
void row_plain_from(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
                    std::uint32_t first, std::uint32_t width, const Coefficients& k);

void row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
               std::uint32_t width, const Coefficients& k);

// A pair kernel made of two calls of a row kernel.
template <RowKernel Row>
void pair_by_rows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v,
                  std::uint8_t* rgba0, std::uint8_t* rgba1, std::uint32_t width, const Coefficients& k) {
    Row(y0, u, v, rgba0, width, k);
    Row(y1, u, v, rgba1, width, k);
}

#if defined(__SSE2__)
void row_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
              std::uint32_t width, const Coefficients& k);
#endif

#if defined(__x86_64__)
// Built with -mavx2; call only when the CPU has AVX2.
void row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
              std::uint32_t width, const Coefficients& k);
// Two rows with one chroma computation.
void pair_avx2(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v,
               std::uint8_t* rgba0, std::uint8_t* rgba1, std::uint32_t width, const Coefficients& k);
#endif

}  // namespace orvo::encode::yuv::detail
