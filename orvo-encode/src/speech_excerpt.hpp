#pragma once
// The part of an audio track that plays on the timeline, converted for the
// speech recogniser: 16 kHz mono 16-bit PCM by box-filter decimation,
// streamed through a buffered reader and writer.

#include "orvo_core/manifest.hpp"
#include "orvo_core/unique_fd.hpp"
#include "orvo_core/wav_stream.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/wav_writer.hpp"
#include "orvo_time/tick.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>

namespace orvo::encode::transcribe {

// Where the excerpt lies in the track's file, and how long it may play.
struct Excerpt {
    std::uint64_t start_frame = 0;
    std::uint64_t frame_count = 0;
    Tick available;  // the track's playing time inside the video
};

// The excerpt of a track whose file holds frames_in_file frames at rate: from
// its offset, for its length cut to the video (the edited duration for a
// track on the sequence, else the recording's).
std::expected<Excerpt, Error> excerpt_of(const core::AudioTrack& track, const core::Manifest& manifest,
                                         std::uint32_t rate, std::uint64_t frames_in_file);

// Reads frame_count frames from the stream and writes their decimation to
// kSpeechRate mono: each output sample is the truncated mean of the mono
// frames since the previous one (each frame the truncated mean of its
// channels); at rates below kSpeechRate a sample repeats. A bucket left
// unfinished at the end is dropped.
std::expected<void, Error> decimate(core::WavStream& in, std::uint64_t frame_count, audio::WavWriter& out);

// Writes the excerpt of a track, read from its open file (16-bit PCM, 1 or 2
// channels, 8 to 192 kHz), as a new WAV file at `out` (created exclusively,
// owner-only) and gives the excerpt.
std::expected<Excerpt, Error> write_speech_excerpt(core::UniqueFd track_file, const core::AudioTrack& track,
                                                   const core::Manifest& manifest, const std::filesystem::path& out);

}  // namespace orvo::encode::transcribe
