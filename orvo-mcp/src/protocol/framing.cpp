#include "orvo_mcp/protocol/framing.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvo::mcp::protocol {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

constexpr std::size_t kChunk = 1 << 16;

}  // namespace

LineReader::LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read_ = core::UniqueFd(pipe_ends[0]);
        wake_write_ = core::UniqueFd(pipe_ends[1]);
    } else {
        stop_ = Line::Kind::failed;
        error_ = last_error();
    }
}

void LineReader::wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t n = ::write(wake_write_.get(), &byte, 1);
}

bool LineReader::fill() {
    if (stop_ != Line::Kind::text) return false;
    std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            error_ = last_error();
            stop_ = Line::Kind::failed;
            return false;
        }
        if (fds[1].revents != 0) {
            stop_ = Line::Kind::woken;
            return false;
        }
        if (fds[0].revents != 0) break;
    }
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + old, kChunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        buffer_.resize(old);
        if (n < 0) error_ = last_error();
        stop_ = n < 0 ? Line::Kind::failed : Line::Kind::end;
        return false;
    }
    buffer_.resize(old + static_cast<std::size_t>(n));
    return true;
}

Line LineReader::next() {
    bool dropping = false;
    for (;;) {
        const std::size_t feed = buffer_.find('\n', scanned_);
        if (feed != std::string::npos) {
            Line line{Line::Kind::text, {}, {}};
            if (dropping || feed > max_line_) {
                line.kind = Line::Kind::too_long;
            } else {
                line.text.assign(buffer_, 0, feed);
            }
            buffer_.erase(0, feed + 1);
            scanned_ = 0;
            return line;
        }
        if (buffer_.size() > max_line_) {
            // Too long already: keep nothing of it while reading on to its end.
            dropping = true;
            buffer_.clear();
        }
        scanned_ = buffer_.size();
        if (!fill()) {
            if (stop_ == Line::Kind::end && (dropping || !buffer_.empty())) {
                Line line{Line::Kind::text, {}, {}};
                if (dropping || buffer_.size() > max_line_) {
                    line.kind = Line::Kind::too_long;
                } else {
                    line.text = std::move(buffer_);
                }
                buffer_.clear();
                scanned_ = 0;
                return line;
            }
            return Line{stop_, {}, error_};
        }
    }
}

bool LineWriter::write(std::string_view message) {
    std::lock_guard lock(mutex_);
    if (failed_) return false;
    std::string text;
    text.reserve(message.size() + 1);
    text.append(message);
    text.push_back('\n');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool LineWriter::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

}  // namespace orvo::mcp::protocol
