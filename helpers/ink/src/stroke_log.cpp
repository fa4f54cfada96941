#include "stroke_log.hpp"

#include "orvo_core/json.hpp"

#include <cerrno>
#include <charconv>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::ink_helper {

namespace {

void number(core::json::Writer& w, double v) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    w.raw_number(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<std::string, std::string> stroke_line(const Stroke& stroke) {
    core::json::Writer w;
    w.begin_object();
    w.key("tool");
    w.string(tool_text(stroke.tool));
    w.key("color");
    w.begin_array();
    for (std::uint8_t c : stroke.color) w.u64(c);
    w.end_array();
    w.key("points");
    w.begin_array();
    for (const Sample& s : stroke.points) {
        w.begin_object();
        w.key("at");
        w.i64(s.at);
        w.key("x");
        number(w, s.x);
        w.key("y");
        number(w, s.y);
        if (s.constrained) {
            w.key("constrained");
            w.boolean(true);
        }
        w.end_object();
    }
    w.end_array();
    w.key("end");
    w.i64(stroke.end);
    w.end_object();
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(text.error().message);
    text->push_back('\n');
    return std::move(*text);
}

std::expected<StrokeLog, std::error_code> StrokeLog::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(last_error());
    return StrokeLog(fd);
}

StrokeLog::StrokeLog(StrokeLog&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StrokeLog::~StrokeLog() {
    if (fd_ >= 0) ::close(fd_);
}

std::error_code StrokeLog::append(std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = ::write(fd_, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code StrokeLog::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return {};
    if (::close(fd) != 0) return last_error();
    return {};
}

}  // namespace orvo::ink_helper
