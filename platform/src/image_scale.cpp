#include "orvo_platform/image_scale.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::platform {

namespace {

// The source pixels that make one output pixel along an axis, with their weights (summing to 1).
struct Taps {
    std::uint32_t first = 0;
    std::vector<double> weights;
};

std::vector<Taps> axis_taps(std::uint32_t from, std::uint32_t to) {
    std::vector<Taps> taps(to);
    const double ratio = static_cast<double>(from) / to;
    for (std::uint32_t i = 0; i < to; ++i) {
        Taps& t = taps[i];
        if (to <= from) {
            // Area average: every source pixel weighs by how much of it the output pixel covers.
            const double lo = i * ratio, hi = (i + 1) * ratio;
            t.first = static_cast<std::uint32_t>(std::floor(lo));
            const auto last = std::min<std::uint32_t>(from - 1, static_cast<std::uint32_t>(std::ceil(hi)) - 1);
            for (std::uint32_t s = t.first; s <= last; ++s) {
                const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
                t.weights.push_back(cover / ratio);
            }
        } else {
            // Linear between the centres of the two nearest source pixels.
            const double at = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(from - 1));
            t.first = static_cast<std::uint32_t>(std::floor(at));
            const double frac = at - t.first;
            t.weights.push_back(1.0 - frac);
            if (t.first + 1 < from) t.weights.push_back(frac);
        }
    }
    return taps;
}

}  // namespace

RgbaImage scale_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (source.width == 0 || source.height == 0) {
        return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    }
    if (width == source.width && height == source.height) return source;

    // Rows first, into floating-point values, then columns.
    const auto across = axis_taps(source.width, width);
    std::vector<double> rows(std::size_t{width} * source.height * 4);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.rgba.data() + std::size_t{y} * source.width * 4;
        double* out = rows.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& t = across[x];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = in + (std::size_t{t.first} + k) * 4;
                for (int ch = 0; ch < 4; ++ch) out[x * 4 + ch] += t.weights[k] * p[ch];
            }
        }
    }
    const auto down = axis_taps(source.height, height);
    RgbaImage result{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::vector<double> sum(std::size_t{width} * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        const Taps& t = down[y];
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const double* in = rows.data() + (std::size_t{t.first} + k) * width * 4;
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += t.weights[k] * in[i];
        }
        std::uint8_t* out = result.rgba.data() + std::size_t{y} * width * 4;
        for (std::size_t i = 0; i < sum.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
        }
    }
    return result;
}

}  // namespace orvo::platform
