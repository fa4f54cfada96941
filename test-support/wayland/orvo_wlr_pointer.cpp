// A pointer device for a headless wlroots compositor, which has none of its own: while this
// runs, the seat has a pointer, so the compositor draws the cursor and its seat commands
// (swaymsg seat seat0 cursor ...) move and click it. It puts the pointer at X Y (default the
// middle of a 1920x1080 output), prints "ready" and stays until it is stopped.
// With --drag it drags through the compositor's own pointer path instead (the seat's
// "cursor set" commands move the cursor without pointer motion while a button is held, so
// they cannot drag): presses the left button at X1 Y1, moves to X2 Y2 in STEPS steps 60 ms
// apart, releases it there and exits.
// Usage: orvo-wlr-pointer [X Y] | --drag X1 Y1 X2 Y2 STEPS   (pixels of a 1920x1080 output)

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <unistd.h>

namespace {

wl_registry* registry_proxy = nullptr;
zwlr_virtual_pointer_manager_v1* manager = nullptr;
wl_seat* seat = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat == nullptr)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {global, global_remove};

std::uint32_t milliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int drag(wl_display* display, zwlr_virtual_pointer_v1* pointer, char** argv) {
    const int x1 = std::atoi(argv[0]), y1 = std::atoi(argv[1]), x2 = std::atoi(argv[2]), y2 = std::atoi(argv[3]);
    const int steps = std::max(1, std::atoi(argv[4]));
    auto to = [&](int x, int y) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer, milliseconds(), static_cast<std::uint32_t>(x),
                                                static_cast<std::uint32_t>(y), 1920, 1080);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        usleep(60'000);
    };
    auto button = [&](bool pressed) {
        zwlr_virtual_pointer_v1_button(pointer, milliseconds(), BTN_LEFT,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        usleep(60'000);
    };
    to(x1, y1);
    button(true);
    for (int i = 1; i <= steps; ++i) to(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
    button(false);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat != nullptr) wl_seat_destroy(seat);
    wl_registry_destroy(registry_proxy);
    const bool ok = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool dragging = argc > 1 && std::string_view(argv[1]) == "--drag";
    if (dragging && argc != 7) {
        std::fprintf(stderr, "usage: orvo-wlr-pointer --drag X1 Y1 X2 Y2 STEPS\n");
        return 2;
    }
    const unsigned x = argc > 2 && !dragging ? static_cast<unsigned>(std::atoi(argv[1])) : 960;
    const unsigned y = argc > 2 && !dragging ? static_cast<unsigned>(std::atoi(argv[2])) : 540;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "orvo-wlr-pointer: no Wayland display\n");
        return 1;
    }
    registry_proxy = wl_display_get_registry(display);
    wl_registry_add_listener(registry_proxy, &registry_listener, nullptr);
    wl_display_roundtrip(display);
    if (manager == nullptr) {
        std::fprintf(stderr, "orvo-wlr-pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    if (dragging) return drag(display, pointer, argv + 2);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, milliseconds(), x, y, 1920, 1080);
    zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "orvo-wlr-pointer: the compositor refused the virtual pointer\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) != -1) {
    }
    return 0;
}
