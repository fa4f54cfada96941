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

// The operating system's error a failure comes down to, kept beside its words
// so that what it says about the disk can be told without reading them.
struct SystemCause {
    std::error_code code;  // none when the failure is not the system's
    // The system's temporary folder (TMPDIR, as the user set it) when the
    // failing call was made on a writer's files there rather than where its
    // result goes; empty otherwise.
    std::filesystem::path temporary_folder;

    explicit operator bool() const { return static_cast<bool>(code); }
    friend bool operator==(const SystemCause&, const SystemCause&) = default;
};

struct AppError {
    std::string message;
    std::vector<std::string> causes;  // outermost first
    // Kept through with_context.
    SystemCause system{};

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
// An operating-system error, in the system's own words (and kept as its system cause).
AppError app_error(std::error_code error);
// An operating-system error on a file: "{doing} {path}" with the system's
// words as the cause ("creating /tmp/x: No such file or directory").
AppError app_error(std::string_view doing, const std::filesystem::path& path, std::error_code error);

// The text of the cause a project error carries (the JSON reader's or the
// system's description), when it carries one.
std::optional<std::string> cause_text(const Error& error);
// The system's error a project error carries, when it carries one.
SystemCause system_cause(const Error& error);

// "{doing} {path}", the context line of an I/O error on a file.
std::string path_context(std::string_view doing, const std::filesystem::path& path);

}  // namespace orvo::core
