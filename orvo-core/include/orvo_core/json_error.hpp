#pragma once
// The error of the JSON reader and writer: a description and, for reading,
// the 1-based line and column where the text went wrong (0 when not known).

#include <cstddef>
#include <string>

namespace orvo::core {

struct JsonError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "message at line L column C", or the message alone without a position.
    std::string to_string() const;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

}  // namespace orvo::core
