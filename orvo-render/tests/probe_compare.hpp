#pragma once
// Compares a rendered frame with the reference evaluation, pixel by pixel.

#include "composite_reference.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace orvo::render::test {

struct Worst {
    int difference = 0;
    int x = 0, y = 0, channel = 0, got = 0, expected = 0;
};

// The largest difference between the output and the reference over every pixel and channel
// (alpha must be 255 everywhere).
inline Worst compare_with_reference(std::span<const std::uint8_t> rgba, int cw, int ch, const Frame& frame,
                                    std::span<const Level> pyramid, const Layers& layers = {}) {
    Worst worst;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            Rgb want = composite_pixel(frame, pyramid, layers, x, y);
            const std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * cw + x) * 4];
            for (int c = 0; c < 3; ++c) {
                int e = linear_to_srgb_byte(want[static_cast<std::size_t>(c)]);
                int d = std::abs(px[c] - e);
                if (d > worst.difference) worst = {d, x, y, c, px[c], e};
            }
            if (px[3] != 255) worst = {255, x, y, 3, px[3], 255};
        }
    return worst;
}

inline std::string describe(const Worst& w) {
    return "worst at (" + std::to_string(w.x) + ", " + std::to_string(w.y) + ") channel " + std::to_string(w.channel) +
           ": got " + std::to_string(w.got) + ", expected " + std::to_string(w.expected);
}

}  // namespace orvo::render::test
