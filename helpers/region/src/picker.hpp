#pragma once
// The region picker's gestures on a display of whole points: drawing a new
// selection, moving it by its middle, resizing it by a corner or an edge;
// the cursor each place asks for; the floating bar's layout and place; the
// texts of the two languages and the result line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::region_helper {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    bool contains(Point p) const { return p.x >= x && p.x < max_x() && p.y >= y && p.y < max_y(); }
    // Whether the two overlap with some area.
    bool intersects(const Rect& o) const {
        return width > 0 && height > 0 && o.width > 0 && o.height > 0 && x < o.max_x() && o.x < max_x() &&
               y < o.max_y() && o.y < max_y();
    }
    // Whether o lies inside, edges touching.
    bool contains(const Rect& o) const { return o.x >= x && o.y >= y && o.max_x() <= max_x() && o.max_y() <= max_y(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class Grip : std::uint8_t { topLeft, topRight, bottomLeft, bottomRight, left, right, top, bottom };
inline constexpr Grip kGrips[] = {Grip::topLeft, Grip::topRight, Grip::bottomLeft, Grip::bottomRight,
                                  Grip::left,    Grip::right,    Grip::top,        Grip::bottom};

struct Axes {
    int x = 0, y = 0;
};
Axes axes(Grip grip);
// The grip's handle centre on the rectangle.
Point grip_center(Grip grip, const Rect& r);

struct Mode {
    enum class Kind : std::uint8_t { resize, draw, move };
    Kind kind = Kind::draw;
    Grip grip = Grip::topLeft;  // for resize
    friend bool operator==(const Mode&, const Mode&) = default;
};

enum class Cursor : std::uint8_t { arrow, crosshair, resize, open_hand, closed_hand };
struct CursorChoice {
    Cursor cursor = Cursor::crosshair;
    Grip grip = Grip::topLeft;  // for resize
    friend bool operator==(const CursorChoice&, const CursorChoice&) = default;
};

// min(upper, max(value, lower)): upper wins when lower exceeds it.
double limit(double value, double lower, double upper);

// The bar's parts in its own coordinates, from the widths of its texts.
struct BarLayout {
    double width = 0, height = 0;
    Rect hint, size, cancel, done;
};
inline constexpr double kButtonHeight = 22;
BarLayout layout_bar(double hint_width, double size_width, double cancel_text_width, double done_text_width,
                     double label_height);

struct Texts {
    std::string_view no_selection, selection, done, cancel;
};
// English exactly when ORVOPLENK_LANGUAGE is "en".
bool english_from(const char* language);
Texts texts(bool english);

class Picker {
public:
    Picker(double width, double height, std::optional<Rect> selection);

    // An event's place as a whole point inside the view.
    Point point(double x, double y) const;
    Mode hit(Point p) const;
    CursorChoice cursor_at(Point p) const;

    void press(Point p);
    void drag(Point p);
    void release(Point p);
    bool dragging() const { return drag_.has_value(); }

    const std::optional<Rect>& selection() const { return selection_; }
    // The bar's size; the bar is placed again (unless a drag is in progress).
    void set_bar_size(double width, double height);
    const Rect& bar() const { return bar_; }

    std::string_view hint(const Texts& t) const { return selection_ ? t.selection : t.no_selection; }
    std::string size_text() const;
    bool done_enabled() const { return selection_.has_value(); }
    // "[x,y,w,h]\n" of the selection; none without one.
    std::optional<std::string> result_line() const;

    double width() const { return width_; }
    double height() const { return height_; }

private:
    struct Drag {
        Mode mode;
        Point start;
        std::optional<Rect> original;
    };
    void place_bar();

    double width_, height_;
    std::optional<Rect> selection_;
    std::optional<Drag> drag_;
    Rect bar_;
};

}  // namespace orvo::region_helper
