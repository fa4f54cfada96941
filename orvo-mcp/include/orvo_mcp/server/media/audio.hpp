#pragma once
// The audio tools: one lane changed or removed, the click and transition
// effect lanes, a sound file of the assets folder imported as a new lane, and
// a noise-reduced copy of a voice lane. Each successful import or copy leaves
// exactly one new WAV in the bundle, each failure none.

#include "orvo_core/app_error.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/server/server.hpp"

#include <cstddef>
#include <expected>
#include <string_view>

namespace orvo::mcp::server::media {

inline constexpr std::string_view kUnknownAudioLane = "unknown audio lane";
inline constexpr std::string_view kAudioPlacement = "invalid audio position or track limit";
inline constexpr std::string_view kAudioGrew = "audio exceeds size limit";
inline constexpr std::size_t kAudioLanes = 16;

// Answers {"audio"}: the lanes of the saved manifest.
ToolOutcome edit_audio_track(const OrvoServer& server, const mcp::media::AudioEdit& request);
// Answers {"sound_effects": {"clicks", "transitions"}}, each {"enabled", "volume"}.
ToolOutcome set_sound_effects(const OrvoServer& server, const mcp::media::Effects& request);
// Under the bundle lock from load to save, conversion included. Answers {"audio"}.
ToolOutcome import_audio(const OrvoServer& server, const mcp::media::ImportAudio& request);
// ffmpeg runs without the bundle lock; the save's conflict check refuses when
// project.json changed meanwhile. Answers {"audio"}.
ToolOutcome enhance_voice(const OrvoServer& server, const mcp::media::Voice& request);

// Deletes the guarded file now (one already gone counts as deleted); the
// guard no longer owns it either way.
std::expected<void, core::AppError> remove_now(encode::FileGuard& file);
// The error to report for a failure that leaves the guarded file behind:
// `why`, or the deletion's own error when deleting it fails.
core::AppError discarded(encode::FileGuard& file, core::AppError why);

}  // namespace orvo::mcp::server::media
