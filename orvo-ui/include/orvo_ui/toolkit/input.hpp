#pragma once
// The raw input of one frame: our own events, collected from the window
// system's callbacks in arrival order, that the application's hook may
// rewrite or drop before the interface sees them.

#include "orvo_ui/toolkit/keys.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orvo::ui::tk {

// Lengths are points: window pixels divided by pixels per point.
struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };
// What a wheel delta counts: lines (a wheel notch), points (a touchpad) or pages.
enum class WheelUnit : std::uint8_t { Line, Point, Page };

struct KeyEvent {
    Key key{};
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
    bool operator==(const KeyEvent&) const = default;
};
struct TextEvent {
    std::string text;
    bool operator==(const TextEvent&) const = default;
};
struct PointerMoved {
    Vec2 pos;
    bool operator==(const PointerMoved&) const = default;
};
struct PointerGone {
    bool operator==(const PointerGone&) const = default;
};
struct ButtonEvent {
    Vec2 pos;
    PointerButton button{};
    bool pressed = false;
    Modifiers modifiers;
    bool operator==(const ButtonEvent&) const = default;
};
struct WheelEvent {
    WheelUnit unit = WheelUnit::Line;
    Vec2 delta;
    Modifiers modifiers;
    bool operator==(const WheelEvent&) const = default;
};
// A wheel turned with the command key held: a zoom by this factor.
struct ZoomEvent {
    float factor = 1;
    bool operator==(const ZoomEvent&) const = default;
};
struct FocusEvent {
    bool focused = false;
    bool operator==(const FocusEvent&) const = default;
};

using Event = std::variant<KeyEvent, TextEvent, PointerMoved, PointerGone, ButtonEvent, WheelEvent, ZoomEvent, FocusEvent>;

struct RawInput {
    std::vector<Event> events;
    double time = 0;        // the frame's input time in seconds on the toolkit's one clock
    Vec2 screen_size;       // the window's inner size in points
    Modifiers modifiers;    // held at the start of the frame
    bool focused = false;
};

}  // namespace orvo::ui::tk
