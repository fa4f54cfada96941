#include "orvo_core/telemetry.hpp"

#include <cerrno>

namespace orvo::core {

ORVO_JSON_DEFINE(EventKind, json::enumeration<EventKind>("EventKind",
    "typing", "scroll", "move", "ink_cursor", "click", "leave"))

ORVO_JSON_DEFINE(MouseButton, json::enumeration<MouseButton>("MouseButton", "left", "right", "other"))

ORVO_JSON_DEFINE(Event, json::record<Event>("Event",
    json::omittable("click_region", &Event::click_region),
    json::omittable("button", &Event::button),
    json::required("kind", &Event::kind),
    json::required("at", &Event::at),
    json::required("position", &Event::position)))

std::expected<Event, JsonError> parse_event(std::string_view line) { return json::from_text<Event>(line); }

std::expected<void, JsonError> append_event(std::string& out, const Event& event) {
    auto text = json::to_text(event, json::Layout::Compact);
    if (!text) return std::unexpected(std::move(text.error()));
    out += *text;
    return {};
}

std::expected<void, std::error_code> write_event(std::FILE* file, const Event& event) {
    auto text = json::to_text(event, json::Layout::Compact);
    if (!text) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (std::fwrite(text->data(), 1, text->size(), file) != text->size()) {
        return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
    }
    return {};
}

std::expected<std::vector<Event>, Error> read_telemetry(std::string_view text) {
    std::vector<Event> events;
    TelemetryLines lines(text);
    while (auto line = lines.next()) {
        auto event = parse_event(*line);
        if (!event) return std::unexpected(Error::event(lines.number(), event.error().to_string()));
        events.push_back(std::move(*event));
    }
    return events;
}

}  // namespace orvo::core
