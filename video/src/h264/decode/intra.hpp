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
// usable must lie inside the plane. `above`, when not null, is the line above the block kept
// apart from the plane (indexed by the plane's columns, `stride` samples): the top and top-left
// samples come from it instead of the plane's line y - 1 (the *_line_above forms; the others
// read the plane's line).
void pred4x4_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                        std::uint8_t mode, IntraAvail avail, const std::uint8_t* above);
void pred8x8_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                        std::uint8_t mode, IntraAvail avail, const std::uint8_t* above);
void pred16x16_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                          std::uint8_t mode, IntraAvail avail, const std::uint8_t* above);
void pred_chroma_line_above(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y,
                            std::uint8_t mode, IntraAvail avail, const std::uint8_t* above);

// The forms that read the plane's own line above.
template <auto LineAbove>
void from_plane(std::span<std::uint8_t> plane, std::size_t stride, std::size_t x, std::size_t y, std::uint8_t mode,
                IntraAvail avail) {
    LineAbove(plane, stride, x, y, mode, avail, nullptr);
}
inline constexpr auto pred4x4 = &from_plane<&pred4x4_line_above>;
inline constexpr auto pred8x8 = &from_plane<&pred8x8_line_above>;
inline constexpr auto pred16x16 = &from_plane<&pred16x16_line_above>;
inline constexpr auto pred_chroma = &from_plane<&pred_chroma_line_above>;

}  // namespace intra
}  // namespace plenk::video::h264::decode
