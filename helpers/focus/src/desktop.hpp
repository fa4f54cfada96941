#pragma once
// The X11 side of the helper: the frontmost application (the owner of the
// window manager's active window), the on-screen window list in global
// points, and raising a window.

#include "orvo_capture/snapshot.hpp"
#include "orvo_platform/x11.hpp"
#include "placement.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvo::focus_helper {

class Desktop {
public:
    // Connects to the display named by $DISPLAY; none without one.
    static std::optional<Desktop> open();

    // The process that owns the active window.
    std::optional<std::int32_t> frontmost_pid() const;
    // The on-screen windows front first, with the root origin of global points.
    struct Windows {
        std::vector<ListedWindow> windows;
        capture::RootOrigin origin;
    };
    std::optional<Windows> windows() const;
    // Asks the window manager to bring the window to the front.
    bool raise(std::uint32_t window) const;

private:
    explicit Desktop(platform::x11::Connection c) : connection_(std::move(c)) {}
    platform::x11::Connection connection_;
};

// A rectangle of root coordinates in global points.
Rect to_global(const Rect& root, const capture::RootOrigin& origin);

}  // namespace orvo::focus_helper
