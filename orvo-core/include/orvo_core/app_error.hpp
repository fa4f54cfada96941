#pragma once
// The error of the front ends: a message with the causes under it. The
// programs print it as "Error: " and the message, then a "Caused by:" list;
// a failed MCP tool and the editor's status line show it as one line of text.

#include "orvo_core/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

    // Wraps the error in what was being done: the line becomes the message
    // and the old message the first cause.
    AppError&& with_context(std::string line) &&;
    AppError with_context(std::string line) const&;

    friend bool operator==(const AppError&, const AppError&) = default;
};

// A project error: its own text, then the carried JSON or I/O error as its cause.
AppError app_error(const Error& error);
// A project that could not be loaded: "Cannot open project {path}" in the current language
// ("Не вдалося відкрити проєкт {path}"), with the error's own
// text (which carries the system's or the JSON reader's words) as the one cause.
AppError project_error(const Error& error, const std::filesystem::path& project);
// An operating-system error, in the system's own words.
AppError app_error(std::error_code error);
// An operating-system error on a file: "{doing} {path}" with the system's
// words as the cause ("creating /tmp/x: No such file or directory").
AppError app_error(std::string_view doing, const std::filesystem::path& path, std::error_code error);

// The text of the cause a project error carries (the JSON reader's or the
// system's description), when it carries one.
std::optional<std::string> cause_text(const Error& error);

// "{doing} {path}", the context line of an I/O error on a file.
std::string path_context(std::string_view doing, const std::filesystem::path& path);

}  // namespace orvo::core
