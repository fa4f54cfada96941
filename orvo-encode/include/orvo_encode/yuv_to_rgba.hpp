#pragma once
// 8-bit 4:2:0 YUV to tightly packed RGBA in 13-bit fixed point. Each chroma sample serves the
// 2 x 2 pixels it covers; every channel is (sum + 4096) >> 13, clamped to 0..255; alpha is 255.
// The row kernels sit in a table filled once from the CPU's abilities; the plain table is the
// reference every other one must equal bit for bit.

#include "orvo_encode/movie_error.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace orvo::encode::yuv {

enum class Matrix : std::uint8_t { bt601, bt709 };

// Coefficients scaled by 8192. Y' = Y - y_offset, U' = U - 128, V' = V - 128:
//   R = y_scale Y' + r_v V'
//   G = y_scale Y' - g_u U' - g_v V'
//   B = y_scale Y' + b_u U'
struct Coefficients {
    std::int32_t y_offset = 0;
    std::int32_t y_scale = 0;
    std::int32_t r_v = 0;
    std::int32_t g_u = 0;
    std::int32_t g_v = 0;
    std::int32_t b_u = 0;

    bool operator==(const Coefficients&) const = default;
};

// Limited range: Y from 16 over 219 steps, chroma over 224 steps around 128; full range: both 0..255.
Coefficients coefficients(Matrix matrix, bool full_range);

// One output row: width pixels from a luma row and the chroma rows that serve it.
using RowKernel = void (*)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
                           std::uint32_t width, const Coefficients& k);

// Two output rows that share their chroma rows (rows 2n and 2n + 1 of a picture): the same
// bytes as the row kernel gives for each of them.
using PairKernel = void (*)(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                            const std::uint8_t* v, std::uint8_t* rgba0, std::uint8_t* rgba1, std::uint32_t width,
                            const Coefficients& k);

struct Kernels {
    RowKernel row = nullptr;
    PairKernel pair = nullptr;
    const char* name = "";
};

// The plain C++ kernels.
const Kernels& plain_kernels();
// Every SIMD table this CPU runs, slowest first (SSE2, then AVX2 when present).
std::span<const Kernels> simd_kernels();
// The fastest kernels this CPU runs: the last SIMD table, or the plain one.
const Kernels& kernels();

struct Planes {
    std::span<const std::uint8_t> y, u, v;
    std::uint32_t y_stride = 0, uv_stride = 0;
    std::uint32_t width = 0, height = 0;
};

// Converts the planes into rgba, which must hold exactly width x height x 4 bytes.
std::expected<void, MovieError> to_rgba(const Planes& planes, const Coefficients& k, std::span<std::uint8_t> rgba,
                                   const Kernels& table = kernels());

}  // namespace orvo::encode::yuv
