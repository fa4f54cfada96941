#pragma once
// Bringing a picked window to the front of its application's normal windows:
// the decision over the window list and the application's accessible windows,
// with the desktop's answers supplied by the caller.

#include "placement.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo::focus_helper {

// An accessible window of the owner application, as the accessibility interface lists it.
struct AccessibleWindow {
    std::optional<Rect> bounds;  // position and size, present only with a size above 0 both ways
    std::string title;           // empty when it has none
};

// What the decision asks of the desktop, in the order it needs it.
struct PrepareDesk {
    // The on-screen windows front first; none when the list cannot be read.
    std::function<std::optional<std::vector<ListedWindow>>()> window_list;
    std::function<bool()> trusted;
    // The owner's accessible windows; none when they cannot be read.
    std::function<std::optional<std::vector<AccessibleWindow>>(std::int32_t owner)> accessible_windows;
    std::function<std::optional<std::int32_t>()> frontmost_pid;
    std::int32_t parent_pid = 0;
    // Raises the window through the window manager; false when it could not be asked.
    std::function<bool(std::uint32_t window)> raise;
};

// The exit status of the window preparation (0, 3, 4, 5 or 6).
int prepare_window(std::uint32_t window, std::int32_t owner, const PrepareDesk& desk);

}  // namespace orvo::focus_helper
