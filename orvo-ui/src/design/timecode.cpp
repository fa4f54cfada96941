// Typed times: seconds, or minutes and seconds around a colon.

#include "orvo_ui/design/titles.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace orvo::ui::design {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A decimal number with an optional sign, fraction and exponent, the whole text; "inf" and "nan" included.
std::optional<double> decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<double> non_negative(std::optional<double> v) {
    if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
    return *v + 0.0;  // a negative zero counts as zero
}

}  // namespace

std::optional<double> parse_timecode(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    std::string s(text);
    for (char& c : s)
        if (c == ',') c = '.';
    const std::size_t colon = s.find(':');
    if (colon == std::string::npos) return non_negative(decimal(s));

    std::string_view minutes(s.data(), colon);
    const std::string_view seconds_text(s.data() + colon + 1, s.size() - colon - 1);
    if (!minutes.empty() && minutes.front() == '+') minutes.remove_prefix(1);
    if (minutes.empty()) return std::nullopt;
    for (const char c : minutes)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t m = 0;
    const auto [end, ec] = std::from_chars(minutes.data(), minutes.data() + minutes.size(), m);
    if (ec != std::errc() || end != minutes.data() + minutes.size()) return std::nullopt;
    const auto seconds = non_negative(decimal(seconds_text));
    if (!seconds || *seconds >= 60) return std::nullopt;
    return non_negative(double(m) * 60 + *seconds);
}

}  // namespace orvo::ui::design
