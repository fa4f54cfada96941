#pragma once
// The helper's command line: window preparation, the trust status or the
// probe with its two numbers; anything else is refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace orvo::focus_helper {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotTrusted = 1;     // probe and --status
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitRaiseNotTrusted = 3;
inline constexpr int kExitNotListed = 4;
inline constexpr int kExitAmbiguous = 5;
inline constexpr int kExitOtherFrontmost = 6;

struct PrepareWindow {
    std::uint32_t window = 0;  // not 0
    std::int32_t owner = 0;    // above 0
};
struct Status {};
struct Probe {
    std::uint32_t window = 0;    // 0: no window is recorded
    std::int32_t excluded = 0;   // 0: no process is left out
};

using Mode = std::variant<PrepareWindow, Status, Probe>;

// The mode of the arguments after the program's name; none: exit 2.
std::optional<Mode> parse_mode(std::span<const std::string_view> args);

// Decimal numbers with an optional sign ("+" accepted); none when the text is
// anything else or out of range.
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
// A decimal floating-point number, with an optional sign.
std::optional<double> parse_f64(std::string_view text);

}  // namespace orvo::focus_helper
