#include "plenk_media/audio_config.hpp"
#include "plenk_media/bit_reader.hpp"
#include "plenk_media/codec_config.hpp"
#include "plenk_media/endian.hpp"

#include "byte_out.hpp"

#include <fmt/format.h>

namespace plenk::media::isobmff {
namespace {

constexpr std::string_view kDOps = "dOps", kDfLa = "dfLa", kEsds = "esds", kEsDescriptor = "ES_Descriptor",
                           kDecoderConfig = "DecoderConfigDescriptor";

constexpr std::uint32_t kAscRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};

// The body of a descriptor whose header was just read: its declared size clamped to what is left.
std::span<const std::uint8_t> body(Reader& r, std::uint32_t size) {
    const std::uint64_t n = std::min<std::uint64_t>(size, r.remaining());
    return *r.bytes(n);
}

// The body of the first child descriptor with that tag, or nothing when the bytes end first.
std::expected<std::optional<std::span<const std::uint8_t>>, Error> child(Reader& r, std::uint8_t tag) {
    while (r.remaining() > 0) {
        const auto d = descriptor(r);
        if (!d) return std::unexpected(d.error());
        const auto b = body(r, d->size);
        if (d->tag == tag) return b;
    }
    return std::nullopt;
}

// The four-byte size form of a descriptor header.
void put_descriptor(Bytes& out, std::uint8_t tag, std::uint32_t size) {
    put_u8(out, tag);
    put_u8(out, 0x80 | ((size >> 21) & 0x7F));
    put_u8(out, 0x80 | ((size >> 14) & 0x7F));
    put_u8(out, 0x80 | ((size >> 7) & 0x7F));
    put_u8(out, size & 0x7F);
}

}  // namespace

std::expected<OpusConfig, Error> OpusConfig::parse(std::span<const std::uint8_t> payload) {
    if (payload.size() < 11) return std::unexpected(Error::truncated(kDOps));
    OpusConfig c;
    c.output_channel_count = payload[1];
    c.pre_skip = load_be16(payload.data() + 2);
    c.input_sample_rate = load_be32(payload.data() + 4);
    c.output_gain = static_cast<std::int16_t>(load_be16(payload.data() + 8));
    c.channel_mapping_family = payload[10];
    c.channel_mapping.assign(payload.begin() + 11, payload.end());
    return c;
}

std::vector<std::uint8_t> OpusConfig::to_bytes() const {
    Bytes out = {0, output_channel_count};
    put_u16(out, pre_skip);
    put_u32(out, input_sample_rate);
    put_u16(out, static_cast<std::uint16_t>(output_gain));
    put_u8(out, channel_mapping_family);
    put_bytes(out, channel_mapping);
    return out;
}

std::expected<FlacConfig, Error> FlacConfig::parse(std::span<const std::uint8_t> payload) {
    if (payload.size() < 8) return std::unexpected(Error::truncated(kDfLa));
    FlacConfig c;
    c.metadata.assign(payload.begin() + 4, payload.end());
    const std::span<const std::uint8_t> m = c.metadata;
    if ((m[0] & 0x7F) != 0) return c;
    const std::uint32_t length = load_be24(m.data() + 1);
    if (m.size() < std::min<std::uint32_t>(length, 34) + 4) return std::unexpected(Error::truncated(kDfLa));
    if (length < 18) return c;
    BitReader bits(m.subspan(14, 8));
    c.sample_rate = *bits.read_bits(20);
    c.channels = static_cast<std::uint8_t>(*bits.read_bits(3) + 1);
    c.bits_per_sample = static_cast<std::uint8_t>(*bits.read_bits(5) + 1);
    c.total_samples = *bits.read_bits_u64(36);
    return c;
}

AacConfig AacConfig::from_asc(std::vector<std::uint8_t> asc) {
    AacConfig c;
    if (const auto s = parse_asc(asc)) {
        c.object_type = s->object_type;
        c.sample_rate = s->sample_rate;
        c.channel_config = s->channel_config;
    }
    c.asc = std::move(asc);
    return c;
}

std::optional<AscSummary> parse_asc(std::span<const std::uint8_t> asc) {
    BitReader r(asc);
    AscSummary s;
    const auto object = r.read_bits(5);
    if (!object) return std::nullopt;
    std::uint32_t type = *object;
    if (type == 31) {
        const auto ext = r.read_bits(6);
        if (!ext) return std::nullopt;
        type = 32 + *ext;
    }
    s.object_type = static_cast<std::uint8_t>(type);
    const auto index = r.read_bits(4);
    if (!index || *index == 13 || *index == 14) return std::nullopt;
    if (*index == 15) {
        const auto rate = r.read_bits(24);
        if (!rate) return std::nullopt;
        s.sample_rate = *rate;
    } else {
        s.sample_rate = kAscRates[*index];
    }
    const auto channels = r.read_bits(4);
    if (!channels) return std::nullopt;
    s.channel_config = static_cast<std::uint8_t>(*channels);
    return s;
}

std::expected<Descriptor, Error> descriptor(Reader& r) {
    const auto tag = r.u8();
    if (!tag) return std::unexpected(tag.error());
    Descriptor d{*tag, 0};
    for (int i = 0; i < 4; ++i) {
        const auto b = r.u8();
        if (!b) return std::unexpected(b.error());
        d.size = (d.size << 7) | (*b & 0x7F);
        if ((*b & 0x80) == 0) break;
    }
    return d;
}

std::expected<CodecConfig, Error> parse_esds(std::span<const std::uint8_t> payload) {
    if (payload.size() <= 4) return std::unexpected(Error::truncated(kEsds));
    Reader top(payload.subspan(4), kEsds);
    const auto es = descriptor(top);
    if (!es) return std::unexpected(es.error());
    if (es->tag != 3) return std::unexpected(Error::invalid(fmt::format("esds: expected ES_Descriptor, got tag {}", es->tag)));
    Reader r(body(top, es->size), kEsDescriptor);
    if (auto id = r.u16(); !id) return std::unexpected(id.error());
    const auto flags = r.u8();
    if (!flags) return std::unexpected(flags.error());
    if (*flags & 0x80) {
        if (auto s = r.skip(2); !s) return std::unexpected(s.error());
    }
    if (*flags & 0x40) {
        const auto len = r.u8();
        if (!len) return std::unexpected(len.error());
        if (auto s = r.skip(*len); !s) return std::unexpected(s.error());
    }
    if (*flags & 0x20) {
        if (auto s = r.skip(2); !s) return std::unexpected(s.error());
    }
    const auto config = child(r, 4);
    if (!config) return std::unexpected(config.error());
    if (!*config) return std::unexpected(Error::invalid("esds without DecoderConfigDescriptor"));
    Reader d(**config, kDecoderConfig);
    const auto oti = d.u8();
    if (!oti) return std::unexpected(oti.error());
    if (auto s = d.skip(1); !s) return std::unexpected(s.error());
    const auto buffer = d.u24();
    if (!buffer) return std::unexpected(buffer.error());
    const auto max_rate = d.u32();
    if (!max_rate) return std::unexpected(max_rate.error());
    const auto avg_rate = d.u32();
    if (!avg_rate) return std::unexpected(avg_rate.error());
    const auto info = child(d, 5);
    if (!info) return std::unexpected(info.error());
    if (*oti == 0x69 || *oti == 0x6B) return CodecConfig{CodecConfig::MpegAudio{}};
    AacConfig aac = AacConfig::from_asc(*info ? Bytes((*info)->begin(), (*info)->end()) : Bytes{});
    aac.max_bitrate = *max_rate;
    aac.avg_bitrate = *avg_rate;
    aac.buffer_size = *buffer;
    return CodecConfig{std::move(aac)};
}

std::expected<std::vector<std::uint8_t>, Error> esds_payload(std::uint8_t object_type_indication,
                                                             std::span<const std::uint8_t> decoder_specific_info,
                                                             std::uint32_t max_bitrate, std::uint32_t avg_bitrate,
                                                             std::uint32_t buffer_size) {
    // The ES_Descriptor, the largest, is 3 + 5 + the DecoderConfigDescriptor body + 6 bytes.
    constexpr std::uint64_t kMaxSize = (std::uint64_t{1} << 28) - 1;
    const std::uint64_t info = decoder_specific_info.size();
    const std::uint64_t config_body = info == 0 ? 13 : 18 + info;
    if (3 + 5 + config_body + 6 > kMaxSize) {
        return std::unexpected(Error::mux(fmt::format("DecoderSpecificInfo of {} bytes is too large for esds", info)));
    }
    Bytes out = {0, 0, 0, 0};
    put_descriptor(out, 3, static_cast<std::uint32_t>(3 + 5 + config_body + 6));
    put_u16(out, 1);
    put_u8(out, 0);
    put_descriptor(out, 4, static_cast<std::uint32_t>(config_body));
    put_u8(out, object_type_indication);
    put_u8(out, 0x15);
    put_u24(out, buffer_size);
    put_u32(out, max_bitrate);
    put_u32(out, avg_bitrate);
    if (info != 0) {
        put_descriptor(out, 5, static_cast<std::uint32_t>(info));
        put_bytes(out, decoder_specific_info);
    }
    const std::uint8_t sl_config[] = {0x06, 0x80, 0x80, 0x80, 0x01, 0x02};
    put_bytes(out, sl_config);
    return out;
}

}  // namespace plenk::media::isobmff
