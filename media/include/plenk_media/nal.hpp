#pragma once
// H.264 NAL unit framing: Annex B start codes, MP4 length prefixes, and emulation prevention.

#include "plenk_media/bit_error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace plenk::media {

using NalUnits = std::vector<std::span<const std::uint8_t>>;

// The units of a start-code stream, borrowed from it: start codes and trailing zero bytes
// excluded, bytes before the first start code ignored, empty stretches dropped.
NalUnits annexb_nals(std::span<const std::uint8_t> data);

// The units of a sample whose units carry n-byte big-endian lengths (n = 1 to 4).
std::expected<NalUnits, BitError> length_prefixed_nals(std::span<const std::uint8_t> data, std::uint32_t n);

// The RBSP of a NAL unit: every 0x03 that follows two zero bytes removed.
std::vector<std::uint8_t> unescape_rbsp(std::span<const std::uint8_t> nal);

// The NAL unit form of an RBSP: 0x03 inserted before any byte 0x00 to 0x03 that follows two zeros.
std::vector<std::uint8_t> escape_rbsp(std::span<const std::uint8_t> rbsp);

}  // namespace plenk::media
