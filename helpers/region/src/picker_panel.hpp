#pragma once
// The picker's run on the X display: finds the display, shows the panel
// (over a still of the display when nothing blends windows), follows the
// pointer and keys, watches the display configuration and standard input.
// Returns the exit status.

#include "arguments.hpp"

#include <span>
#include <string_view>

namespace orvo::region_helper {

int run_picker(const Head& head, std::span<const std::string_view> args, bool english);

}  // namespace orvo::region_helper
