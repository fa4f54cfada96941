#pragma once
// Resizing 8-bit RGBA pictures: each axis reduced by area averaging and
// enlarged by linear interpolation between pixel centres.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvo::platform {

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

// A resize between two fixed sizes (each at least 1) of 4-byte pixels in any
// channel order, by the same rule, its weights worked out once. One call at a
// time: it keeps its working rows.
class PixelScaler {
public:
    PixelScaler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width, std::uint32_t to_height);
    void scale(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to, std::size_t to_stride);

private:
    struct Span {
        std::uint32_t first = 0;   // the first source pixel
        std::uint32_t weight = 0;  // its weight's index
        std::uint32_t count = 0;
    };
    std::uint32_t from_width_, from_height_, to_width_, to_height_;
    std::vector<Span> across_, down_;
    std::vector<double> weights_;
    std::vector<double> rows_, sum_;
};

// The picture at width x height (each at least 1); the same picture when the size is its own.
RgbaImage scale_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace orvo::platform
