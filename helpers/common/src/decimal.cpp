#include "orvo_helper_common/decimal.hpp"

#include <charconv>
#include <limits>
#include <utility>

namespace orvo::helper_common {

namespace {

// An optional sign, then digits only: the sign and the magnitude.
std::optional<std::pair<bool, std::uint64_t>> signed_digits(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return std::pair{negative, v};
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view text) {
    const auto d = signed_digits(text);
    if (!d) return std::nullopt;
    const auto [negative, v] = *d;
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        if (v > max + 1) return std::nullopt;
        return v == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    }
    if (v > max) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
    const auto v = parse_i64(text);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto d = signed_digits(text);
    if (!d) return std::nullopt;
    const auto [negative, v] = *d;
    if (v > std::numeric_limits<std::uint32_t>::max() || (negative && v != 0)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace orvo::helper_common
