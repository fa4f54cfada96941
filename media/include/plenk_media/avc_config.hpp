#pragma once
// The AVC decoder configuration record, the payload of an 'avcC' box. Parameter sets are kept
// exactly as stored (NAL header byte and emulation prevention included) and not checked.

#include "plenk_media/container_error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace plenk::media::isobmff {

struct AvcConfig {
    std::uint8_t profile = 0;
    std::uint8_t profile_compatibility = 0;
    std::uint8_t level = 0;
    std::uint8_t nal_length_size = 4;  // 1 to 4 after parsing
    std::vector<std::vector<std::uint8_t>> sps;
    std::vector<std::vector<std::uint8_t>> pps;
    // Every byte after the last PPS, verbatim (the High profile fields, when present).
    std::vector<std::uint8_t> extension;

    // Parses the payload of an 'avcC' box (without its box header).
    static std::expected<AvcConfig, Error> parse(std::span<const std::uint8_t> payload);

    // The record: version 1, at most 31 SPS and 255 PPS entries, the extension. An entry
    // longer than 65,535 bytes has no length field and is left out.
    std::vector<std::uint8_t> to_bytes() const;

    bool operator==(const AvcConfig&) const = default;
};

}  // namespace plenk::media::isobmff
