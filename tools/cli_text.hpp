#pragma once
// Small text helpers of the test tools' command lines.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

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

// Ends a tool whose command line is refused: "PROGRAM: WHY" on standard error, status 2.
[[noreturn]] inline void refuse_command_line(const char* program, const char* why) {
    std::fprintf(stderr, "%s: %s\n", program, why);
    std::exit(2);
}

// The whole text as a number, or the command line refused with "bad number".
template <typename T>
T number_or_refuse(const char* program, std::string_view text) {
    T value{};
    if (!parse_number(text, value)) refuse_command_line(program, "bad number");
    return value;
}

// The parts of the text between separators ("1,2,3" -> "1", "2", "3").
inline std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace plenk::tools
