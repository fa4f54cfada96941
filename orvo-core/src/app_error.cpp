#include "orvo_core/app_error.hpp"

#include "orvo_i18n/text.hpp"

#include <string_view>
#include <utility>

namespace orvo::core {

namespace {

// A line as reported: the line feeds that ended it where it came from (a helper's error
// output) are not repeated as empty lines.
std::string_view without_final_line_feeds(std::string_view line) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string AppError::report() const {
    std::string out = "Error: " + std::string(without_final_line_feeds(message)) + "\n";
    if (!causes.empty()) {
        out += "\nCaused by:\n";
        for (const std::string& cause : causes) out += "    " + std::string(without_final_line_feeds(cause)) + "\n";
    }
    return out;
}

std::string AppError::text() const {
    std::string out = message;
    for (const std::string& cause : causes) out += ": " + cause;
    return out;
}

AppError&& AppError::with_context(std::string line) && {
    causes.insert(causes.begin(), std::move(message));
    message = std::move(line);
    return std::move(*this);
}

AppError AppError::with_context(std::string line) const& { return AppError(*this).with_context(std::move(line)); }

std::optional<std::string> cause_text(const Error& error) {
    const Error::Source source = error.source();
    if (source.json != nullptr) return source.json->to_string();
    if (source.io != nullptr) return source.io->message();
    return std::nullopt;
}

SystemCause system_cause(const Error& error) {
    const Error::Source source = error.source();
    return SystemCause{source.io != nullptr ? *source.io : std::error_code{}, {}};
}

AppError app_error(const Error& error) {
    AppError app{error.to_string(), {}, system_cause(error)};
    if (auto cause = cause_text(error)) app.causes.push_back(std::move(*cause));
    return app;
}

AppError project_error(const Error& error, const std::filesystem::path& project) {
    constexpr Text kCannotOpenProject{"Не вдалося відкрити проєкт", "Cannot open project"};
    return AppError{path_context(kCannotOpenProject.get(), project), {error.to_string()}, system_cause(error)};
}

AppError app_error(std::error_code error) { return AppError{error.message(), {}, {error, {}}}; }

std::string path_context(std::string_view doing, const std::filesystem::path& path) {
    return std::string(doing) + " " + path.string();
}

AppError app_error(std::string_view doing, const std::filesystem::path& path, std::error_code error) {
    return AppError{path_context(doing, path), {error.message()}, {error, {}}};
}

}  // namespace orvo::core
