#pragma once
// Captions from speech: the part of one project audio track that plays is
// converted to 16 kHz mono PCM in a private scratch folder, the user's speech
// recogniser "whisper-cli" turns it into timed words, and the words are
// grouped into short captions in source time. Also the recogniser and model
// lookup, and reading and writing SubRip (.srt) caption files.
//
// Transcription blocks until the recogniser ends (minutes); callers run it on
// a worker thread and apply the result only when the track and the edit are
// still the ones it was made from.

#include "orvo_core/captions.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::encode::transcribe {

// The audio the recogniser gets: 16,000 Hz, one channel, 16-bit PCM.
inline constexpr std::uint32_t kSpeechRate = 16000;
// A caption grows to at most this many characters (Unicode scalar values).
inline constexpr std::size_t kMaxCaptionChars = 42;
// At most this many captions from grouping, and fragments after mapping
// captions laid on the sequence back to source time.
inline constexpr std::size_t kMaxCaptions = 12000;
// The recogniser's JSON output is read up to this size.
inline constexpr std::uint64_t kMaxOutputBytes = 32ull << 20;

// One recognised word: milliseconds from the start of the submitted audio,
// and its text (spaces and punctuation around it included).
struct Milliseconds {
    std::int64_t from = 0;
    std::int64_t to = 0;
    friend bool operator==(const Milliseconds&, const Milliseconds&) = default;
};
struct WhisperWord {
    Milliseconds offsets;
    std::string text;
    friend bool operator==(const WhisperWord&, const WhisperWord&) = default;
};
struct WhisperOutput {
    std::vector<WhisperWord> transcription;
};

// The recogniser found by the default search, or none.
std::optional<std::filesystem::path> whisper_cli();

// "OrvoPlenk/Models/ggml-large-v3.bin" in the user's data folder
// ($XDG_DATA_HOME when absolute, else ~/.local/share), when that is a file.
std::optional<std::filesystem::path> recommended_model();

// The captions of the speech on audio track `track` of the project, in source
// time and checked against the recording's duration. `language` is "auto" or
// a two-letter lower-case code. The scratch folder lives in the system's
// temporary folder and is gone when the call returns.
std::expected<std::vector<core::Caption>, Error> transcribe(const core::timeline::Project& project,
                                                            std::size_t track,
                                                            const std::filesystem::path& model,
                                                            std::string_view language,
                                                            const ProgramSearch& search = {});

// Groups recognised words into captions: a word joins the caption before it
// when it overlaps it, or when it follows within 0.45 s, fits into 42
// characters and the caption does not end a sentence. Word times are moved by
// `base` and cut to `available`; words starting at or after it are dropped.
std::expected<std::vector<core::Caption>, Error> group_words(std::span<const WhisperWord> words, Tick base,
                                                             Tick available);

// The captions of a SubRip file (at most 4 MiB of UTF-8 text).
std::expected<std::vector<core::Caption>, Error> read_srt(const std::filesystem::path& path);

// Writes the manifest's captions in output time as a SubRip file, replacing
// the path in one step; the path's extension must be "srt" in any case.
std::expected<void, Error> write_srt(const core::Manifest& manifest, const std::filesystem::path& path);

}  // namespace orvo::encode::transcribe
