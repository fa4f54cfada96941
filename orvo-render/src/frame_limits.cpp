#include "orvo_render/frame_limits.hpp"

#include <fmt/format.h>

namespace orvo::render {

std::string FrameLimitFailure::message() const {
    switch (kind) {
    case FrameLimitError::Dimensions: return fmt::format("frame dimensions {}×{} exceed device limits", width, height);
    case FrameLimitError::Readback: return "frame exceeds readback buffer limit";
    }
    return "frame exceeds readback buffer limit";
}

std::uint64_t padded_row_bytes(std::uint32_t width) {
    std::uint64_t row = std::uint64_t{width} * 4;
    return (row + 255) / 256 * 256;
}

std::expected<void, FrameLimitFailure> check_frame_limits(std::uint32_t source_width, std::uint32_t source_height,
                                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                          const platform::DeviceLimits& limits) {
    auto fits = [&](std::uint32_t w, std::uint32_t h) {
        return w != 0 && h != 0 && w <= limits.max_texture_dimension_2d && h <= limits.max_texture_dimension_2d;
    };
    if (!fits(source_width, source_height))
        return std::unexpected(FrameLimitFailure{FrameLimitError::Dimensions, source_width, source_height});
    if (!fits(canvas_width, canvas_height))
        return std::unexpected(FrameLimitFailure{FrameLimitError::Dimensions, canvas_width, canvas_height});
    if (std::uint64_t{canvas_height} * padded_row_bytes(canvas_width) > limits.max_buffer_size)
        return std::unexpected(FrameLimitFailure{FrameLimitError::Readback, 0, 0});
    return {};
}

}  // namespace orvo::render
