#include "orvo_core/app_error.hpp"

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

AppError app_error(const Error& error) { return AppError{error.to_string(), {}}; }

AppError app_error(std::error_code error) { return AppError{error.message(), {}}; }

}  // namespace orvo::core
