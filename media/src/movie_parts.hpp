#pragma once
// The parts of the movie reader beyond the track parser: movie fragments, which extend the
// tracks' sample indexes, and the text metadata of 'meta' and 'udta'.

#include "plenk_media/movie.hpp"

#include <map>
#include <span>
#include <unordered_map>

namespace plenk::media::isobmff::demux {

// The track-ID table: track ID -> index of the first track with that ID.
using TrackIds = std::unordered_map<std::uint32_t, std::size_t>;
using TrexTable = std::map<std::uint32_t, Trex>;

// Appends the samples of one 'moof' (its file offset and payload) to the tracks;
// next_dts holds each track's running decode time and is advanced.
std::expected<void, Error> parse_moof(std::uint64_t moof_offset, std::span<const std::uint8_t> payload,
                                      std::vector<Track>& tracks, const TrackIds& ids, const TrexTable& trex,
                                      std::vector<std::int64_t>& next_dts, SampleBudget& budget);

// Text items of a 'meta' payload (iTunes-style keys, ilst, data) into metadata; never fails.
// budget is the byte count that kept entries may still use.
void parse_meta(std::span<const std::uint8_t> payload, Metadata& metadata, std::uint64_t& budget);

// QuickTime text atoms (types starting with 0xA9) and 'meta' boxes of a 'udta' payload.
void parse_udta(std::span<const std::uint8_t> payload, Metadata& metadata, std::uint64_t& budget);

}  // namespace plenk::media::isobmff::demux
