#pragma once
// The start-up checks of orvo-mcp: the project (an existing one that opens,
// or a new recording destination), the assets folder and the export path.
// They only read: a failed start changes nothing on disk.

#include "orvo_core/app_error.hpp"
#include "orvo_core/dir_handle.hpp"
#include "orvo_mcp/server/command_line.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace orvo::mcp {

struct StartConfig {
    std::filesystem::path project;  // absolute: canonical, or canonical parent and the name as given
    std::string out;                // absolute, UTF-8
    std::shared_ptr<const core::DirHandle> assets;
    bool capture = false;           // the project did not exist: a new recording destination
};

// Runs the checks in order; the first failure is the error.
std::expected<StartConfig, core::AppError> check_start(const Args& args);

}  // namespace orvo::mcp
