// Dequantisation tables and inverse transforms: the plain kernels and the bounded wrappers.

#include "h264/decode/transform.hpp"

#include "h264/decode/kernels.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <cstring>

namespace plenk::video::h264::decode {

namespace {

// 32-bit two's-complement arithmetic, written out so that wrapping is defined.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrap_shl(std::int32_t a, unsigned s) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << s);
}

std::int32_t sat16(std::int32_t v) { return std::clamp(v, -32768, 32767); }
std::uint8_t clip_add(std::uint8_t sample, std::int32_t r) {
    return static_cast<std::uint8_t>(std::clamp(sample + r, 0, 255));
}

// Rows (or columns, by `step`) through the 4-point inverse transform.
void idct4_1d(std::int32_t* d, std::size_t step) {
    const std::int32_t d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step];
    const std::int32_t e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
    d[0] = e0 + e3;
    d[step] = e1 + e2;
    d[2 * step] = e1 - e2;
    d[3 * step] = e0 - e3;
}

void idct8_1d(std::int32_t* d, std::size_t s) {
    const std::int32_t d0 = d[0], d1 = d[s], d2 = d[2 * s], d3 = d[3 * s], d4 = d[4 * s], d5 = d[5 * s],
                       d6 = d[6 * s], d7 = d[7 * s];
    const std::int32_t e0 = d0 + d4, e1 = -d3 + d5 - d7 - (d7 >> 1), e2 = d0 - d4,
                       e3 = d1 + d7 - d3 - (d3 >> 1), e4 = (d2 >> 1) - d6, e5 = -d1 + d7 + d5 + (d5 >> 1),
                       e6 = d2 + (d6 >> 1), e7 = d3 + d5 + d1 + (d1 >> 1);
    const std::int32_t f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2), f4 = e2 - e4,
                       f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
    d[0] = f0 + f7;
    d[s] = f2 + f5;
    d[2 * s] = f4 + f3;
    d[3 * s] = f6 + f1;
    d[4 * s] = f6 - f1;
    d[5 * s] = f4 - f3;
    d[6 * s] = f2 - f5;
    d[7 * s] = f0 - f7;
}

template <std::size_t N>
void idct_add_plain(const std::int32_t* coeffs, std::uint8_t* dst, std::size_t stride) {
    std::int32_t d[N * N];
    for (std::size_t i = 0; i < N * N; ++i) d[i] = sat16(coeffs[i]);
    for (std::size_t r = 0; r < N; ++r) {
        if constexpr (N == 4) idct4_1d(d + r * N, 1); else idct8_1d(d + r * N, 1);
    }
    for (std::size_t c = 0; c < N; ++c) {
        if constexpr (N == 4) idct4_1d(d + c, N); else idct8_1d(d + c, N);
    }
    for (std::size_t r = 0; r < N; ++r) {
        for (std::size_t c = 0; c < N; ++c) dst[r * stride + c] = clip_add(dst[r * stride + c], (d[r * N + c] + 32) >> 6);
    }
}

void idct_dc_add_plain(std::int32_t dc, std::uint8_t* dst, std::size_t stride) {
    const std::int32_t r = wrap_add(dc, 32) >> 6;
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 4; ++x) dst[y * stride + x] = clip_add(dst[y * stride + x], r);
    }
}

// Rows of an N-sample-wide block that fit inside dst_len bytes.
std::size_t rows_that_fit(std::size_t n, std::size_t width, std::size_t dst_len, std::size_t stride) {
    std::size_t rows = 0;
    while (rows < n && rows * stride + width <= dst_len) ++rows;
    return rows;
}

// Runs a whole-block kernel, or the plain arithmetic on a scratch copy when only some rows fit.
template <std::size_t N, class Whole>
void bounded(std::uint8_t* dst, std::size_t dst_len, std::size_t stride, Whole&& whole) {
    const std::size_t rows = rows_that_fit(N, N, dst_len, stride);
    if (rows == N) {
        whole(dst, stride);
        return;
    }
    if (rows == 0) return;
    std::uint8_t tmp[N * N] = {};
    for (std::size_t r = 0; r < rows; ++r) std::memcpy(tmp + r * N, dst + r * stride, N);
    whole(tmp, N);
    for (std::size_t r = 0; r < rows; ++r) std::memcpy(dst + r * stride, tmp + r * N, N);
}

}  // namespace

LevelScale::LevelScale(std::span<const std::uint8_t, 480> matrices) {
    for (unsigned i = 0; i < 6; ++i) {
        for (unsigned m = 0; m < 6; ++m) {
            const auto& v4 = NORM_ADJUST_4X4[m];
            for (unsigned k = 0; k < 16; ++k) {
                const unsigned r = k / 4, c = k % 4;
                const unsigned cls = (r % 2 == 0 && c % 2 == 0) ? 0 : (r % 2 == 1 && c % 2 == 1) ? 1 : 2;
                table_[PART_8X8 + (i * 6 + m) * 16 + k] = std::int32_t{matrices[384 + i * 16 + k]} * v4[cls];
            }
            const auto& v8 = NORM_ADJUST_8X8[m];
            for (unsigned k = 0; k < 64; ++k) {
                const unsigned r = k / 8, c = k % 8;
                unsigned cls = 5;
                if (r % 4 == 0 && c % 4 == 0) cls = 0;
                else if (r % 2 == 1 && c % 2 == 1) cls = 1;
                else if (r % 4 == 2 && c % 4 == 2) cls = 2;
                else if ((r % 4 == 0 && c % 2 == 1) || (r % 2 == 1 && c % 4 == 0)) cls = 3;
                else if ((r % 4 == 0 && c % 4 == 2) || (r % 4 == 2 && c % 4 == 0)) cls = 4;
                table_[(i * 6 + m) * 64 + k] = std::int32_t{matrices[i * 64 + k]} * v8[cls];
            }
        }
    }
}

void luma_dc_dequant(std::span<std::int32_t, 16> c, unsigned qp, std::int32_t scale) {
    qp = std::min(qp, 51u);
    std::int32_t t[16];
    // Rows, then columns, with A = (1 1 1 1; 1 1 -1 -1; 1 -1 -1 1; 1 -1 1 -1).
    for (unsigned pass = 0; pass < 2; ++pass) {
        const std::int32_t* in = pass == 0 ? c.data() : t;
        std::int32_t* out = pass == 0 ? t : c.data();
        for (unsigned i = 0; i < 4; ++i) {
            const std::size_t s = pass == 0 ? 1 : 4;
            const std::size_t base = pass == 0 ? i * 4 : i;
            const std::int32_t a = in[base], b = in[base + s], d = in[base + 2 * s], e = in[base + 3 * s];
            const std::int32_t p = wrap_add(a, b), q = wrap_sub(a, b), r = wrap_add(d, e), u = wrap_sub(d, e);
            out[base] = wrap_add(p, r);
            out[base + s] = wrap_sub(p, r);
            out[base + 2 * s] = wrap_sub(q, u);
            out[base + 3 * s] = wrap_add(q, u);
        }
    }
    for (auto& v : c) {
        const std::int32_t f = wrap_mul(v, scale);
        v = qp >= 36 ? wrap_shl(f, qp / 6 - 6) : wrap_add(f, std::int32_t{1} << (5 - qp / 6)) >> (6 - qp / 6);
    }
}

void idct4_add(std::span<const std::int32_t, 16> coeffs, std::uint8_t* dst, std::size_t dst_len, std::size_t stride) {
    const auto& k = kernels();
    bounded<4>(dst, dst_len, stride, [&](std::uint8_t* d, std::size_t s) { k.idct4_add(coeffs.data(), d, s); });
}

void idct8_add(std::span<const std::int32_t, 64> coeffs, std::uint8_t* dst, std::size_t dst_len, std::size_t stride) {
    if (dst_len < 8) return;
    const auto& k = kernels();
    bounded<8>(dst, dst_len, stride, [&](std::uint8_t* d, std::size_t s) { k.idct8_add(coeffs.data(), d, s); });
}

void idct_dc_add(std::int32_t dc, std::uint8_t* dst, std::size_t dst_len, std::size_t stride) {
    const auto& k = kernels();
    bounded<4>(dst, dst_len, stride, [&](std::uint8_t* d, std::size_t s) { k.idct_dc_add(dc, d, s); });
}

void fill_plain_transform(DecodeKernels& k) {
    k.idct4_add = idct_add_plain<4>;
    k.idct8_add = idct_add_plain<8>;
    k.idct_dc_add = idct_dc_add_plain;
}

}  // namespace plenk::video::h264::decode
