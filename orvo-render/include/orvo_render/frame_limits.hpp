#pragma once
// The size rules a compositor is built under: the screen and canvas sides against the fixed
// device limits, the read-back size, the screen's mip levels.

#include <orvo_platform/gpu_context.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace orvo::render {

enum class FrameLimitError {
    Dimensions,  // "frame dimensions {}×{} exceed device limits"
    Readback,    // "frame exceeds readback buffer limit"
};

struct FrameLimitFailure {
    FrameLimitError kind = FrameLimitError::Dimensions;
    std::uint32_t width = 0, height = 0;  // the offending size, for Dimensions

    std::string message() const;
    bool operator==(const FrameLimitFailure&) const = default;
};

// Bytes of one read-back row: 4 x width rounded up to a multiple of 256 (the row alignment of
// texture-to-buffer copies).
std::uint64_t padded_row_bytes(std::uint32_t width);

// Checks the source (screen) size, then the canvas size, then the read-back size
// (canvas height x padded row) against the fixed limits.
std::expected<void, FrameLimitFailure> check_frame_limits(std::uint32_t source_width, std::uint32_t source_height,
                                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                          const platform::DeviceLimits& limits = platform::kDeviceLimits);

}  // namespace orvo::render
