// orvo-wayland-scene: a Wayland window of known content for the capture tests on a
// Wayland desktop, drawn in shared memory through xdg-shell.
//
//   orvo-wayland-scene [--fps N | --still] [--size WxH | --fullscreen] [--title T]
//                      [--blocks RRGGBB,RRGGBB,RRGGBB,RRGGBB]
//
// As orvo-x11-scene's animated window: four solid blocks (top left, top right, bottom
// left, bottom right), and, redrawn N times a second (default 30), a white bar moving
// across it and its frame number as a row of 16-pixel cells along its top (bit 0
// first, white for 1, black for 0). Only what changed is given to the compositor as
// damage; with --still only the first picture is drawn. Standard output: "ready W H"
// once the first picture is committed (at the compositor's size for --fullscreen), then
// "draw FRAME NS" after each commit, with CLOCK_MONOTONIC nanoseconds. Runs until it
// is ended by a signal or the compositor goes away.

#include "cli_text.hpp"
#include "orvo_test_support/scene_picture.hpp"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace {

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void usage(const char* why) { plenk::tools::refuse_command_line("orvo-wayland-scene", why); }

struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;
};

struct Scene {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    std::uint32_t width = 640, height = 360;
    bool fullscreen = false;
    bool configured = false;
    bool closed = false;
    std::uint32_t configured_width = 0, configured_height = 0;
    std::array<std::uint32_t, 4> blocks = {0xC03030, 0x30C030, 0x3030C0, 0xC0C030};
    std::vector<Buffer> buffers;
    void* memory = nullptr;
    std::size_t memory_size = 0;
};

const wl_buffer_listener kBufferListener = {[](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};

const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* s = static_cast<Scene*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0)
            s->compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        else if (std::strcmp(interface, wl_shm_interface.name) == 0)
            s->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
            s->wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
    },
    [](void*, wl_registry*, std::uint32_t) {}};

const xdg_wm_base_listener kWm = {[](void*, xdg_wm_base* wm, std::uint32_t serial) { xdg_wm_base_pong(wm, serial); }};
const xdg_surface_listener kXdgSurface = {[](void* data, xdg_surface* xs, std::uint32_t serial) {
    xdg_surface_ack_configure(xs, serial);
    static_cast<Scene*>(data)->configured = true;
}};
const xdg_toplevel_listener kToplevel = {
    [](void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
        auto* s = static_cast<Scene*>(data);
        if (w > 0 && h > 0) {
            s->configured_width = static_cast<std::uint32_t>(w);
            s->configured_height = static_cast<std::uint32_t>(h);
        }
    },
    [](void* data, xdg_toplevel*) { static_cast<Scene*>(data)->closed = true; },
    nullptr,   // configure_bounds: not in the version bound
    nullptr};  // wm_capabilities: likewise

bool make_buffers(Scene& s) {
    const std::size_t stride = std::size_t{s.width} * 4, one = stride * s.height;
    constexpr std::size_t kCount = 3;
    const int fd = memfd_create("orvo-wayland-scene", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(one * kCount)) != 0) return false;
    s.memory_size = one * kCount;
    s.memory = mmap(nullptr, s.memory_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (s.memory == MAP_FAILED) return false;
    wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, static_cast<std::int32_t>(s.memory_size));
    s.buffers.resize(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        Buffer& b = s.buffers[i];
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(i * one), static_cast<std::int32_t>(s.width),
                                             static_cast<std::int32_t>(s.height), static_cast<std::int32_t>(stride),
                                             WL_SHM_FORMAT_XRGB8888);
        b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s.memory) + i * one);
        wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    return true;
}

// Buffers of the size the compositor asked for: some (sway) make a window fullscreen
// only once it shows, so the size comes in a later configure.
bool remake_buffers(Scene& s) {
    for (Buffer& b : s.buffers) wl_buffer_destroy(b.buffer);
    s.buffers.clear();
    munmap(s.memory, s.memory_size);
    s.width = s.configured_width;
    s.height = s.configured_height;
    return make_buffers(s);
}

}  // namespace

int main(int argc, char** argv) {
    Scene s;
    std::uint32_t fps = 30;
    bool still = false;
    std::string title = "orvo-wayland-scene";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        if (arg == "--fps") {
            fps = plenk::tools::number_or_refuse<std::uint32_t>("orvo-wayland-scene", value());
            if (fps == 0 || fps > 240) usage("--fps is 1 to 240");
        } else if (arg == "--size") {
            const auto parts = plenk::tools::split(value(), 'x');
            if (parts.size() != 2) usage("--size takes WxH");
            s.width = plenk::tools::number_or_refuse<std::uint32_t>("orvo-wayland-scene", parts[0]);
            s.height = plenk::tools::number_or_refuse<std::uint32_t>("orvo-wayland-scene", parts[1]);
            if (s.width < 32 || s.height < 32 || s.width > 8192 || s.height > 8192) usage("--size is 32x32 to 8192x8192");
        } else if (arg == "--still") {
            still = true;
        } else if (arg == "--fullscreen") {
            s.fullscreen = true;
        } else if (arg == "--title") {
            title = value();
        } else if (arg == "--blocks") {
            const auto parts = plenk::tools::split(value(), ',');
            if (parts.size() != 4) usage("--blocks takes four RRGGBB colours");
            for (std::size_t k = 0; k < 4; ++k) {
                std::uint32_t c = 0;
                const auto [end, ec] = std::from_chars(parts[k].data(), parts[k].data() + parts[k].size(), c, 16);
                if (ec != std::errc{} || end != parts[k].data() + parts[k].size()) usage("bad colour");
                s.blocks[k] = c;
            }
        } else {
            usage("unknown option");
        }
    }

    s.display = wl_display_connect(nullptr);
    if (!s.display) {
        std::fprintf(stderr, "orvo-wayland-scene: no Wayland display\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(s.display), &kRegistry, &s);
    wl_display_roundtrip(s.display);
    if (!s.compositor || !s.shm || !s.wm) {
        std::fprintf(stderr, "orvo-wayland-scene: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(s.wm, &kWm, &s);
    s.surface = wl_compositor_create_surface(s.compositor);
    s.xsurface = xdg_wm_base_get_xdg_surface(s.wm, s.surface);
    xdg_surface_add_listener(s.xsurface, &kXdgSurface, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xsurface);
    xdg_toplevel_add_listener(s.toplevel, &kToplevel, &s);
    xdg_toplevel_set_title(s.toplevel, title.c_str());
    xdg_toplevel_set_app_id(s.toplevel, title.c_str());
    if (s.fullscreen) xdg_toplevel_set_fullscreen(s.toplevel, nullptr);
    wl_surface_commit(s.surface);
    while (!s.configured)
        if (wl_display_dispatch(s.display) < 0) return 1;
    if (s.fullscreen && s.configured_width > 0) {
        s.width = s.configured_width;
        s.height = s.configured_height;
    }
    if (!make_buffers(s)) {
        std::fprintf(stderr, "orvo-wayland-scene: cannot make shared-memory buffers\n");
        return 1;
    }

    const std::int64_t period = 1'000'000'000 / fps;
    const std::int64_t begin = monotonic_ns();
    std::int64_t frame = 0, last_bar = -1;
    bool whole = true, ready = false;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    while (!s.closed) {
        if (s.fullscreen && s.configured_width > 0 && (s.configured_width != s.width || s.configured_height != s.height)) {
            if (!remake_buffers(s)) {
                std::fprintf(stderr, "orvo-wayland-scene: cannot make shared-memory buffers\n");
                return 1;
            }
            whole = true;
            last_bar = -1;
        }
        if (still && frame > 0 && !whole) {
            if (wl_display_dispatch(s.display) < 0) return 0;
            continue;
        }
        Buffer* b = nullptr;
        for (Buffer& c : s.buffers)
            if (!c.busy) b = &c;
        if (b) {
            orvo::test_support::paint_scene_picture(b->pixels, s.width, s.height, s.blocks, frame);
            wl_surface_attach(s.surface, b->buffer, 0, 0);
            if (whole) {
                wl_surface_damage_buffer(s.surface, 0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height));
                whole = false;
            } else {
                wl_surface_damage_buffer(s.surface, 0, 0, static_cast<std::int32_t>(s.width), 16);
                const auto bar = [&](std::int64_t f) {
                    return static_cast<std::int32_t>(orvo::test_support::scene_bar_x(s.width, f));
                };
                if (last_bar >= 0) wl_surface_damage_buffer(s.surface, bar(last_bar), 16, 16, static_cast<std::int32_t>(s.height));
                wl_surface_damage_buffer(s.surface, bar(frame), 16, 16, static_cast<std::int32_t>(s.height));
            }
            wl_surface_commit(s.surface);
            b->busy = true;
            wl_display_flush(s.display);
            // Ready with the first picture at its final size.
            if (!ready && (!s.fullscreen || s.configured_width > 0)) {
                std::printf("ready %u %u\n", s.width, s.height);
                ready = true;
            }
            std::printf("draw %lld %lld\n", static_cast<long long>(frame), static_cast<long long>(monotonic_ns()));
            last_bar = frame;
            ++frame;
        }
        // Events until the next frame's time, and until a buffer is free again.
        for (;;) {
            const bool free = std::any_of(s.buffers.begin(), s.buffers.end(), [](const Buffer& c) { return !c.busy; });
            const std::int64_t wait = begin + frame * period - monotonic_ns();
            if (wait <= 0 && free) break;
            while (wl_display_prepare_read(s.display) != 0) wl_display_dispatch_pending(s.display);
            wl_display_flush(s.display);
            pollfd p{wl_display_get_fd(s.display), POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, wait / 1'000'000)));
            if (ready > 0) {
                if (wl_display_read_events(s.display) < 0) return 0;
            } else {
                wl_display_cancel_read(s.display);
            }
            if (wl_display_dispatch_pending(s.display) < 0) return 0;
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) return 0;
        }
        // A frame whose time passed while every buffer was held is not drawn late.
        frame = std::max(frame, (monotonic_ns() - begin) / period);
    }
    return 0;
}
