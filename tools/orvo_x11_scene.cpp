// orvo-x11-scene: X11 windows of known content for capture tests.
//
//   orvo-x11-scene [--fps N] --window X,Y,W,H [--title T] [--kind normal|override|thin]
//                  [--blocks RRGGBB,RRGGBB,RRGGBB,RRGGBB] [--animate] [--last-frame N] [--click-box MS]
//                  [--content blocks|typing|motion] [--window ...]
//
// Each window shows four solid blocks (top left, top right, bottom left,
// bottom right). An animated window also shows, redrawn N times a second, a
// bar moving across it and its frame number as a row of 16-pixel cells along
// its top (bit 0 first, white for 1, black for 0); with a last frame it stands
// still once it has drawn that frame. A click box turns from
// grey to magenta the given delay after a click in the window. A thin window
// is 1 pixel wide; an override window is not managed by the window manager.
//
// Other contents, for measuring capture: typing is a page of text lines on
// which characters are typed at a typist's pace (one at a time, only its cell
// redrawn), the page scrolling up by a line when a line is full; motion is a
// textured picture that moves by a few pixels every frame, so every pixel
// changes N times a second. Both are drawn from the window's own clock, as
// animated windows are, and log a "draw" line for every change.
//
// Standard output: "ready ID" once a window is mapped and drawn (in the
// order the windows are given), "draw ID FRAME NS BEGUN DONE" after each
// drawing, "click ID NS" and "box ID NS", with CLOCK_MONOTONIC nanoseconds.
// NS is when the drawing was handed to the connection; BEGUN is before its
// first request was made, so its picture cannot be on the screen earlier; DONE
// is after a round trip that followed it, so its picture is on the screen by
// then. The program runs until it is ended by a signal.

#include <xcb/xcb.h>

#include "cli_text.hpp"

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

// A drawing's "draw" line, said once the round trip after it has come back.
struct Drawn {
    std::uint32_t id = 0;
    std::uint64_t frame = 0;
    std::int64_t ns = 0, begun = 0;
};

void say_drawn(std::vector<Drawn>& drawn) {
    if (drawn.empty()) return;
    const std::int64_t done = monotonic_ns();
    for (const Drawn& d : drawn) {
        std::printf("draw %u %llu %lld %lld %lld\n", d.id, static_cast<unsigned long long>(d.frame),
                    static_cast<long long>(d.ns), static_cast<long long>(d.begun), static_cast<long long>(done));
    }
    drawn.clear();
}

struct WindowOptions {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::string title = "Orvo Scene";
    std::string kind = "normal";
    std::uint32_t blocks[4] = {0xE03030, 0x30C040, 0x3050E0, 0xE0D030};
    bool animate = false;
    std::optional<std::uint64_t> last_frame;
    std::string content = "blocks";
    std::optional<std::int64_t> click_delay_ms;
};

constexpr std::uint32_t kGlyphW = 12, kGlyphH = 22;  // a character cell of the typing page
constexpr std::uint32_t kTextureMargin = 256;         // how far the motion texture can move
constexpr double kTypedPerSecond = 6.0;               // a typist's pace

struct Window {
    WindowOptions options;
    xcb_window_t id = 0;
    xcb_pixmap_t back = 0;  // drawn into first, then copied whole, so a frame shows at once
    bool ready = false;
    std::uint64_t frame = 0;
    std::optional<std::int64_t> box_due;  // when the click box changes
    bool box_on = false;
    std::uint64_t typed = 0;      // characters typed on the page
    xcb_pixmap_t texture = 0;     // the motion picture, larger than the window
};

[[noreturn]] void usage(const char* why) { plenk::tools::refuse_command_line("orvo-x11-scene", why); }

template <class T>
T number(std::string_view text) {
    return plenk::tools::number_or_refuse<T>("orvo-x11-scene", text);
}

using plenk::tools::split;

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

// A character of the typing page: a few strokes chosen by the character's
// number, or nothing for a space (every seventh character).
void glyph(const Painter& p, xcb_drawable_t target, std::uint64_t n, std::int32_t x, std::int32_t y) {
    std::uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ull;
    if (n % 7 == 6) return;
    for (int stroke = 0; stroke < 3; ++stroke) {
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        const bool upright = (h & 1) != 0;
        const auto offset = static_cast<std::int32_t>((h >> 8) % 7);
        if (upright) {
            p.fill(target, 0x202830, x + 2 + offset, y + 4, 2, kGlyphH - 8);
        } else {
            p.fill(target, 0x202830, x + 1, y + 4 + 2 * offset, kGlyphW - 3, 2);
        }
    }
}

std::uint32_t text_columns(const Window& w) { return std::max<std::uint32_t>(w.options.width / kGlyphW, 1) - 1; }
std::uint32_t text_rows(const Window& w) { return std::max<std::uint32_t>(w.options.height / kGlyphH, 1); }

// The whole page: full lines above, the typed part of the last line.
void paint_page(const Painter& p, const Window& w, xcb_drawable_t target) {
    p.fill(target, 0xF8F8F4, 0, 0, w.options.width, w.options.height);
    const std::uint32_t columns = text_columns(w), rows = text_rows(w);
    const std::uint64_t line = w.typed / columns;  // the line being typed, shown on the last row
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::int64_t shown = static_cast<std::int64_t>(line) - (rows - 1 - row) + rows;  // the page starts full
        const std::uint64_t count = row + 1 == rows ? w.typed % columns : columns;
        for (std::uint64_t k = 0; k < count; ++k) {
            glyph(p, target, static_cast<std::uint64_t>(shown) * columns + k, static_cast<std::int32_t>(kGlyphW * k),
                  static_cast<std::int32_t>(kGlyphH * row));
        }
    }
}

// The motion texture: smooth colour waves with a little grain, so that no
// pixel keeps its value when the picture moves.
void make_texture(const Painter& p, Window& w, const xcb_screen_t* screen) {
    const std::uint32_t tw = w.options.width + kTextureMargin, th = w.options.height + kTextureMargin;
    w.texture = xcb_generate_id(p.c);
    xcb_create_pixmap(p.c, screen->root_depth, w.texture, w.id, static_cast<std::uint16_t>(tw),
                      static_cast<std::uint16_t>(th));
    constexpr std::uint32_t kRows = 16;  // rows a request, well within the core request size
    std::vector<std::uint32_t> strip(std::size_t{tw} * kRows);
    std::uint32_t grain = 12345;
    for (std::uint32_t y0 = 0; y0 < th; y0 += kRows) {
        const std::uint32_t rows = std::min(kRows, th - y0);
        for (std::uint32_t y = 0; y < rows; ++y) {
            for (std::uint32_t x = 0; x < tw; ++x) {
                grain = grain * 1103515245u + 12345u;
                const int noise = static_cast<int>(grain >> 28) - 8;
                const std::uint32_t gy = y0 + y;
                auto wave = [&](std::uint32_t a, std::uint32_t b, std::uint32_t period) {
                    const std::uint32_t t = (a + b) % (2 * period);
                    const int v = static_cast<int>(t < period ? t : 2 * period - t) * 255 / static_cast<int>(period);
                    return static_cast<std::uint32_t>(std::clamp(v + noise, 0, 255));
                };
                strip[std::size_t{y} * tw + x] =
                    p.pixel(wave(x, 0, 97) << 16 | wave(gy, 0, 61) << 8 | wave(x, gy, 143));
            }
        }
        xcb_put_image(p.c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.texture, p.gc, static_cast<std::uint16_t>(tw),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y0), 0, screen->root_depth,
                      static_cast<std::uint32_t>(strip.size() / kRows * rows * 4),
                      reinterpret_cast<const std::uint8_t*>(strip.data()));
    }
}

void paint(const Painter& p, const Window& w, xcb_drawable_t target) {
    if (w.options.content == "typing") {
        paint_page(p, w, target);
        return;
    }
    if (w.options.content == "motion") {
        const auto dx = static_cast<std::int16_t>((w.frame * 5) % kTextureMargin);
        const auto dy = static_cast<std::int16_t>((w.frame * 3) % kTextureMargin);
        xcb_copy_area(p.c, w.texture, target, p.gc, dx, dy, 0, 0, static_cast<std::uint16_t>(w.options.width),
                      static_cast<std::uint16_t>(w.options.height));
        return;
    }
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

// One more character on the typing page: only its cell changes, unless the
// line was full and the page scrolls up by a line.
void type_one(const Painter& p, Window& w) {
    const std::uint32_t columns = text_columns(w), rows = text_rows(w);
    const std::uint64_t at = w.typed % columns;
    if (at == 0 && w.typed > 0) {
        const auto line = static_cast<std::uint16_t>(kGlyphH);
        xcb_copy_area(p.c, w.back, w.back, p.gc, 0, static_cast<std::int16_t>(line), 0, 0,
                      static_cast<std::uint16_t>(w.options.width), static_cast<std::uint16_t>(w.options.height - line));
        p.fill(w.back, 0xF8F8F4, 0, static_cast<std::int32_t>(kGlyphH * (rows - 1)), w.options.width,
               w.options.height - kGlyphH * (rows - 1));
    }
    const std::uint64_t line = w.typed / columns;
    const auto x = static_cast<std::int32_t>(kGlyphW * at), y = static_cast<std::int32_t>(kGlyphH * (rows - 1));
    glyph(p, w.back, (line + rows) * columns + at, x, y);
    ++w.typed;
    if (at == 0 && w.typed > 1) {
        xcb_copy_area(p.c, w.back, w.id, p.gc, 0, 0, 0, 0, static_cast<std::uint16_t>(w.options.width),
                      static_cast<std::uint16_t>(w.options.height));
    } else {
        xcb_copy_area(p.c, w.back, w.id, p.gc, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), kGlyphW, kGlyphH);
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
        } else if (arg == "--last-frame") {
            requested.back().last_frame = number<std::uint64_t>(value());
        } else if (arg == "--content") {
            requested.back().content = value();
            const std::string& content = requested.back().content;
            if (content != "blocks" && content != "typing" && content != "motion") usage("unknown content");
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
        if (s.content == "motion") make_texture(painter, w, screen);
        xcb_map_window(c, w.id);
        windows.push_back(std::move(w));
    }
    xcb_flush(c);

    const std::int64_t period = 1'000'000'000 / fps;
    const std::int64_t started = monotonic_ns();
    std::int64_t next_frame = monotonic_ns() + period;
    const int fd = xcb_get_file_descriptor(c);
    std::vector<bool> reported(windows.size());
    std::vector<Drawn> drawn;
    for (;;) {
        bool drew = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const std::uint8_t type = e->response_type & 0x7F;
            if (type == XCB_EXPOSE) {
                const auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
                for (Window& w : windows) {
                    if (w.id == ev->window && ev->count == 0) {
                        const std::int64_t begun = monotonic_ns();
                        draw(painter, w);
                        drew = true;
                        w.ready = true;
                        drawn.push_back({w.id, w.frame, monotonic_ns(), begun});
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
                if (!w.ready) continue;
                const std::int64_t begun = monotonic_ns();
                if (w.options.content == "typing") {
                    const auto due = static_cast<std::uint64_t>(static_cast<double>(now - started) * 1e-9 * kTypedPerSecond);
                    if (w.typed >= due) continue;
                    ++w.frame;
                    type_one(painter, w);
                } else if (w.options.content == "motion" || w.options.animate) {
                    if (w.options.last_frame && w.frame >= *w.options.last_frame) continue;
                    ++w.frame;
                    draw(painter, w);
                } else {
                    continue;
                }
                drew = true;
                drawn.push_back({w.id, w.frame, monotonic_ns(), begun});
            }
            next_frame += period;
            if (next_frame < now) next_frame = now + period;
        }
        if (drew) {
            // Drawn on the server before anything is reported.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        say_drawn(drawn);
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
