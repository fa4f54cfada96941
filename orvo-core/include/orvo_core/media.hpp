#pragma once
// Media files of the bundle besides the main screen movie: further screen
// parts and audio tracks, and the one rule for relative media names.

#include "orvo_core/error.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_time/tick.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvo::core {

// Whether name is an acceptable bundle-relative media name ending in
// extension (exact bytes, case-sensitive): no ':' or '\', no control
// character, and no empty, "." or ".." piece between '/'.
bool asset_path(std::string_view name, std::string_view extension);

// A further screen movie: it supplies the screen source from `at` (its movie
// time 0) up to the next part's `at`, the last one up to the duration.
struct ScreenPart {
    Tick at;
    std::string asset;  // ends in ".mp4"

    friend bool operator==(const ScreenPart&, const ScreenPart&) = default;
};

// One audio file of the bundle on the timeline. It sounds for w on its time
// line while at <= w < at + length, playing file position offset + (w - at).
struct AudioTrack {
    bool on_sequence = false;  // true: `at` is output time; false: source time
    std::string asset;         // ends in ".wav"
    std::string name;          // label, at most 256 bytes
    Tick at;
    Tick offset;         // position in the file where playing starts
    Tick length;         // how long the track plays
    Tick source_length;  // length of the whole file
    float gain = 1.0f;   // linear, 0 to 2
    bool muted = false;

    // The recorded microphone: the last piece of `asset` is "microphone.wav".
    bool is_microphone() const;

    friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
};

// The audio-track list rule against the duration: at most 16 tracks, each with
// a ".wav" asset name, a name of at most 256 bytes, 0 <= at <= duration,
// offset >= 0, 0 < length <= source_length - offset, no overflow of offset +
// length or at + length, and 0 <= gain <= 2; else messages::audio_track.
std::expected<void, Error> validate_audio_tracks(std::span<const AudioTrack> tracks, Tick duration);

// The screen-part rule: at most 255 parts with strictly increasing `at` inside
// (0, duration) and ".mp4" asset names; else messages::recording_sources.
std::expected<void, Error> validate_screen_parts(std::span<const ScreenPart> parts, Tick duration);

// The manifest's own media names: screen ".mp4" and telemetry ".jsonl"; else
// messages::media_names.
std::expected<void, Error> validate_media_names(std::string_view screen, std::string_view telemetry);

ORVO_JSON_CODEC(ScreenPart);
ORVO_JSON_CODEC(AudioTrack);

}  // namespace orvo::core
