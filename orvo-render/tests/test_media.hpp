#pragma once
// Small pictures made at test time: PNG and JPEG through the system libraries,
// GIF through a tiny writer whose every field a test can set, and snapshots
// written as PNG files next to the test program.

#include "orvo_render/image.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo::render::testing {

std::vector<std::uint8_t> make_png(const RgbaImage& image);
std::vector<std::uint8_t> make_jpeg(const RgbaImage& image, int quality = 90);

// A picture filled by f(x, y) -> RGBA.
template <class F>
RgbaImage paint(std::uint32_t w, std::uint32_t h, F f) {
    RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto p = f(x, y);
            for (int c = 0; c < 4; ++c) out.pixels[(std::size_t{y} * w + x) * 4 + c] = p[c];
        }
    return out;
}

// A PNG signature and an IHDR chunk of the given size, nothing after it.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height);

struct GifFrame {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices;  // width x height colour indices
    std::uint16_t delay_cs = 0;
    int transparent = -1;
    int disposal = 0;
};
struct GifSpec {
    std::uint16_t width = 0, height = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;  // global colour table, padded to 256
    std::vector<GifFrame> frames;
};
std::vector<std::uint8_t> make_gif(const GifSpec& spec);

// Writes the picture to <test binary dir>/snapshots/<name>.png and returns the path.
std::string write_snapshot(const std::string& name, const RgbaImage& image);

}  // namespace orvo::render::testing
