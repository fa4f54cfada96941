// Snapshots, stills and the pointer's display on the X11 display server.

#include "orvo_capture/catalog.hpp"
#include "orvo_capture/capture_backend.hpp"

#include "display_uuid.hpp"
#include "texts.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_platform/x11.hpp"
#include "orvo_platform/x11_grab.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace orvo::capture {

namespace x11 = platform::x11;

namespace {

Error system_error(x11::X11Error e) { return Error(Error::System{std::move(e.text)}); }

// Whether the server at the other end still answers. One that went away shows on a connection
// only at its next request, and a new server may have taken the same display name meanwhile.
bool answers(const x11::Connection& c) {
    if (c.broken()) return false;
    xcb_generic_error_t* error = nullptr;
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c.raw(), xcb_get_input_focus(c.raw()), &error);
    const bool answered = r != nullptr;
    std::free(error);
    std::free(r);
    return answered && !c.broken();
}

// The process's capture connection, which keeps the windows redirected for
// as long as the process runs; opened again when $DISPLAY names another
// server or the server no longer answers.
class SharedCapturer {
public:
    template <class F>
    auto with(F f) -> decltype(f(std::declval<const x11::Capturer&>())) {
        std::lock_guard lock(mutex_);
        const char* env = std::getenv("DISPLAY");
        const std::string display = env ? env : "";
        if (!capturer_ || display != display_ || !answers(capturer_->connection())) {
            capturer_.reset();
            auto opened = x11::Capturer::open();
            if (!opened) return std::unexpected(system_error(std::move(opened.error())));
            capturer_.emplace(std::move(*opened));
            display_ = display;
        }
        return f(*capturer_);
    }

private:
    std::mutex mutex_;
    std::optional<x11::Capturer> capturer_;
    std::string display_;
};

SharedCapturer& shared_capturer() {
    static SharedCapturer s;
    return s;
}

std::string valid_text(const std::optional<std::string>& text) {
    return text && core::utf8::is_valid(*text) ? *text : std::string();
}

// The main display: the primary monitor, else the first listed.
const x11::Monitor* main_monitor(const std::vector<x11::Monitor>& monitors) {
    const auto main = std::find_if(monitors.begin(), monitors.end(), [](const x11::Monitor& m) { return m.primary; });
    if (main != monitors.end()) return &*main;
    return monitors.empty() ? nullptr : &monitors.front();
}

std::expected<Snapshot, Error> snapshot_of(const x11::Connection& c) {
    auto monitors = x11::monitors(c);
    if (!monitors) return std::unexpected(system_error(std::move(monitors.error())));
    auto windows = x11::list_windows(c);
    if (!windows) return std::unexpected(system_error(std::move(windows.error())));

    Snapshot s;
    if (const x11::Monitor* main = main_monitor(*monitors)) {
        s.main_display = main->name;
        s.origin = {main->x, main->y};
    }
    for (const x11::Monitor& m : *monitors) {
        SnapshotDisplay d;
        d.id = m.name;
        d.frame = s.origin.to_global(m.x, m.y, m.width, m.height);
        std::optional<std::vector<std::uint8_t>> edid;
        if (!m.outputs.empty()) {
            if (auto e = x11::output_edid(c, m.outputs.front())) edid = std::move(*e);
        }
        if (edid) {
            d.uuid = display_uuid(*edid);
        } else {
            d.uuid = display_uuid({reinterpret_cast<const std::uint8_t*>(m.name_text.data()), m.name_text.size()});
        }
        s.displays.push_back(std::move(d));
    }
    for (const x11::WindowInfo& w : *windows) {
        SnapshotWindow sw;
        sw.number = w.id;
        sw.frame = s.origin.to_global(w.x, w.y, w.width, w.height);
        sw.on_screen = w.viewable && !w.hidden && w.on_current_desktop;
        // Top-level application windows; override-redirect ones (menus,
        // tooltips, overlays) and windows of other types lie on other layers.
        sw.layer = !w.override_redirect && w.normal_or_dialog ? 0 : 1;
        sw.title = valid_text(w.title);
        sw.pid = w.pid;
        s.windows.push_back(std::move(sw));
        if (w.pid && s.application(*w.pid) == nullptr) {
            s.applications.push_back({*w.pid, valid_text(w.class_name), valid_text(w.instance_name)});
        }
    }
    return s;
}

std::uint32_t still_side(double side, double scale) {
    const double v = std::round(side * scale);
    if (!(v >= 1.0)) return 1;
    return static_cast<std::uint32_t>(std::min(v, 4294967295.0));
}

// The top-level windows a display capture of the filter leaves out, looked
// up afresh: an excluded application's new windows stay out too.
std::expected<std::vector<std::uint32_t>, Error> skipped_top_levels(const x11::Connection& c, const ContentFilter& f) {
    if (f.excluded_windows.empty() && f.excluded_applications.empty()) return std::vector<std::uint32_t>{};
    auto windows = x11::list_windows(c);
    if (!windows) return std::unexpected(system_error(std::move(windows.error())));
    std::vector<std::uint32_t> skipped;
    for (const x11::WindowInfo& win : *windows) {
        const bool by_window =
            std::find(f.excluded_windows.begin(), f.excluded_windows.end(), win.id) != f.excluded_windows.end();
        const bool by_application =
            win.pid &&
            std::find(f.excluded_applications.begin(), f.excluded_applications.end(), *win.pid) !=
                f.excluded_applications.end() &&
            std::find(f.excepted_windows.begin(), f.excepted_windows.end(), win.id) == f.excepted_windows.end();
        if (by_window || by_application) skipped.push_back(win.top_level);
    }
    return skipped;
}

}  // namespace

std::expected<Snapshot, Error> take_snapshot() {
    // Screen access: the display opens and lets us read a pixel of its screen.
    auto probe = x11::Connection::open();
    if (!probe || !x11::read_root(*probe, {0, 0, 1, 1})) return std::unexpected(backend::no_screen_error());
    return shared_capturer().with(
        [](const x11::Capturer& cap) -> std::expected<Snapshot, Error> { return snapshot_of(cap.connection()); });
}

std::expected<Snapshot, Error> take_snapshot(const x11::Connection& connection) { return snapshot_of(connection); }

std::expected<RootOrigin, Error> root_origin(const x11::Connection& connection) {
    auto monitors = x11::monitors(connection);
    if (!monitors) return std::unexpected(system_error(std::move(monitors.error())));
    const x11::Monitor* main = main_monitor(*monitors);
    if (main == nullptr) return RootOrigin{};
    return RootOrigin{main->x, main->y};
}

std::expected<StillImage, Error> capture_still(const ResolvedTarget& target, std::uint32_t longer_edge) {
    const double w = target.frame.width, h = target.frame.height;
    const double longer = std::max(w, h);
    const double scale = longer > 0 ? std::min(static_cast<double>(longer_edge) / longer, 1.0) : 1.0;
    const std::uint32_t out_w = still_side(w, scale), out_h = still_side(h, scale);

    auto frame = shared_capturer().with([&](const x11::Capturer& cap) -> std::expected<platform::RgbaImage, Error> {
        const ContentFilter& f = target.filter;
        std::expected<platform::RgbaImage, x11::X11Error> image;
        if (f.kind == ContentFilter::Kind::window) {
            image = cap.grab_window(f.window);
        } else {
            const auto [x, y] = f.origin.to_root(target.frame.x, target.frame.y);
            const x11::Area area{x, y, static_cast<std::uint32_t>(std::lround(w)),
                                 static_cast<std::uint32_t>(std::lround(h))};
            if (f.excluded_windows.empty() && f.excluded_applications.empty()) {
                image = cap.grab_root(area);
            } else {
                auto skipped = skipped_top_levels(cap.connection(), f);
                if (!skipped) return std::unexpected(std::move(skipped.error()));
                image = cap.compose(area, *skipped);
            }
        }
        if (!image) return std::unexpected(system_error(std::move(image.error())));
        return std::move(*image);
    });
    if (!frame) return std::unexpected(std::move(frame.error()));
    platform::RgbaImage scaled = platform::scale_rgba(*frame, out_w, out_h);
    return StillImage{scaled.width, scaled.height, std::move(scaled.rgba)};
}

std::expected<std::vector<std::uint32_t>, Error> excluded_top_levels(const ContentFilter& filter) {
    return shared_capturer().with(
        [&](const x11::Capturer& cap) { return skipped_top_levels(cap.connection(), filter); });
}

std::optional<std::uint32_t> display_under_pointer() {
    auto c = x11::Connection::open();
    if (!c) return std::nullopt;
    auto pointer = x11::query_pointer(*c);
    auto monitors = x11::monitors(*c);
    if (!pointer || !monitors) return std::nullopt;
    for (const x11::Monitor& m : *monitors) {
        if (pointer->x >= m.x && pointer->y >= m.y && pointer->x < m.x + static_cast<std::int64_t>(m.width) &&
            pointer->y < m.y + static_cast<std::int64_t>(m.height)) {
            return m.name;
        }
    }
    return std::nullopt;
}

}  // namespace orvo::capture
