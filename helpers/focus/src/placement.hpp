#pragma once
// Where the text insertion point lies: rectangles in global points, the
// matching of window frames and the choice between a text range's bounds and
// the element's own frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvo::focus_helper {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    // Left and top edges inside, right and bottom edges outside.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    Point centre() const { return {x + width / 2, y + height / 2}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Whether the left edges, top edges, widths and heights each differ by at
// most 2 points.
bool frames_match(const Rect& a, const Rect& b);

// The overlap of two rectangles; none when it is empty.
std::optional<Rect> intersection(const Rect& a, const Rect& b);

// What the accessibility interface tells of the focused element.
struct ElementFacts {
    bool has_role = false;
    bool text_role = false;             // an entry, a text area or a combo box
    bool secure = false;                // a password field: never reported
    bool has_range = false;             // a selected text range (a caret counts)
    std::optional<Rect> range_bounds;   // the range's bounds, when they could be read
    std::optional<Rect> element_frame;  // present only with a size above 0 both ways
};

// The insertion point of the element inside the frame, or none: the centre of
// the range's bounds when they have a height (inside the frame or nothing),
// else the centre of the part of the element inside the frame.
std::optional<Point> insertion_point(const ElementFacts& element, const Rect& frame);

// Whether the element takes typing that may be reported (a text element or a range, not a
// password field).
bool takes_typing(const ElementFacts& element);

// Whether positions a toolkit gives relative to its own window are places on the screen
// too, where no one tells the toolkit where its window is (a Wayland desktop): only for a
// window that reaches from the origin over the whole recorded frame, as a full-screen one does.
bool window_covers(const std::optional<Rect>& window, const Rect& frame);

// One entry of the window list, front first.
struct ListedWindow {
    std::optional<std::uint32_t> number;
    std::int32_t pid = 0;
    std::int32_t layer = 0;
    std::optional<Rect> bounds;
    std::optional<std::string> title;
};

// Whether the focused element's window (its frame) is the window `number`:
// the first normal window of `pid` whose bounds match the frame decides.
bool matches_window(std::span<const ListedWindow> windows, std::uint32_t number, std::int32_t pid,
                    const std::optional<Rect>& element_window);

}  // namespace orvo::focus_helper
