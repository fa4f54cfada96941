#pragma once
// The error of the front ends: a message with the causes under it. The
// programs print it as "Error: " and the message, then a "Caused by:" list;
// a failed MCP tool sends it as one line of text.

#include "orvo_core/error.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace orvo::core {

struct AppError {
    std::string message;
    std::vector<std::string> causes;  // outermost first

    // The text for standard error, ending with a line break.
    std::string report() const;
    // The message and the causes joined by ": ".
    std::string text() const;

    friend bool operator==(const AppError&, const AppError&) = default;
};

// The project error's own text already carries its cause.
AppError app_error(const Error& error);
// An operating-system error, in the system's own words.
AppError app_error(std::error_code error);

}  // namespace orvo::core
