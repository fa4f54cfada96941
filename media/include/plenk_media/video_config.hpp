#pragma once
// Codec configuration and description records of visual sample entries besides 'avcC':
// 'hvcC', 'av1C', 'vpcC', 'apvC', 'colr', 'btrt' and 'mdcv'. Each parser takes the box payload
// (the bytes after the box header); bytes after the last field read are ignored.

#include "plenk_media/container_error.hpp"
#include "plenk_media/fourcc.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace plenk::media::isobmff {

using Bytes = std::vector<std::uint8_t>;

struct HevcNalArray {
    std::uint8_t completeness = 0;  // 0 or 1
    std::uint8_t nal_type = 0;      // 6 bits
    std::vector<Bytes> units;       // each NAL unit as stored

    bool operator==(const HevcNalArray&) const = default;
};

struct HevcConfig {
    std::uint8_t profile_space = 0;
    std::uint8_t tier = 0;
    std::uint8_t profile_idc = 0;
    std::uint32_t compatibility_flags = 0;
    std::uint64_t constraint_flags = 0;  // 48 bits in the low bits
    std::uint8_t level_idc = 0;
    std::uint16_t min_spatial_segmentation = 0;
    std::uint8_t parallelism_type = 0;
    std::uint8_t chroma_format = 0;
    std::uint8_t bit_depth_luma = 8;  // the depth itself, not minus 8
    std::uint8_t bit_depth_chroma = 8;
    std::uint16_t avg_frame_rate = 0;
    std::uint8_t constant_frame_rate = 0;
    std::uint8_t num_temporal_layers = 0;
    std::uint8_t temporal_id_nested = 0;
    std::uint8_t nal_length_size = 4;  // 1 to 4 after parsing
    std::vector<HevcNalArray> arrays;

    static std::expected<HevcConfig, Error> parse(std::span<const std::uint8_t> payload);
    // Version 1. At most 255 arrays and 65,535 units per array are written; a unit longer than
    // 65,535 bytes has no length field and is left out, so counts always match the data.
    Bytes to_bytes() const;

    bool operator==(const HevcConfig&) const = default;
};

struct Av1Config {
    std::uint8_t seq_profile = 0;
    std::uint8_t seq_level_idx_0 = 0;
    std::uint8_t seq_tier_0 = 0;
    std::uint8_t high_bitdepth = 0;
    std::uint8_t twelve_bit = 0;
    std::uint8_t monochrome = 0;
    std::uint8_t chroma_subsampling_x = 0;
    std::uint8_t chroma_subsampling_y = 0;
    std::uint8_t chroma_sample_position = 0;
    std::uint8_t initial_presentation_delay_present = 0;
    std::uint8_t initial_presentation_delay_minus_one = 0;  // kept even when not present
    Bytes config_obus;                                      // every byte after the fourth

    static std::expected<Av1Config, Error> parse(std::span<const std::uint8_t> payload);
    Bytes to_bytes() const;

    bool operator==(const Av1Config&) const = default;
};

struct VpcConfig {
    std::uint8_t profile = 0;
    std::uint8_t level = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t chroma_subsampling = 0;
    std::uint8_t full_range = 0;
    std::uint8_t colour_primaries = 0;
    std::uint8_t transfer_characteristics = 0;
    std::uint8_t matrix_coefficients = 0;
    Bytes codec_init_data;

    // The payload including its 4-byte full-box header (version 0 or 1 layout).
    static std::expected<VpcConfig, Error> parse(std::span<const std::uint8_t> payload);
    // Always version 1, full-box header included. Initialization data over 65,535 bytes is
    // left out (length 0).
    Bytes to_bytes() const;

    bool operator==(const VpcConfig&) const = default;
};

struct ApvConfig {
    Bytes record;  // the whole APVDecoderConfigurationRecord; empty for a default configuration
    // Summary of the first frame-info entry of the first configuration entry.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t profile_idc = 0;
    std::uint8_t level_idc = 0;
    std::uint8_t band_idc = 0;
    std::uint8_t chroma_format_idc = 0;
    std::uint8_t bit_depth_minus8 = 0;
    std::uint8_t capture_time_distance = 0;
    std::uint8_t capture_time_distance_ignored = 0;
    std::uint8_t color_description_present = 0;
    std::uint8_t full_range = 0;
    std::uint8_t color_primaries = 0;
    std::uint8_t transfer_characteristics = 0;
    std::uint8_t matrix_coefficients = 0;

    // An 'apvC' payload, bare record or full box.
    static std::expected<ApvConfig, Error> parse(std::span<const std::uint8_t> payload);
    static std::expected<ApvConfig, Error> from_record(Bytes record);
    // The record without a full-box header: a copy of `record`, or one built from the summary.
    Bytes record_bytes() const;

    bool operator==(const ApvConfig&) const = default;
};

struct ColorInfo {
    struct Nclx {
        std::uint16_t primaries = 0, transfer = 0, matrix = 0;
        bool full_range = false;
        bool operator==(const Nclx&) const = default;
    };
    struct Nclc {
        std::uint16_t primaries = 0, transfer = 0, matrix = 0;
        bool operator==(const Nclc&) const = default;
    };
    // Any other colour type (an ICC profile, say), kept uninterpreted.
    struct Raw {
        FourCc colour_type;
        Bytes data;
        bool operator==(const Raw&) const = default;
    };

    std::variant<Nclx, Nclc, Raw> value;

    bool operator==(const ColorInfo&) const = default;
};

struct Bitrate {
    std::uint32_t buffer_size = 0, max_bitrate = 0, avg_bitrate = 0;
    bool operator==(const Bitrate&) const = default;
};

struct MasteringDisplay {
    std::array<std::array<std::uint16_t, 2>, 3> primaries{};  // x/y pairs in file order
    std::array<std::uint16_t, 2> white_point{};
    std::uint32_t max_luminance = 0, min_luminance = 0;

    // Nothing when the payload is shorter than 24 bytes.
    static std::optional<MasteringDisplay> parse(std::span<const std::uint8_t> payload);
    std::array<std::uint8_t, 24> to_bytes() const;

    bool operator==(const MasteringDisplay&) const = default;
};

std::expected<ColorInfo, Error> parse_colr(std::span<const std::uint8_t> payload);
std::expected<Bitrate, Error> parse_btrt(std::span<const std::uint8_t> payload);

}  // namespace plenk::media::isobmff
