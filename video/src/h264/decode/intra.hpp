#pragma once
// Intra prediction of 8-bit luma and 4:2:0 chroma blocks, written into the plane being
// reconstructed from the neighbouring samples already in it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace plenk::video::h264::decode {

struct IntraAvail {
    bool left = false;
    bool top = false;
    bool top_left = false;
    bool top_right = false;  // ignored by pred16x16 and pred_chroma
};

namespace intra {

// 4x4 and 8x8 modes 0..8 (above 8: Horizontal_Up); 16x16 modes 0..3 and chroma modes 0 DC,
// 1 Horizontal, 2 Vertical, 3 Plane (above 3: Plane). The block and every neighbour marked
// usable must lie inside the plane.
void pred4x4(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, std::uint8_t mode,
             IntraAvail avail);
void pred8x8(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, std::uint8_t mode,
             IntraAvail avail);
void pred16x16(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, std::uint8_t mode,
               IntraAvail avail);
void pred_chroma(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, std::uint8_t mode,
                 IntraAvail avail);

}  // namespace intra
}  // namespace plenk::video::h264::decode
