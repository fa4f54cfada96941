#pragma once
// Voice clean-up: one audio track of a project run through the user's ffmpeg
// with a fixed filter chain (noise reduction and a gate, and for the levelling
// style compression and limiting too), written as a new WAV file in the bundle
// with exactly the source's rate, channels and length; and the track list that
// mutes the source and adds the processed copy. The source file is only read.

#include "orvo_core/manifest.hpp"
#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_i18n/text.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::encode::voice {

// A project holds at most this many audio tracks.
inline constexpr std::size_t kMaxTracks = 16;
// Characters of the source track's name kept in the processed copy's name.
inline constexpr std::size_t kNameScalars = 48;

inline constexpr Text kFreeLane{"Для обробленої копії потрібна одна вільна звукова доріжка.",
                                "Free one audio lane for the processed copy."};
inline constexpr Text kNeedsFfmpeg{"Для обробки голосу потрібен локальний FFmpeg 7 або новіший з аудіофільтрами.",
                                   "Voice processing requires a local FFmpeg 7 or later with audio filters."};
inline constexpr Text kReduceNoiseLabel{"Приглушити шум", "Reduce noise"};
inline constexpr Text kPodcastLabel{"Подкаст", "Podcast"};

// The filter chain for a track of `rate` Hz and `frames` frames: resampled to
// 48 kHz with 1,200 frames of silence appended, filtered, those 1,200 frames
// dropped from the front, resampled back, padded and cut at `frames`.
std::string filter_text(std::uint32_t rate, std::uint64_t frames, bool level);

// The ffmpeg arguments for a filter chain: WAV in on standard input, 16-bit
// WAV out on standard output.
std::vector<std::string> ffmpeg_arguments(std::string_view filter);

// The processed copy's name: the source name's first 48 characters, " · "
// and the style's label in the current language.
std::string processed_name(std::string_view source_name, bool level);

struct Enhanced {
    core::AudioTrack track;  // the source track with the new asset and name
    FileGuard file;          // deletes the new file unless kept
};

// Runs track `track` of the project through ffmpeg into a new "voice-XXXXXX.wav"
// in `folder` (the project's bundle folder). `level` picks the levelling
// style. Blocks until ffmpeg ends; on failure no new file remains.
std::expected<Enhanced, Error> enhance(const core::timeline::Project& project, const std::filesystem::path& folder,
                                       std::size_t track, bool level, const ProgramSearch& search = {});

// The manifest's audio tracks with the source track muted and the processed
// copy appended, audible only when the source was.
std::expected<std::vector<core::AudioTrack>, Error> lanes(const core::Manifest& manifest, std::size_t track,
                                                          core::AudioTrack processed);

}  // namespace orvo::encode::voice
