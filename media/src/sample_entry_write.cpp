#include "plenk_media/sample_entry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace plenk::media::isobmff {
namespace {

constexpr std::uint32_t kRate72Dpi = 0x00480000;

bool valid_log_transfer(const std::string& text) {
    return !text.empty() && text.size() <= 255 && text.find('\0') == std::string::npos;
}

// A sound rate as 16.16 fixed point: rounded half away from zero, 0 when it does not fit.
std::uint32_t rate_16_16(double rate) {
    if (!(rate < 65536.0)) return 0;
    const double scaled = std::round(rate * 65536.0);
    if (!(scaled > 0)) return 0;
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(scaled);
}

void write_colour(BoxBuf& buf, const ColorInfo& colour) {
    const std::size_t box = buf.start("colr");
    if (const auto* x = std::get_if<ColorInfo::Nclx>(&colour.value)) {
        buf.u32(FourCc("nclx").code);
        buf.u16(x->primaries);
        buf.u16(x->transfer);
        buf.u16(x->matrix);
        buf.u8(x->full_range ? 0x80 : 0);
    } else if (const auto* c = std::get_if<ColorInfo::Nclc>(&colour.value)) {
        buf.u32(FourCc("nclc").code);
        buf.u16(c->primaries);
        buf.u16(c->transfer);
        buf.u16(c->matrix);
    } else {
        const auto& raw = std::get<ColorInfo::Raw>(colour.value);
        buf.u32(raw.colour_type.code);
        buf.bytes(raw.data);
    }
    buf.end(box);
}

void write_bitrate(BoxBuf& buf, const std::optional<Bitrate>& bitrate) {
    if (!bitrate) return;
    const std::size_t box = buf.start("btrt");
    buf.u32(bitrate->buffer_size);
    buf.u32(bitrate->max_bitrate);
    buf.u32(bitrate->avg_bitrate);
    buf.end(box);
}

void write_full_leaf(BoxBuf& buf, FourCc type, std::span<const std::uint8_t> body) {
    const std::size_t box = buf.start_full(type, 0, 0);
    buf.bytes(body);
    buf.end(box);
}

void write_visual(BoxBuf& buf, const SampleEntry& e) {
    const VideoParams& v = *e.video;
    const std::size_t box = buf.start(e.fourcc);
    buf.bytes(std::array<std::uint8_t, 6>{});
    buf.u16(e.data_reference_index);
    buf.u16(0);
    buf.u16(0);
    buf.u32(v.vendor.code);
    buf.u32(v.temporal_quality);
    buf.u32(v.spatial_quality);
    buf.u16(v.width);
    buf.u16(v.height);
    buf.u32(v.horizontal_resolution);
    buf.u32(v.vertical_resolution);
    buf.u32(0);
    buf.u16(v.frame_count);
    std::array<std::uint8_t, 32> name{};
    const std::size_t n = std::min<std::size_t>(v.compressor.size(), 31);
    name[0] = static_cast<std::uint8_t>(n);
    std::copy_n(v.compressor.begin(), n, name.begin() + 1);
    buf.bytes(name);
    buf.u16(v.depth);
    buf.u16(0xFFFF);

    const CodecConfig& c = e.codec;
    if (const auto* avc = c.get<CodecConfig::Avc>()) buf.leaf("avcC", avc->to_bytes());
    if (const auto* hevc = c.get<CodecConfig::Hevc>()) buf.leaf("hvcC", hevc->to_bytes());
    if (const auto* av1 = c.get<CodecConfig::Av1>()) buf.leaf("av1C", av1->to_bytes());
    if (const auto* vpc = c.get<CodecConfig::Vpc>()) buf.leaf("vpcC", vpc->to_bytes());
    if (const auto* apv = c.get<CodecConfig::Apv>()) write_full_leaf(buf, "apvC", apv->record_bytes());
    if (v.gamma) {
        const std::size_t b = buf.start("gama");
        buf.u32(*v.gamma);
        buf.end(b);
    }
    if (v.field_info) {
        const std::uint8_t fiel[] = {v.field_info->first, v.field_info->second};
        buf.leaf("fiel", fiel);
    }
    if (v.colour) write_colour(buf, *v.colour);
    if (v.log_transfer) {
        const auto* text = reinterpret_cast<const std::uint8_t*>(v.log_transfer->data());
        buf.leaf("logs", std::span(text, v.log_transfer->size()));
    }
    if (v.mastering) buf.leaf("mdcv", v.mastering->to_bytes());
    if (v.light_level) {
        const std::size_t b = buf.start("clli");
        buf.u16(v.light_level->first);
        buf.u16(v.light_level->second);
        buf.end(b);
    }
    if (v.pixel_aspect) {
        const std::size_t b = buf.start("pasp");
        buf.u32(v.pixel_aspect->first);
        buf.u32(v.pixel_aspect->second);
        buf.end(b);
    }
    if (v.clean_aperture) {
        const std::size_t b = buf.start("clap");
        for (const std::uint32_t w : *v.clean_aperture) buf.u32(w);
        buf.end(b);
    }
    write_bitrate(buf, e.bitrate);
    buf.end(box);
}

// The code and version a sound entry is written with.
std::pair<FourCc, std::uint16_t> sound_code(const SampleEntry& e, bool quicktime) {
    if (const auto* pcm = e.codec.get<CodecConfig::Pcm>()) {
        if (!quicktime) return {pcm->is_float ? FourCc("fpcm") : FourCc("ipcm"), 0};
        const bool fits_v0 = pcm->sample_rate < 65536.0 && !pcm->is_float;
        if (fits_v0 && pcm->bits == 16 && pcm->is_signed) return {pcm->big_endian ? FourCc("twos") : FourCc("sowt"), 0};
        if (fits_v0 && pcm->bits == 8) return {pcm->is_signed ? FourCc("twos") : FourCc("raw "), 0};
        return {FourCc("lpcm"), 2};
    }
    return {e.fourcc, quicktime ? std::min<std::uint16_t>(e.audio->version, 2) : std::uint16_t{0}};
}

std::uint32_t pcm_flags(const PcmFormat& f) {
    return 8 | (f.big_endian ? 2 : 0) | (f.is_float ? 1 : 0) | (f.is_signed && !f.is_float ? 4 : 0);
}

std::uint32_t pcm_bytes_per_packet(const PcmFormat& f) {
    const std::uint64_t bytes = (std::uint64_t{f.bits} + 7) / 8 * std::max<std::uint64_t>(f.channels, 1);
    return bytes > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

std::expected<void, Error> write_sound(BoxBuf& buf, const SampleEntry& e, bool quicktime) {
    const AudioParams& a = *e.audio;
    const auto* pcm = e.codec.get<CodecConfig::Pcm>();
    const auto [code, version] = sound_code(e, quicktime);

    // The codec child first, so that a refused one leaves nothing behind.
    std::optional<Bytes> esds;
    if (const auto* aac = e.codec.get<CodecConfig::Aac>()) {
        auto p = esds_payload(0x40, aac->asc, aac->max_bitrate, aac->avg_bitrate, aac->buffer_size);
        if (!p) return std::unexpected(p.error());
        esds = std::move(*p);
    } else if (e.codec.is<CodecConfig::MpegAudio>() && e.fourcc == FourCc("mp4a")) {
        esds = *esds_payload(0x6B, {}, 0, 0, 0);
    }

    const std::size_t box = buf.start(code);
    buf.bytes(std::array<std::uint8_t, 6>{});
    buf.u16(e.data_reference_index);
    buf.u16(version);
    buf.u16(0);
    buf.u32(0);
    if (version == 2) {
        buf.u16(3);
        buf.u16(16);
        buf.u16(0xFFFE);
        buf.u16(0);
        buf.u32(0x00010000);
        buf.u32(72);
        // A PCM entry describes its format; any other keeps its stored description.
        buf.u64(std::bit_cast<std::uint64_t>(pcm ? pcm->sample_rate : a.sample_rate));
        buf.u32(pcm ? pcm->channels : a.channels);
        buf.u32(0x7F000000);
        buf.u32(pcm ? pcm->bits : a.bits_per_channel);
        buf.u32(pcm ? pcm_flags(*pcm) : a.format_flags);
        buf.u32(pcm ? pcm_bytes_per_packet(*pcm) : a.bytes_per_audio_packet);
        buf.u32(pcm ? 1 : a.frames_per_audio_packet);
    } else {
        buf.u16(static_cast<std::uint16_t>(std::min<std::uint32_t>(a.channels, 65535)));
        buf.u16(pcm ? pcm->bits : a.sample_size == 0 ? 16 : a.sample_size);
        buf.u16(version == 1 ? a.compression_id : 0);
        buf.u16(0);
        buf.u32(rate_16_16(a.sample_rate));
        if (version == 1) {
            buf.u32(a.samples_per_packet);
            buf.u32(a.bytes_per_packet);
            buf.u32(a.bytes_per_frame);
            buf.u32(a.bytes_per_sample);
        }
    }

    const CodecConfig& c = e.codec;
    if (esds) buf.leaf("esds", *esds);
    if (pcm && quicktime && pcm->channels == 6) {
        const std::size_t chan = buf.start_full("chan", 0, 0);
        buf.u32(0x00790006);
        buf.u32(0);
        buf.u32(0);
        buf.end(chan);
    } else if (pcm && !quicktime) {
        const std::uint8_t body[] = {static_cast<std::uint8_t>(pcm->big_endian ? 0 : 1),
                                     static_cast<std::uint8_t>(pcm->bits)};
        write_full_leaf(buf, "pcmC", body);
    }
    if (const auto* alac = c.get<CodecConfig::Alac>()) write_full_leaf(buf, "alac", alac->cookie);
    if (const auto* opus = c.get<CodecConfig::Opus>()) buf.leaf("dOps", opus->to_bytes());
    if (const auto* flac = c.get<CodecConfig::Flac>()) write_full_leaf(buf, "dfLa", flac->metadata);
    if (const auto* ac3 = c.get<CodecConfig::Ac3>()) buf.leaf("dac3", ac3->dac3);
    if (const auto* eac3 = c.get<CodecConfig::Eac3>()) buf.leaf("dec3", eac3->dec3);
    write_bitrate(buf, e.bitrate);
    buf.end(box);
    return {};
}

}  // namespace

std::expected<void, Error> SampleEntry::write(BoxBuf& buf, bool quicktime) const {
    if (video && video->log_transfer && !valid_log_transfer(*video->log_transfer)) {
        return std::unexpected(Error::invalid("invalid log transfer-function identifier"));
    }
    if (const auto* unknown = codec.get<CodecConfig::Unknown>()) {
        buf.leaf(unknown->code, unknown->payload);
        return {};
    }
    if (const auto* tc = codec.get<CodecConfig::Tmcd>()) {
        const std::size_t box = buf.start("tmcd");
        buf.bytes(std::array<std::uint8_t, 6>{});
        buf.u16(data_reference_index);
        buf.u32(0);
        buf.u32(tc->flags);
        buf.u32(tc->timescale);
        buf.u32(tc->frame_duration);
        buf.u8(tc->frames);
        buf.u8(0);
        if (tc->name) {
            const std::size_t name = buf.start("name");
            buf.u16(static_cast<std::uint16_t>(std::min<std::size_t>(tc->name->size(), 0xFFFF)));
            buf.u16(0);
            buf.bytes(std::span(reinterpret_cast<const std::uint8_t*>(tc->name->data()),
                                std::min<std::size_t>(tc->name->size(), 0xFFFF)));
            buf.end(name);
        }
        buf.end(box);
        return {};
    }
    if (video) {
        write_visual(buf, *this);
        return {};
    }
    if (audio) return write_sound(buf, *this, quicktime);
    return std::unexpected(Error::mux("sample entry has neither video nor audio params"));
}

SampleEntry SampleEntry::video_entry(FourCc code, CodecConfig codec, std::uint16_t width, std::uint16_t height) {
    SampleEntry e;
    e.fourcc = code;
    e.data_reference_index = 1;
    VideoParams v;
    v.width = width;
    v.height = height;
    v.horizontal_resolution = v.vertical_resolution = kRate72Dpi;
    v.frame_count = 1;
    v.depth = 24;
    if (const auto* prores = codec.get<CodecConfig::ProRes>()) {
        const FourCc p = prores->code;
        v.compressor = p == FourCc("ap4h")   ? "Apple ProRes 4444"
                       : p == FourCc("apch") ? "Apple ProRes 422 HQ"
                       : p == FourCc("apcn") ? "Apple ProRes 422"
                       : p == FourCc("apco") ? "Apple ProRes 422 Proxy"
                       : p == FourCc("apcs") ? "Apple ProRes 422 LT"
                                             : "Apple ProRes 4444 XQ";
    } else if (codec.is<CodecConfig::Jpeg>()) {
        v.compressor = "Photo - JPEG";
    }
    e.codec = std::move(codec);
    e.video = std::move(v);
    return e;
}

SampleEntry SampleEntry::aac(std::vector<std::uint8_t> asc, std::uint32_t channels, std::uint32_t sample_rate) {
    SampleEntry e;
    e.fourcc = FourCc("mp4a");
    e.data_reference_index = 1;
    e.codec.value = AacConfig::from_asc(std::move(asc));
    AudioParams a;
    a.sample_rate = sample_rate;
    a.channels = channels;
    a.sample_size = 16;
    e.audio = a;
    return e;
}

}  // namespace plenk::media::isobmff
