#pragma once
// The bodies of the subcommands, one file each: the result line for standard
// output when the subcommand reports one, or the failure.

#include "orvo_cli/command.hpp"
#include "orvo_cli/error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::cli {

std::expected<std::optional<std::string>, AppError> run_captions(const Captions& captions);
std::expected<std::optional<std::string>, AppError> run_guide(const Guide& guide);
std::expected<std::optional<std::string>, AppError> run_review(const Review& review);
// Prints the page address, then serves until the process ends; returns only on failure.
std::expected<std::optional<std::string>, AppError> run_serve_review(const ServeReview& serve);

// English is chosen by "en" alone; every other language text means Ukrainian.
bool is_english(std::string_view language);

}  // namespace orvo::cli
