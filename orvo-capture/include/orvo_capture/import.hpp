#pragma once
// A local movie becomes a new project. A movie the recording reader and the H.264 decoder
// show as it is (see inspect) is copied into the project byte for byte; any other movie is
// first converted to H.264 by the orvo-avconvert helper. Its sound, when it has any, becomes
// the project's one audio track. Everything is built in a hidden work folder beside the
// destination and moved into place in one rename that never replaces anything.

#include "orvo_capture/error.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>

namespace orvo::capture::import {

// The most pixels (width times height) the editor shows.
inline constexpr std::uint64_t kMaxPixels = 0x1000000;

// The movie's duration when it can be used unchanged: its video track's length, a recording
// video reader that opens it for that length, no more than kMaxPixels (else
// Fault::ResolutionLimit) and a first frame that decodes. Otherwise the first failure.
std::expected<Tick, Error> inspect(const std::filesystem::path& movie);

// Creates the project at destination from the movie. Checks, in order: the movie is an
// existing regular file (Fault::ChooseVideoFile); the destination ends in ".orvoplenk"
// (Fault::ProjectExtension); made absolute (an empty path: Fault::EmptyPath) it does not exist
// (Fault::ProjectExists) and has a parent (Fault::MissingProjectFolder). Then, in a work
// folder ".orvo-import-" + six characters + "." + the destination's name in that parent
// (ScratchFolder): "screen.mp4" (the copy, or the converter's
// output checked again by inspect; an unsuccessful converter: Fault::ConversionFailed), the
// movie's first audio track as a WAV track "Video audio" no longer than the movie, and
// "telemetry.jsonl" and "project.json" of a recording kept whole. The project must load before
// it is published. On any failure the work folder is removed and the destination untouched.
// Blocks until the converter, when needed, has finished.
std::expected<void, Error> import_video(const std::filesystem::path& movie, const std::filesystem::path& destination);

}  // namespace orvo::capture::import
