#pragma once
// The errors of the compositor: its own fixed texts, and the layer and GPU errors it passes on
// unchanged.

#include "orvo_render/error.hpp"

#include <orvo_platform/gpu_error.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orvo::render {

struct CompositorError {
    enum class Code {
        frame_dimensions,          // "frame dimensions {}×{} exceed device limits"
        readback_limit,            // "frame exceeds readback buffer limit"
        screen_frame_length,       // "incorrect RGBA frame length"
        webcam_frame_size,         // "incorrect webcam frame size"
        webcam_mask_size,          // "incorrect webcam mask size"
        missing_wallpaper,         // "missing wallpaper"
        webcam_background_limits,  // "webcam background exceeds device texture limits"
        output_frame_length,       // "incorrect output frame length"
        layer,                     // an image, caption, graphics or annotation error (in `layer_error`)
        gpu,                       // the GPU layer's error (in `gpu_error`)
    };

    Code code = Code::gpu;
    std::uint32_t width = 0, height = 0;  // the offending size of frame_dimensions
    std::optional<Error> layer_error;
    std::optional<platform::GpuError> gpu_error;

    static CompositorError make(Code code) { return CompositorError{code, 0, 0, {}, {}}; }
    static CompositorError dimensions(std::uint32_t w, std::uint32_t h) {
        return CompositorError{Code::frame_dimensions, w, h, {}, {}};
    }
    static CompositorError from(Error e) { return CompositorError{Code::layer, 0, 0, std::move(e), {}}; }
    static CompositorError from(platform::GpuError e) { return CompositorError{Code::gpu, 0, 0, {}, std::move(e)}; }

    std::string message() const;

    friend bool operator==(const CompositorError&, const CompositorError&) = default;
};

}  // namespace orvo::render
