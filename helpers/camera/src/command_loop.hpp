#pragma once
// The record modes' commands on standard input, one per line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::camera_helper {

struct StartCommand {
    std::int64_t start = 0;
    std::optional<std::int64_t> deadline;
};
struct StopCommand {
    std::int64_t at = 0;
};
// A malformed line, with the message the helper fails with.
struct BadCommand {
    std::string_view message;
};
using Command = std::variant<StartCommand, StopCommand, BadCommand>;

// One line without its line end: words split at ASCII spaces only; the second word must be
// a non-negative decimal 64-bit number before the command word is looked at.
Command parse_command(std::string_view line);

// A decimal signed 64-bit integer: an optional sign, then digits only; overflow fails.
std::optional<std::int64_t> parse_i64(std::string_view text);

// Reads lines from a descriptor, each ended by a line feed (a carriage return before it is
// dropped too) or by the end of input.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line; none at the end of input (or on a read error).
    std::optional<std::string> next();

private:
    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace orvo::camera_helper
