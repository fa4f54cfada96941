#include "plenk_media/video_config.hpp"
#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"

#include "byte_out.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plenk::media::isobmff {
namespace {

constexpr std::string_view kHvcC = "hvcC", kAv1C = "av1C", kVpcC = "vpcC", kApvC = "apvC", kColr = "colr",
                           kBtrt = "btrt";

// The fields of a reader read in order into the given variables; the first failure is returned.
template <class... Reads>
std::expected<void, Error> read_all(Reads&&... reads) {
    std::expected<void, Error> result;
    ((result ? (void)(result = reads()) : (void)0), ...);
    return result;
}

template <class T, class Read>
auto into(T& target, Read read) {
    return [&target, read]() -> std::expected<void, Error> {
        auto v = read();
        if (!v) return std::unexpected(v.error());
        target = static_cast<T>(*v);
        return {};
    };
}

}  // namespace

std::expected<HevcConfig, Error> HevcConfig::parse(std::span<const std::uint8_t> payload) {
    if (payload.size() < 8) return std::unexpected(Error::truncated(kHvcC));
    HevcConfig c;
    c.profile_space = payload[1] >> 6;
    c.tier = (payload[1] >> 5) & 1;
    c.profile_idc = payload[1] & 0x1F;
    c.compatibility_flags = load_be32(payload.data() + 2);
    Reader r(payload, kHvcC);
    (void)r.skip(8);
    std::uint32_t constraint_low = 0;
    std::uint16_t segmentation = 0;
    std::uint8_t parallelism = 0, chroma = 0, luma_depth = 0, chroma_depth = 0, packed = 0, array_count = 0;
    auto u8 = [&r] { return r.u8(); };
    auto u16 = [&r] { return r.u16(); };
    auto u32 = [&r] { return r.u32(); };
    auto read = read_all(into(constraint_low, u32), into(c.level_idc, u8), into(segmentation, u16),
                         into(parallelism, u8), into(chroma, u8), into(luma_depth, u8), into(chroma_depth, u8),
                         into(c.avg_frame_rate, u16), into(packed, u8), into(array_count, u8));
    if (!read) return std::unexpected(read.error());
    c.constraint_flags = (std::uint64_t{load_be16(payload.data() + 6)} << 32) | constraint_low;
    c.min_spatial_segmentation = segmentation & 0x0FFF;
    c.parallelism_type = parallelism & 3;
    c.chroma_format = chroma & 3;
    c.bit_depth_luma = static_cast<std::uint8_t>((luma_depth & 7) + 8);
    c.bit_depth_chroma = static_cast<std::uint8_t>((chroma_depth & 7) + 8);
    c.constant_frame_rate = packed >> 6;
    c.num_temporal_layers = (packed >> 3) & 7;
    c.temporal_id_nested = (packed >> 2) & 1;
    c.nal_length_size = static_cast<std::uint8_t>((packed & 3) + 1);
    for (std::uint32_t a = 0; a < array_count; ++a) {
        HevcNalArray array;
        std::uint8_t type_byte = 0;
        std::uint16_t count = 0;
        if (auto ok = read_all(into(type_byte, u8), into(count, u16)); !ok) return std::unexpected(ok.error());
        array.completeness = type_byte >> 7;
        array.nal_type = type_byte & 0x3F;
        if (std::uint64_t{count} * 2 > r.remaining()) return std::unexpected(Error::truncated(kHvcC));
        array.units.reserve(count);
        for (std::uint32_t u = 0; u < count; ++u) {
            const auto len = r.u16();
            if (!len) return std::unexpected(len.error());
            const auto body = r.bytes(*len);
            if (!body) return std::unexpected(body.error());
            array.units.emplace_back(body->begin(), body->end());
        }
        c.arrays.push_back(std::move(array));
    }
    return c;
}

Bytes HevcConfig::to_bytes() const {
    Bytes out;
    put_u8(out, 1);
    put_u8(out, (profile_space << 6) | (tier << 5) | (profile_idc & 0x1F));
    put_u32(out, compatibility_flags);
    put_u48(out, constraint_flags);
    put_u8(out, level_idc);
    put_u16(out, 0xF000 | min_spatial_segmentation);
    put_u8(out, 0xFC | parallelism_type);
    put_u8(out, 0xFC | chroma_format);
    put_u8(out, 0xF8 | (bit_depth_luma < 8 ? 0 : bit_depth_luma - 8));
    put_u8(out, 0xF8 | (bit_depth_chroma < 8 ? 0 : bit_depth_chroma - 8));
    put_u16(out, avg_frame_rate);
    const std::uint32_t length_code = nal_length_size == 0 ? 0 : std::min<std::uint32_t>(nal_length_size, 4) - 1;
    put_u8(out, (constant_frame_rate << 6) | ((num_temporal_layers << 3) & 0x38) | (temporal_id_nested << 2) |
                    length_code);
    const std::size_t array_count = std::min<std::size_t>(arrays.size(), 0xFF);
    put_u8(out, static_cast<std::uint32_t>(array_count));
    for (std::size_t a = 0; a < array_count; ++a) {
        const HevcNalArray& array = arrays[a];
        put_u8(out, (array.completeness << 7) | (array.nal_type & 0x3F));
        std::vector<const Bytes*> kept;
        for (const Bytes& unit : array.units) {
            if (kept.size() == 0xFFFF) break;
            if (unit.size() <= 0xFFFF) kept.push_back(&unit);
        }
        put_u16(out, static_cast<std::uint32_t>(kept.size()));
        for (const Bytes* unit : kept) {
            put_u16(out, static_cast<std::uint32_t>(unit->size()));
            put_bytes(out, *unit);
        }
    }
    return out;
}

std::expected<Av1Config, Error> Av1Config::parse(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return std::unexpected(Error::truncated(kAv1C));
    if ((payload[0] & 0x80) == 0) return std::unexpected(Error::invalid("av1C marker bit not set"));
    if (payload.size() < 4) return std::unexpected(Error::truncated(kAv1C));
    Av1Config c;
    c.seq_profile = payload[1] >> 5;
    c.seq_level_idx_0 = payload[1] & 0x1F;
    const std::uint8_t b = payload[2];
    c.seq_tier_0 = b >> 7;
    c.high_bitdepth = (b >> 6) & 1;
    c.twelve_bit = (b >> 5) & 1;
    c.monochrome = (b >> 4) & 1;
    c.chroma_subsampling_x = (b >> 3) & 1;
    c.chroma_subsampling_y = (b >> 2) & 1;
    c.chroma_sample_position = b & 3;
    c.initial_presentation_delay_present = (payload[3] >> 4) & 1;
    c.initial_presentation_delay_minus_one = payload[3] & 0x0F;
    c.config_obus.assign(payload.begin() + 4, payload.end());
    return c;
}

Bytes Av1Config::to_bytes() const {
    Bytes out;
    put_u8(out, 0x81);
    put_u8(out, (seq_profile << 5) | (seq_level_idx_0 & 0x1F));
    put_u8(out, ((seq_tier_0 & 1) << 7) | ((high_bitdepth & 1) << 6) | ((twelve_bit & 1) << 5) |
                    ((monochrome & 1) << 4) | ((chroma_subsampling_x & 1) << 3) | ((chroma_subsampling_y & 1) << 2) |
                    (chroma_sample_position & 3));
    put_u8(out, initial_presentation_delay_present ? 0x10 | (initial_presentation_delay_minus_one & 0x0F) : 0);
    put_bytes(out, config_obus);
    return out;
}

std::expected<VpcConfig, Error> VpcConfig::parse(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4) return std::unexpected(Error::truncated(kVpcC));
    VpcConfig c;
    if (payload[0] == 0) {
        if (payload.size() < 8) return std::unexpected(Error::truncated(kVpcC));
        c.profile = payload[4];
        c.level = payload[5];
        c.bit_depth = payload[6] >> 4;
        c.chroma_subsampling = payload[7] >> 4;
        c.full_range = payload[7] & 1;
        return c;
    }
    if (payload.size() < 12) return std::unexpected(Error::truncated(kVpcC));
    c.profile = payload[4];
    c.level = payload[5];
    c.bit_depth = payload[6] >> 4;
    c.chroma_subsampling = (payload[6] >> 1) & 7;
    c.full_range = payload[6] & 1;
    c.colour_primaries = payload[7];
    c.transfer_characteristics = payload[8];
    c.matrix_coefficients = payload[9];
    Reader r(payload.subspan(12), kVpcC);
    const auto data = r.bytes(load_be16(payload.data() + 10));
    if (!data) return std::unexpected(data.error());
    c.codec_init_data.assign(data->begin(), data->end());
    return c;
}

Bytes VpcConfig::to_bytes() const {
    Bytes out = {1, 0, 0, 0, profile, level};
    put_u8(out, (bit_depth << 4) | ((chroma_subsampling << 1) & 0x0E) | (full_range & 1));
    put_u8(out, colour_primaries);
    put_u8(out, transfer_characteristics);
    put_u8(out, matrix_coefficients);
    const bool fits = codec_init_data.size() <= 0xFFFF;
    put_u16(out, fits ? static_cast<std::uint32_t>(codec_init_data.size()) : 0);
    if (fits) put_bytes(out, codec_init_data);
    return out;
}

std::expected<ApvConfig, Error> ApvConfig::parse(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return std::unexpected(Error::truncated(kApvC));
    if (payload[0] == 1) return from_record(Bytes(payload.begin(), payload.end()));
    if (payload.size() < 4) return std::unexpected(Error::truncated(kApvC));
    if (payload[0] != 0) return std::unexpected(Error::invalid(fmt::format("unsupported apvC FullBox version {}", payload[0])));
    return from_record(Bytes(payload.begin() + 4, payload.end()));
}

std::expected<ApvConfig, Error> ApvConfig::from_record(Bytes record) {
    if (record.empty()) return std::unexpected(Error::truncated(kApvC));
    if (record[0] != 1) {
        return std::unexpected(
            Error::invalid(fmt::format("unsupported APVDecoderConfigurationRecord version {}", record[0])));
    }
    if (record.size() < 2) return std::unexpected(Error::truncated(kApvC));
    ApvConfig c;
    c.record = std::move(record);
    const std::span<const std::uint8_t> r = c.record;
    if (r[1] == 0 || r.size() <= 3) return c;
    std::size_t at = 3;  // past the version, the entry count and the first pbu_type
    const std::uint8_t frame_infos = r[at++];
    if (frame_infos == 0 || r.size() - at < 14) return c;
    const std::uint8_t flags = r[at];
    c.capture_time_distance_ignored = flags & 1;
    c.color_description_present = (flags >> 1) & 1;
    c.profile_idc = r[at + 1];
    c.level_idc = r[at + 2];
    c.band_idc = r[at + 3];
    c.width = load_be32(r.data() + at + 4);
    c.height = load_be32(r.data() + at + 8);
    c.chroma_format_idc = r[at + 12] >> 4;
    c.bit_depth_minus8 = r[at + 12] & 0x0F;
    c.capture_time_distance = r[at + 13];
    at += 14;
    if (c.color_description_present && r.size() - at >= 4) {
        c.color_primaries = r[at];
        c.transfer_characteristics = r[at + 1];
        c.matrix_coefficients = r[at + 2];
        c.full_range = r[at + 3] >> 7;
    }
    return c;
}

Bytes ApvConfig::record_bytes() const {
    if (!record.empty()) return record;
    Bytes out = {1, 1, 1, 1};
    put_u8(out, (color_description_present << 1) | capture_time_distance_ignored);
    put_u8(out, profile_idc);
    put_u8(out, level_idc);
    put_u8(out, band_idc);
    put_u32(out, width);
    put_u32(out, height);
    put_u8(out, (chroma_format_idc << 4) | (bit_depth_minus8 & 0x0F));
    put_u8(out, capture_time_distance);
    if (color_description_present) {
        put_u8(out, color_primaries);
        put_u8(out, transfer_characteristics);
        put_u8(out, matrix_coefficients);
        put_u8(out, full_range << 7);
    }
    return out;
}

std::expected<ColorInfo, Error> parse_colr(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4) return std::unexpected(Error::truncated(kColr));
    const FourCc type = FourCc::from_bytes(payload.data());
    if (type == FourCc("nclc") || type == FourCc("nclx")) {
        if (payload.size() < 10) return std::unexpected(Error::truncated(kColr));
        const std::uint16_t primaries = load_be16(payload.data() + 4), transfer = load_be16(payload.data() + 6),
                            matrix = load_be16(payload.data() + 8);
        if (type == FourCc("nclc")) return ColorInfo{ColorInfo::Nclc{primaries, transfer, matrix}};
        const bool full_range = payload.size() > 10 && (payload[10] & 0x80) != 0;
        return ColorInfo{ColorInfo::Nclx{primaries, transfer, matrix, full_range}};
    }
    return ColorInfo{ColorInfo::Raw{type, Bytes(payload.begin() + 4, payload.end())}};
}

std::expected<Bitrate, Error> parse_btrt(std::span<const std::uint8_t> payload) {
    if (payload.size() < 12) return std::unexpected(Error::truncated(kBtrt));
    return Bitrate{load_be32(payload.data()), load_be32(payload.data() + 4), load_be32(payload.data() + 8)};
}

std::optional<MasteringDisplay> MasteringDisplay::parse(std::span<const std::uint8_t> payload) {
    if (payload.size() < 24) return std::nullopt;
    MasteringDisplay m;
    for (std::size_t i = 0; i < 3; ++i) {
        m.primaries[i] = {load_be16(payload.data() + 4 * i), load_be16(payload.data() + 4 * i + 2)};
    }
    m.white_point = {load_be16(payload.data() + 12), load_be16(payload.data() + 14)};
    m.max_luminance = load_be32(payload.data() + 16);
    m.min_luminance = load_be32(payload.data() + 20);
    return m;
}

std::array<std::uint8_t, 24> MasteringDisplay::to_bytes() const {
    Bytes out;
    for (const auto& p : primaries) {
        put_u16(out, p[0]);
        put_u16(out, p[1]);
    }
    put_u16(out, white_point[0]);
    put_u16(out, white_point[1]);
    put_u32(out, max_luminance);
    put_u32(out, min_luminance);
    std::array<std::uint8_t, 24> bytes{};
    std::copy(out.begin(), out.end(), bytes.begin());
    return bytes;
}

}  // namespace plenk::media::isobmff
