#pragma once
// The bodies of the subcommands, one file each: the result line for standard
// output when the subcommand reports one, or the failure.

#include "orvo_cli/command.hpp"
#include "orvo_cli/error.hpp"
#include "orvo_capture/devices.hpp"
#include "orvo_capture/take.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::cli {

std::expected<std::optional<std::string>, AppError> run_record(const Record& record);
std::expected<std::optional<std::string>, AppError> run_stitch(const Stitch& stitch);
std::expected<std::optional<std::string>, AppError> run_import(const Import& import);
std::expected<std::optional<std::string>, AppError> run_captions(const Captions& captions);
std::expected<std::optional<std::string>, AppError> run_guide(const Guide& guide);
std::expected<std::optional<std::string>, AppError> run_review(const Review& review);
// Prints the page address, then serves until the process ends; returns only on failure.
std::expected<std::optional<std::string>, AppError> run_serve_review(const ServeReview& serve);

// The recording options of record's command line.
capture::Devices record_devices(const Record& record);
// "retina60" and "retina" name their qualities; every other text is standard.
core::CaptureQuality record_quality(std::string_view text);
// "Recorded OUT (S.SS s, N telemetry events, C clicks)", "1 click" for one.
std::string recorded_line(std::string_view out, const capture::Recording& recording);

// English is chosen by "en" alone; every other language text means Ukrainian.
bool is_english(std::string_view language);

}  // namespace orvo::cli
