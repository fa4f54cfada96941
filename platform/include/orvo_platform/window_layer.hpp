#pragma once
// The editor's windows outside its main window, over X11: the screens with
// their frames, work areas and identifiers, the pointer, the editor's own
// top-level windows, the states that keep a panel above the others and on
// every desktop, and overlay windows (override-redirect, click-through,
// stacked by level) that show a cairo picture.
//
// Geometry is in screen points with the origin at the bottom-left corner of
// the primary display and y upwards; root coordinates convert through the
// primary display's height. One point is one pixel here.

#include "orvo_platform/x11.hpp"
#include "orvo_platform/x11_panel.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace orvo::platform::window_layer {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    // Half-open: the left and bottom edges belong to the rectangle, the right and top ones do not.
    bool contains(Point p) const { return p.x >= x && p.x < max_x() && p.y >= y && p.y < max_y(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Screen {
    // The capture engine's display identifier: the atom of the RandR monitor's name.
    std::uint32_t monitor = 0;
    std::string name;
    bool primary = false;
    Rect frame;    // the whole monitor
    Rect visible;  // its part of the window manager's work area; the whole monitor without one
};

// The screen's display identifier; none for a screen without one.
std::optional<std::uint32_t> screen_id(const Screen& screen);

// The screen holding the point, else none.
const Screen* screen_at(const std::vector<Screen>& screens, Point p);

// Moves a rectangle of that size to `origin` clamped into `area`: a rectangle
// larger than the area is pinned to its left or bottom edge.
Point clamp_origin(Point origin, double width, double height, const Rect& area);

// The work area of one monitor: the window manager's work area intersected
// with it, or the whole monitor when there is none (or they do not meet).
x11::Area work_area_of(const x11::Area& monitor, const std::optional<x11::Area>& work_area);

class Overlay;

class Layer {
public:
    // Connects to the display of $DISPLAY; the calling thread becomes the layer's main thread.
    static std::expected<std::unique_ptr<Layer>, x11::X11Error> open();

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer();

    const x11::Connection& connection() const { return c_; }
    // Whether the caller runs on the thread that opened the layer.
    bool on_main_thread() const { return std::this_thread::get_id() == main_; }

    // The monitors, primary first; empty when the server cannot tell.
    std::vector<Screen> screens() const;
    // The primary screen, else the first; none without monitors.
    std::optional<Screen> main_screen() const;

    // Conversions between root rectangles and screen points.
    Rect to_points(const x11::Area& root) const;
    x11::Area to_root(const Rect& points) const;

    // The pointer's position; none when it cannot be read.
    std::optional<Point> pointer() const;

    struct OwnWindow {
        std::uint32_t id = 0;
        std::string title;
        Rect frame;  // outer frame, decorations included
        bool override_redirect = false;  // an overlay of its own, not a window of the window manager
    };
    // The viewable top-level windows of this process, front first.
    std::vector<OwnWindow> own_windows() const;
    // The first of them titled exactly `title`.
    std::optional<OwnWindow> own_window(const std::string& title) const;

    // A window's outer frame; none when it is gone.
    std::optional<Rect> frame(std::uint32_t window) const;
    // Moves a window so that its outer frame has that origin and, when given, that size.
    // False when the move was not taken: under sway, a window it does not manage yet (an
    // X11 window is mapped before sway has it) or a sway that refused or did not answer.
    bool set_frame(std::uint32_t window, Point origin, std::optional<std::pair<double, double>> size = {}) const;
    // The screen holding most of a frame, else the main screen.
    std::optional<Screen> screen_of(const Rect& frame) const;

    // Asks for a floating panel's states: above the others, on every desktop,
    // out of the task bar and the pager (set before mapping, requested from
    // the window manager after).
    void set_panel_states(std::uint32_t window) const;

    void flush() const;

private:
    friend class Overlay;
    explicit Layer(x11::Connection c);
    void stack_overlays();

    x11::Connection c_;
    std::thread::id main_;
    struct Stacked {
        Overlay* overlay;
        int level;
    };
    std::vector<Stacked> overlays_;
};

// A borderless override-redirect window that shows a picture over a part of
// the screen, ignores the pointer (clicks reach the windows below) and keeps
// its place among the other overlays by its level (higher above lower).
// Translucent under a compositing manager; without one, it shows only where
// the picture's alpha is above zero.
class Overlay {
public:
    // `keyboard`: key events are wanted (while the overlay holds a keyboard grab).
    static std::expected<std::unique_ptr<Overlay>, x11::X11Error> open(Layer& layer, const std::string& title,
                                                                      const Rect& frame, int level,
                                                                      bool keyboard = false);
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
    ~Overlay();  // hides it

    std::uint32_t id() const { return panel_.id(); }
    const Rect& frame() const { return frame_; }
    int level() const { return level_; }
    bool visible() const { return panel_.mapped(); }
    bool translucent() const { return panel_.translucent(); }

    // Moves and resizes it.
    void set_frame(const Rect& frame);
    void set_title(const std::string& title);
    // Shows a premultiplied ARGB32 image surface of the window's size (kept
    // to paint it again whenever the server asks).
    void paint(cairo_surface_t* picture);
    void show();
    void hide();
    // Handles the events received so far: paints again what was exposed.
    // Pointer and key events are given back, in order.
    std::vector<x11::PanelEvent> pump();
    // The underlying panel, for grabs and input shapes.
    x11::Panel& panel() { return panel_; }

private:
    Overlay(Layer& layer, std::unique_ptr<x11::Connection> c, x11::Panel panel, const Rect& frame, int level)
        : layer_(&layer), c_(std::move(c)), panel_(std::move(panel)), frame_(frame), level_(level) {}
    void repaint();

    Layer* layer_;
    // Its own connection: its events are its own.
    std::unique_ptr<x11::Connection> c_;
    x11::Panel panel_;
    Rect frame_;
    int level_;
    cairo_surface_t* picture_ = nullptr;
};

}  // namespace orvo::platform::window_layer
