#pragma once
// Failures of orvoplenk's subcommands: a message with its causes, printed as
// "Error: " and the message, then a "Caused by:" list.

#include "orvo_core/error.hpp"
#include "orvo_encode/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace orvo::cli {

// A part of the engine that a subcommand needs and this build lacks.
enum class Missing {
    recording,
    stitching,
    movie_import,
    guide_export,
    review_export,
    review_server,
};

std::string_view message(Missing missing);

struct AppError {
    std::string message;
    std::vector<std::string> causes;  // outermost first

    static AppError from(Missing missing);
    // The project error's own text already carries its cause.
    static AppError from(const core::Error& error);
    // The outermost context line is the message; the inner lines, then the
    // export's own text, are the causes.
    static AppError from(const encode::Error& error);

    // The text for standard error, ending with a line break.
    std::string report() const;

    friend bool operator==(const AppError&, const AppError&) = default;
};

}  // namespace orvo::cli
