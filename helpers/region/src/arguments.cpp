#include "arguments.hpp"

#include <charconv>
#include <vector>

namespace orvo::region_helper {

namespace {

// An optional sign, then digits only; the magnitude as parsed.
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
    if (negative) {
        if (v > std::uint64_t{INT64_MAX} + 1) return std::nullopt;
        return v == std::uint64_t{INT64_MAX} + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
    }
    if (v > std::uint64_t{INT64_MAX}) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto d = signed_digits(text);
    if (!d) return std::nullopt;
    const auto [negative, v] = *d;
    if (v > UINT32_MAX || (negative && v != 0)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<Head> parse_head(std::span<const std::string_view> args) {
    if (args.size() != 3 && args.size() != 7) return std::nullopt;
    const auto id = parse_u32(args[0]);
    const auto w = parse_i64(args[1]);
    const auto h = parse_i64(args[2]);
    if (!id || !w || !h) return std::nullopt;
    return Head{*id, *w, *h};
}

std::expected<std::optional<Rect>, bool> parse_initial(std::span<const std::string_view> args, double width,
                                                       double height) {
    if (args.size() != 7) return std::nullopt;
    std::vector<std::int64_t> v;
    for (std::size_t i = 3; i < 7; ++i) {
        if (auto n = parse_i64(args[i])) v.push_back(*n);
    }
    if (v.size() != 4) return std::unexpected(false);
    if (v[2] < 2 || v[3] < 2) return std::unexpected(false);
    const Rect r{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                 static_cast<double>(v[3])};
    if (!Rect{0, 0, width, height}.contains(r)) return std::unexpected(false);
    return r;
}

}  // namespace orvo::region_helper
