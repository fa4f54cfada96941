#include "command_loop.hpp"

#include "helper_texts.hpp"
#include "orvo_capture/camera.hpp"

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace orvo::camera_helper {

Command parse_command(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) pieces.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    if (pieces.size() < 2) return BadCommand{texts::invalid_time};
    const auto t = capture::camera::parse_host_time(pieces[1]);
    if (!t || *t < 0) return BadCommand{texts::invalid_time};
    if (pieces[0] == "start" && pieces.size() == 2) return StartCommand{*t, std::nullopt};
    if (pieces[0] == "start" && pieces.size() == 3) {
        const auto d = capture::camera::parse_host_time(pieces[2]);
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
