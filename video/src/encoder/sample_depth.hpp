#pragma once
// The encoder's sample-depth record, fixed from the configured bit depth when an encoder is made.

#include <cstdint>

namespace plenk::video::encode {

struct SampleDepth {
    std::int32_t max_sample = 255;   // (1 << bit_depth) - 1
    std::int32_t mid_sample = 128;   // 1 << (bit_depth - 1)
    std::int32_t qp_bd_offset = 0;   // QpBdOffset = 6 x (bit_depth - 8)
    std::int32_t depth_shift = 0;    // bit_depth - 8
    std::uint8_t bit_depth = 8;

    // b is 8, 9 or 10.
    static constexpr SampleDepth for_bit_depth(std::uint8_t b) {
        return SampleDepth{(1 << b) - 1, 1 << (b - 1), 6 * (b - 8), b - 8, b};
    }
};

}  // namespace plenk::video::encode
