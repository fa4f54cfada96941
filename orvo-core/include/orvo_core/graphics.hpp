#pragma once
// Graphics: timed lines, arrows, shapes, text blocks and GIFs on the output
// canvas, and redaction, blur and spotlight masks on the recorded screen.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_core/shared.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::core {

enum class TextFont : std::uint8_t { inter, source_serif4, ibm_plex_mono };

// The data of a "text" graphic.
struct TextBlock {
    std::string content;  // may hold tabs and line breaks
    TextFont font = TextFont::inter;
    std::uint16_t size = 0;  // pixels on a 1080-pixel-high canvas

    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// What a graphic draws, with the kind's own data. The kinds without data are
// written as their name ("line"), the others as {"blur": {"strength": 40}},
// {"text": {...}} and {"gif": {"data": "..."}}.
struct GraphicKind {
    struct Line { friend bool operator==(Line, Line) = default; };
    struct Arrow { friend bool operator==(Arrow, Arrow) = default; };
    struct Rectangle { friend bool operator==(Rectangle, Rectangle) = default; };
    struct Ellipse { friend bool operator==(Ellipse, Ellipse) = default; };
    struct RoundedSquare { friend bool operator==(RoundedSquare, RoundedSquare) = default; };
    struct Circle { friend bool operator==(Circle, Circle) = default; };
    struct Redact { friend bool operator==(Redact, Redact) = default; };
    struct Blur {
        std::uint8_t strength = 0;  // 1 to 100
        friend bool operator==(const Blur&, const Blur&) = default;
    };
    struct Spotlight { friend bool operator==(Spotlight, Spotlight) = default; };
    struct Gif {
        SharedText data;  // Base64 text of an animated GIF file
        friend bool operator==(const Gif&, const Gif&) = default;
    };
    // In the kinds' order, which is their numbering.
    enum class Type : std::uint8_t {
        line, arrow, rectangle, ellipse, rounded_square, circle, redact, blur, spotlight, text, gif
    };
    using Value = std::variant<Line, Arrow, Rectangle, Ellipse, RoundedSquare, Circle, Redact, Blur, Spotlight,
                               TextBlock, Gif>;

    Value value;

    Type type() const { return static_cast<Type>(value.index()); }
    const Blur* as_blur() const { return std::get_if<Blur>(&value); }
    const TextBlock* as_text() const { return std::get_if<TextBlock>(&value); }
    const Gif* as_gif() const { return std::get_if<Gif>(&value); }

    friend bool operator==(const GraphicKind&, const GraphicKind&) = default;
};

// One timed annotation; the list order is the drawing order.
struct Graphic {
    GraphicKind kind;
    Trim range;  // source time in which it shows
    Point a;     // start of a line, or the top-left corner of the box
    Point b;     // end of a line, tip of an arrow, or the bottom-right corner
    Rgb color{};
    float stroke = 0.0f;  // line width as a fraction of the shorter canvas edge
    bool filled = false;
    std::uint8_t opacity = 255;
    bool visible = true;

    // The graphics list rule against the duration, first failure wins: at most
    // 64 graphics (messages::too_many_graphics); for each in order its range
    // (messages::trim), blur strength 1..100 (messages::blur_strength),
    // points inside 0..1 and stroke inside 0.0005..0.1, a line that is no
    // point and every other box with `a` strictly above and left of `b`
    // (messages::graphic_geometry), text of size 8..256 with at most 2048
    // characters and no control character but tab, line feed and carriage
    // return (messages::text_block), GIF text of 1 to 11,184,812 bytes
    // (messages::gif_size); then all GIF texts together at most 25,165,824
    // bytes (messages::gif_total).
    static std::expected<void, Error> validate_all(std::span<const Graphic> graphics, Tick duration);

    friend bool operator==(const Graphic&, const Graphic&) = default;
};

// The documentation texts that the tool schemas publish with these records.
namespace graphic_docs {
inline constexpr std::string_view redact = "Solid, opaque cover in source coordinates.";
inline constexpr std::string_view blur = "Soften screen details inside the source rectangle. Strength is 1–100.";
inline constexpr std::string_view spotlight = "Keep this source region bright and dim the surrounding screen.";
inline constexpr std::string_view key_a = "Line endpoints, or the opposite corners of a bounding rectangle.";
inline constexpr std::string_view key_stroke =
    "Stroke width as a fraction of the shorter canvas edge, from 0.0005 to 0.1.";
inline constexpr std::string_view key_opacity = "Opacity from 0 (transparent) to 255 (opaque).";
inline constexpr std::string_view key_text_size = "Font size in pixels on a 1080-pixel-high canvas, from 8 to 256.";
}  // namespace graphic_docs

ORVO_JSON_CODEC(TextFont);
ORVO_JSON_CODEC(TextBlock);
ORVO_JSON_CODEC(GraphicKind::Blur);
ORVO_JSON_CODEC(GraphicKind::Gif);
ORVO_JSON_CODEC(GraphicKind);
ORVO_JSON_CODEC(Graphic);

}  // namespace orvo::core
