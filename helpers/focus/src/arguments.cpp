#include "arguments.hpp"

#include <charconv>
#include <limits>

namespace orvo::focus_helper {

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

std::optional<double> parse_f64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<Mode> parse_mode(std::span<const std::string_view> args) {
    if (args.size() == 3 && args[0] == "--prepare-window") {
        const auto window = parse_u32(args[1]);
        const auto owner = parse_i32(args[2]);
        if (window && *window != 0 && owner && *owner > 0) return PrepareWindow{*window, *owner};
    }
    if (args.size() == 1 && args[0] == "--status") return Status{};
    if (args.size() != 2) return std::nullopt;
    const auto window = parse_u32(args[0]);
    const auto excluded = parse_i32(args[1]);
    if (!window || !excluded) return std::nullopt;
    return Probe{*window, *excluded};
}

}  // namespace orvo::focus_helper
