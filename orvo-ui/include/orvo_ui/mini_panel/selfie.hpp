#pragma once
// The camera self view's picture of a camera frame: its centred square,
// mirrored left to right, with premultiplied colours.

#include "orvo_capture/self_view.hpp"
#include "orvo_ui/toolkit/runtime.hpp"

#include <array>
#include <cstdint>

namespace orvo::ui::mini_panel::self_view {

// A straight-alpha RGBA pixel as premultiplied colour: alpha 0 gives
// transparent, 255 keeps the colour, else each channel times alpha / 255, rounded.
std::array<std::uint8_t, 4> premultiplied(std::array<std::uint8_t, 4> rgba);

// The s x s picture of a frame, s the shorter side.
tk::Image selfie(const capture::self_view::PreviewFrame& frame);

}  // namespace orvo::ui::mini_panel::self_view
