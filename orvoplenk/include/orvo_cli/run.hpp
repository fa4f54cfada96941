#pragma once
// Runs one parsed subcommand on the calling thread.

#include "orvo_cli/command.hpp"
#include "orvo_cli/error.hpp"

#include <expected>
#include <optional>
#include <string>

namespace orvo::cli {

// The result line for standard output (without its line break) when the
// subcommand reports one, or the failure.
std::expected<std::optional<std::string>, AppError> run(const Command& command);

}  // namespace orvo::cli
