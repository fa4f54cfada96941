#pragma once
// Keyboard focus between the controls of the surface in front: the runner's
// three steps of each frame around the interface, and the order in which Tab
// walks a surface's controls.

#include "orvo_ui/toolkit/app.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace orvo::ui::tk::focus {

// The order in which Tab visits controls: the order they were drawn in, except
// that controls drawn one after another on one row (their heights overlap) go
// from left to right, as a row right-aligned from its last button reads.
std::vector<std::size_t> reading_order(std::span<const Context::Focusable> controls);

// Before the interface sees the frame's events: Tab and Shift + Tab presses
// move the focus of the surface in front and leave the list; Enter and Space
// on a focused button, switch or other control use it (`activated`) and leave
// the list; the frame's input keeps them for the screen, which reads keys
// only while no control shows the focus (Context::wants_keyboard).
void take_keys(Context& ctx, std::vector<Event>& events);
// Right after the interface's frame has begun: the focus goes where the keys,
// an opened or a closed modal area sent it.
void begin_frame(Context& ctx);
// Once the frame is drawn: the focus ring around the focused control, and the
// focus kept and moved as modal areas opened or closed in this frame.
void end_frame(Context& ctx);

}  // namespace orvo::ui::tk::focus
