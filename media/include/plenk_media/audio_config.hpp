#pragma once
// Codec configuration records of sound sample entries: 'dOps' (Opus), 'dfLa' (FLAC) and the
// MPEG-4 descriptors of 'esds' with the AudioSpecificConfig summary. Each parser takes the box
// payload (the bytes after the box header).

#include "plenk_media/boxes.hpp"
#include "plenk_media/container_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace plenk::media::isobmff {

struct OpusConfig {
    std::uint8_t output_channel_count = 0;
    std::uint16_t pre_skip = 0;
    std::uint32_t input_sample_rate = 0;
    std::int16_t output_gain = 0;
    std::uint8_t channel_mapping_family = 0;
    std::vector<std::uint8_t> channel_mapping;  // every byte after the family byte

    static std::expected<OpusConfig, Error> parse(std::span<const std::uint8_t> payload);
    std::vector<std::uint8_t> to_bytes() const;

    bool operator==(const OpusConfig&) const = default;
};

struct FlacConfig {
    std::vector<std::uint8_t> metadata;  // the metadata blocks after the full-box header
    // From STREAMINFO; all zero when the first block is not a usable one.
    std::uint32_t sample_rate = 0;
    std::uint8_t channels = 0;
    std::uint8_t bits_per_sample = 0;
    std::uint64_t total_samples = 0;

    // The payload including its full-box header.
    static std::expected<FlacConfig, Error> parse(std::span<const std::uint8_t> payload);

    bool operator==(const FlacConfig&) const = default;
};

// The first fields of an AudioSpecificConfig.
struct AscSummary {
    std::uint8_t object_type = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t channel_config = 0;
    bool operator==(const AscSummary&) const = default;
};

struct AacConfig {
    std::vector<std::uint8_t> asc;  // the DecoderSpecificInfo bytes; may be empty
    std::uint8_t object_type = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t channel_config = 0;
    std::uint32_t max_bitrate = 0;
    std::uint32_t avg_bitrate = 0;
    std::uint32_t buffer_size = 0;  // 24 bits used

    // Keeps the bytes, fills the summary (zero without one) and leaves the bitrates zero.
    static AacConfig from_asc(std::vector<std::uint8_t> asc);

    bool operator==(const AacConfig&) const = default;
};

// Object type, sampling frequency and channel configuration; nothing when a field does not fit
// or the frequency index is 13 or 14. Extension signalling is not examined.
std::optional<AscSummary> parse_asc(std::span<const std::uint8_t> asc);

struct Descriptor {
    std::uint8_t tag = 0;
    std::uint32_t size = 0;
};

// An MPEG-4 descriptor header: the tag and a size of up to four 7-bit groups.
std::expected<Descriptor, Error> descriptor(Reader& r);

// An 'esds' payload with its full-box header: ES_Descriptor holding a DecoderConfigDescriptor
// holding the DecoderSpecificInfo, then the predefined SLConfigDescriptor. Descriptor sizes
// use the four-byte form, so DecoderSpecificInfo data of 2^28 - 19 bytes or more cannot be
// written: it fails with Mux.
std::expected<std::vector<std::uint8_t>, Error> esds_payload(std::uint8_t object_type_indication,
                                                             std::span<const std::uint8_t> decoder_specific_info,
                                                             std::uint32_t max_bitrate, std::uint32_t avg_bitrate,
                                                             std::uint32_t buffer_size);

}  // namespace plenk::media::isobmff
