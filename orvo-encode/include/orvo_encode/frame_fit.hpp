#pragma once
// Fitting an RGBA frame of one size into another: scaled by the smaller ratio, nearest
// neighbour, centred on transparent black.

#include <cstdint>
#include <span>

namespace orvo::encode {

struct FittedRect {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const FittedRect&) const = default;
};

// Where a from_w x from_h image lands inside to_w x to_h.
FittedRect fitted_rect(std::uint32_t from_w, std::uint32_t from_h, std::uint32_t to_w, std::uint32_t to_h);

// Fills `to` (to_w x to_h x 4 bytes) with zeros and the fitted image of `from`. Both spans must
// have their exact sizes; the caller checks them.
void fit_frame(std::span<const std::uint8_t> from, std::uint32_t from_w, std::uint32_t from_h,
               std::span<std::uint8_t> to, std::uint32_t to_w, std::uint32_t to_h);

}  // namespace orvo::encode
