#pragma once
// The in-loop deblocking filter of frame macroblocks in 8-bit 4:2:0 pictures.

#include <cstdint>

namespace plenk::video::h264::decode {

struct PicState;

inline constexpr std::uint32_t NO_REF_ID = 0xFFFFFFFF;
inline constexpr std::uint32_t OUT_OF_RANGE_REF_ID = 0xFFFFFFFE;

// The motion of one side of an edge: the reference identities of its 8x8 partition and the
// vectors of its 4x4 block for both lists.
struct PartMotion {
    std::uint32_t ref_id[2] = {NO_REF_ID, NO_REF_ID};
    struct {
        std::int16_t x = 0, y = 0;
    } mv[2];
    std::uint8_t count = 0;
};

// True when the two blocks' motion differs enough for boundary strength 1.
bool motion_bs(const PartMotion& p, const PartMotion& q);

// Filters the left, top and internal edges of macroblock `mb_addr` in the planes of `pic`.
void deblock_mb(PicState& pic, std::uint32_t mb_addr, std::uint32_t width_mbs);

}  // namespace plenk::video::h264::decode
