#pragma once
// Whether what a window's viewport record reads from the X server (its size, place, focus, map
// and window-manager states, frame extents, opacity, the monitors and work areas) may have
// changed since it was last read.
//
// Reading them costs about a dozen round trips to the server. They change only with an event the
// server sends: on a connection of its own the watch subscribes to the window's structure,
// property and focus changes, to the structure changes of its ancestors (the window manager's
// frame moving it), and to the root window's property and RandR changes. A frame asks the server
// once whether any arrived (one round trip, after the window's own pending requests went out).
// The connection is XCB's, whose errors (a frame window gone meanwhile) come back as replies
// rather than through Xlib's process-wide error handler.

#include <cstdint>

struct _XDisplay;
struct xcb_connection_t;

namespace orvo::ui::tk {

class ViewportWatch {
public:
    // `display`: the connection the window was made on; `window`: its X id.
    ViewportWatch(_XDisplay* display, std::uint64_t window);
    ~ViewportWatch();
    ViewportWatch(const ViewportWatch&) = delete;
    ViewportWatch& operator=(const ViewportWatch&) = delete;

    // True the first time, whenever an event arrived since the last call, and always when the
    // watch has no connection of its own.
    bool changed();

private:
    void watch_ancestors();
    _XDisplay* window_display_ = nullptr;
    xcb_connection_t* own_ = nullptr;
    std::uint64_t window_ = 0;
    bool first_ = true;
};

}  // namespace orvo::ui::tk
