#include "orvo_platform/wayland_globals.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace orvo::platform::wayland {
namespace {

std::string shown_display() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr ? name : "wayland-0";
}

// Connects, hands each global to `on_global`, and answers once the compositor has answered
// `roundtrips` round trips (events of objects bound in the first come in the later ones).
std::expected<void, std::string> with_registry(
    const std::function<void(wl_registry*, std::uint32_t, const char*, std::uint32_t)>& on_global, int roundtrips,
    const std::function<void()>& before_disconnect = {}) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return std::unexpected("the Wayland display " + shown_display() + " cannot be reached");
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
            (*static_cast<const std::function<void(wl_registry*, std::uint32_t, const char*, std::uint32_t)>*>(data))(
                registry, name, interface, version);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, const_cast<void*>(static_cast<const void*>(&on_global)));
    int answered = 0;
    for (int i = 0; i < roundtrips && answered >= 0; ++i) answered = wl_display_roundtrip(display);
    if (before_disconnect) before_disconnect();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (answered < 0) return std::unexpected("the Wayland display " + shown_display() + " did not answer");
    return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> globals() {
    std::vector<std::string> out;
    auto done = with_registry([&](wl_registry*, std::uint32_t, const char* interface, std::uint32_t) { out.emplace_back(interface); },
                              1);
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
}

std::expected<std::vector<OutputSize>, std::string> output_sizes() {
    struct Output {
        wl_output* proxy = nullptr;
        OutputSize size;
    };
    std::vector<Output> outputs;
    outputs.reserve(16);
    static const wl_output_listener listener{
        [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
           const char*, std::int32_t) {},
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
            if ((flags & WL_OUTPUT_MODE_CURRENT) == 0 || width <= 0 || height <= 0) return;
            *static_cast<OutputSize*>(data) = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        },
        [](void*, wl_output*) {},
        [](void*, wl_output*, std::int32_t) {},
        // Version 4's name and description; bound at version 2, it sends neither.
        [](void*, wl_output*, const char*) {},
        [](void*, wl_output*, const char*) {}};
    auto done = with_registry(
        [&](wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
            if (std::strcmp(interface, wl_output_interface.name) != 0 || outputs.size() == outputs.capacity()) return;
            Output& o = outputs.emplace_back();
            o.proxy = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
            wl_output_add_listener(o.proxy, &listener, &o.size);
        },
        2, [&] {
            for (Output& o : outputs) wl_output_destroy(o.proxy);
        });
    if (!done) return std::unexpected(std::move(done.error()));
    std::vector<OutputSize> sizes;
    for (const Output& o : outputs) sizes.push_back(o.size);
    return sizes;
}

}  // namespace orvo::platform::wayland
