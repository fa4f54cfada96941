#pragma once
// The decoder's dequantisation with flat scaling matrices, for checking the encoder's
// reconstruction against what a decoder makes of the stored levels.

#include "h264/decode/transform.hpp"

#include <array>
#include <cstdint>

namespace plenk::video::encode::testing {

inline const h264::decode::LevelScale& flat_scale() {
    static const h264::decode::LevelScale ls = [] {
        std::array<std::uint8_t, 480> m{};
        m.fill(16);
        return h264::decode::LevelScale(m);
    }();
    return ls;
}

// Scaling of one 4x4 level (luma list) and one 8x8 level at raster position pos.
inline std::int32_t scale4(std::int32_t c, unsigned qp, unsigned pos) {
    const std::int32_t ls = flat_scale().scale4x4(0, qp % 6)[pos];
    if (qp >= 24) return (c * ls) * (1 << (qp / 6 - 4));
    return (c * ls + (1 << (3 - qp / 6))) >> (4 - qp / 6);
}
inline std::int32_t scale8(std::int32_t c, unsigned qp, unsigned pos) {
    const std::int32_t ls = flat_scale().scale8x8(0, qp % 6)[pos];
    if (qp >= 36) return (c * ls) * (1 << (qp / 6 - 6));
    return (c * ls + (1 << (5 - qp / 6))) >> (6 - qp / 6);
}

}  // namespace plenk::video::encode::testing
