#pragma once
// Resizing 8-bit RGBA pictures: each axis reduced by area averaging and
// enlarged by linear interpolation between pixel centres.

#include <cstdint>
#include <span>
#include <vector>

namespace orvo::platform {

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

// The picture at width x height (each at least 1); the same picture when the size is its own.
RgbaImage scale_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace orvo::platform
