#include "desktop.hpp"

#include "orvo_capture/catalog.hpp"

namespace orvo::focus_helper {

namespace x11 = platform::x11;

std::optional<Desktop> Desktop::open() {
    auto c = x11::Connection::open();
    if (!c) return std::nullopt;
    return Desktop(std::move(*c));
}

std::optional<std::int32_t> Desktop::frontmost_pid() const {
    const auto window = x11::active_window(connection_);
    if (!window) return std::nullopt;
    return x11::window_pid(connection_, *window);
}

std::optional<Desktop::Windows> Desktop::windows() const {
    auto snapshot = capture::take_snapshot(connection_);
    if (!snapshot) return std::nullopt;
    Windows out;
    out.origin = snapshot->origin;
    for (const capture::SnapshotWindow& w : snapshot->windows) {
        if (!w.on_screen || !w.pid) continue;
        ListedWindow l;
        l.number = w.number;
        l.pid = *w.pid;
        l.layer = w.layer;
        // Accessible windows report their extents with the window manager's decorations.
        if (const auto f = x11::outer_frame(connection_, w.number); f && f->width > 0 && f->height > 0) {
            const capture::Rect g = out.origin.to_global(f->x, f->y, f->width, f->height);
            l.bounds = Rect{g.x, g.y, g.width, g.height};
        }
        if (!w.title.empty()) l.title = w.title;
        out.windows.push_back(std::move(l));
    }
    return out;
}

bool Desktop::raise(std::uint32_t window) const { return x11::activate_window(connection_, window).has_value(); }

Rect to_global(const Rect& root, const capture::RootOrigin& origin) {
    return {root.x - origin.x, root.y - origin.y, root.width, root.height};
}

}  // namespace orvo::focus_helper
