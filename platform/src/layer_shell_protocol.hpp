#pragma once
// The client side of the wlr layer-shell protocol (zwlr_layer_shell_v1, version 1),
// written for libwayland-client: the two interfaces' message tables and their requests
// and events, as the protocol's public description defines them. Debian ships no XML of
// it to generate this from.

#include <wayland-client.h>

#include <cstdint>

namespace orvo::platform::layer_shell {

struct Shell;    // a zwlr_layer_shell_v1 proxy
struct Surface;  // a zwlr_layer_surface_v1 proxy

extern const wl_interface shell_interface;
extern const wl_interface surface_interface;

enum Layer : std::uint32_t { background = 0, bottom = 1, top = 2, overlay = 3 };
enum Anchor : std::uint32_t { anchor_top = 1, anchor_bottom = 2, anchor_left = 4, anchor_right = 8 };
enum KeyboardInteractivity : std::uint32_t { keyboard_none = 0, keyboard_exclusive = 1 };

struct SurfaceListener {
    // Size in surface coordinates (0: the client's choice); answered by ack_configure.
    void (*configure)(void* data, Surface* surface, std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    // The compositor took the surface away: destroy it.
    void (*closed)(void* data, Surface* surface);
};

// A layer surface for a wl_surface with no role yet, on `output` (null: the compositor's choice).
Surface* get_layer_surface(Shell* shell, wl_surface* surface, wl_output* output, Layer layer, const char* name_space);

void add_listener(Surface* surface, const SurfaceListener* listener, void* data);
void set_size(Surface* surface, std::uint32_t width, std::uint32_t height);
void set_anchor(Surface* surface, std::uint32_t anchor);
void set_exclusive_zone(Surface* surface, std::int32_t zone);
void set_margin(Surface* surface, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t left);
void set_keyboard_interactivity(Surface* surface, KeyboardInteractivity interactivity);
void ack_configure(Surface* surface, std::uint32_t serial);
void destroy(Surface* surface);
// Version 1 of the shell has no destroy request: the proxy alone goes.
void destroy(Shell* shell);

}  // namespace orvo::platform::layer_shell
