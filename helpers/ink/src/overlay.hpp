#pragma once
// The overlay program's run on the X display: the panel over the recorded
// area, the 120 Hz tick that watches the draw key and follows the recorded
// window, pointer input while drawing, the standard-input protocol and the
// commits to the stroke log. Returns the exit status.

#include "arguments.hpp"
#include "stroke_log.hpp"

namespace orvo::ink_helper {

int run_overlay(const Arguments& arguments, StrokeLog log);

}  // namespace orvo::ink_helper
