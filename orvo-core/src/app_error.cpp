#include "orvo_core/app_error.hpp"

#include <utility>

namespace orvo::core {

std::string AppError::report() const {
    std::string out = "Error: " + message + "\n";
    if (!causes.empty()) {
        out += "\nCaused by:\n";
        for (const std::string& cause : causes) out += "    " + cause + "\n";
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

AppError app_error(const Error& error) {
    AppError app{error.to_string(), {}};
    if (auto cause = cause_text(error)) app.causes.push_back(std::move(*cause));
    return app;
}

AppError project_error(const Error& error, const std::filesystem::path& project) {
    return AppError{path_context("Cannot open project", project), {error.to_string()}};
}

AppError app_error(std::error_code error) { return AppError{error.message(), {}}; }

std::string path_context(std::string_view doing, const std::filesystem::path& path) {
    return std::string(doing) + " " + path.string();
}

AppError app_error(std::string_view doing, const std::filesystem::path& path, std::error_code error) {
    return AppError{path_context(doing, path), {error.message()}};
}

}  // namespace orvo::core
