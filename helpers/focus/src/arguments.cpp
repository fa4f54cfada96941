#include "arguments.hpp"

#include <charconv>

namespace orvo::focus_helper {

std::optional<double> parse_f64(std::string_view text) {
    // One sign at most: a plus sign is taken off, a minus sign left to the conversion.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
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
