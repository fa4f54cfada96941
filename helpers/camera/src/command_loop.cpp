#include "command_loop.hpp"

#include "helper_texts.hpp"

#include <cerrno>
#include <charconv>
#include <vector>

#include <unistd.h>

namespace orvo::camera_helper {

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Accumulated negatively, so the most negative value has its own text.
    std::int64_t value = 0;
    for (char c : text) {
        const int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

Command parse_command(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) pieces.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    if (pieces.size() < 2) return BadCommand{texts::invalid_time};
    const auto t = parse_i64(pieces[1]);
    if (!t || *t < 0) return BadCommand{texts::invalid_time};
    if (pieces[0] == "start" && pieces.size() == 2) return StartCommand{*t, std::nullopt};
    if (pieces[0] == "start" && pieces.size() == 3) {
        const auto d = parse_i64(pieces[2]);
        if (!d || *d <= *t) return BadCommand{texts::invalid_deadline};
        return StartCommand{*t, *d};
    }
    if (pieces[0] == "stop" && pieces.size() == 2) return StopCommand{*t};
    return BadCommand{texts::invalid_command};
}

std::optional<std::string> LineReader::next() {
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos || (ended_ && !buffer_.empty())) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end == std::string::npos ? buffer_.size() : end + 1);
            if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (ended_) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace orvo::camera_helper
