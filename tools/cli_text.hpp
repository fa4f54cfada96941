#pragma once
// Small text helpers of the test tools' command lines.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace plenk::tools {

inline bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The whole text as one number.
template <typename T>
bool parse_number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The whole text as one number, stored into an optional.
template <typename T>
bool parse_number(std::string_view text, std::optional<T>& out) {
    T value{};
    if (!parse_number(text, value)) return false;
    out = value;
    return true;
}

}  // namespace plenk::tools
