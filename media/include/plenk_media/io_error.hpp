#pragma once
// The I/O error of byte sources: an operating-system error, or an unexpected end of file
// with a fixed text.

#include <string>
#include <string_view>
#include <system_error>

namespace plenk::media::source {

struct IoError {
    enum class Kind { Os, UnexpectedEof };

    Kind kind = Kind::Os;
    std::error_code os;        // for Os
    std::string_view message;  // for UnexpectedEof: a constant of the program

    static IoError from_errno(int errno_value) { return IoError{Kind::Os, {errno_value, std::system_category()}, {}}; }
    static IoError unexpected_eof(std::string_view text) { return IoError{Kind::UnexpectedEof, {}, text}; }

    // A read interrupted by a signal; byte sources retry it.
    bool interrupted() const;
    // The operating system's text, or the fixed text.
    std::string to_string() const;
    std::string debug_string() const;

    bool operator==(const IoError&) const = default;
};

// The error every source returns for a range outside it: "read past end of byte source".
IoError eof();
// A read that returned no bytes before the buffer was full: "failed to fill whole buffer".
IoError fill_failed();

}  // namespace plenk::media::source
