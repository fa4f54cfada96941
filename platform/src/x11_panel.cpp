#include "orvo_platform/x11_panel.hpp"

#include "x11_reply.hpp"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace orvo::platform::x11 {

namespace {

constexpr std::uint32_t kKeysymReturn = 0xff0d;
constexpr std::uint32_t kKeysymKeypadEnter = 0xff8d;
constexpr std::uint32_t kKeysymEscape = 0xff1b;

// Theme names of each cursor shape, and its glyph in the core cursor font.
struct CursorName {
    std::array<const char*, 2> names;
    std::uint16_t glyph;
};
constexpr std::array<CursorName, 12> kCursors{{
    {{"crosshair", "cross"}, 34},
    {{"left_ptr", "default"}, 68},
    {{"nw-resize", "top_left_corner"}, 134},
    {{"ne-resize", "top_right_corner"}, 136},
    {{"sw-resize", "bottom_left_corner"}, 12},
    {{"se-resize", "bottom_right_corner"}, 14},
    {{"w-resize", "left_side"}, 70},
    {{"e-resize", "right_side"}, 96},
    {{"n-resize", "top_side"}, 138},
    {{"s-resize", "bottom_side"}, 16},
    {{"grab", "openhand"}, 58},
    {{"grabbing", "closedhand"}, 52},
}};

xcb_screen_t* screen_of(const Connection& c) {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c.raw())); s.rem; xcb_screen_next(&s)) {
        if (s.data->root == c.root()) return s.data;
    }
    return nullptr;
}

// A 32-bit TrueColor visual with an alpha channel.
const xcb_visualtype_t* argb_visual(const Connection& c) {
    xcb_screen_t* screen = screen_of(c);
    if (screen == nullptr) return nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data;
        }
    }
    return nullptr;
}

void set_text_property(xcb_connection_t* c, std::uint32_t window, std::uint32_t property, std::uint32_t type,
                       const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
}

xcb_rectangle_t rectangle(const Area& a) {
    return {static_cast<std::int16_t>(a.x), static_cast<std::int16_t>(a.y), static_cast<std::uint16_t>(a.width),
            static_cast<std::uint16_t>(a.height)};
}

}  // namespace

const Monitor* main_monitor(std::span<const Monitor> monitors) {
    for (const Monitor& m : monitors) {
        if (m.primary) return &m;
    }
    return monitors.empty() ? nullptr : &monitors.front();
}

std::expected<Panel, X11Error> Panel::open(const Connection& c, const Options& options) {
    xcb_connection_t* raw = c.raw();
    Panel p;
    p.c_ = &c;
    p.area_ = options.area;
    p.visual_ = c.root_visual();
    p.depth_ = c.root_depth();
    const xcb_visualtype_t* visual = find_visual(c, p.visual_);
    if (options.translucent && compositor_running(c)) {
        if (const xcb_visualtype_t* argb = argb_visual(c)) {
            visual = argb;
            p.visual_ = argb->visual_id;
            p.depth_ = 32;
            p.argb_ = true;
        }
    }
    if (visual == nullptr) return std::unexpected(X11Error{"unknown window visual"});
    if (p.argb_) {
        p.colormap_ = xcb_generate_id(raw);
        xcb_create_colormap(raw, XCB_COLORMAP_ALLOC_NONE, p.colormap_, c.root(), p.visual_);
    }

    p.window_ = xcb_generate_id(raw);
    std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                           XCB_EVENT_MASK_POINTER_MOTION;
    if (options.keyboard) events |= XCB_EVENT_MASK_KEY_PRESS;
    // In value-mask order: background pixel, border pixel, override-redirect, event mask, colormap.
    std::vector<std::uint32_t> values{0, 0, 1, events};
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    if (p.argb_) {
        values.push_back(p.colormap_);
        mask |= XCB_CW_COLORMAP;
    }
    const Area& a = options.area;
    if (auto r = check("CreateWindow", raw,
                       xcb_create_window_checked(raw, p.depth_, p.window_, c.root(), static_cast<std::int16_t>(a.x),
                                                 static_cast<std::int16_t>(a.y), static_cast<std::uint16_t>(std::max(a.width, 1u)),
                                                 static_cast<std::uint16_t>(std::max(a.height, 1u)), 0,
                                                 XCB_WINDOW_CLASS_INPUT_OUTPUT, p.visual_, mask, values.data()));
        !r) {
        p.window_ = 0;
        return std::unexpected(std::move(r.error()));
    }
    set_text_property(raw, p.window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, options.title);
    set_text_property(raw, p.window_, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"), options.title);
    const std::string wm_class = std::string("orvoplenk") + '\0' + "OrvoPlenk" + '\0';
    set_text_property(raw, p.window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wm_class);
    const std::uint32_t above = c.atom("_NET_WM_STATE_ABOVE");
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, p.window_, c.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);
    p.set_input({});

    p.surface_ = cairo_xcb_surface_create(raw, p.window_, const_cast<xcb_visualtype_t*>(visual),
                                          static_cast<int>(std::max(a.width, 1u)), static_cast<int>(std::max(a.height, 1u)));
    if (cairo_surface_status(p.surface_) != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(X11Error{"cannot draw into the panel"});
    }
    xcb_cursor_context_t* ctx = nullptr;
    if (xcb_screen_t* screen = screen_of(c); screen != nullptr && xcb_cursor_context_new(raw, screen, &ctx) >= 0) {
        p.cursor_context_ = ctx;
    }
    p.cursors_.assign(kCursors.size(), 0);

    if (options.screen_changes) {
        if (const auto* ext = xcb_get_extension_data(raw, &xcb_randr_id); ext != nullptr && ext->present) {
            p.randr_event_base_ = ext->first_event;
            p.randr_events_ = true;
            xcb_randr_select_input(raw, c.root(),
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    if (options.keyboard) {
        const xcb_setup_t* setup = xcb_get_setup(raw);
        p.min_keycode_ = setup->min_keycode;
        const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto map = reply<xcb_get_keyboard_mapping_reply_t>("GetKeyboardMapping", raw, xcb_get_keyboard_mapping_reply,
                                                           xcb_get_keyboard_mapping(raw, setup->min_keycode, count));
        if (map) {
            p.keysyms_per_code_ = (*map)->keysyms_per_keycode;
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map->get());
            const int n = xcb_get_keyboard_mapping_keysyms_length(map->get());
            p.keysyms_.assign(syms, syms + n);
        }
    }
    xcb_flush(raw);
    return p;
}

Panel::Panel(Panel&& o) noexcept
    : c_(o.c_),
      window_(std::exchange(o.window_, 0)),
      colormap_(std::exchange(o.colormap_, 0)),
      visual_(o.visual_),
      depth_(o.depth_),
      argb_(o.argb_),
      mapped_(o.mapped_),
      area_(o.area_),
      surface_(std::exchange(o.surface_, nullptr)),
      cursor_context_(std::exchange(o.cursor_context_, nullptr)),
      cursors_(std::move(o.cursors_)),
      randr_event_base_(o.randr_event_base_),
      randr_events_(o.randr_events_),
      keysyms_(std::move(o.keysyms_)),
      min_keycode_(o.min_keycode_),
      keysyms_per_code_(o.keysyms_per_code_) {}

Panel::~Panel() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (c_ == nullptr || c_->raw() == nullptr) return;
    xcb_connection_t* raw = c_->raw();
    for (std::uint32_t cursor : cursors_) {
        if (cursor != 0) xcb_free_cursor(raw, cursor);
    }
    if (cursor_context_ != nullptr) xcb_cursor_context_free(static_cast<xcb_cursor_context_t*>(cursor_context_));
    if (window_ != 0) xcb_destroy_window(raw, window_);
    if (colormap_ != 0) xcb_free_colormap(raw, colormap_);
    xcb_flush(raw);
}

void Panel::map() {
    xcb_map_window(c_->raw(), window_);
    const std::uint32_t top = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_->raw(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &top);
    mapped_ = true;
    xcb_flush(c_->raw());
}

void Panel::unmap() {
    xcb_unmap_window(c_->raw(), window_);
    mapped_ = false;
    xcb_flush(c_->raw());
}

void Panel::place(const Area& a) {
    area_ = a;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(a.x), static_cast<std::uint32_t>(a.y),
                                    std::max(a.width, 1u), std::max(a.height, 1u), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_->raw(), window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                             XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    cairo_xcb_surface_set_size(surface_, static_cast<int>(std::max(a.width, 1u)), static_cast<int>(std::max(a.height, 1u)));
    xcb_flush(c_->raw());
}

void Panel::paint(cairo_surface_t* picture) {
    cairo_t* cr = cairo_create(surface_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    xcb_flush(c_->raw());
}

void Panel::set_input(std::span<const Area> boxes) {
    std::vector<xcb_rectangle_t> rects;
    for (const Area& b : boxes) rects.push_back(rectangle(b));
    xcb_shape_rectangles(c_->raw(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0,
                         static_cast<std::uint32_t>(rects.size()), rects.data());
    xcb_flush(c_->raw());
}

void Panel::set_input_everywhere() {
    xcb_shape_mask(c_->raw(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window_, 0, 0, XCB_NONE);
    xcb_flush(c_->raw());
}

void Panel::shape_to(cairo_surface_t* picture) {
    if (argb_) return;
    xcb_connection_t* raw = c_->raw();
    const int w = cairo_image_surface_get_width(picture);
    const int h = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    cairo_surface_flush(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    // Runs of shown pixels, row by row, as rectangles.
    std::vector<xcb_rectangle_t> rects;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        int x = 0;
        while (x < w) {
            while (x < w && (row[x] >> 24) == 0) ++x;
            const int start = x;
            while (x < w && (row[x] >> 24) != 0) ++x;
            if (x > start) {
                xcb_rectangle_t r{static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(x - start), 1};
                // Joined with the run straight above when it has the same columns.
                bool joined = false;
                for (auto it = rects.rbegin(); it != rects.rend() && it->y + it->height >= y; ++it) {
                    if (it->x == r.x && it->width == r.width && it->y + it->height == y) {
                        ++it->height;
                        joined = true;
                        break;
                    }
                }
                if (!joined) rects.push_back(r);
            }
        }
    }
    xcb_shape_rectangles(raw, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0,
                         static_cast<std::uint32_t>(rects.size()), rects.data());
    xcb_flush(raw);
}

std::uint32_t Panel::cursor(CursorShape shape) {
    const auto i = static_cast<std::size_t>(shape);
    if (cursors_[i] != 0) return cursors_[i];
    xcb_connection_t* raw = c_->raw();
    std::uint32_t id = 0;
    if (cursor_context_ != nullptr) {
        for (const char* name : kCursors[i].names) {
            id = xcb_cursor_load_cursor(static_cast<xcb_cursor_context_t*>(cursor_context_), name);
            if (id != XCB_CURSOR_NONE) break;
        }
    }
    if (id == XCB_CURSOR_NONE) {
        // The core cursor font's glyph, black on white.
        const std::uint32_t font = xcb_generate_id(raw);
        xcb_open_font(raw, font, 6, "cursor");
        id = xcb_generate_id(raw);
        const std::uint16_t glyph = kCursors[i].glyph;
        xcb_create_glyph_cursor(raw, id, font, font, glyph, static_cast<std::uint16_t>(glyph + 1), 0, 0, 0, 0xffff,
                                0xffff, 0xffff);
        xcb_close_font(raw, font);
    }
    cursors_[i] = id;
    return id;
}

std::expected<void, X11Error> Panel::grab_pointer(CursorShape shape) {
    xcb_connection_t* raw = c_->raw();
    const std::uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION;
    auto r = reply<xcb_grab_pointer_reply_t>(
        "GrabPointer", raw, xcb_grab_pointer_reply,
        xcb_grab_pointer(raw, 0, window_, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor(shape),
                         XCB_CURRENT_TIME));
    if (!r) return std::unexpected(std::move(r.error()));
    if ((*r)->status != XCB_GRAB_STATUS_SUCCESS) return std::unexpected(request_error("GrabPointer", (*r)->status));
    return {};
}

void Panel::release_pointer() {
    xcb_ungrab_pointer(c_->raw(), XCB_CURRENT_TIME);
    xcb_flush(c_->raw());
}

std::expected<void, X11Error> Panel::grab_keyboard() {
    xcb_connection_t* raw = c_->raw();
    auto r = reply<xcb_grab_keyboard_reply_t>(
        "GrabKeyboard", raw, xcb_grab_keyboard_reply,
        xcb_grab_keyboard(raw, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (!r) return std::unexpected(std::move(r.error()));
    if ((*r)->status != XCB_GRAB_STATUS_SUCCESS) return std::unexpected(request_error("GrabKeyboard", (*r)->status));
    return {};
}

void Panel::set_cursor(CursorShape shape) {
    const std::uint32_t id = cursor(shape);
    xcb_change_window_attributes(c_->raw(), window_, XCB_CW_CURSOR, &id);
    xcb_flush(c_->raw());
}

std::optional<PanelEvent> Panel::next_event() {
    xcb_connection_t* raw = c_->raw();
    for (;;) {
        Reply<xcb_generic_event_t> e(xcb_poll_for_event(raw));
        if (!e) return std::nullopt;
        const std::uint8_t type = e->response_type & 0x7f;
        PanelEvent out;
        switch (type) {
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e.get());
                out.kind = type == XCB_BUTTON_PRESS ? PanelEvent::Kind::press : PanelEvent::Kind::release;
                out.x = b->event_x;
                out.y = b->event_y;
                out.button = b->detail;
                out.flags = modifier_flags(b->state);
                return out;
            }
            case XCB_MOTION_NOTIFY: {
                const auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(e.get());
                out.kind = PanelEvent::Kind::motion;
                out.x = m->event_x;
                out.y = m->event_y;
                out.flags = modifier_flags(m->state);
                return out;
            }
            case XCB_KEY_PRESS: {
                const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e.get());
                out.kind = PanelEvent::Kind::key;
                out.flags = modifier_flags(k->state);
                const std::size_t at = static_cast<std::size_t>(k->detail - min_keycode_) * keysyms_per_code_;
                const std::uint32_t sym = k->detail >= min_keycode_ && at < keysyms_.size() ? keysyms_[at] : 0;
                out.key = sym == kKeysymReturn         ? PanelEvent::Key::return_key
                          : sym == kKeysymKeypadEnter ? PanelEvent::Key::keypad_enter
                          : sym == kKeysymEscape      ? PanelEvent::Key::escape
                                                      : PanelEvent::Key::other;
                return out;
            }
            case XCB_EXPOSE:
                out.kind = PanelEvent::Kind::expose;
                return out;
            default:
                if (randr_events_ && (type == randr_event_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                      type == randr_event_base_ + XCB_RANDR_NOTIFY)) {
                    out.kind = PanelEvent::Kind::screen_changed;
                    return out;
                }
                break;  // other events are of no interest
        }
    }
}

int Panel::descriptor() const { return xcb_get_file_descriptor(c_->raw()); }

void Panel::flush() { xcb_flush(c_->raw()); }

}  // namespace orvo::platform::x11
