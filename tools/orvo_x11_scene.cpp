// orvo-x11-scene: X11 windows of known content for capture tests.
//
//   orvo-x11-scene [--fps N] --window X,Y,W,H [--title T] [--kind normal|override|thin]
//                  [--blocks RRGGBB,RRGGBB,RRGGBB,RRGGBB] [--animate] [--click-box MS] [--window ...]
//
// Each window shows four solid blocks (top left, top right, bottom left,
// bottom right). An animated window also shows, redrawn N times a second, a
// bar moving across it and its frame number as a row of 16-pixel cells along
// its top (bit 0 first, white for 1, black for 0). A click box turns from
// grey to magenta the given delay after a click in the window. A thin window
// is 1 pixel wide; an override window is not managed by the window manager.
//
// Standard output: "ready ID" once a window is mapped and drawn (in the
// order the windows are given), "draw ID FRAME NS" after each drawing,
// "click ID NS" and "box ID NS", with CLOCK_MONOTONIC nanoseconds. The program runs until it is ended by a signal.

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

struct WindowOptions {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::string title = "Orvo Scene";
    std::string kind = "normal";
    std::uint32_t blocks[4] = {0xE03030, 0x30C040, 0x3050E0, 0xE0D030};
    bool animate = false;
    std::optional<std::int64_t> click_delay_ms;
};

struct Window {
    WindowOptions options;
    xcb_window_t id = 0;
    xcb_pixmap_t back = 0;  // drawn into first, then copied whole, so a frame shows at once
    bool ready = false;
    std::uint64_t frame = 0;
    std::optional<std::int64_t> box_due;  // when the click box changes
    bool box_on = false;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "orvo-x11-scene: %s\n", why);
    std::exit(2);
}

template <class T>
T number(std::string_view text) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) usage("bad number");
    return v;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

struct Painter {
    xcb_connection_t* c;
    xcb_gcontext_t gc;
    std::uint32_t red_mask, green_mask, blue_mask;

    std::uint32_t pixel(std::uint32_t rgb) const {
        auto place = [](std::uint32_t value8, std::uint32_t mask) {
            if (mask == 0) return 0u;
            const int bits = std::popcount(mask);
            const std::uint32_t v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
            return (v << std::countr_zero(mask)) & mask;
        };
        return place(rgb >> 16 & 0xFF, red_mask) | place(rgb >> 8 & 0xFF, green_mask) | place(rgb & 0xFF, blue_mask);
    }
    void fill(xcb_window_t w, std::uint32_t rgb, std::int32_t x, std::int32_t y, std::uint32_t width,
              std::uint32_t height) const {
        const std::uint32_t fg = pixel(rgb);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fg);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    }
};

void paint(const Painter& p, const Window& w, xcb_drawable_t target) {
    const std::uint32_t W = w.options.width, H = w.options.height;
    const std::uint32_t hw = W / 2, hh = H / 2;
    p.fill(target, w.options.blocks[0], 0, 0, std::max<std::uint32_t>(hw, 1), std::max<std::uint32_t>(hh, 1));
    if (W > 1) p.fill(target, w.options.blocks[1], static_cast<std::int32_t>(hw), 0, W - hw, std::max<std::uint32_t>(hh, 1));
    p.fill(target, w.options.blocks[2], 0, static_cast<std::int32_t>(hh), std::max<std::uint32_t>(hw, 1), H - hh);
    if (W > 1) p.fill(target, w.options.blocks[3], static_cast<std::int32_t>(hw), static_cast<std::int32_t>(hh), W - hw, H - hh);
    if (w.options.animate) {
        for (std::uint32_t cell = 0; cell * 16 < W && cell < 64; ++cell) {
            const bool bit = ((w.frame >> cell) & 1u) != 0;
            p.fill(target, bit ? 0xFFFFFF : 0x000000, static_cast<std::int32_t>(cell * 16), 0, 16, 16);
        }
        if (W > 16 && H > 16) {
            const std::uint32_t x = static_cast<std::uint32_t>((w.frame * 8) % (W - 16));
            p.fill(target, 0xFFFFFF, static_cast<std::int32_t>(x), 16, 16, H - 16);
        }
    }
    if (w.options.click_delay_ms && W >= 64 && H >= 64) {
        p.fill(target, w.box_on ? 0xFF00FF : 0x808080, static_cast<std::int32_t>(W / 2 - 32),
               static_cast<std::int32_t>(H / 2 - 32), 64, 64);
    }
}

void draw(const Painter& p, const Window& w) {
    paint(p, w, w.back);
    xcb_copy_area(p.c, w.back, w.id, p.gc, 0, 0, 0, 0, static_cast<std::uint16_t>(w.options.width),
                  static_cast<std::uint16_t>(w.options.height));
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<WindowOptions> requested;
    std::uint32_t fps = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        if (arg == "--fps") {
            fps = std::max<std::uint32_t>(number<std::uint32_t>(value()), 1);
        } else if (arg == "--window") {
            const auto parts = split(value(), ',');
            if (parts.size() != 4) usage("--window takes X,Y,W,H");
            WindowOptions s;
            s.x = number<std::int32_t>(parts[0]);
            s.y = number<std::int32_t>(parts[1]);
            s.width = number<std::uint32_t>(parts[2]);
            s.height = number<std::uint32_t>(parts[3]);
            if (s.width == 0 || s.height == 0) usage("empty window");
            requested.push_back(s);
        } else if (requested.empty()) {
            usage("window options come after --window");
        } else if (arg == "--title") {
            requested.back().title = value();
        } else if (arg == "--kind") {
            requested.back().kind = value();
            if (requested.back().kind != "normal" && requested.back().kind != "override" && requested.back().kind != "thin") {
                usage("unknown kind");
            }
            if (requested.back().kind == "thin") requested.back().width = 1;
        } else if (arg == "--blocks") {
            const auto parts = split(value(), ',');
            if (parts.size() != 4) usage("--blocks takes four colours");
            for (int k = 0; k < 4; ++k) {
                std::uint32_t rgb = 0;
                auto [end, ec] = std::from_chars(parts[k].data(), parts[k].data() + parts[k].size(), rgb, 16);
                if (ec != std::errc() || end != parts[k].data() + parts[k].size() || parts[k].size() != 6) {
                    usage("bad colour");
                }
                requested.back().blocks[k] = rgb;
            }
        } else if (arg == "--animate") {
            requested.back().animate = true;
        } else if (arg == "--click-box") {
            requested.back().click_delay_ms = number<std::int64_t>(value());
        } else {
            usage("unknown option");
        }
    }
    if (requested.empty()) usage("no --window given");

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) usage("cannot connect to the X display");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) visual = v.data;
        }
    }
    if (visual == nullptr) usage("no root visual");
    Painter painter{c, xcb_generate_id(c), visual->red_mask, visual->green_mask, visual->blue_mask};
    xcb_create_gc(c, painter.gc, screen->root, 0, nullptr);

    const xcb_atom_t net_name = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING"), net_pid = atom(c, "_NET_WM_PID");
    std::vector<Window> windows;
    for (const WindowOptions& s : requested) {
        Window w;
        w.options = s;
        w.id = xcb_generate_id(c);
        const std::uint32_t values[] = {static_cast<std::uint32_t>(s.kind == "override"),
                                        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w.id, screen->root, static_cast<std::int16_t>(s.x),
                          static_cast<std::int16_t>(s.y), static_cast<std::uint16_t>(s.width),
                          static_cast<std::uint16_t>(s.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(s.title.size()), s.title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, net_name, utf8, 8,
                            static_cast<std::uint32_t>(s.title.size()), s.title.data());
        const char wm_class[] = "orvo-x11-scene\0OrvoScene";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
                            wm_class);
        const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, net_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Placed and sized as given, also under a window manager (user position, fixed size).
        std::uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 16 | 32;  // USPosition | USSize | PMinSize | PMaxSize
        hints[1] = static_cast<std::uint32_t>(s.x);
        hints[2] = static_cast<std::uint32_t>(s.y);
        hints[3] = s.width;
        hints[4] = s.height;
        hints[5] = hints[7] = s.width;
        hints[6] = hints[8] = s.height;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
        w.back = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, w.back, w.id, static_cast<std::uint16_t>(s.width),
                          static_cast<std::uint16_t>(s.height));
        xcb_map_window(c, w.id);
        windows.push_back(std::move(w));
    }
    xcb_flush(c);

    const std::int64_t period = 1'000'000'000 / fps;
    std::int64_t next_frame = monotonic_ns() + period;
    const int fd = xcb_get_file_descriptor(c);
    std::vector<bool> reported(windows.size());
    for (;;) {
        bool drew = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const std::uint8_t type = e->response_type & 0x7F;
            if (type == XCB_EXPOSE) {
                const auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
                for (Window& w : windows) {
                    if (w.id == ev->window && ev->count == 0) {
                        draw(painter, w);
                        drew = true;
                        w.ready = true;
                        std::printf("draw %u %llu %lld\n", w.id, static_cast<unsigned long long>(w.frame),
                                    static_cast<long long>(monotonic_ns()));
                    }
                }
            } else if (type == XCB_BUTTON_PRESS) {
                const auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
                for (Window& w : windows) {
                    if (w.id == ev->event && w.options.click_delay_ms && !w.box_due) {
                        const std::int64_t now = monotonic_ns();
                        std::printf("click %u %lld\n", w.id, static_cast<long long>(now));
                        w.box_due = now + *w.options.click_delay_ms * 1'000'000;
                    }
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c) != 0) return 1;

        const std::int64_t now = monotonic_ns();
        for (Window& w : windows) {
            if (w.box_due && !w.box_on && now >= *w.box_due) {
                w.box_on = true;
                draw(painter, w);
                drew = true;
                std::printf("box %u %lld\n", w.id, static_cast<long long>(monotonic_ns()));
            }
        }
        if (now >= next_frame) {
            for (Window& w : windows) {
                if (!w.options.animate || !w.ready) continue;
                ++w.frame;
                draw(painter, w);
                drew = true;
                std::printf("draw %u %llu %lld\n", w.id, static_cast<unsigned long long>(w.frame),
                            static_cast<long long>(monotonic_ns()));
            }
            next_frame += period;
            if (next_frame < now) next_frame = now + period;
        }
        if (drew) {
            // Drawn on the server before anything is reported.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        // Reported in the order the windows were given.
        for (std::size_t i = 0; i < windows.size() && windows[i].ready; ++i) {
            if (!reported[i]) {
                reported[i] = true;
                std::printf("ready %u\n", windows[i].id);
            }
        }
        std::fflush(stdout);

        std::int64_t wait_ns = next_frame - monotonic_ns();
        for (const Window& w : windows) {
            if (w.box_due && !w.box_on) wait_ns = std::min(wait_ns, *w.box_due - monotonic_ns());
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait_ns / 1'000'000, 0)) + 1);
    }
}
