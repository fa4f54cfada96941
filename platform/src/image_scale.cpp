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

PixelScaler::PixelScaler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                         std::uint32_t to_height)
    : from_width_(from_width), from_height_(from_height), to_width_(to_width), to_height_(to_height) {
    for (const Taps& t : axis_taps(from_width, to_width)) {
        across_.push_back({t.first, static_cast<std::uint32_t>(weights_.size()), static_cast<std::uint32_t>(t.weights.size())});
        weights_.insert(weights_.end(), t.weights.begin(), t.weights.end());
    }
    for (const Taps& t : axis_taps(from_height, to_height)) {
        down_.push_back({t.first, static_cast<std::uint32_t>(weights_.size()), static_cast<std::uint32_t>(t.weights.size())});
        weights_.insert(weights_.end(), t.weights.begin(), t.weights.end());
    }
    rows_.resize(std::size_t{to_width} * from_height * 4);
    sum_.resize(std::size_t{to_width} * 4);
}

void PixelScaler::scale(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to,
                        std::size_t to_stride) {
    // Rows first, into floating-point values, then columns.
    for (std::uint32_t y = 0; y < from_height_; ++y) {
        const std::uint8_t* in = from + std::size_t{y} * from_stride;
        double* out = rows_.data() + std::size_t{y} * to_width_ * 4;
        for (std::uint32_t x = 0; x < to_width_; ++x) {
            const Span& t = across_[x];
            double acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < t.count; ++k) {
                const std::uint8_t* p = in + (std::size_t{t.first} + k) * 4;
                const double w = weights_[t.weight + k];
                for (int ch = 0; ch < 4; ++ch) acc[ch] += w * p[ch];
            }
            for (int ch = 0; ch < 4; ++ch) out[x * 4 + ch] = acc[ch];
        }
    }
    for (std::uint32_t y = 0; y < to_height_; ++y) {
        std::fill(sum_.begin(), sum_.end(), 0.0);
        const Span& t = down_[y];
        for (std::uint32_t k = 0; k < t.count; ++k) {
            const double* in = rows_.data() + (std::size_t{t.first} + k) * to_width_ * 4;
            const double w = weights_[t.weight + k];
            for (std::size_t i = 0; i < sum_.size(); ++i) sum_[i] += w * in[i];
        }
        std::uint8_t* out = to + std::size_t{y} * to_stride;
        // Rounded half up, as the sums are never negative.
        for (std::size_t i = 0; i < sum_.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(std::clamp(sum_[i], 0.0, 255.0) + 0.5);
        }
    }
}

RgbaImage scale_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (source.width == 0 || source.height == 0) {
        return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    }
    if (width == source.width && height == source.height) return source;
    RgbaImage result{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    PixelScaler(source.width, source.height, width, height)
        .scale(source.rgba.data(), std::size_t{source.width} * 4, result.rgba.data(), std::size_t{width} * 4);
    return result;
}

}  // namespace orvo::platform
