#include "orvo_core/telemetry.hpp"

#include <cerrno>
#include <charconv>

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

namespace {

// The compact form the recorder writes, read in place: keys without white
// space, each at most once, values of the exact shapes below. Anything else
// gives nothing and is left to the general record reader, which then accepts
// or refuses it with its own message; what this reader accepts, that one
// accepts too, with the same values.
class CompactEvent {
public:
    explicit CompactEvent(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Event> read() {
        Event ev;
        bool kind = false, at = false, position = false, button = false, region = false;
        if (!eat('{')) return std::nullopt;
        do {
            std::string_view key;
            if (!string(key) || !eat(':')) return std::nullopt;
            if (key == "kind" && !kind) {
                kind = true;
                if (!kind_value(ev.kind)) return std::nullopt;
            } else if (key == "at" && !at) {
                at = true;
                std::string_view token;
                bool integer = false;
                if (!number(token, integer) || !integer) return std::nullopt;
                auto t = tick_from_json_number(token);
                if (!t) return std::nullopt;
                ev.at = *t;
            } else if (key == "position" && !position) {
                position = true;
                if (!point(ev.position)) return std::nullopt;
            } else if (key == "button" && !button) {
                button = true;
                MouseButton b{};
                if (!button_value(b)) return std::nullopt;
                ev.button = b;
            } else if (key == "click_region" && !region) {
                region = true;
                ClickRegion r;
                if (!literal("{\"lo\":") || !point(r.lo) || !literal(",\"hi\":") || !point(r.hi) || !eat('}')) {
                    return std::nullopt;
                }
                ev.click_region = r;
            } else {
                return std::nullopt;
            }
        } while (eat(','));
        if (!eat('}') || p_ != end_ || !kind || !at || !position) return std::nullopt;
        return ev;
    }

private:
    bool eat(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool literal(std::string_view s) {
        if (static_cast<std::size_t>(end_ - p_) < s.size() || std::string_view(p_, s.size()) != s) return false;
        p_ += s.size();
        return true;
    }
    // A string without escapes or control characters.
    bool string(std::string_view& out) {
        if (!eat('"')) return false;
        const char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '\\' || c < 0x20 || c >= 0x80) return false;
            ++p_;
        }
        if (p_ == end_) return false;
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }
    // A JSON number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(std::string_view& out, bool& integer) {
        const char* start = p_;
        integer = true;
        const auto digits = [&] {
            const char* d = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            return p_ - d;
        };
        eat('-');
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (digits() == 0) {
            return false;
        }
        if (eat('.')) {
            integer = false;
            if (digits() == 0) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (!eat('+')) eat('-');
            if (digits() == 0) return false;
        }
        if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return false;
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
    }
    bool f64(double& out) {
        std::string_view token;
        bool integer = false;
        if (!number(token, integer)) return false;
        auto r = std::from_chars(token.data(), token.data() + token.size(), out);
        return r.ec == std::errc() && r.ptr == token.data() + token.size();
    }
    bool point(Point& out) {
        return literal("{\"x\":") && f64(out.x) && literal(",\"y\":") && f64(out.y) && eat('}');
    }
    bool kind_value(EventKind& out) {
        std::string_view s;
        if (!string(s)) return false;
        static constexpr std::pair<std::string_view, EventKind> kKinds[] = {
            {"move", EventKind::move},     {"click", EventKind::click},           {"typing", EventKind::typing},
            {"scroll", EventKind::scroll}, {"ink_cursor", EventKind::ink_cursor}, {"leave", EventKind::leave}};
        for (const auto& [name, kind] : kKinds) {
            if (s == name) {
                out = kind;
                return true;
            }
        }
        return false;
    }
    bool button_value(MouseButton& out) {
        std::string_view s;
        if (!string(s)) return false;
        if (s == "left") out = MouseButton::left;
        else if (s == "right") out = MouseButton::right;
        else if (s == "other") out = MouseButton::other;
        else return false;
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<Event> parse_compact_event(std::string_view line) { return CompactEvent(line).read(); }

std::expected<Event, JsonError> parse_event(std::string_view line) {
    if (auto fast = parse_compact_event(line)) return *fast;
    return json::from_text<Event>(line);
}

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
