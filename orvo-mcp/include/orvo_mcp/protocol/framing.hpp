#pragma once
// Newline-delimited messages over descriptors: a reader of lines with a
// length limit that can be woken from another thread, and a writer that puts
// each message on one line under one lock.

#include "orvo_core/unique_fd.hpp"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace orvo::mcp::protocol {

// The longest request line served: 64 MiB.
inline constexpr std::size_t kMaxLine = std::size_t{64} << 20;

struct Line {
    enum class Kind { text, too_long, end, failed, woken };
    Kind kind = Kind::end;
    std::string text;        // with Kind::text, without its line feed
    std::error_code error;   // with Kind::failed
};

class LineReader {
public:
    // Reads fd (which stays the caller's); wake() makes next() return woken.
    explicit LineReader(int fd, std::size_t max_line = kMaxLine);

    // The next line. A line longer than max_line is read to its end and
    // dropped (too_long). Text after the last line feed counts as a line.
    Line next();
    // From any thread: the reader stops waiting and gives woken from then on.
    void wake();

private:
    bool fill();  // false at the end, on a failure or when woken (error_/state_ set)

    int fd_;
    std::size_t max_line_;
    core::UniqueFd wake_read_, wake_write_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
    Line::Kind stop_ = Line::Kind::text;
    std::error_code error_;
};

class LineWriter {
public:
    explicit LineWriter(int fd) : fd_(fd) {}

    // Writes the message and a line feed whole; false once a write failed.
    bool write(std::string_view message);
    bool failed() const;

private:
    int fd_;
    mutable std::mutex mutex_;
    bool failed_ = false;
};

}  // namespace orvo::mcp::protocol
