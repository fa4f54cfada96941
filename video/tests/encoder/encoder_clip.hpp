#pragma once
// Small synthetic pictures for the encoder's interface tests: planar 8-bit 4:2:0 at any even
// size, from a few kinds of content.

#include "plenk_video/h264/encoder.hpp"

#include <cstdint>
#include <vector>

namespace plenk::video::encode::testing {

enum class Content : std::uint8_t { Flat, Texture, Noise, Pan };

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;

    InputFrame view() const { return InputFrame{y, u, v, width, width / 2}; }
};

inline std::uint8_t hash8(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + seed * 0x85EBCA77u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<std::uint8_t>(h);
}

// Picture number `index` of a clip of the given content.
inline Picture picture(Content c, std::uint32_t w, std::uint32_t h, std::uint32_t index) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h), std::vector<std::uint8_t>(std::size_t{w} * h / 4),
              std::vector<std::uint8_t>(std::size_t{w} * h / 4)};
    const auto sample = [&](std::uint32_t x, std::uint32_t y, std::uint32_t plane) -> std::uint8_t {
        switch (c) {
            case Content::Flat: return plane == 0 ? 100 : 128;
            case Content::Noise: return hash8(x, y, index * 3 + plane);
            case Content::Texture:
                return static_cast<std::uint8_t>(((x / 4 + y / 4) % 2) * 120 + 60 + plane * 10 + (x * 3 + y) % 17);
            case Content::Pan: {
                // A smooth pattern moving right one sample per picture, with a little noise.
                const std::uint32_t sx = x + index * (plane == 0 ? 2 : 1);
                const int base = static_cast<int>((sx * 5 + y * 3) % 160 + (sx / 16 % 2) * 50);
                return static_cast<std::uint8_t>(base + hash8(x, y, index * 7 + plane) % 9);
            }
        }
        return 0;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) p.y[std::size_t{y} * w + x] = sample(x, y, 0);
    }
    for (std::uint32_t y = 0; y < h / 2; ++y) {
        for (std::uint32_t x = 0; x < w / 2; ++x) {
            p.u[std::size_t{y} * (w / 2) + x] = sample(x, y, 1);
            p.v[std::size_t{y} * (w / 2) + x] = sample(x, y, 2);
        }
    }
    return p;
}

}  // namespace plenk::video::encode::testing
