#pragma once
// What the live-drawing overlay keeps while the presenter draws: the tools,
// timed samples and strokes; the toolbar's layout and hits; and the canvas
// that turns pointer input into strokes within the run's limits, hands them
// over when drawing mode ends and lets them fade.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvo::ink_helper {

enum class Tool : std::uint8_t { pen, marker, arrow, roundedRectangle, oval, line };

inline constexpr std::array<Tool, 6> kTools{Tool::pen, Tool::marker, Tool::arrow, Tool::roundedRectangle, Tool::oval,
                                            Tool::line};

// The text of a tool in the stroke log.
std::string_view tool_text(Tool tool);
// The tool of exactly that text (case-sensitive); none for any other text.
std::optional<Tool> tool_from_text(std::string_view text);

using Rgb = std::array<std::uint8_t, 3>;
inline constexpr std::array<Rgb, 4> kColors{{{255, 196, 48}, {248, 76, 99}, {60, 220, 182}, {68, 166, 255}}};

// Stroke limits of one run.
inline constexpr std::size_t kMaxStrokes = 8000;
inline constexpr std::size_t kMaxSamples = 100000;

struct Sample {
    std::int64_t at = 0;       // host-clock nanoseconds
    double x = 0, y = 0;       // fractions of the view, 0 at the left and top
    bool constrained = false;  // a shape drawn as a square or circle (absent when false)

    friend bool operator==(const Sample&, const Sample&) = default;
};

struct Stroke {
    Tool tool = Tool::pen;
    Rgb color{};
    std::vector<Sample> points;  // never empty
    std::int64_t end = 0;        // 0 until committed, then the fade's start

    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Point {
    double x = 0, y = 0;
};

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return !(width > 0) || !(height > 0); }
    bool contains(Point p) const { return !empty() && p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    friend bool operator==(const Box&, const Box&) = default;
};

// The toolbar of a view: ten slots (six tools, four colours) in one row of
// ten or two rows of five, centred along the top; empty on a view too small.
struct Toolbar {
    int columns = 10;
    int rows = 1;
    double slot_width = 0;
    Box box;  // empty: no toolbar

    // The drawn cell of slot i.
    Box cell(int slot) const;
};
inline constexpr int kSlotCount = 10;
Toolbar toolbar_for(double width, double height);

// What a press in the toolbar's box hits: a slot, or its margin past the last column or row.
struct ToolbarHit {
    bool inside = false;
    std::optional<int> slot;
};
ToolbarHit hit_toolbar(const Toolbar& toolbar, Point p);

// The modifier masks of the three gesture keys.
struct Keys {
    std::uint64_t draw = 524288;
    std::uint64_t marker = 131072;
    std::uint64_t arrow = 1048576;
};
// Whether every bit of the mask is set in the flags.
inline bool held(std::uint64_t mask, std::uint64_t flags) { return (flags & mask) == mask; }

// The opacity of a fading stroke: 1 at its end, smoothly down to 0 after the fade.
double fade_opacity(const Stroke& stroke, std::int64_t now, std::int64_t fade_ns);

class Canvas {
public:
    Canvas(std::int64_t fade_ns, Keys keys) : fade_ns_(fade_ns), keys_(keys) {}

    void resize(double width, double height) {
        width_ = width;
        height_ = height;
    }
    double width() const { return width_; }
    double height() const { return height_; }
    Toolbar toolbar() const { return toolbar_for(width_, height_); }

    // The tool a stroke started with these modifier flags gets.
    Tool effective_tool(std::uint64_t flags) const;
    // A sample at a view point, clamped into the view.
    Sample sample(Point p, Tool tool, std::uint64_t flags, std::int64_t now) const;
    // Adds the sample unless it repeats the last one; refused past the sample limit.
    void append(const Sample& sample, Stroke& stroke);

    // Pointer input, in view points with the event's modifier flags.
    void press(Point p, std::uint64_t flags, std::int64_t now);
    void drag(Point p, std::uint64_t flags, std::int64_t now);
    void release(Point p, std::uint64_t flags, std::int64_t now);

    // Drawing mode begins: pointer input makes strokes.
    void begin_drawing() { held_ = true; }
    // Drawing mode ends: the strokes drawn since it began, in order, each with
    // its end set (now, or just after its last sample); they go on fading
    // when the fade is above zero.
    std::vector<Stroke> end_drawing(std::int64_t now);
    bool drawing() const { return held_; }

    // A shape that turns into a square or back while the pointer stands
    // still: a sample at the last place when the marker key's state changed.
    void refresh_constraint(bool marker_held, std::int64_t now);
    // Drops the strokes whose fade is over; whether any were fading before.
    bool expire(std::int64_t now);

    const std::vector<Stroke>& strokes() const { return strokes_; }
    const std::vector<Stroke>& fading() const { return fading_; }
    bool has_current() const { return current_.has_value(); }
    Tool tool() const { return tool_; }
    int color() const { return color_; }
    bool limited() const { return limited_; }
    std::size_t stroke_count() const { return count_; }
    std::size_t sample_count() const { return samples_; }
    std::int64_t fade_ns() const { return fade_ns_; }
    const Keys& keys() const { return keys_; }

private:
    std::int64_t fade_ns_;
    Keys keys_;
    double width_ = 0, height_ = 0;
    std::vector<Stroke> fading_;
    bool held_ = false;
    Tool tool_ = Tool::pen;
    int color_ = 0;
    std::vector<Stroke> strokes_;
    std::optional<std::size_t> current_;  // index into strokes_ (the last one)
    std::size_t samples_ = 0;
    std::size_t count_ = 0;
    bool limited_ = false;
};

}  // namespace orvo::ink_helper
