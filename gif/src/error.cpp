#include "plenk_gif/write.hpp"

#include <fmt/format.h>

namespace plenk::gif {

std::string Error::to_string() const {
    struct Text {
        std::string operator()(const Dimensions& e) const {
            return fmt::format("GIF dimensions {}x{} exceed the 65535 px limit", e.width, e.height);
        }
        std::string operator()(const InvalidSpeed& e) const {
            return fmt::format("GIF quantization speed {} is outside 1\u201330", e.speed);
        }
        std::string operator()(const FrameLength& e) const {
            return fmt::format("GIF frame {} has {} bytes; expected {} RGBA bytes", e.index, e.actual, e.expected);
        }
        std::string operator()(const PreparedDimensions& e) const {
            return fmt::format("prepared GIF frame is {}x{}; expected {}x{}", e.actual_width, e.actual_height,
                               e.expected_width, e.expected_height);
        }
        std::string operator()(const NoFrames&) const { return "GIF animation has no frames"; }
        std::string operator()(const Encode& e) const { return fmt::format("GIF encode failed: {}", e.message); }
    };
    return std::visit(Text{}, value);
}

std::string Error::debug_string() const {
    struct Debug {
        std::string operator()(const Dimensions& e) const {
            return fmt::format("Dimensions {{ width: {}, height: {} }}", e.width, e.height);
        }
        std::string operator()(const InvalidSpeed& e) const {
            return fmt::format("InvalidSpeed {{ speed: {} }}", e.speed);
        }
        std::string operator()(const FrameLength& e) const {
            return fmt::format("FrameLength {{ index: {}, actual: {}, expected: {} }}", e.index, e.actual,
                               e.expected);
        }
        std::string operator()(const PreparedDimensions& e) const {
            return fmt::format(
                "PreparedDimensions {{ actual_width: {}, actual_height: {}, expected_width: {}, expected_height: {} }}",
                e.actual_width, e.actual_height, e.expected_width, e.expected_height);
        }
        std::string operator()(const NoFrames&) const { return "NoFrames"; }
        std::string operator()(const Encode& e) const { return fmt::format("Encode {{ message: {:?} }}", e.message); }
    };
    return std::visit(Debug{}, value);
}

}  // namespace plenk::gif
