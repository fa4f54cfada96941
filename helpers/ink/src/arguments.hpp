#pragma once
// The overlay's command line: the log's path, the recorded area in global
// points, the window to follow, the fade time and the three gesture-key masks.

#include "drawing.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvo::ink_helper {

struct Arguments {
    std::string log_path;
    double x = 0, y = 0, width = 0, height = 0;
    std::uint32_t window = 0;  // 0: no window is followed
    std::int64_t fade_ms = 0;
    Keys keys;
};

// The arguments after the program's name: 7, or 10 with the masks; none for any fault.
std::optional<Arguments> parse_arguments(std::span<const std::string_view> args);

// Unsigned decimal text with an optional plus sign.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace orvo::ink_helper
