#include "orvo_encode/yuv_to_rgba.hpp"

#include "yuv_to_rgba_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvo::encode::yuv {

namespace {

constexpr double kOne = 8192.0;

std::int32_t fixed(double v) { return static_cast<std::int32_t>(std::lround(v * kOne)); }

std::uint8_t clamp_byte(std::int32_t sum) {
    return static_cast<std::uint8_t>(std::clamp((sum + 4096) >> 13, 0, 255));
}

}  // namespace

Coefficients coefficients(Matrix matrix, bool full_range) {
    const double kr = matrix == Matrix::bt709 ? 0.2126 : 0.299;
    const double kb = matrix == Matrix::bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const double ys = full_range ? 1.0 : 255.0 / 219.0;
    const double cs = full_range ? 1.0 : 255.0 / 224.0;
    Coefficients k;
    k.y_offset = full_range ? 0 : 16;
    k.y_scale = fixed(ys);
    k.r_v = fixed(2.0 * (1.0 - kr) * cs);
    k.b_u = fixed(2.0 * (1.0 - kb) * cs);
    k.g_u = fixed(2.0 * kb * (1.0 - kb) / kg * cs);
    k.g_v = fixed(2.0 * kr * (1.0 - kr) / kg * cs);
    return k;
}

namespace detail {

void row_plain_from(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
                    std::uint32_t first, std::uint32_t width, const Coefficients& k) {
    for (std::uint32_t x = first; x < width; ++x) {
        const std::int32_t yy = k.y_scale * (std::int32_t{y[x]} - k.y_offset);
        const std::int32_t uu = std::int32_t{u[x / 2]} - 128;
        const std::int32_t vv = std::int32_t{v[x / 2]} - 128;
        std::uint8_t* out = rgba + std::size_t{x} * 4;
        out[0] = clamp_byte(yy + k.r_v * vv);
        out[1] = clamp_byte(yy - k.g_u * uu - k.g_v * vv);
        out[2] = clamp_byte(yy + k.b_u * uu);
        out[3] = 255;
    }
}

void row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* rgba,
               std::uint32_t width, const Coefficients& k) {
    row_plain_from(y, u, v, rgba, 0, width, k);
}

}  // namespace detail

const Kernels& plain_kernels() {
    static const Kernels table{detail::row_plain, detail::pair_by_rows<detail::row_plain>, "plain"};
    return table;
}

std::span<const Kernels> simd_kernels() {
    static const std::vector<Kernels> tables = [] {
        std::vector<Kernels> t;
#if defined(__SSE2__)
        t.push_back({detail::row_sse2, detail::pair_by_rows<detail::row_sse2>, "sse2"});
#endif
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2"))
            t.push_back({detail::row_avx2, detail::pair_avx2, "avx2"});
#endif
        return t;
    }();
    return tables;
}

const Kernels& kernels() {
    const auto tables = simd_kernels();
    return tables.empty() ? plain_kernels() : tables.back();
}

std::expected<void, MovieError> to_rgba(const Planes& p, const Coefficients& k, std::span<std::uint8_t> rgba,
                                   const Kernels& table) {
    const std::uint64_t w = p.width, h = p.height;
    if (rgba.size() != w * h * 4) return std::unexpected(MovieError::of(MovieErrc::incorrect_frame_buffer_size));
    if (w == 0 || h == 0) return {};
    const std::uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const auto covers = [](std::span<const std::uint8_t> plane, std::uint64_t stride, std::uint64_t row_len,
                           std::uint64_t rows) {
        return stride >= row_len && plane.size() >= (rows - 1) * stride + row_len;
    };
    if (!covers(p.y, p.y_stride, w, h) || !covers(p.u, p.uv_stride, cw, ch) || !covers(p.v, p.uv_stride, cw, ch))
        return std::unexpected(MovieError::of(MovieErrc::yuv_plane_too_short));
    // Rows two at a time, each pair with its chroma row; an odd picture's last row alone.
    for (std::uint64_t c = 0; c < ch; ++c) {
        const std::uint64_t row = 2 * c;
        const std::uint8_t* y = p.y.data() + row * p.y_stride;
        const std::uint8_t* u = p.u.data() + c * p.uv_stride;
        const std::uint8_t* v = p.v.data() + c * p.uv_stride;
        std::uint8_t* out = rgba.data() + row * w * 4;
        if (row + 1 < h) table.pair(y, y + p.y_stride, u, v, out, out + w * 4, p.width, k);
        else table.row(y, u, v, out, p.width, k);
    }
    return {};
}

}  // namespace orvo::encode::yuv
