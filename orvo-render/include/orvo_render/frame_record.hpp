#pragma once
// Turning a project's state at one moment into the composite program's inputs: the backdrop
// colours, the classic caption drawn as two graphics, the screen mask records and the
// uniform record `Frame`. Plain functions on the CPU; the compositor runs them per frame.

#include "orvo_render/composite_shader.hpp"

#include "orvo_core/captions.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_core/style.hpp"
#include "orvo_core/timeline/frame_state.hpp"
#include "orvo_time/tick.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvo::render::frame {

// Backdrop colours on linear RGB and the program's backdrop mode (0 solid, 1 gradient, 2 image).
struct BackdropColours {
    std::array<float, 3> background{};
    std::array<float, 3> glow{};
    std::array<float, 3> end{};
    float mode = 0;
    friend bool operator==(const BackdropColours&, const BackdropColours&) = default;
};

// The gradient presets' fixed colours; solid and image take the style's colour (sRGB to
// linear) with no glow and no end.
BackdropColours backdrop(const core::Style& style);

// The classic caption as a box and a text graphic over the caption's range, placed by the
// caption position and sized by the typography on a cw x ch output.
std::array<core::Graphic, 2> classic_caption(const core::Caption& caption, const core::CaptionPosition& position,
                                             const core::CaptionTypography& typography, std::uint32_t cw,
                                             std::uint32_t ch);

// One mask record per visible redact, blur or spotlight graphic whose range holds t, in list
// order. Blur levels are for a sw x sh screen with `levels` mip levels.
std::vector<ScreenMask> screen_masks(std::span<const core::Graphic> graphics, Tick t, std::uint32_t sw,
                                     std::uint32_t sh, std::uint32_t levels);

// What the uniform record needs besides the frame state and the style.
struct Layout {
    std::uint32_t sw = 0, sh = 0;  // screen texture
    std::uint32_t cw = 0, ch = 0;  // output
    bool overlays = true;
    bool ink_shown = false;       // the annotation layer holds strokes at this moment
    bool camera_visible = false;  // a camera picture was uploaded for this frame
};

// The whole uniform record, the masks included (at most 64 are taken).
Frame fill(const core::timeline::FrameState& state, const core::Style& style, const Layout& layout,
           std::span<const ScreenMask> masks);

}  // namespace orvo::render::frame
