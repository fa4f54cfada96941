#include "orvo_platform/wayland_globals.hpp"

#include <wayland-client.h>

#include <cstdlib>

namespace orvo::platform::wayland {

std::expected<std::vector<std::string>, std::string> globals() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string shown = name != nullptr ? name : "wayland-0";
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return std::unexpected("the Wayland display " + shown + " cannot be reached");
    std::vector<std::string> out;
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &out);
    const int answered = wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (answered < 0) return std::unexpected("the Wayland display " + shown + " did not answer");
    return out;
}

}  // namespace orvo::platform::wayland
