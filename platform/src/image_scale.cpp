#include "orvo_platform/image_scale.hpp"

#include "band_workers.hpp"
#include "image_scale_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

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

// An axis's weights in fixed point, each output pixel's summing to exactly one: the
// rounding's remainder goes to its largest weight.
std::vector<std::int16_t> fixed_weights(const std::vector<double>& weights) {
    constexpr int one = 1 << scale_kernels::kWeightBits;
    std::vector<std::int16_t> fixed;
    int sum = 0;
    for (const double w : weights) {
        fixed.push_back(static_cast<std::int16_t>(std::lround(w * one)));
        sum += fixed.back();
    }
    const auto largest = std::max_element(fixed.begin(), fixed.end());
    *largest = static_cast<std::int16_t>(*largest + (one - sum));
    return fixed;
}

}  // namespace

PixelScaler::PixelScaler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                         std::uint32_t to_height, const scale_kernels::Kernels* kernels)
    : from_width_(from_width), from_height_(from_height), to_width_(to_width), to_height_(to_height),
      kernels_(kernels != nullptr ? kernels : &scale_kernels::best()) {
    for (const Taps& t : axis_taps(from_height, to_height)) {
        std::vector<std::int16_t> w = fixed_weights(t.weights);
        if (w.size() % 2 != 0) w.push_back(0);
        down_.push_back({t.first, static_cast<std::uint32_t>(down_weights_.size()), static_cast<std::uint32_t>(w.size())});
        down_weights_.insert(down_weights_.end(), w.begin(), w.end());
    }
    const std::vector<Taps> across = axis_taps(from_width, to_width);
    for (const Taps& t : across) across_taps_ = std::max(across_taps_, t.weights.size());
    across_taps_ += across_taps_ % 2;
    for (const Taps& t : across) {
        std::vector<std::int16_t> w = fixed_weights(t.weights);
        w.resize(across_taps_, 0);
        across_first_.push_back(t.first);
        across_weights_.insert(across_weights_.end(), w.begin(), w.end());
    }
    // A screen-sized picture is shared out in bands of output rows, one thread each, so that a
    // large display's frame takes a fraction of a frame's time; a small picture is one band.
    const std::uint64_t source_pixels = std::uint64_t{from_width} * from_height;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto bands = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(source_pixels / kBandPixels, 1, std::min<std::uint64_t>({kMostBands, cores, to_height})));
    bands_.resize(bands);
    // The padding taps read past the row's end, into values of weight 0.
    for (Band& band : bands_) band.column.resize((std::size_t{from_width} + across_taps_) * 4);
    if (bands > 1) workers_ = std::make_unique<BandWorkers>(bands - 1);
}

PixelScaler::PixelScaler(PixelScaler&&) noexcept = default;
PixelScaler& PixelScaler::operator=(PixelScaler&&) noexcept = default;
PixelScaler::~PixelScaler() = default;

void PixelScaler::scale_band(Band& band, std::uint32_t first_row, std::uint32_t end_row, const std::uint8_t* from,
                             std::size_t from_stride, std::uint8_t* to, std::size_t to_stride) const {
    const scale_kernels::Kernels& kernels = *kernels_;
    for (std::uint32_t y = first_row; y < end_row; ++y) {
        const Rows& r = down_[y];
        band.row_pointers.clear();
        for (std::uint32_t k = 0; k < r.count; ++k) {
            // A padding tap repeats the last real row.
            const std::uint32_t source = std::min(r.first + k, from_height_ - 1);
            band.row_pointers.push_back(from + std::size_t{source} * from_stride);
        }
        kernels.column(band.row_pointers.data(), down_weights_.data() + r.weight, r.count, band.column.data(),
                       std::size_t{from_width_} * 4);
        kernels.row(band.column.data(), across_first_.data(), across_weights_.data(), across_taps_,
                    to + std::size_t{y} * to_stride, to_width_);
    }
}

void PixelScaler::scale(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to,
                        std::size_t to_stride) {
    const auto bands = static_cast<std::uint32_t>(bands_.size());
    const auto edge = [&](std::uint32_t b) {
        return static_cast<std::uint32_t>(std::uint64_t{to_height_} * b / bands);
    };
    auto band = [&](unsigned b) { scale_band(bands_[b], edge(b), edge(b + 1), from, from_stride, to, to_stride); };
    if (workers_) {
        workers_->run(band);
    } else {
        band(0);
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
