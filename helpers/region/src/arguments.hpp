#pragma once
// The picker's command line: the display id, the size the caller expects and
// an optional initial region, all whole numbers.

#include "orvo_helper_common/decimal.hpp"
#include "picker.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace orvo::region_helper {

struct Head {
    std::uint32_t display = 0;
    std::int64_t width = 0, height = 0;
};

// The first three arguments (the count must be 3 or 7); none when malformed.
std::optional<Head> parse_head(std::span<const std::string_view> args);
// The initial region of a 7-argument line on a display of that size: none
// for a 3-argument line; false when it is malformed, smaller than 2 x 2 or
// not inside the display.
std::expected<std::optional<Rect>, bool> parse_initial(std::span<const std::string_view> args, double width,
                                                       double height);

using helper_common::parse_i64;
using helper_common::parse_u32;

}  // namespace orvo::region_helper
