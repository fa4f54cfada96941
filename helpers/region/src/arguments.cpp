#include "arguments.hpp"

#include <vector>

namespace orvo::region_helper {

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
