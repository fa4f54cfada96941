#include "arguments.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace orvo::ink_helper {

namespace {

std::optional<double> parse_float(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // An area must be a place on the screen: infinities and NaN are refused.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

constexpr std::array<std::uint64_t, 4> kAllowedMasks{131072, 262144, 524288, 1048576};

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > max) return std::nullopt;
    return v;
}

std::optional<Arguments> parse_arguments(std::span<const std::string_view> args) {
    if (args.size() != 7 && args.size() != 10) return std::nullopt;
    Arguments a;
    a.log_path = std::string(args[0]);
    double* area[] = {&a.x, &a.y, &a.width, &a.height};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = parse_float(args[1 + i]);
        if (!v) return std::nullopt;
        *area[i] = *v;
    }
    const auto window = parse_unsigned(args[5], UINT32_MAX);
    if (!window) return std::nullopt;
    a.window = static_cast<std::uint32_t>(*window);
    const auto fade = parse_signed(args[6]);
    if (!fade || *fade < 0 || *fade > 10000) return std::nullopt;
    a.fade_ms = *fade;
    if (args.size() == 10) {
        std::vector<std::uint64_t> masks;
        for (std::size_t i = 7; i < 10; ++i) {
            if (auto m = parse_unsigned(args[i], UINT64_MAX)) masks.push_back(*m);
        }
        if (masks.size() != 3) return std::nullopt;
        if (masks[0] == masks[1] || masks[0] == masks[2] || masks[1] == masks[2]) return std::nullopt;
        for (std::uint64_t m : masks) {
            if (std::find(kAllowedMasks.begin(), kAllowedMasks.end(), m) == kAllowedMasks.end()) return std::nullopt;
        }
        a.keys = Keys{masks[0], masks[1], masks[2]};
    }
    return a;
}

}  // namespace orvo::ink_helper
