#pragma once
// On-screen panels of the helper programs: override-redirect windows that no
// window manager moves, frames or focuses, kept above the others. With a
// compositing manager a panel has a 32-bit ARGB visual and shows what it
// paints blended over the screen; without one it is opaque where its bounding
// shape lets it show. Its input shape decides where clicks reach it; pointer
// and keyboard grabs take input wherever it happens. The panel's own events
// come back as plain records.

#include "orvo_platform/x11.hpp"
#include "orvo_platform/x11_grab.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace orvo::platform::x11 {

// The main display among the monitors: the primary one, else the first; null without monitors.
const Monitor* main_monitor(std::span<const Monitor> monitors);

enum class CursorShape : std::uint8_t {
    crosshair,
    arrow,
    resize_top_left,
    resize_top_right,
    resize_bottom_left,
    resize_bottom_right,
    resize_left,
    resize_right,
    resize_top,
    resize_bottom,
    open_hand,
    closed_hand,
};

struct PanelEvent {
    enum class Kind : std::uint8_t {
        press,           // a pointer button went down
        release,         // it came up
        motion,          // the pointer moved
        key,             // a key went down
        expose,          // part of the panel must be painted again
        screen_changed,  // the screen's size or its monitors changed
    };
    enum class Key : std::uint8_t { other, return_key, keypad_enter, escape };

    Kind kind = Kind::motion;
    std::int32_t x = 0, y = 0;  // in the panel, for pointer events
    std::uint8_t button = 0;
    std::uint64_t flags = 0;    // modifiers held, as modifier_flags
    Key key = Key::other;
};

class Panel {
public:
    struct Options {
        std::string title;
        Area area;               // root coordinates
        bool translucent = true;  // an ARGB visual when a compositing manager runs
        bool keyboard = false;    // key events are wanted
        bool screen_changes = false;  // RandR changes of the screen are wanted
    };

    // Creates the panel unmapped; its input shape starts empty (clicks pass through).
    static std::expected<Panel, X11Error> open(const Connection& c, const Options& options);

    Panel(Panel&& other) noexcept;
    Panel& operator=(Panel&&) = delete;
    ~Panel();

    std::uint32_t id() const { return window_; }
    // Whether the panel blends its pixels over the screen (ARGB visual under a compositing manager).
    bool translucent() const { return argb_; }
    const Area& area() const { return area_; }

    void map();
    void unmap();
    bool mapped() const { return mapped_; }
    // Moves and resizes the panel, keeping it above the others.
    void place(const Area& area);

    // Paints a picture of the panel's size (cairo ARGB32, premultiplied) onto it:
    // blended when translucent, else its colour channels as they are.
    void paint(cairo_surface_t* picture);

    // Clicks reach the panel only inside these rectangles (none: they all pass through).
    void set_input(std::span<const Area> boxes);
    void set_input_everywhere();
    // Without a compositing manager: the panel shows only where the picture's
    // alpha is above zero (an empty picture hides it). Nothing when translucent.
    void shape_to(cairo_surface_t* picture);

    // Takes the pointer wherever it is, with that cursor; events come in panel coordinates.
    std::expected<void, X11Error> grab_pointer(CursorShape cursor);
    void release_pointer();
    std::expected<void, X11Error> grab_keyboard();
    void set_cursor(CursorShape cursor);

    // The next event already received, without waiting.
    std::optional<PanelEvent> next_event();
    // The connection's descriptor, readable when events arrive.
    int descriptor() const;
    void flush();
    // The cairo surface it paints through (its device is that of the connection).
    cairo_surface_t* surface() const { return surface_; }

private:
    Panel() = default;
    std::uint32_t cursor(CursorShape shape);

    const Connection* c_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t colormap_ = 0;
    std::uint32_t visual_ = 0;
    std::uint8_t depth_ = 0;
    bool argb_ = false;
    bool mapped_ = false;
    Area area_;
    cairo_surface_t* surface_ = nullptr;
    void* cursor_context_ = nullptr;  // xcb_cursor_context_t
    std::vector<std::uint32_t> cursors_;
    std::uint8_t randr_event_base_ = 0;
    bool randr_events_ = false;
    // The keysym of each keycode (first column), from min_keycode on.
    std::vector<std::uint32_t> keysyms_;
    std::uint8_t min_keycode_ = 0;
    std::uint8_t keysyms_per_code_ = 0;
};

}  // namespace orvo::platform::x11
