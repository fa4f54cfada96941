#include "orvo_platform/window_layer.hpp"

#include "orvo_platform/sway_ipc.hpp"

#include "x11_reply.hpp"

#include <cairo.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo::platform::window_layer {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

// A CARDINAL list property of a window; empty when it has none.
std::vector<std::uint32_t> cardinals(const x11::Connection& c, std::uint32_t window, std::uint32_t property) {
    auto r = x11::reply<xcb_get_property_reply_t>("GetProperty", c.raw(), xcb_get_property_reply,
                                                  xcb_get_property(c.raw(), 0, window, property, XCB_ATOM_CARDINAL, 0, 4096));
    if (!r || (*r)->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r->get()));
    return {v, v + xcb_get_property_value_length(r->get()) / 4};
}

// The window manager's work area of the current desktop, in root coordinates.
std::optional<x11::Area> net_work_area(const x11::Connection& c) {
    const auto areas = cardinals(c, c.root(), c.atom("_NET_WORKAREA"));
    if (areas.size() < 4) return std::nullopt;
    const auto current = cardinals(c, c.root(), c.atom("_NET_CURRENT_DESKTOP"));
    std::size_t desktop = current.empty() ? 0 : current.front();
    if (desktop * 4 + 4 > areas.size()) desktop = 0;
    const std::uint32_t* a = &areas[desktop * 4];
    return x11::Area{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]), a[2], a[3]};
}

// A window's own rectangle in root coordinates.
std::optional<x11::Area> inner_area(const x11::Connection& c, std::uint32_t window) {
    auto g = x11::reply<xcb_get_geometry_reply_t>("GetGeometry", c.raw(), xcb_get_geometry_reply,
                                                  xcb_get_geometry(c.raw(), window));
    if (!g) return std::nullopt;
    auto t = x11::reply<xcb_translate_coordinates_reply_t>(
        "TranslateCoordinates", c.raw(), xcb_translate_coordinates_reply,
        xcb_translate_coordinates(c.raw(), window, c.root(), 0, 0));
    if (!t) return std::nullopt;
    return x11::Area{(*t)->dst_x, (*t)->dst_y, (*g)->width, (*g)->height};
}

double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.max_x(), b.max_x()) - std::max(a.x, b.x);
    const double h = std::min(a.max_y(), b.max_y()) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

std::int32_t to_int(double v) { return static_cast<std::int32_t>(std::lround(v)); }
std::uint32_t to_size(double v) { return v <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(v)); }

}  // namespace

std::optional<std::uint32_t> screen_id(const Screen& screen) {
    if (screen.monitor == 0) return std::nullopt;
    return screen.monitor;
}

const Screen* screen_at(const std::vector<Screen>& screens, Point p) {
    for (const Screen& s : screens) {
        if (s.frame.contains(p)) return &s;
    }
    return nullptr;
}

Point clamp_origin(Point origin, double width, double height, const Rect& area) {
    const double max_x = std::max(area.x, area.x + area.width - width);
    const double max_y = std::max(area.y, area.y + area.height - height);
    return {std::clamp(origin.x, area.x, max_x), std::clamp(origin.y, area.y, max_y)};
}

x11::Area work_area_of(const x11::Area& monitor, const std::optional<x11::Area>& work_area) {
    if (!work_area) return monitor;
    const std::int64_t left = std::max<std::int64_t>(monitor.x, work_area->x);
    const std::int64_t top = std::max<std::int64_t>(monitor.y, work_area->y);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{monitor.x} + monitor.width,
                                                      std::int64_t{work_area->x} + work_area->width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{monitor.y} + monitor.height,
                                                       std::int64_t{work_area->y} + work_area->height);
    if (right <= left || bottom <= top) return monitor;
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::uint32_t>(right - left),
            static_cast<std::uint32_t>(bottom - top)};
}

std::expected<std::unique_ptr<Layer>, x11::X11Error> Layer::open() {
    auto c = x11::Connection::open();
    if (!c) return std::unexpected(std::move(c.error()));
    return std::unique_ptr<Layer>(new Layer(std::move(*c)));
}

Layer::Layer(x11::Connection c) : c_(std::move(c)), main_(std::this_thread::get_id()) {}

Layer::~Layer() = default;

namespace {

// The primary monitor's root rectangle: the reference of the screen points.
x11::Area primary_area(const x11::Connection& c, const std::vector<x11::Monitor>& monitors) {
    if (const x11::Monitor* m = x11::main_monitor(monitors)) return {m->x, m->y, m->width, m->height};
    return {0, 0, c.screen_width(), c.screen_height()};
}

Rect convert(const x11::Area& reference, const x11::Area& a) {
    return {static_cast<double>(a.x - reference.x),
            static_cast<double>(reference.y) + reference.height - (static_cast<double>(a.y) + a.height),
            static_cast<double>(a.width), static_cast<double>(a.height)};
}

}  // namespace

std::vector<Screen> Layer::screens() const {
    auto monitors = x11::monitors(c_);
    if (!monitors) return {};
    const x11::Area reference = primary_area(c_, *monitors);
    const auto work = net_work_area(c_);
    std::vector<Screen> out;
    for (const x11::Monitor& m : *monitors) {
        const x11::Area area{m.x, m.y, m.width, m.height};
        Screen s{m.name, m.name_text, m.primary, convert(reference, area), convert(reference, work_area_of(area, work))};
        if (m.primary) {
            out.insert(out.begin(), std::move(s));
        } else {
            out.push_back(std::move(s));
        }
    }
    return out;
}

std::optional<Screen> Layer::main_screen() const {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

Rect Layer::to_points(const x11::Area& root) const {
    auto monitors = x11::monitors(c_);
    return convert(primary_area(c_, monitors ? *monitors : std::vector<x11::Monitor>{}), root);
}

x11::Area Layer::to_root(const Rect& points) const {
    auto monitors = x11::monitors(c_);
    const x11::Area reference = primary_area(c_, monitors ? *monitors : std::vector<x11::Monitor>{});
    return {to_int(points.x + reference.x), to_int(reference.y + reference.height - points.y - points.height),
            to_size(points.width), to_size(points.height)};
}

std::optional<Point> Layer::pointer() const {
    auto p = x11::query_pointer(c_);
    if (!p) return std::nullopt;
    const Rect r = to_points(x11::Area{p->x, p->y, 0, 0});
    return Point{r.x, r.y};
}

std::vector<Layer::OwnWindow> Layer::own_windows() const {
    std::vector<OwnWindow> out;
    auto windows = x11::list_windows(c_);
    if (!windows) return out;
    const std::int32_t self = ::getpid();
    for (const x11::WindowInfo& w : *windows) {
        if (!w.viewable || w.pid != self) continue;
        auto f = frame(w.id);
        if (!f) continue;
        out.push_back({w.id, w.title.value_or(""), *f, w.override_redirect});
    }
    return out;
}

std::optional<Layer::OwnWindow> Layer::own_window(const std::string& title) const {
    for (OwnWindow& w : own_windows()) {
        if (w.title == title) return std::move(w);
    }
    return std::nullopt;
}

std::optional<Rect> Layer::frame(std::uint32_t window) const {
    auto f = x11::outer_frame(c_, window);
    if (!f) return std::nullopt;
    return to_points(x11::Area{f->x, f->y, f->width, f->height});
}

bool Layer::set_frame(std::uint32_t window, Point origin, std::optional<std::pair<double, double>> size) const {
    auto outer = x11::outer_frame(c_, window);
    auto inner = inner_area(c_, window);
    if (!outer || !inner) return false;
    // The decorations keep their size: the window itself takes what is left of the frame.
    const double width = size ? size->first : outer->width;
    const double height = size ? size->second : outer->height;
    const double extra_w = static_cast<double>(outer->width) - inner->width;
    const double extra_h = static_cast<double>(outer->height) - inner->height;
    const x11::Area root = to_root(Rect{origin.x, origin.y, width, height});
    const std::uint32_t values[] = {static_cast<std::uint32_t>(root.x), static_cast<std::uint32_t>(root.y),
                                    std::max(1u, to_size(width - extra_w)), std::max(1u, to_size(height - extra_h))};
    // Sway centres a floating window on each of its configure requests and keeps it there:
    // it is sized and placed through sway's control socket instead.
    if (const auto socket = sway::control_socket()) {
        std::string command = "[id=" + std::to_string(window) + "] ";
        if (size)
            command += "resize set width " + std::to_string(values[2]) + " px height " + std::to_string(values[3]) + " px, ";
        command += "move absolute position " + std::to_string(root.x) + " " + std::to_string(root.y);
        // A window sway does not know (or a sway that does not answer) stays where it is;
        // the caller may ask again.
        return sway::run_command(*socket, command).has_value();
    }
    xcb_configure_window(c_.raw(), window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c_.raw());
    return true;
}

std::optional<Screen> Layer::screen_of(const Rect& f) const {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    const Screen* best = &all.front();
    double most = 0;
    for (const Screen& s : all) {
        const double o = overlap(s.frame, f);
        if (o > most) {
            most = o;
            best = &s;
        }
    }
    return *best;
}

void Layer::set_panel_states(std::uint32_t window) const {
    xcb_connection_t* raw = c_.raw();
    const std::array<std::uint32_t, 4> states{c_.atom("_NET_WM_STATE_ABOVE"), c_.atom("_NET_WM_STATE_STICKY"),
                                              c_.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                              c_.atom("_NET_WM_STATE_SKIP_PAGER")};
    const std::uint32_t net_state = c_.atom("_NET_WM_STATE");
    const std::uint32_t net_desktop = c_.atom("_NET_WM_DESKTOP");
    // Before mapping the window manager reads the properties; afterwards it takes requests.
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window, net_state, XCB_ATOM_ATOM, 32, states.size(), states.data());
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window, net_desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    auto send = [&](std::uint32_t type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = type;
        std::copy(data.begin(), data.end(), e.data.data32);
        xcb_send_event(raw, 0, c_.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
    };
    send(net_state, {kStateAdd, states[0], states[1], kSourceApplication, 0});
    send(net_state, {kStateAdd, states[2], states[3], kSourceApplication, 0});
    send(net_desktop, {kAllDesktops, kSourceApplication, 0, 0, 0});
    xcb_flush(raw);
}

void Layer::flush() const { xcb_flush(c_.raw()); }

void Layer::stack_overlays() {
    // Lower levels first, each raised to the top: the highest level ends above all.
    std::vector<Stacked> order = overlays_;
    std::stable_sort(order.begin(), order.end(), [](const Stacked& a, const Stacked& b) { return a.level < b.level; });
    for (const Stacked& s : order) {
        if (!s.overlay->visible()) continue;
        const std::uint32_t top = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_.raw(), s.overlay->id(), XCB_CONFIG_WINDOW_STACK_MODE, &top);
    }
    xcb_flush(c_.raw());
}

std::expected<std::unique_ptr<Overlay>, x11::X11Error> Overlay::open(Layer& layer, const std::string& title,
                                                                    const Rect& frame, int level, bool keyboard) {
    auto c = x11::Connection::open();
    if (!c) return std::unexpected(std::move(c.error()));
    auto own = std::make_unique<x11::Connection>(std::move(*c));
    auto panel = x11::Panel::open(*own, {.title = title, .area = layer.to_root(frame), .keyboard = keyboard});
    if (!panel) return std::unexpected(std::move(panel.error()));
    std::unique_ptr<Overlay> o(new Overlay(layer, std::move(own), std::move(*panel), frame, level));
    layer.overlays_.push_back({o.get(), level});
    return o;
}

Overlay::~Overlay() {
    hide();
    if (picture_ != nullptr) cairo_surface_destroy(picture_);
    // cairo keeps a device per xcb connection until it is finished; the
    // connection closes with the overlay, and a later one may get its address.
    if (cairo_surface_t* s = panel_.surface()) {
        cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(s));
        cairo_device_finish(device);
        cairo_device_destroy(device);
    }
    std::erase_if(layer_->overlays_, [this](const Layer::Stacked& s) { return s.overlay == this; });
}

void Overlay::repaint() {
    if (picture_ == nullptr) return;
    panel_.paint(picture_);
    panel_.shape_to(picture_);
}

std::vector<x11::PanelEvent> Overlay::pump() {
    std::vector<x11::PanelEvent> out;
    bool exposed = false;
    while (auto e = panel_.next_event()) {
        if (e->kind == x11::PanelEvent::Kind::expose) {
            exposed = true;
        } else {
            out.push_back(*e);
        }
    }
    if (exposed) repaint();
    return out;
}

void Overlay::set_frame(const Rect& f) {
    frame_ = f;
    panel_.place(layer_->to_root(f));
    layer_->stack_overlays();
}

void Overlay::set_title(const std::string& title) {
    xcb_connection_t* raw = c_->raw();
    const auto n = static_cast<std::uint32_t>(title.size());
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, id(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, n, title.data());
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, id(), c_->atom("_NET_WM_NAME"), c_->atom("UTF8_STRING"), 8, n,
                        title.data());
    xcb_flush(raw);
}

void Overlay::paint(cairo_surface_t* picture) {
    if (picture_ != nullptr) cairo_surface_destroy(picture_);
    picture_ = cairo_surface_reference(picture);
    repaint();
}

void Overlay::show() {
    if (panel_.mapped()) return;
    panel_.map();
    repaint();
    layer_->stack_overlays();
}

void Overlay::hide() {
    if (panel_.mapped()) panel_.unmap();
}

}  // namespace orvo::platform::window_layer
