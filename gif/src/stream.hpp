#pragma once
// The bytes of a GIF89a stream: header with logical screen, the looping
// application extension, one image with its graphic control extension and
// local colour table, and the trailer.

#include "plenk_gif/write.hpp"

#include <cstdint>
#include <vector>

namespace plenk::gif {

// Signature, logical screen of width x height and a two-entry black global table.
void put_header(std::vector<std::uint8_t>& out, std::uint16_t width, std::uint16_t height);
// The application extension that repeats the animation endlessly.
void put_loop_forever(std::vector<std::uint8_t>& out);
// Graphic control extension, image descriptor at 0,0, local colour table and image data.
void put_image(std::vector<std::uint8_t>& out, const PreparedFrame& frame, std::uint16_t delay, std::uint8_t dispose);
inline constexpr std::uint8_t kTrailer = 0x3B;

}  // namespace plenk::gif
