#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"

#include "text_decode.hpp"
#include "track_parse.hpp"

#include <algorithm>
#include <limits>

namespace plenk::media::isobmff::demux {
namespace {

std::expected<void, Error> read_tkhd(std::span<const std::uint8_t> p, Track& t) {
    const std::uint8_t version = p.empty() ? 0 : p[0];
    const std::size_t q = version == 1 ? 44 : 32;
    if (p.size() < q + 52) return std::unexpected(Error::truncated("tkhd"));
    t.enabled = (p[3] & 1) != 0;
    if (version == 1) {
        t.track_id = load_be32(p.data() + 20);
        t.header_duration = load_be64(p.data() + 28);
    } else {
        t.track_id = load_be32(p.data() + 12);
        t.header_duration = load_be32(p.data() + 20);
    }
    t.alternate_group = load_be16(p.data() + q + 2);
    t.volume = load_be16(p.data() + q + 4);
    for (std::size_t i = 0; i < 9; ++i) t.matrix[i] = load_be32(p.data() + q + 8 + 4 * i);
    t.width = load_be32(p.data() + q + 44) >> 16;
    t.height = load_be32(p.data() + q + 48) >> 16;
    return {};
}

std::expected<void, Error> read_elst(std::span<const std::uint8_t> p, Track& t) {
    if (p.size() < 8) return std::unexpected(Error::truncated("elst"));
    const bool v1 = p[0] == 1;
    const std::uint64_t count = load_be32(p.data() + 4), entry = v1 ? 20 : 12;
    if (count * entry > p.size() - 8) return std::unexpected(Error::truncated("elst"));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = p.data() + 8 + i * entry;
        Edit edit;
        if (v1) {
            edit.segment_duration = load_be64(e);
            edit.media_time = static_cast<std::int64_t>(load_be64(e + 8));
            edit.media_rate = load_be32(e + 16);
        } else {
            edit.segment_duration = load_be32(e);
            edit.media_time = static_cast<std::int32_t>(load_be32(e + 4));
            edit.media_rate = load_be32(e + 8);
        }
        t.edits.push_back(edit);
    }
    return {};
}

// The children of a box whose malformed child only ends the walk.
template <class Visit>
void walk_quietly(std::span<const std::uint8_t> payload, Visit&& visit) {
    BoxIter it(payload);
    while (auto item = it.next()) {
        if (!*item || !visit(**item)) return;
    }
}

std::string hdlr_name(std::span<const std::uint8_t> p) {
    const std::size_t n = p.size() - 24;
    if (n == 0) return {};
    const auto name = p.subspan(24);
    if (n >= 2 && name[0] == n - 1) return utf8_lossy(name.subspan(1));
    const auto end = std::find(name.begin(), name.end(), 0);
    return utf8_lossy(std::span(name.begin(), end));
}

std::string mdhd_language(std::uint16_t v) {
    if (v < 0x400) return v == 0 ? "eng" : "und";
    std::string out;
    for (const int shift : {10, 5, 0}) {
        const char c = static_cast<char>(((v >> shift) & 0x1F) + 0x60);
        if (c < 'a' || c > 'z') return "und";
        out.push_back(c);
    }
    return out;
}

std::expected<void, Error> read_mdhd(std::span<const std::uint8_t> p, Track& t) {
    const bool v1 = !p.empty() && p[0] == 1;
    if (p.size() < (v1 ? 34u : 22u)) return std::unexpected(Error::truncated("mdhd"));
    if (v1) {
        t.timescale = load_be32(p.data() + 20);
        t.duration = load_be64(p.data() + 24);
        t.language = mdhd_language(load_be16(p.data() + 32));
    } else {
        t.timescale = load_be32(p.data() + 12);
        t.duration = load_be32(p.data() + 16);
        t.language = mdhd_language(load_be16(p.data() + 20));
    }
    return {};
}

TrackKind kind_of(FourCc handler) {
    if (handler == FourCc("vide")) return TrackKind::Video;
    if (handler == FourCc("soun")) return TrackKind::Audio;
    if (handler == FourCc("tmcd")) return TrackKind::Timecode;
    if (handler == FourCc("text") || handler == FourCc("sbtl") || handler == FourCc("subt") ||
        handler == FourCc("clcp")) {
        return TrackKind::Text;
    }
    return TrackKind::Other;
}

std::int64_t clamp_i64(__int128 v) {
    constexpr __int128 lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

// The media time that the first non-empty edit puts at its start on the movie timeline.
std::int64_t edit_offset(const std::vector<Edit>& edits, std::uint32_t movie_timescale, std::uint32_t track_timescale) {
    unsigned __int128 empty = 0;
    for (const Edit& e : edits) {
        if (e.media_time == -1) {
            empty += e.segment_duration;
            continue;
        }
        std::int64_t start = 0;
        if (movie_timescale != 0) {
            // The sum stays far below 2^127, so the product fits once the sum is capped at 2^95.
            const unsigned __int128 cap = static_cast<unsigned __int128>(1) << 95;
            const __int128 sum = static_cast<__int128>(std::min(empty, cap));
            start = clamp_i64(sum * track_timescale / movie_timescale);
        }
        return clamp_i64(static_cast<__int128>(start) - e.media_time);
    }
    return 0;
}

}  // namespace

std::expected<Track, Error> parse_trak(std::span<const std::uint8_t> payload, const Mp4File& movie,
                                       std::uint64_t file_length, SampleBudget& budget) {
    Track t;
    std::optional<std::span<const std::uint8_t>> mdia;
    BoxIter it(payload);
    while (auto item = it.next()) {
        if (!*item) return std::unexpected(item->error());
        const Box& b = **item;
        if (b.type == FourCc("tkhd")) {
            if (auto ok = read_tkhd(b.payload, t); !ok) return std::unexpected(ok.error());
        } else if (b.type == FourCc("edts")) {
            std::expected<void, Error> ok;
            walk_quietly(b.payload, [&](const Box& child) {
                if (child.type != FourCc("elst")) return true;
                ok = read_elst(child.payload, t);
                return false;
            });
            if (!ok) return std::unexpected(ok.error());
        } else if (b.type == FourCc("tref")) {
            walk_quietly(b.payload, [&](const Box& child) {
                std::vector<std::uint32_t> ids;
                for (std::size_t at = 0; at + 4 <= child.payload.size(); at += 4) {
                    ids.push_back(load_be32(child.payload.data() + at));
                }
                t.references.emplace_back(child.type, std::move(ids));
                return true;
            });
        } else if (b.type == FourCc("mdia")) {
            mdia = b.payload;
        }
    }
    if (!mdia) return std::unexpected(Error::invalid("trak without mdia"));

    std::optional<std::span<const std::uint8_t>> minf;
    BoxIter media(*mdia);
    while (auto item = media.next()) {
        if (!*item) return std::unexpected(item->error());
        const Box& b = **item;
        if (b.type == FourCc("hdlr")) {
            if (b.payload.size() < 24) return std::unexpected(Error::truncated("hdlr"));
            t.handler = FourCc::from_bytes(b.payload.data() + 8);
            t.handler_name = hdlr_name(b.payload);
        } else if (b.type == FourCc("mdhd")) {
            if (auto ok = read_mdhd(b.payload, t); !ok) return std::unexpected(ok.error());
        } else if (b.type == FourCc("minf")) {
            minf = b.payload;
        }
    }
    t.kind = kind_of(t.handler);
    t.edit_offset = edit_offset(t.edits, movie.timescale, t.timescale);

    if (minf) {
        std::optional<std::span<const std::uint8_t>> stbl;
        walk_quietly(*minf, [&](const Box& child) {
            if (child.type != FourCc("stbl")) return true;
            stbl = child.payload;
            return false;
        });
        if (stbl) {
            if (auto ok = parse_stbl(*stbl, t, movie.quicktime, file_length, budget); !ok) {
                return std::unexpected(ok.error());
            }
        }
    }
    return t;
}

}  // namespace plenk::media::isobmff::demux
