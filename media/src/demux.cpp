#include "plenk_media/boxes.hpp"
#include "plenk_media/demux.hpp"
#include "plenk_media/endian.hpp"

#include "movie_parts.hpp"
#include "track_parse.hpp"

#include <limits>

namespace plenk::media::isobmff::demux {
namespace {

constexpr std::uint64_t kFtypLimit = 65'536;
constexpr std::uint64_t kHeaderBoxLimit = 1'073'741'824;
constexpr std::uint64_t kMetadataBudget = 4'194'304;

// Where a top-level box's payload lies in the file.
struct PayloadRange {
    std::uint64_t box_offset = 0;  // of the box header
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// The top-level boxes open keeps in memory; movie fragments are only located here and read
// one at a time later, so memory does not grow with their number.
struct TopLevel {
    std::optional<Bytes> ftyp;
    std::optional<Bytes> moov;
    std::uint64_t moov_offset = 0;
    std::vector<PayloadRange> fragments;
};

// The size-limit and length checks of a kept payload, made when the box is met.
std::expected<void, Error> check_payload(const source::ByteSource& src, std::uint64_t start, std::uint64_t length,
                                         std::uint64_t limit) {
    if (length > limit) return std::unexpected(Error::too_large("header box"));
    if (start > std::numeric_limits<std::uint64_t>::max() - length) return std::unexpected(Error::truncated("sample"));
    if (src.len() < start + length) return std::unexpected(Error::truncated("sample data"));
    return {};
}

std::expected<Bytes, Error> read_payload(const source::ByteSource& src, std::uint64_t start, std::uint64_t length,
                                         std::uint64_t limit) {
    if (auto ok = check_payload(src, start, length, limit); !ok) return std::unexpected(ok.error());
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
            if (auto ok = check_payload(src, start, length, kHeaderBoxLimit); !ok) return std::unexpected(ok.error());
            top.fragments.push_back({p, start, length});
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
std::expected<void, Error> read_mvex(std::span<const std::uint8_t> p, TrexTable& trex) {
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

// Each fragment in file order, its payload read and parsed before the next is read.
std::expected<void, Error> read_fragments(const source::ByteSource& src, const std::vector<PayloadRange>& fragments,
                                          const TrexTable& trex, Mp4File& movie, SampleBudget& budget) {
    std::vector<std::int64_t> next_dts;
    TrackIds ids;
    for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
        const auto& samples = movie.tracks[i].samples;
        std::int64_t end = 0;
        if (!samples.empty()) {
            const std::int64_t dts = samples.back().dts();
            const std::int64_t d = samples.back().duration();
            end = dts > std::numeric_limits<std::int64_t>::max() - d ? std::numeric_limits<std::int64_t>::max() : dts + d;
        }
        next_dts.push_back(end);
        ids.try_emplace(movie.tracks[i].track_id, i);
    }
    for (const PayloadRange& f : fragments) {
        auto payload = read_payload(src, f.start, f.length, kHeaderBoxLimit);
        if (!payload) return std::unexpected(payload.error());
        if (auto ok = parse_moof(f.box_offset, *payload, movie.tracks, ids, trex, next_dts, budget); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return {};
}

// A fragmented track lasts at least as long as its samples; the movie at least as long as it.
void extend_durations(Track& track, Mp4File& movie) {
    std::uint64_t sum = 0;
    for (const Sample& s : track.samples) sum += s.duration();
    track.duration = std::max(track.duration, sum);
    if (track.timescale != 0 && movie.timescale != 0) {
        const unsigned __int128 scaled =
            static_cast<unsigned __int128>(track.duration) * movie.timescale / track.timescale;
        movie.duration = std::max(movie.duration, static_cast<std::uint64_t>(scaled));
    }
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

    TrexTable trex;
    std::vector<std::span<const std::uint8_t>> traks;
    std::uint64_t metadata_budget = kMetadataBudget;
    std::optional<std::span<const std::uint8_t>> chpl;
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
        } else if (b.type == FourCc("meta")) {
            parse_meta(b.payload, movie.metadata, metadata_budget);
        } else if (b.type == FourCc("udta")) {
            parse_udta(b.payload, movie.metadata, metadata_budget);
            chpl = find(b.payload, "chpl");
        } else if (b.type == FourCc("trak")) {
            traks.push_back(b.payload);
        }
    }
    if (chpl) movie.chapters = chapters::parse_chpl(*chpl, movie.timescale);

    SampleBudget budget = SampleBudget::make(file_length);
    for (const auto trak : traks) {
        auto track = parse_trak(trak, movie, file_length, budget);
        if (!track) return std::unexpected(track.error());
        movie.tracks.push_back(std::move(*track));
    }
    if (auto ok = read_fragments(source, top->fragments, trex, movie, budget); !ok) return std::unexpected(ok.error());
    for (Track& track : movie.tracks) {
        if (movie.fragmented && movie.fragment_count > 0) extend_durations(track, movie);
        finish_track(source, track);
    }
    return movie;
}

}  // namespace plenk::media::isobmff::demux
