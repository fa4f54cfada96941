#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"
#include "plenk_media/sample_entry.hpp"

#include "text_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace plenk::media::isobmff {
namespace {

constexpr std::string_view kSampleEntry = "sample entry";
constexpr std::size_t kVisualHeader = 78, kTimecodeHeader = 26, kSoundHeader = 28;

constexpr FourCc kVideoCodes[] = {"2vuy", "AVdh", "AVdn", "ap4h", "ap4x", "apch", "apcn", "apco",
                                  "apcs", "apv1", "av01", "avc1", "avc3", "encv", "hev1", "hvc1",
                                  "jpeg", "mjpa", "mjpb", "mp4v", "raw ", "v210", "vp08", "vp09"};
constexpr FourCc kSoundCodes[] = {".mp2", ".mp3", "twos", "Opus", "fLaC", "fl32", "fl64", "ulaw", "NONE", "in24",
                                  "in32", "ipcm", "lpcm", "ac-3", "alac", "alaw", "ec-3", "enca", "sowt", "mp4a"};
constexpr FourCc kProResCodes[] = {"ap4h", "ap4x", "apch", "apcn", "apco", "apcs"};

template <std::size_t N>
bool among(FourCc code, const FourCc (&list)[N]) {
    return std::find(std::begin(list), std::end(list), code) != std::end(list);
}

// The children after the fixed fields; the walk ends quietly at a child that cannot be read.
std::vector<Box> children(std::span<const std::uint8_t> bytes) {
    std::vector<Box> out;
    BoxIter it(bytes);
    while (auto item = it.next()) {
        if (!*item) break;
        out.push_back(**item);
    }
    return out;
}

std::span<const std::uint8_t> after(std::span<const std::uint8_t> payload, std::size_t offset) {
    return payload.size() > offset ? payload.subspan(offset) : std::span<const std::uint8_t>{};
}

const Box* first_of(const std::vector<Box>& boxes, FourCc type) {
    const auto it = std::find_if(boxes.begin(), boxes.end(), [type](const Box& b) { return b.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

std::expected<SampleEntry, Error> timecode_entry(SampleEntry entry, std::span<const std::uint8_t> payload) {
    if (payload.size() < kTimecodeHeader) return std::unexpected(Error::truncated(kSampleEntry));
    TimecodeConfig tc;
    tc.flags = load_be32(payload.data() + 12);
    tc.timescale = load_be32(payload.data() + 16);
    tc.frame_duration = load_be32(payload.data() + 20);
    tc.frames = payload[24];
    for (const Box& child : children(after(payload, kTimecodeHeader))) {
        if (child.type != FourCc("name") || child.payload.size() < 4) continue;
        const std::size_t n = std::min<std::size_t>(load_be16(child.payload.data()), child.payload.size() - 4);
        tc.name = utf8_lossy(child.payload.subspan(4, n));
    }
    entry.codec.value = std::move(tc);
    return entry;
}

// A child of a fixed number of big-endian u32 (or u16) values, or Truncated with its type.
template <class T, std::size_t N>
std::expected<std::array<T, N>, Error> fixed_words(const Box& child, std::string_view context) {
    if (child.payload.size() < sizeof(T) * N) return std::unexpected(Error::truncated(context));
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if constexpr (sizeof(T) == 4) {
            out[i] = load_be32(child.payload.data() + 4 * i);
        } else if constexpr (sizeof(T) == 2) {
            out[i] = load_be16(child.payload.data() + 2 * i);
        } else {
            out[i] = child.payload[i];
        }
    }
    return out;
}

std::optional<std::string> log_transfer_of(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > 255) return std::nullopt;
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end() || !is_utf8(bytes)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

std::expected<SampleEntry, Error> visual_entry(SampleEntry entry, std::span<const std::uint8_t> payload) {
    if (payload.size() < kVisualHeader) return std::unexpected(Error::truncated(kSampleEntry));
    const std::uint8_t* p = payload.data();
    VideoParams v;
    v.vendor = FourCc::from_bytes(p + 12);
    v.temporal_quality = load_be32(p + 16);
    v.spatial_quality = load_be32(p + 20);
    v.width = load_be16(p + 24);
    v.height = load_be16(p + 26);
    v.horizontal_resolution = load_be32(p + 28);
    v.vertical_resolution = load_be32(p + 32);
    v.frame_count = load_be16(p + 40);
    v.compressor = utf8_lossy(payload.subspan(43, std::min<std::size_t>(p[42], 31)));
    v.depth = load_be16(p + 74);

    const FourCc code = entry.fourcc;
    bool configured = false;
    bool seen_logs = false;
    auto set_codec = [&](auto parsed) -> std::expected<void, Error> {
        if (!parsed) return std::unexpected(parsed.error());
        entry.codec.value = std::move(*parsed);
        configured = true;
        return {};
    };
    for (const Box& child : children(after(payload, kVisualHeader))) {
        const FourCc t = child.type;
        std::expected<void, Error> ok;
        if (t == FourCc("avcC") && (code == FourCc("avc1") || code == FourCc("avc3"))) {
            ok = set_codec(AvcConfig::parse(child.payload));
        } else if (t == FourCc("hvcC") && (code == FourCc("hev1") || code == FourCc("hvc1"))) {
            ok = set_codec(HevcConfig::parse(child.payload));
        } else if (t == FourCc("av1C") && code == FourCc("av01")) {
            ok = set_codec(Av1Config::parse(child.payload));
        } else if (t == FourCc("vpcC") && code == FourCc("vp09")) {
            ok = set_codec(VpcConfig::parse(child.payload));
        } else if (t == FourCc("apvC") && code == FourCc("apv1")) {
            ok = set_codec(ApvConfig::parse(child.payload));
        } else if (t == FourCc("btrt")) {
            const auto b = parse_btrt(child.payload);
            if (!b) return std::unexpected(b.error());
            entry.bitrate = *b;
        } else if (t == FourCc("colr")) {
            const auto c = parse_colr(child.payload);
            v.colour = c ? std::optional<ColorInfo>(*c) : std::nullopt;
        } else if (t == FourCc("gama")) {
            const auto g = fixed_words<std::uint32_t, 1>(child, "gama");
            if (!g) return std::unexpected(g.error());
            v.gamma = (*g)[0];
        } else if (t == FourCc("fiel")) {
            const auto f = fixed_words<std::uint8_t, 2>(child, "fiel");
            if (!f) return std::unexpected(f.error());
            v.field_info = std::pair{(*f)[0], (*f)[1]};
        } else if (t == FourCc("pasp")) {
            const auto a = fixed_words<std::uint32_t, 2>(child, "pasp");
            if (!a) return std::unexpected(a.error());
            v.pixel_aspect = std::pair{(*a)[0], (*a)[1]};
        } else if (t == FourCc("clap")) {
            const auto c = fixed_words<std::uint32_t, 8>(child, "clap");
            if (!c) return std::unexpected(c.error());
            v.clean_aperture = *c;
        } else if (t == FourCc("mdcv")) {
            v.mastering = MasteringDisplay::parse(child.payload);
        } else if (t == FourCc("clli")) {
            if (const auto l = fixed_words<std::uint16_t, 2>(child, "clli")) v.light_level = std::pair{(*l)[0], (*l)[1]};
        } else if (t == FourCc("logs")) {
            v.log_transfer = seen_logs ? std::nullopt : log_transfer_of(child.payload);
            seen_logs = true;
        }
        if (!ok) return std::unexpected(ok.error());
    }
    if (!configured) {
        if (code == FourCc("AVdn") || code == FourCc("AVdh")) {
            entry.codec.value = CodecConfig::Dnxhd{code};
        } else if (code == FourCc("apv1")) {
            entry.codec.value = ApvConfig{};
        } else if (among(code, kProResCodes)) {
            entry.codec.value = CodecConfig::ProRes{code};
        } else if (code == FourCc("jpeg") || code == FourCc("mjpa") || code == FourCc("mjpb")) {
            entry.codec.value = CodecConfig::Jpeg{code};
        } else {
            entry.codec.value = CodecConfig::Unknown{code, Bytes(payload.begin(), payload.end())};
        }
    }
    entry.video = std::move(v);
    return entry;
}

// The sound description header: the common fields, then the QuickTime version 1 or 2 fields.
// Returns the offset where the children start.
std::expected<std::size_t, Error> sound_header(std::span<const std::uint8_t> payload, bool quicktime, AudioParams& a) {
    if (payload.size() < kSoundHeader) return std::unexpected(Error::truncated(kSampleEntry));
    const std::uint8_t* p = payload.data();
    a.version = load_be16(p + 8);
    a.channels = load_be16(p + 16);
    a.sample_size = load_be16(p + 18);
    a.compression_id = load_be16(p + 20);
    a.sample_rate = load_be32(p + 24) / 65536.0;
    if (!quicktime) return kSoundHeader;
    if (a.version == 1) {
        if (payload.size() < kSoundHeader + 16) return std::unexpected(Error::truncated(kSampleEntry));
        a.samples_per_packet = load_be32(p + 28);
        a.bytes_per_packet = load_be32(p + 32);
        a.bytes_per_frame = load_be32(p + 36);
        a.bytes_per_sample = load_be32(p + 40);
        return kSoundHeader + 16;
    }
    if (a.version == 2) {
        if (payload.size() < kSoundHeader + 36) return std::unexpected(Error::truncated(kSampleEntry));
        a.sample_rate = std::bit_cast<double>(load_be64(p + 32));
        const std::uint32_t channels = load_be32(p + 40);
        if (channels > 65535) {
            return std::unexpected(Error::invalid(fmt::format("QuickTime v2 sound entry with {} channels", channels)));
        }
        a.channels = channels;
        a.bits_per_channel = load_be32(p + 48);
        a.format_flags = load_be32(p + 52);
        a.bytes_per_audio_packet = load_be32(p + 56);
        a.frames_per_audio_packet = load_be32(p + 60);
        return kSoundHeader + 36;
    }
    return kSoundHeader;
}

std::expected<PcmFormat, Error> iso_pcm(FourCc code, const AudioParams& a, const Box* pcmc) {
    PcmFormat f{a.sample_rate, a.channels, a.sample_size, code == FourCc("fpcm"), true, true};
    if (pcmc != nullptr) {
        if (pcmc->payload.size() < 6) return std::unexpected(Error::truncated("pcmC"));
        f.big_endian = (pcmc->payload[4] & 1) == 0;
        f.bits = pcmc->payload[5];
    }
    return f;
}

std::expected<SampleEntry, Error> sound_entry(SampleEntry entry, std::span<const std::uint8_t> payload,
                                              bool quicktime) {
    AudioParams a;
    const auto start = sound_header(payload, quicktime, a);
    if (!start) return std::unexpected(start.error());
    std::vector<Box> kids;
    for (const Box& child : children(after(payload, *start))) {
        if (child.type == FourCc("wave")) {
            const auto inner = children(child.payload);
            kids.insert(kids.end(), inner.begin(), inner.end());
        } else {
            kids.push_back(child);
        }
    }
    if (const Box* enda = first_of(kids, "enda")) {
        const auto& b = enda->payload;
        const std::uint32_t v = b.size() >= 2 ? load_be16(b.data()) : b.size() == 1 ? b[0] : 0;
        a.little_endian = v != 0;
    }
    if (const Box* btrt = first_of(kids, "btrt"); btrt != nullptr && btrt->payload.size() >= 12) {
        entry.bitrate = *parse_btrt(btrt->payload);
    }

    const FourCc code = entry.fourcc;
    std::optional<std::expected<CodecConfig, Error>> codec;
    auto wrap = [](auto parsed) -> std::expected<CodecConfig, Error> {
        if (!parsed) return std::unexpected(parsed.error());
        return CodecConfig{std::move(*parsed)};
    };
    if (code == FourCc(".mp2") || code == FourCc(".mp3")) {
        codec = CodecConfig{CodecConfig::MpegAudio{}};
    } else if (code == FourCc("NONE") || code == FourCc("raw ") || code == FourCc("sowt") || code == FourCc("twos") ||
               code == FourCc("in24") || code == FourCc("in32") || code == FourCc("fl32") || code == FourCc("fl64") ||
               code == FourCc("lpcm")) {
        codec = wrap(qt_pcm(code, a));
    } else if (code == FourCc("ipcm") || code == FourCc("fpcm")) {
        codec = wrap(iso_pcm(code, a, first_of(kids, "pcmC")));
    } else if (const Box* d = first_of(kids, "dOps"); code == FourCc("Opus") && d != nullptr) {
        codec = wrap(OpusConfig::parse(d->payload));
    } else if (const Box* f = first_of(kids, "dfLa"); code == FourCc("fLaC") && f != nullptr) {
        codec = wrap(FlacConfig::parse(f->payload));
    } else if (const Box* c = first_of(kids, "alac"); code == FourCc("alac") && c != nullptr && c->payload.size() >= 4) {
        codec = CodecConfig{CodecConfig::Alac{Bytes(c->payload.begin() + 4, c->payload.end())}};
    } else if (code == FourCc("ac-3")) {
        const Box* d3 = first_of(kids, "dac3");
        codec = CodecConfig{CodecConfig::Ac3{d3 ? Bytes(d3->payload.begin(), d3->payload.end()) : Bytes{}}};
    } else if (code == FourCc("ec-3")) {
        const Box* d3 = first_of(kids, "dec3");
        codec = CodecConfig{CodecConfig::Eac3{d3 ? Bytes(d3->payload.begin(), d3->payload.end()) : Bytes{}}};
    } else if (const Box* e = first_of(kids, "esds"); code == FourCc("mp4a") && e != nullptr) {
        codec = parse_esds(e->payload);
    }
    if (codec && !*codec) return std::unexpected(codec->error());
    entry.codec = codec ? std::move(**codec) : CodecConfig{CodecConfig::Unknown{code, Bytes(payload.begin(), payload.end())}};
    entry.audio = a;
    return entry;
}

}  // namespace

bool is_video_fourcc(FourCc code) { return among(code, kVideoCodes); }
bool is_sound_fourcc(FourCc code) { return among(code, kSoundCodes); }

std::expected<PcmFormat, Error> qt_pcm(FourCc code, const AudioParams& a) {
    PcmFormat f{a.sample_rate, a.channels, 0, false, true, true};
    const bool big_unless_enda = !(a.little_endian.has_value() && *a.little_endian);
    const std::uint16_t size = a.sample_size;
    if (code == FourCc("NONE") || code == FourCc("raw ")) {
        f.bits = size == 0 ? 8 : size;
        f.is_signed = f.bits != 8;
    } else if (code == FourCc("twos") || code == FourCc("sowt")) {
        f.bits = size == 0 ? 16 : size;
        f.big_endian = code == FourCc("twos");
    } else if (code == FourCc("in24") || code == FourCc("in32") || code == FourCc("fl32") || code == FourCc("fl64")) {
        f.bits = code == FourCc("in24") ? 24 : code == FourCc("fl64") ? 64 : 32;
        f.is_float = code == FourCc("fl32") || code == FourCc("fl64");
        f.big_endian = big_unless_enda;
    } else if (code == FourCc("lpcm")) {
        if (a.bits_per_channel > 65535) {
            return std::unexpected(Error::invalid(fmt::format("lpcm with {} bits per channel", a.bits_per_channel)));
        }
        f.bits = a.bits_per_channel == 0 ? size : static_cast<std::uint16_t>(a.bits_per_channel);
        f.is_float = (a.format_flags & 1) != 0;
        f.big_endian = (a.format_flags & 2) != 0;
        f.is_signed = (a.format_flags & 4) != 0 || f.is_float;
    } else {
        return std::unexpected(Error::invalid(fmt::format("'{}' is not an uncompressed sound code", code.to_string())));
    }
    return f;
}

std::expected<SampleEntry, Error> parse_sample_entry(FourCc code, std::span<const std::uint8_t> payload,
                                                     FourCc handler, bool quicktime) {
    if (payload.size() < 8) return std::unexpected(Error::truncated(kSampleEntry));
    SampleEntry entry;
    entry.fourcc = code;
    entry.data_reference_index = load_be16(payload.data() + 6);
    const bool video_code = is_video_fourcc(code);
    if (code == FourCc("tmcd") || (handler == FourCc("tmcd") && !video_code)) return timecode_entry(std::move(entry), payload);
    if (code == FourCc("raw ")) {
        return handler == FourCc("soun") ? sound_entry(std::move(entry), payload, quicktime)
                                         : visual_entry(std::move(entry), payload);
    }
    if (video_code || (handler == FourCc("vide") && !is_sound_fourcc(code))) return visual_entry(std::move(entry), payload);
    if (handler == FourCc("soun") || is_sound_fourcc(code)) return sound_entry(std::move(entry), payload, quicktime);
    entry.codec.value = CodecConfig::Unknown{code, Bytes(payload.begin(), payload.end())};
    return entry;
}

}  // namespace plenk::media::isobmff
