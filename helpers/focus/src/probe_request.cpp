#include "probe_request.hpp"

#include "arguments.hpp"

#include <array>
#include <charconv>
#include <vector>

namespace orvo::focus_helper {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = line.find(' ', i);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        out.push_back(line.substr(i, stop - i));
        i = stop;
    }
    return out;
}

void append_number(std::string& out, double v) {
    std::array<char, 64> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    out.append(buffer.data(), r.ptr);
}

}  // namespace

std::optional<ProbeRequest> parse_request(std::string_view line, std::int64_t now_ns) {
    const auto f = fields(line);
    if (f.size() != 7) return std::nullopt;
    const auto tick = parse_i64(f[0]);
    const auto host_ns = parse_i64(f[1]);
    if (!tick || !host_ns) return std::nullopt;
    // From the future, or older than half a second: the difference of two
    // signed numbers taken in unsigned arithmetic, so that it cannot overflow.
    if (*host_ns > now_ns) return std::nullopt;
    const std::uint64_t age = static_cast<std::uint64_t>(now_ns) - static_cast<std::uint64_t>(*host_ns);
    if (age > static_cast<std::uint64_t>(kFreshnessNs)) return std::nullopt;
    const auto pid = parse_i32(f[2]);
    const auto x = parse_f64(f[3]);
    const auto y = parse_f64(f[4]);
    const auto w = parse_f64(f[5]);
    const auto h = parse_f64(f[6]);
    if (!pid || !x || !y || !w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
    return ProbeRequest{*tick, *host_ns, *pid, Rect{*x, *y, *w, *h}};
}

std::string answer_line(const ProbeRequest& request, Point point) {
    std::string out = std::to_string(request.tick);
    out.push_back(' ');
    append_number(out, (point.x - request.frame.x) / request.frame.width);
    out.push_back(' ');
    append_number(out, (point.y - request.frame.y) / request.frame.height);
    out.push_back('\n');
    return out;
}

std::string pointer_answer_line(const ProbeRequest& request) { return std::to_string(request.tick) + " pointer\n"; }

}  // namespace orvo::focus_helper
