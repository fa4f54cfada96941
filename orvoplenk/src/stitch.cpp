// stitch: finished projects joined into a new one; prints nothing on success.

#include "subcommands.hpp"

#include "orvo_capture/stitch.hpp"

#include <filesystem>
#include <vector>

namespace orvo::cli {

std::expected<std::optional<std::string>, AppError> run_stitch(const Stitch& stitch) {
    const std::vector<std::filesystem::path> projects(stitch.projects.begin(), stitch.projects.end());
    auto done = capture::stitch::stitch(projects, stitch.out);
    if (!done) return std::unexpected(capture::app_error(done.error()));
    return std::nullopt;
}

}  // namespace orvo::cli
