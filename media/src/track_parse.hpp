#pragma once
// The track parser of the movie reader: one 'trak' into a Track, and the sample tables of its
// 'stbl' expanded into the sample index.

#include "plenk_media/movie.hpp"

#include <span>

namespace plenk::media::isobmff::demux {

// Reads the movie timescale and the quicktime flag of movie.
std::expected<Track, Error> parse_trak(std::span<const std::uint8_t> payload, const Mp4File& movie,
                                       std::uint64_t file_length, SampleBudget& budget);

// Fills descriptions, samples, dependency_flags, sample_groups and pcm_chunks of track.
std::expected<void, Error> parse_stbl(std::span<const std::uint8_t> payload, Track& track, bool quicktime,
                                      std::uint64_t file_length, SampleBudget& budget);

}  // namespace plenk::media::isobmff::demux
