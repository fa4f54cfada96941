#pragma once
// The pixels of screen frames as the capture's image steps read them.

#include "orvo_platform/screen_frame.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace orvo::capture {

// Whether the frame holds every row of its size.
inline bool has_pixels(const platform::ScreenFrame& f) {
    return !f.pixels.empty() && f.width > 0 && f.height > 0 && f.stride >= std::size_t{f.width} * 4 &&
           f.pixels.size() >= f.stride * (f.height - 1) + std::size_t{f.width} * 4;
}

// B, G, R, X pixels (scaled from a frame) become R, G, B, opaque A in place.
inline void bgrx_to_rgba(std::span<std::uint8_t> pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
        pixels[i + 3] = 255;
    }
}

}  // namespace orvo::capture
