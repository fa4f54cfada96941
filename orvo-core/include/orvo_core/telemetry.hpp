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

// The event of a line in the compact form the recorder writes, or nothing for
// any other text (which may still be a valid event in another layout).
std::optional<Event> parse_compact_event(std::string_view line);

// One event from the text of one line.
std::expected<Event, JsonError> parse_event(std::string_view line);

// Appends the compact JSON of the event; the caller adds the line feed.
std::expected<void, JsonError> append_event(std::string& out, const Event& event);

// Writes the compact JSON of the event to a buffered file; the caller adds the
// line feed. An event the JSON writer refuses (a coordinate that is not finite)
// gives invalid_argument; a failed write gives the system's error.
std::expected<void, std::error_code> write_event(std::FILE* file, const Event& event);

// The lines of a telemetry text, each without its line feed (and a carriage
// return before it); a last piece without a line feed is a line unless empty.
class TelemetryLines {
public:
    explicit TelemetryLines(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> next() {
        if (rest_.empty()) return std::nullopt;
        ++number_;
        const std::size_t end = rest_.find('\n');
        std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        return line;
    }
    // The number of the line last given, counted from 1.
    std::size_t number() const { return number_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

// Every event of a telemetry text. Lines end in a line feed (a carriage return
// before it is dropped); a last line without one still counts. A line that does
// not hold exactly one event, a blank one included, fails the whole text with
// the Event error carrying the 1-based line number.
std::expected<std::vector<Event>, Error> read_telemetry(std::string_view text);

}  // namespace orvo::core
