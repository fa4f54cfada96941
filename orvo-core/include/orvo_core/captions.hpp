#pragma once
// Spoken-word captions in source time and the settings that say how they look.

#include "orvo_core/error.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvo::core {

// One caption cue. The words of its text are the runs of characters that are
// not White_Space; word_starts, when present, gives each word's onset
// relative to range.start.
struct Caption {
    std::vector<Tick> word_starts;
    Trim range;        // the source interval in which the caption shows
    std::string text;  // may hold line feeds

    // The caption cut to the source span [span_start, span_end) and moved so
    // that span_start lies at output_start; nothing when they do not overlap.
    // A cut caption with word timing keeps the words spoken inside the span
    // (the one in progress at the cut included), joined by single spaces.
    std::optional<Caption> clipped(Tick span_start, Tick span_end, Tick output_start) const;

    // The index of the word spoken at source time t: by the onsets when there
    // are any, else with the words spread evenly over the caption.
    std::size_t active_word(Tick t) const;

    friend bool operator==(const Caption&, const Caption&) = default;
};

enum class CaptionStyle : std::uint8_t { classic, hype, word_focus, neo_minimal };

// Where the captions sit: the style's own place, top, centre, bottom, or a
// custom centre as fractions of the canvas.
struct CaptionPosition {
    struct Template {
        friend bool operator==(Template, Template) = default;
    };
    struct Top {
        friend bool operator==(Top, Top) = default;
    };
    struct Center {
        friend bool operator==(Center, Center) = default;
    };
    struct Bottom {
        friend bool operator==(Bottom, Bottom) = default;
    };
    std::variant<Template, Top, Center, Bottom, Point> value;  // Point: custom

    static CaptionPosition custom(Point p) { return {p}; }
    const Point* as_custom() const { return std::get_if<Point>(&value); }

    // A custom centre lies inside 0..1 on both axes (NaN fails); else
    // messages::caption_center. The other positions pass.
    std::expected<void, Error> validate() const;

    friend bool operator==(const CaptionPosition&, const CaptionPosition&) = default;
};

// Typeface, size and colour over the style's own.
struct CaptionTypography {
    std::optional<TextFont> font;
    std::uint16_t size_percent = 100;  // of the style's size, 50 to 200
    std::optional<Rgb> color;

    // size_percent inside 50..200; else messages::caption_font_size.
    std::expected<void, Error> validate() const;

    friend bool operator==(const CaptionTypography&, const CaptionTypography&) = default;
};

// The caption list rule against the duration: at most 12000 captions in time
// order without overlaps (messages::captions), then for each caption its range
// (messages::trim), its word timing (messages::caption_word_timing) and its
// text (messages::caption_text).
std::expected<void, Error> validate_captions(std::span<const Caption> captions, Tick duration);

ORVO_JSON_CODEC(Caption);
ORVO_JSON_CODEC(CaptionStyle);
ORVO_JSON_CODEC(CaptionPosition);
ORVO_JSON_CODEC(CaptionTypography);

}  // namespace orvo::core
