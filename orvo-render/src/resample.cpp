#include "resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvo::render {

namespace {

// For every destination index, the first source index and its normalised weights.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // count[i] weights of destination i, one after another
    std::vector<std::size_t> offset;
};

Taps make_taps(std::uint32_t src, std::uint32_t dst) {
    Taps taps;
    const double ratio = static_cast<double>(src) / dst;
    const double support = std::max(ratio, 1.0);
    for (std::uint32_t i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * ratio;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
        const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
        const std::int64_t begin = std::clamp<std::int64_t>(lo, 0, src - 1);
        const std::int64_t end = std::clamp<std::int64_t>(hi, begin + 1, src);
        taps.offset.push_back(taps.weights.size());
        double sum = 0.0;
        std::vector<double> w;
        for (std::int64_t j = begin; j < end; ++j) {
            const double d = std::abs((j + 0.5) - centre) / support;
            const double v = std::max(0.0, 1.0 - d);
            w.push_back(v);
            sum += v;
        }
        if (sum <= 0.0) {  // the centre lies beyond the last pixel's reach
            std::fill(w.begin(), w.end(), 0.0);
            w[static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), begin, end - 1) - begin)] = 1.0;
            sum = 1.0;
        }
        for (double v : w) taps.weights.push_back(static_cast<float>(v / sum));
        taps.first.push_back(static_cast<std::uint32_t>(begin));
        taps.count.push_back(static_cast<std::uint32_t>(end - begin));
    }
    return taps;
}

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

RgbaImage crop(const RgbaImage& src, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t row = 0; row < h; ++row)
        std::memcpy(&out.pixels[std::size_t{row} * w * 4], &src.pixels[(std::size_t{y + row} * src.width + x) * 4],
                    std::size_t{w} * 4);
    return out;
}

RgbaImage resize_triangle(const RgbaImage& src, std::uint32_t width, std::uint32_t height) {
    const Taps tx = make_taps(src.width, width);
    const Taps ty = make_taps(src.height, height);
    // Horizontal pass into floats, then vertical into bytes.
    std::vector<float> mid(std::size_t{width} * src.height * 4);
    for (std::uint32_t y = 0; y < src.height; ++y) {
        const std::uint8_t* row = &src.pixels[std::size_t{y} * src.width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const float* w = &tx.weights[tx.offset[x]];
            for (std::uint32_t k = 0; k < tx.count[x]; ++k) {
                const std::uint8_t* p = row + std::size_t{tx.first[x] + k} * 4;
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            }
            float* out = &mid[(std::size_t{y} * width + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = acc[c];
        }
    }
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const float* w = &ty.weights[ty.offset[y]];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
                const float* p = &mid[(std::size_t{ty.first[y] + k} * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            }
            std::uint8_t* o = &out.pixels[(std::size_t{y} * width + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = to_byte(acc[c]);
        }
    }
    return out;
}

}  // namespace orvo::render
