#include "orvo_render/compositor_error.hpp"

#include <fmt/format.h>

namespace orvo::render {

std::string CompositorError::message() const {
    switch (code) {
    case Code::frame_dimensions: return fmt::format("frame dimensions {}×{} exceed device limits", width, height);
    case Code::readback_limit: return "frame exceeds readback buffer limit";
    case Code::screen_frame_length: return "incorrect RGBA frame length";
    case Code::webcam_frame_size: return "incorrect webcam frame size";
    case Code::webcam_mask_size: return "incorrect webcam mask size";
    case Code::missing_wallpaper: return "missing wallpaper";
    case Code::webcam_background_limits: return "webcam background exceeds device texture limits";
    case Code::output_frame_length: return "incorrect output frame length";
    case Code::layer: return layer_error ? layer_error->message() : std::string{};
    case Code::gpu: return gpu_error ? gpu_error->message() : std::string{};
    }
    return {};
}

}  // namespace orvo::render
