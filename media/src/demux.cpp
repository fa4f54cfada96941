#include "plenk_media/boxes.hpp"
#include "plenk_media/demux.hpp"
#include "plenk_media/endian.hpp"

#include "track_parse.hpp"

#include <limits>
#include <map>

namespace plenk::media::isobmff::demux {
namespace {

constexpr std::uint64_t kFtypLimit = 65'536;
constexpr std::uint64_t kHeaderBoxLimit = 1'073'741'824;

// The top-level boxes open keeps in memory.
struct TopLevel {
    std::optional<Bytes> ftyp;
    std::optional<Bytes> moov;
    std::uint64_t moov_offset = 0;
    std::vector<std::pair<std::uint64_t, Bytes>> fragments;  // file offset of each 'moof', its payload
};

std::expected<Bytes, Error> read_payload(const source::ByteSource& src, std::uint64_t start, std::uint64_t length,
                                         std::uint64_t limit) {
    if (length > limit) return std::unexpected(Error::too_large("header box"));
    if (start > std::numeric_limits<std::uint64_t>::max() - length) return std::unexpected(Error::truncated("sample"));
    if (src.len() < start + length) return std::unexpected(Error::truncated("sample data"));
    Bytes out(length);
    if (auto ok = src.read_at(start, out); !ok) return std::unexpected(Error::io(ok.error()));
    return out;
}

std::expected<TopLevel, Error> scan(const source::ByteSource& src, std::uint64_t file_length) {
    TopLevel top;
    std::uint64_t p = 0;
    while (true) {
        std::array<std::uint8_t, 32> head{};
        const std::uint64_t n = std::min<std::uint64_t>(file_length - p, head.size());
        if (auto ok = src.read_at(p, std::span(head.data(), n)); !ok) return std::unexpected(Error::io(ok.error()));
        const auto h = BoxHeader::parse(std::span(head.data(), n));
        if (!h) return std::unexpected(h.error());
        std::uint64_t e = file_length;
        if (h->size) e = p > std::numeric_limits<std::uint64_t>::max() - *h->size ? e : std::min(p + *h->size, e);
        const std::uint64_t start = p + h->header_len;
        const std::uint64_t length = e > start ? e - start : 0;
        if (h->type == FourCc("ftyp") && !top.ftyp) {
            auto b = read_payload(src, start, length, kFtypLimit);
            if (!b) return std::unexpected(b.error());
            top.ftyp = std::move(*b);
        } else if (h->type == FourCc("moov") && !top.moov) {
            auto b = read_payload(src, start, length, kHeaderBoxLimit);
            if (!b) return std::unexpected(b.error());
            top.moov = std::move(*b);
            top.moov_offset = p;
        } else if (h->type == FourCc("moof")) {
            auto b = read_payload(src, start, length, kHeaderBoxLimit);
            if (!b) return std::unexpected(b.error());
            top.fragments.emplace_back(p, std::move(*b));
        }
        if (!h->size) break;
        p = e;
        if (p > file_length - 8) break;
    }
    return top;
}

std::expected<void, Error> read_brands(const std::optional<Bytes>& ftyp, Mp4File& movie) {
    if (!ftyp) {
        movie.quicktime = true;
        return {};
    }
    Reader r(*ftyp, "ftyp");
    const auto major = r.fourcc();
    if (!major) return std::unexpected(major.error());
    movie.major_brand = *major;
    movie.minor_version = r.u32().value_or(0);
    while (r.remaining() >= 4) movie.compatible_brands.push_back(*r.fourcc());
    movie.quicktime = movie.major_brand == FourCc("qt  ");
    return {};
}

std::expected<void, Error> read_mvhd(std::span<const std::uint8_t> p, Mp4File& movie) {
    Reader r(p, "mvhd");
    const auto head = r.full_header();
    if (!head) return std::unexpected(head.error());
    const bool v1 = head->first == 1;
    if (auto s = r.skip(v1 ? 16 : 8); !s) return std::unexpected(s.error());
    const auto timescale = r.u32();
    if (!timescale) return std::unexpected(timescale.error());
    std::uint64_t duration = 0;
    if (v1) {
        const auto d = r.u64();
        if (!d) return std::unexpected(d.error());
        duration = *d;
    } else {
        const auto d = r.u32();
        if (!d) return std::unexpected(d.error());
        duration = *d;
    }
    movie.timescale = *timescale;
    movie.duration = duration;
    return {};
}

// The defaults of each track ID from the 'trex' boxes of an 'mvex'.
std::expected<void, Error> read_mvex(std::span<const std::uint8_t> p, std::map<std::uint32_t, Trex>& trex) {
    BoxIter it(p);
    while (auto item = it.next()) {
        if (!*item) break;
        if ((*item)->type != FourCc("trex")) continue;
        Reader r((*item)->payload, "trex");
        std::uint32_t v[5] = {};
        if (auto h = r.full_header(); !h) return std::unexpected(h.error());
        for (std::uint32_t& field : v) {
            const auto f = r.u32();
            if (!f) return std::unexpected(f.error());
            field = *f;
        }
        trex[v[0]] = Trex{v[1], v[2], v[3], v[4]};
    }
    return {};
}

// The layer of an MPEG audio description from the frame header of its first sample.
std::optional<id::CodecId> mpeg_audio_layer(const source::ByteSource& src, const Track& track, std::uint32_t number) {
    const id::CodecId fallback = track.descriptions[number - 1].fourcc == FourCc(".mp2") ? id::CodecId::Mp2 : id::CodecId::Mp3;
    for (const Sample& s : track.samples) {
        if (s.description() != number || s.size() < 4) continue;
        std::array<std::uint8_t, 4> head{};
        if (!src.read_at(s.offset(), head)) return fallback;
        if (head[1] < 0xE0) return fallback;
        switch ((head[1] >> 1) & 3) {
            case 3: return id::CodecId::Mp1;
            case 2: return id::CodecId::Mp2;
            case 1: return id::CodecId::Mp3;
            default: return fallback;
        }
    }
    return fallback;
}

// What open derives once every sample of a track is known.
void finish_track(const source::ByteSource& src, Track& track) {
    track.finish_indexes();
    if (!track.descriptions.empty() && !track.samples.empty()) {
        auto* tc = track.descriptions[0].codec.get<CodecConfig::Tmcd>();
        if (tc != nullptr && track.samples[0].size() >= 4) {
            std::array<std::uint8_t, 4> frame{};
            if (src.read_at(track.samples[0].offset(), frame)) tc->start_frame = load_be32(frame.data());
        }
    }
    track.description_codecs.clear();
    for (std::uint32_t i = 1; i <= track.descriptions.size(); ++i) {
        track.description_codecs.push_back(track.descriptions[i - 1].codec.is<CodecConfig::MpegAudio>()
                                               ? mpeg_audio_layer(src, track, i)
                                               : std::nullopt);
    }
}

}  // namespace

std::expected<Mp4File, Error> open(const source::ByteSource& source) {
    const std::uint64_t file_length = source.len();
    if (file_length < 8) return std::unexpected(Error::no_moov());
    auto top = scan(source, file_length);
    if (!top) return std::unexpected(top.error());
    if (!top->moov) return std::unexpected(Error::no_moov());

    Mp4File movie;
    movie.moov_offset = top->moov_offset;
    movie.fragment_count = top->fragments.size();
    if (auto ok = read_brands(top->ftyp, movie); !ok) return std::unexpected(ok.error());

    std::map<std::uint32_t, Trex> trex;
    std::vector<std::span<const std::uint8_t>> traks;
    BoxIter it(*top->moov);
    while (auto item = it.next()) {
        if (!*item) return std::unexpected(item->error());
        const Box& b = **item;
        if (b.type == FourCc("cmov")) return std::unexpected(Error::unsupported("compressed movie header (cmov)"));
        if (b.type == FourCc("mvhd")) {
            if (auto ok = read_mvhd(b.payload, movie); !ok) return std::unexpected(ok.error());
        } else if (b.type == FourCc("mvex")) {
            movie.fragmented = true;
            if (auto ok = read_mvex(b.payload, trex); !ok) return std::unexpected(ok.error());
        } else if (b.type == FourCc("trak")) {
            traks.push_back(b.payload);
        }
        // 'meta' and 'udta' (metadata and chapters) are read by a later stage of this walk.
    }

    SampleBudget budget = SampleBudget::make(file_length);
    for (const auto trak : traks) {
        auto track = parse_trak(trak, movie, file_length, budget);
        if (!track) return std::unexpected(track.error());
        movie.tracks.push_back(std::move(*track));
    }
    // Movie fragments would extend the tracks here, before the indexes are finished; until the
    // fragment reader exists a fragmented movie is refused rather than indexed in part.
    if (!top->fragments.empty()) return std::unexpected(Error::unsupported("movie fragments (moof)"));
    for (Track& track : movie.tracks) finish_track(source, track);
    return movie;
}

}  // namespace plenk::media::isobmff::demux
