#pragma once
// The bodies of the subcommands, one file each: the result line for standard
// output when the subcommand reports one, or the failure.

#include "orvo_cli/command.hpp"
#include "orvo_cli/error.hpp"

#include <expected>
#include <optional>
#include <string>

namespace orvo::cli {

std::expected<std::optional<std::string>, AppError> run_captions(const Captions& captions);

}  // namespace orvo::cli
