#pragma once
// Lane items come by the thousand at a low zoom, and in a frame only the few
// under the pointer, under a press or with the keyboard focus can take input.
// These helpers leave the others out of the toolkit's per-item work, which
// gives them nothing in such a frame.

#include "orvo_ui/toolkit/ui.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace orvo::ui::timeline {

// Whether the item of this id on this rectangle can take input in this frame:
// the pointer is over it (within a point), it holds a press or the keyboard
// focus, or a keyboard move or a pop-up is under way.
bool takes_input(std::uint32_t id, const tk::Rect& rect);

// The same test for the many items of one lane: what it depends on besides
// the item (the pointer, the press, the keyboard focus, a keyboard move or a
// pop-up under way) read once before them.
class Reach {
public:
    static Reach now();
    bool takes_input(std::uint32_t id, const tk::Rect& rect) const {
        return every_ || id == active_ || id == nav_ || rect.expand(1).contains(pointer_);
    }
    // Whether an item inside `area` can take input only by being the active
    // or the focused one: the pointer is away from it and no keyboard move or
    // pop-up is under way.
    bool away_from(const tk::Rect& area) const { return !every_ && !area.expand(1).contains(pointer_); }
    std::uint32_t active() const { return active_; }
    std::uint32_t focused() const { return nav_; }

private:
    std::uint32_t active_ = 0, nav_ = 0;
    bool every_ = false;
    tk::Vec2 pointer_;
};

// The toolkit's response for an item that can take input in this frame
// (tk::interact_beneath when `beneath`); none for any other, which the
// toolkit would give nothing but its id and rectangle.
std::optional<tk::Response> reached_item(tk::Ui& ui, const Reach& reach, std::uint32_t id, const tk::Rect& rect, tk::Sense sense,
                                         bool beneath = false);

// tk::interact (tk::interact_beneath when `beneath`) for an item that can take
// input in this frame; for any other a response that only names the item
// (its id, rectangle and enabled state), as tk::interact would give it.
tk::Response lane_item(tk::Ui& ui, std::uint32_t id, const tk::Rect& rect, tk::Sense sense, bool beneath = false);
// The same with the lane's reach read once.
tk::Response lane_item(tk::Ui& ui, const Reach& reach, std::uint32_t id, const tk::Rect& rect, tk::Sense sense, bool beneath = false);

// Whether any part of the rectangle lies in `clip` (what painting is clipped to).
inline bool in_sight(const tk::Rect& r, const tk::Rect& clip) {
    return r.max.x >= clip.min.x && r.min.x <= clip.max.x && r.max.y >= clip.min.y && r.min.y <= clip.max.y;
}

// The smallest rectangle holding both (just `b` without `a`).
inline tk::Rect united(const std::optional<tk::Rect>& a, const tk::Rect& b) {
    if (!a) return b;
    return {{std::min(a->min.x, b.min.x), std::min(a->min.y, b.min.y)}, {std::max(a->max.x, b.max.x), std::max(a->max.y, b.max.y)}};
}

// Whether a rectangle painted without antialiasing (no rounding) from x = a
// to b points covers the centre of a pixel column at `scale` pixels a point,
// give or take a sixteenth of a pixel; one that covers none paints nothing
// (a removed stretch of a second on a two-hour lane).
bool covers_pixel_column(float a, float b, float scale);

// A run along x of rectangles of one colour and height, painted without
// antialiasing: a rectangle that overlaps the run, or whose gap to it covers
// no pixel column, joins it, and the run painted as one rectangle from its
// left to its right covers the pixels its rectangles would.
class ColumnRun {
public:
    explicit operator bool() const { return open_; }
    float from() const { return from_; }
    float to() const { return to_; }
    void start(float a, float b) {
        from_ = a;
        to_ = b;
        open_ = true;
    }
    // Widens the run by a .. b where that keeps the pixels; false (the run
    // as it was) where it does not or no run is open.
    bool join(float a, float b, float scale);

private:
    float from_ = 0, to_ = 0;
    bool open_ = false;
};

}  // namespace orvo::ui::timeline
