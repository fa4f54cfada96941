#include "orvo_cli/error.hpp"

namespace orvo::cli {

std::string_view message(Missing missing) {
    switch (missing) {
        case Missing::recording:
            return "record needs the capture engine, which this build does not include yet";
        case Missing::stitching:
            return "stitch needs the capture engine's stitching, which this build does not include yet";
        case Missing::movie_import:
            return "import needs the capture engine's movie import, which this build does not include yet";
        case Missing::guide_export:
            return "guide needs the guide and chapter writers of the export pipeline, which this build does not "
                   "include yet";
        case Missing::review_export:
            return "review needs the review export, which this build does not include yet";
        case Missing::review_server:
            return "serve-review needs the review server, which this build does not include yet";
    }
    return "unknown missing part";
}

AppError AppError::from(Missing missing) { return AppError{std::string(cli::message(missing)), {}}; }

AppError AppError::from(const core::Error& error) { return AppError{error.to_string(), {}}; }

AppError AppError::from(const encode::Error& error) {
    AppError app{error.context.empty() ? error.to_string() : std::string(error.context.back()), {}};
    if (!error.context.empty()) {
        for (auto line = error.context.rbegin() + 1; line != error.context.rend(); ++line) {
            app.causes.emplace_back(*line);
        }
        app.causes.push_back(error.to_string());
    }
    if (error.cause) app.causes.push_back(error.cause.message());
    return app;
}

std::string AppError::report() const {
    std::string text = "Error: " + message + "\n";
    if (!causes.empty()) {
        text += "\nCaused by:\n";
        for (const std::string& cause : causes) text += "    " + cause + "\n";
    }
    return text;
}

}  // namespace orvo::cli
