#pragma once
// Telemetry: the pointer and keyboard activity of a recording, one compact JSON
// event per line of the bundle's telemetry file, in source time.

#include "orvo_core/auto_zoom.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_core/model.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvo::core {

enum class EventKind : std::uint8_t { typing, scroll, move, ink_cursor, click, leave };

enum class MouseButton : std::uint8_t { left, right, other };

struct Event {
    std::optional<ClickRegion> click_region;  // clicks only: what changed in response
    std::optional<MouseButton> button;        // clicks only
    EventKind kind = EventKind::move;
    Tick at;         // source time
    Point position;  // in the unzoomed source frame

    friend bool operator==(const Event&, const Event&) = default;
};

ORVO_JSON_CODEC(EventKind);
ORVO_JSON_CODEC(MouseButton);
ORVO_JSON_CODEC(Event);

// One event from the text of one line.
std::expected<Event, JsonError> parse_event(std::string_view line);

// Appends the compact JSON of the event; the caller adds the line feed.
std::expected<void, JsonError> append_event(std::string& out, const Event& event);

// Writes the compact JSON of the event to a buffered file; the caller adds the
// line feed. An event the JSON writer refuses (a coordinate that is not finite)
// gives invalid_argument; a failed write gives the system's error.
std::expected<void, std::error_code> write_event(std::FILE* file, const Event& event);

// Every event of a telemetry text. Lines end in a line feed (a carriage return
// before it is dropped); a last line without one still counts. A line that does
// not hold exactly one event, a blank one included, fails the whole text with
// the Event error carrying the 1-based line number.
std::expected<std::vector<Event>, Error> read_telemetry(std::string_view text);

}  // namespace orvo::core
