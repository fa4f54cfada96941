#pragma once
// The overlay's place on a Wayland desktop: a layer-shell panel over the recorded
// area, and the modifier keys read from the kernel's input devices (no Wayland program
// may see another's keyboard). There is no window to follow: a Wayland take records a
// window the desktop picked, whose place no program knows.

#include "orvo_platform/evdev_input.hpp"
#include "orvo_platform/layer_panel.hpp"
#include "orvo_platform/x11.hpp"
#include "orvo_platform/x11_grab.hpp"
#include "orvo_platform/x11_panel.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvo::ink_helper {

class WaylandDesk {
public:
    // None when the panel or the input devices cannot be opened.
    static std::optional<WaylandDesk> open(const std::string& name, const platform::x11::Area& area);

    const platform::x11::Area& area() const { return area_; }
    bool translucent() const { return true; }
    void show(cairo_surface_t* picture);
    void set_input_everywhere() { panel_.set_input_everywhere(); }
    void set_input_none() { panel_.set_input_none(); }
    // The pointer's events reach the panel where its input region lets them: nothing to grab.
    bool grab_pointer() { return true; }
    void release_pointer() {}
    void place(const platform::x11::Area&) {}
    void map() {}
    void unmap();
    std::optional<platform::x11::PanelEvent> next_event();
    int descriptor() const { return panel_.descriptor(); }
    // Reads the compositor's events and the input devices' records that arrived.
    void turn();
    std::uint32_t id() const { return 0; }
    bool broken() const { return panel_.broken() || keys_->failed; }
    std::uint64_t modifier_flags() const { return keys_->flags; }
    std::optional<platform::x11::WindowPlace> window_place(std::uint32_t) const { return std::nullopt; }

private:
    struct Keys {
        std::uint64_t flags = 0;
        bool failed = false;
        platform::input::CursorPosition cursor;  // unused: positions come from the panel
        std::optional<platform::input::EvdevTap> tap;
    };
    WaylandDesk(platform::wayland::LayerPanel panel, platform::x11::Area area, std::unique_ptr<Keys> keys)
        : panel_(std::move(panel)), area_(area), keys_(std::move(keys)) {}

    platform::wayland::LayerPanel panel_;
    platform::x11::Area area_;
    std::unique_ptr<Keys> keys_;
    std::optional<cairo_surface_t*> unpainted_;  // a picture the compositor had no buffer for yet
};

}  // namespace orvo::ink_helper
