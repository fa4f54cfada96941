#pragma once
// The recogniser's JSON output file: its per-word records, read with the
// keys this system does not use ignored.

#include "orvo_encode/error.hpp"
#include "orvo_encode/transcribe.hpp"

#include <expected>
#include <filesystem>

namespace orvo::encode::transcribe {

// Reads the file (at most kMaxOutputBytes, else TranscriptionTooLarge); a
// listed key missing or repeated is the JSON reader's error.
std::expected<WhisperOutput, Error> read_whisper_output(const std::filesystem::path& path);

}  // namespace orvo::encode::transcribe
