#pragma once
// The error of drawing one frame of a project: the camera movies' own fixed texts, and the
// errors of the movie readers, the person segmentation and the compositor, passed on unchanged.

#include "orvo_encode/segmentation.hpp"
#include "orvo_render/compositor_error.hpp"
#include "orvo_encode/movie_error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::encode {

enum class DrawFault : std::uint8_t {
    WebcamResolution,  // "Webcam resolution exceeds 4096"
    OversizedPreview,  // "oversized webcam preview"
    UnknownCamera,     // "camera movies were built for another project"
};

// The fixed English text of a fault.
std::string_view draw_fault_text(DrawFault fault);

struct DrawError {
    std::variant<DrawFault, encode::MovieError, segmentation::Error, render::CompositorError> value;

    bool is(DrawFault f) const { return std::holds_alternative<DrawFault>(value) && std::get<DrawFault>(value) == f; }
    std::string message() const;

    friend bool operator==(const DrawError&, const DrawError&) = default;
};

}  // namespace orvo::encode
