#include "orvo_encode/draw_error.hpp"

namespace orvo::encode {

std::string_view draw_fault_text(DrawFault fault) {
    switch (fault) {
        case DrawFault::WebcamResolution: return "Webcam resolution exceeds 4096";
        case DrawFault::OversizedPreview: return "oversized webcam preview";
        case DrawFault::UnknownCamera: return "camera movies were built for another project";
    }
    return "camera movies were built for another project";
}

std::string DrawError::message() const {
    struct Visit {
        std::string operator()(DrawFault f) const { return std::string(draw_fault_text(f)); }
        std::string operator()(const encode::MovieError& e) const { return e.message(); }
        std::string operator()(const segmentation::Error& e) const { return e.to_string(); }
        std::string operator()(const render::CompositorError& e) const { return e.message(); }
    };
    return std::visit(Visit{}, value);
}

}  // namespace orvo::encode
