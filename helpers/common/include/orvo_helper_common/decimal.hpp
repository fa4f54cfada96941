#pragma once
// Whole numbers on the helper programs' command lines and input lines: decimal
// digits with an optional sign ("+" accepted), nothing else; none when the
// text is anything else or the number is out of range.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvo::helper_common {

std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);
// "-0" is 0; any other negative number is refused.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace orvo::helper_common
