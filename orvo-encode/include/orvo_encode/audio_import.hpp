#pragma once
// Audio import: any audio file the user's ffmpeg decodes becomes a project
// audio track, a 48 kHz two-channel 16-bit WAV file placed in the bundle under
// a fresh name. ffmpeg is found by find_ffmpeg and started by absolute path
// with a fixed argument list (see converter_arguments), never through a
// shell; whatever it writes is checked before it enters the bundle.

#include "orvo_core/media.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/outside_programs.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_time/tick.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::encode::audio {

// The converter ended with a status other than success.
inline constexpr Text kUnreadableAudio{"Не вдалося прочитати цей аудіофайл", "Couldn\u2019t read this audio file"};

// Track names keep this many Unicode scalar values of the given name.
inline constexpr std::size_t kTrackNameScalars = 52;

// A new track and the guard of its file in the bundle. The caller keeps the
// file (file.keep()) once the track is in the project; dropping the guard
// without keeping it deletes the file.
struct ImportedTrack {
    core::AudioTrack track;
    FileGuard file;
};

// The arguments ffmpeg gets, in order, for absolute source and target paths:
// "-nostdin", "-v", "error", "-protocol_whitelist", "file", "-i", "file:" +
// source, "-map", "0:a:0", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2",
// "-f", "wav", "file:" + target. The "file:" prefix keeps a name such as
// "concat:a.wav|b.wav" a plain file name.
std::vector<std::string> converter_arguments(const std::filesystem::path& source,
                                             const std::filesystem::path& target);

// Converts the source into "audio.wav" of a scratch folder ".orvo-audio-" + 6
// random characters + "." + the source's file name inside the bundle
// (ScratchFolder; removed whatever happens), checks it, and
// renames it onto a new, exclusively created "audio-" + 6 random characters +
// ".wav" in the bundle, whose folder is then synced. Relative paths count from
// the current folder. The track: that asset, the first 52 scalars of name,
// at, offset 0, length and source_length the converted file's duration, gain
// 1, neither on the sequence nor muted.
//
// Errors, each leaving nothing in the bundle: no ffmpeg found gives
// ffmpeg_missing for the source; one that cannot be started gives the
// operating system's error as Error::Io; an
// unsuccessful exit gives kUnreadableAudio; a converted file the WAV reader
// refuses gives its error; one that is not 16-bit integer PCM with one or two
// channels at a rate other than 0 gives Fault::ImportFormat; one without
// frames Fault::EmptyAudioTrack. Blocks until ffmpeg ends.
std::expected<ImportedTrack, Error> import_track(const std::filesystem::path& bundle,
                                                 const std::filesystem::path& source, std::string_view name, Tick at,
                                                 const ProgramSearch& search = {});

// The failure of converting `file` on a system without ffmpeg: "Converting
// {file} to WAV needs ffmpeg, which is not installed", with what to install
// as its cause.
Error ffmpeg_missing(const std::filesystem::path& file);

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD.
std::string valid_utf8(std::string_view text);

// The first `count` Unicode scalar values of valid UTF-8 text (all of it when
// it has fewer).
std::string_view first_scalars(std::string_view text, std::size_t count);

}  // namespace orvo::encode::audio
