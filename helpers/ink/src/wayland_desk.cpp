#include "wayland_desk.hpp"

#include "orvo_platform/run_loop.hpp"

#include <cairo.h>

#include <chrono>

namespace orvo::ink_helper {

namespace input = platform::input;
namespace x11 = platform::x11;

std::optional<WaylandDesk> WaylandDesk::open(const std::string& name, const x11::Area& area) {
    auto keys = std::make_unique<Keys>();
    Keys* k = keys.get();
    auto tap = input::EvdevTap::create(
        platform::RunLoop::current(), {.keys = true},
        [k](const input::InputEvent& event) { k->flags = event.pointer.flags; }, [k] { k->failed = true; }, k->cursor,
        input::input_devices_folder());
    if (!tap) return std::nullopt;
    k->tap.emplace(std::move(*tap));
    auto panel = platform::wayland::LayerPanel::open({name, area.x, area.y, area.width, area.height});
    if (!panel) return std::nullopt;
    return WaylandDesk(std::move(*panel), area, std::move(keys));
}

void WaylandDesk::show(cairo_surface_t* picture) {
    // Both buffers still on screen: the tick paints again once one comes back.
    if (!panel_.paint(picture)) unpainted_ = picture;
    else unpainted_.reset();
}

void WaylandDesk::unmap() {
    // A layer surface stays; an empty picture hides what it showed.
    cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(area_.width),
                                                        static_cast<int>(area_.height));
    for (int i = 0; i < 50 && !panel_.paint(empty); ++i) {
        panel_.dispatch();
        platform::RunLoop::current().run_for(std::chrono::milliseconds(2));
    }
    cairo_surface_destroy(empty);
    panel_.flush();
}

void WaylandDesk::turn() {
    panel_.dispatch();
    platform::RunLoop::current().run_for(std::chrono::nanoseconds(0));
    if (unpainted_) show(*unpainted_);
}

std::optional<x11::PanelEvent> WaylandDesk::next_event() {
    const auto e = panel_.next_event();
    if (!e) return std::nullopt;
    x11::PanelEvent out;
    switch (e->kind) {
        case platform::wayland::LayerPanelEvent::Kind::press: out.kind = x11::PanelEvent::Kind::press; break;
        case platform::wayland::LayerPanelEvent::Kind::release: out.kind = x11::PanelEvent::Kind::release; break;
        case platform::wayland::LayerPanelEvent::Kind::motion: out.kind = x11::PanelEvent::Kind::motion; break;
    }
    out.x = static_cast<std::int32_t>(e->x);
    out.y = static_cast<std::int32_t>(e->y);
    out.button = e->button;
    out.flags = keys_->flags;
    return out;
}

}  // namespace orvo::ink_helper
