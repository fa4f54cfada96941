#include "orvo_encode/frame_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvo::encode {

namespace {

std::uint32_t scaled_side(std::uint32_t side, double scale, std::uint32_t limit) {
    const double v = std::round(static_cast<double>(side) * scale);  // halves away from zero
    return static_cast<std::uint32_t>(std::clamp(v, 1.0, static_cast<double>(std::max<std::uint32_t>(limit, 1))));
}

}  // namespace

FittedRect fitted_rect(std::uint32_t from_w, std::uint32_t from_h, std::uint32_t to_w, std::uint32_t to_h) {
    const double scale = std::min(static_cast<double>(to_w) / from_w, static_cast<double>(to_h) / from_h);
    FittedRect r;
    r.width = scaled_side(from_w, scale, to_w);
    r.height = scaled_side(from_h, scale, to_h);
    r.left = (to_w - std::min(r.width, to_w)) / 2;
    r.top = (to_h - std::min(r.height, to_h)) / 2;
    return r;
}

void fit_frame(std::span<const std::uint8_t> from, std::uint32_t from_w, std::uint32_t from_h,
               std::span<std::uint8_t> to, std::uint32_t to_w, std::uint32_t to_h) {
    std::fill(to.begin(), to.end(), std::uint8_t{0});
    if (from_w == 0 || from_h == 0 || to_w == 0 || to_h == 0) return;
    const FittedRect r = fitted_rect(from_w, from_h, to_w, to_h);
    const std::size_t from_row = std::size_t{from_w} * 4, to_row = std::size_t{to_w} * 4;
    for (std::uint32_t y = 0; y < r.height; ++y) {
        const std::uint64_t sy = std::uint64_t{y} * from_h / r.height;
        const std::uint8_t* src = from.data() + sy * from_row;
        std::uint8_t* dst = to.data() + (std::size_t{r.top} + y) * to_row + std::size_t{r.left} * 4;
        if (r.width == from_w) {
            std::memcpy(dst, src, from_row);
            continue;
        }
        for (std::uint32_t x = 0; x < r.width; ++x) {
            const std::uint64_t sx = std::uint64_t{x} * from_w / r.width;
            std::memcpy(dst + std::size_t{x} * 4, src + sx * 4, 4);
        }
    }
}

}  // namespace orvo::encode
