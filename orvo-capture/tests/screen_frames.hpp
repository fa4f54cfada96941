#pragma once
// Screen frames made in memory, shaped as the screen stream hands them over:
// B, G, R, X pixels in a block that the frame's slot keeps alive.

#include "orvo_platform/screen_frame.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvo::capture::test {

// A complete frame of `width` x `height` whose pixel (x, y) is `rgb(x, y)` (0xRRGGBB).
inline platform::ScreenFrame make_frame(std::uint32_t width, std::uint32_t height, std::int64_t host_ns,
                                        const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& rgb) {
    auto block = std::make_shared<std::vector<std::uint8_t>>(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = rgb(x, y);
            std::uint8_t* p = block->data() + (std::size_t{y} * width + x) * 4;
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
            p[3] = 0;
        }
    }
    platform::ScreenFrame f;
    f.status = platform::FrameStatus::complete;
    f.host_time_ns = host_ns;
    f.pixels = *block;
    f.width = width;
    f.height = height;
    f.stride = std::size_t{width} * 4;
    f.slot = block;
    return f;
}

inline platform::ScreenFrame solid_frame(std::uint32_t width, std::uint32_t height, std::int64_t host_ns,
                                         std::uint32_t rgb) {
    return make_frame(width, height, host_ns, [rgb](std::uint32_t, std::uint32_t) { return rgb; });
}

}  // namespace orvo::capture::test
