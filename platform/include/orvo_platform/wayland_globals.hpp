#pragma once
// What the Wayland compositor of the session offers: the interface names of
// its globals and the sizes of its outputs, read once over a short connection
// to $WAYLAND_DISPLAY.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace orvo::platform::wayland {

// The compositor's global interfaces ("wl_compositor", "zwlr_layer_shell_v1", …); an error
// naming the display when it cannot be reached.
std::expected<std::vector<std::string>, std::string> globals();

// The size in pixels of each output's current mode, in the registry's order.
struct OutputSize {
    std::uint32_t width = 0, height = 0;
};
std::expected<std::vector<OutputSize>, std::string> output_sizes();

// The layer-shell protocol of wlroots compositors and KDE: surfaces above every window.
inline constexpr const char* kLayerShell = "zwlr_layer_shell_v1";

}  // namespace orvo::platform::wayland
