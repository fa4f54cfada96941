#include "overlay.hpp"

#include "orvo_capture/host_clock.hpp"
#include "orvo_platform/x11_grab.hpp"
#include "orvo_platform/x11_panel.hpp"
#include "painter.hpp"
#include "wayland_desk.hpp"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace orvo::ink_helper {

namespace {

namespace x11 = platform::x11;

constexpr std::int64_t kTickNs = 1'000'000'000 / 120;
constexpr std::int64_t kLookupNs = 60'000'000;  // the followed window is looked up at most this often
constexpr std::string_view kTitle = "OrvoPlenk Live Ink";
constexpr std::string_view kLimitMessage = "Drawing limit reached\n";
constexpr std::string_view kSaveMessage = "Unable to save drawing\n";

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A root rectangle of global points, whole pixels.
x11::Area root_area(double x, double y, double w, double h, std::int32_t origin_x, std::int32_t origin_y) {
    auto whole = [](double v) { return std::isfinite(v) ? std::clamp(std::round(v), -32768.0, 65535.0) : 0.0; };
    return {static_cast<std::int32_t>(whole(x)) + origin_x, static_cast<std::int32_t>(whole(y)) + origin_y,
            static_cast<std::uint32_t>(std::max(whole(w), 1.0)), static_cast<std::uint32_t>(std::max(whole(h), 1.0))};
}

// The overlay's place on the X display: its panel, the pointer's modifiers and the followed window.
class X11Desk {
public:
    X11Desk(const x11::Connection& c, x11::Panel panel) : c_(c), panel_(std::move(panel)) {}
    const x11::Area& area() const { return panel_.area(); }
    bool translucent() const { return panel_.translucent(); }
    void show(cairo_surface_t* picture) {
        panel_.shape_to(picture);
        panel_.paint(picture);
    }
    void set_input_everywhere() { panel_.set_input_everywhere(); }
    void set_input_none() { panel_.set_input({}); }
    bool grab_pointer() { return panel_.grab_pointer(x11::CursorShape::crosshair).has_value(); }
    void release_pointer() { panel_.release_pointer(); }
    void place(const x11::Area& area) { panel_.place(area); }
    void map() { panel_.map(); }
    void unmap() { panel_.unmap(); }
    std::optional<x11::PanelEvent> next_event() { return panel_.next_event(); }
    int descriptor() const { return panel_.descriptor(); }
    void turn() {}
    std::uint32_t id() const { return panel_.id(); }
    bool broken() const { return c_.broken(); }
    std::uint64_t modifier_flags() const {
        auto state = x11::pointer_state(c_);
        return state ? state->flags : 0;
    }
    std::optional<x11::WindowPlace> window_place(std::uint32_t window) const {
        auto place = x11::window_place(c_, window);
        if (!place) return std::nullopt;
        return *place;
    }

private:
    const x11::Connection& c_;
    x11::Panel panel_;
};

template <class Desk>
class Overlay {
public:
    Overlay(const Arguments& args, StrokeLog log, Desk desk)
        : args_(args), log_(std::move(log)), panel_(std::move(desk)), canvas_(args.fade_ms * 1'000'000, args.keys) {
        canvas_.resize(panel_.area().width, panel_.area().height);
    }

    int run();

private:
    void tick();
    void set_held(bool on);
    void follow_window();
    void handle_input();
    void handle_events();
    void redraw();
    [[noreturn]] void fail_save();
    int finish();

    Arguments args_;
    StrokeLog log_;
    Desk panel_;
    Canvas canvas_;
    cairo_surface_t* picture_ = nullptr;
    bool running_ = false;
    bool source_visible_ = true;
    bool shown_ = true;
    bool dirty_ = true;
    bool input_open_ = true;
    bool grabbed_ = false;
    std::int64_t last_lookup_ = 0;
    std::string pending_;
};

template <class Desk>
void Overlay<Desk>::fail_save() {
    write_stderr(kSaveMessage);
    std::_Exit(1);
}

template <class Desk>
void Overlay<Desk>::redraw() {
    const int w = static_cast<int>(panel_.area().width), h = static_cast<int>(panel_.area().height);
    if (picture_ == nullptr || cairo_image_surface_get_width(picture_) != w ||
        cairo_image_surface_get_height(picture_) != h) {
        if (picture_ != nullptr) cairo_surface_destroy(picture_);
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    cairo_t* cr = cairo_create(picture_);
    paint_canvas(cr, canvas_, capture::host_time_ns(), panel_.translucent());
    cairo_destroy(cr);
    cairo_surface_flush(picture_);
    panel_.show(picture_);
    dirty_ = false;
}

template <class Desk>
void Overlay<Desk>::set_held(bool on) {
    if (canvas_.drawing() == on) return;
    if (on) {
        canvas_.begin_drawing();
        panel_.set_input_everywhere();
        grabbed_ = panel_.grab_pointer();
    } else {
        for (const Stroke& s : canvas_.end_drawing(capture::host_time_ns())) {
            auto line = stroke_line(s);
            if (!line || log_.append(*line)) fail_save();
        }
        panel_.set_input_none();
        if (grabbed_) panel_.release_pointer();
        grabbed_ = false;
    }
    dirty_ = true;
}

template <class Desk>
void Overlay<Desk>::follow_window() {
    last_lookup_ = wall_ns();
    auto place = panel_.window_place(args_.window);
    if (place && place->viewable && place->area.width > 0 && place->area.height > 0) {
        const x11::Area& a = place->area;
        const x11::Area& now = panel_.area();
        if (a.x != now.x || a.y != now.y || a.width != now.width || a.height != now.height) {
            panel_.place(a);
            canvas_.resize(a.width, a.height);
            dirty_ = true;
        }
        source_visible_ = true;
    } else {
        source_visible_ = false;
    }
}

template <class Desk>
void Overlay<Desk>::tick() {
    if (!running_) return;
    const std::uint64_t flags = panel_.modifier_flags();
    const std::int64_t now = capture::host_time_ns();
    // Blended strokes change with every tick of their fade; opaque ones only when they go.
    const std::size_t fading = canvas_.fading().size();
    if (canvas_.expire(now) && (panel_.translucent() || canvas_.fading().size() != fading)) dirty_ = true;
    const bool draw_held = held(args_.keys.draw, flags);
    if (args_.window != 0 && (draw_held || !canvas_.fading().empty())) {
        if (wall_ns() - last_lookup_ > kLookupNs || (draw_held && !canvas_.drawing())) follow_window();
    }
    if (!shown_ && source_visible_) {
        panel_.map();
        shown_ = true;
        dirty_ = true;
    } else if (shown_ && !source_visible_) {
        panel_.unmap();
        shown_ = false;
    }
    set_held(draw_held && source_visible_);
    if (canvas_.drawing() && !grabbed_) {
        grabbed_ = panel_.grab_pointer();
    }
    const std::size_t before = canvas_.sample_count();
    canvas_.refresh_constraint(held(args_.keys.marker, flags), now);
    if (canvas_.sample_count() != before) dirty_ = true;
}

template <class Desk>
void Overlay<Desk>::handle_events() {
    while (auto e = panel_.next_event()) {
        const Point p{static_cast<double>(e->x), static_cast<double>(e->y)};
        const std::int64_t now = capture::host_time_ns();
        switch (e->kind) {
            case x11::PanelEvent::Kind::press:
                if (e->button != 1) break;
                canvas_.press(p, e->flags, now);
                dirty_ = true;
                break;
            case x11::PanelEvent::Kind::motion:
                if (canvas_.has_current()) {
                    canvas_.drag(p, e->flags, now);
                    dirty_ = true;
                }
                break;
            case x11::PanelEvent::Kind::release:
                if (e->button != 1) break;
                canvas_.release(p, e->flags, now);
                dirty_ = true;
                break;
            case x11::PanelEvent::Kind::expose:
                dirty_ = true;
                break;
            default:
                break;
        }
    }
}

template <class Desk>
void Overlay<Desk>::handle_input() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        input_open_ = false;
        return;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "start") running_ = true;
        if (line == "stop") {
            input_open_ = false;
            return;
        }
    }
}

template <class Desk>
int Overlay<Desk>::finish() {
    running_ = false;
    set_held(false);
    panel_.unmap();
    if (canvas_.limited()) write_stderr(kLimitMessage);
    if (picture_ != nullptr) cairo_surface_destroy(picture_);
    picture_ = nullptr;
    return log_.close() ? 1 : 0;
}

template <class Desk>
int Overlay<Desk>::run() {
    redraw();
    panel_.map();
    std::printf("%u\n", panel_.id());
    std::fflush(stdout);
    std::int64_t next_tick = capture::host_time_ns() + kTickNs;
    while (input_open_) {
        if (panel_.broken()) break;
        panel_.turn();
        const std::int64_t now = capture::host_time_ns();
        const int wait_ms = static_cast<int>(std::clamp<std::int64_t>((next_tick - now + 999'999) / 1'000'000, 0, 10));
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {panel_.descriptor(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) handle_input();
        handle_events();
        if (capture::host_time_ns() >= next_tick) {
            tick();
            next_tick += kTickNs;
            const std::int64_t later = capture::host_time_ns();
            if (next_tick < later) next_tick = later + kTickNs;
        }
        if (dirty_ && shown_) redraw();
    }
    return finish();
}

}  // namespace

int run_overlay(const Arguments& args, StrokeLog log) {
    // On Wayland a layer-shell panel, with the draw keys read from the input devices.
    if (platform::input::evdev_session()) {
        auto desk = WaylandDesk::open(std::string(kTitle), root_area(args.x, args.y, args.width, args.height, 0, 0));
        if (!desk) return 1;
        Overlay<WaylandDesk> overlay(args, std::move(log), std::move(*desk));
        return overlay.run();
    }
    auto c = x11::Connection::open();
    if (!c) return 1;
    auto monitors = x11::monitors(*c);
    std::int32_t ox = 0, oy = 0;
    if (monitors) {
        if (const x11::Monitor* main = x11::main_monitor(*monitors)) {
            ox = main->x;
            oy = main->y;
        }
    }
    x11::Panel::Options options;
    options.title = std::string(kTitle);
    options.area = root_area(args.x, args.y, args.width, args.height, ox, oy);
    options.translucent = true;
    auto panel = x11::Panel::open(*c, options);
    if (!panel) return 1;
    Overlay<X11Desk> overlay(args, std::move(log), X11Desk(*c, std::move(*panel)));
    return overlay.run();
}

}  // namespace orvo::ink_helper
