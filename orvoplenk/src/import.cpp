// import: a local movie becomes a new project; prints nothing on success.

#include "subcommands.hpp"

#include "orvo_capture/import.hpp"

namespace orvo::cli {

std::expected<std::optional<std::string>, AppError> run_import(const Import& import) {
    auto done = capture::import::import_video(import.video, import.out);
    if (!done) return std::unexpected(capture::app_error(done.error()));
    return std::nullopt;
}

}  // namespace orvo::cli
