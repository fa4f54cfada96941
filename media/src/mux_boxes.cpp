// The file type box and the boxes of the movie box that the movie writer builds.
#include "plenk_media/mux.hpp"

#include <algorithm>
#include <limits>

namespace plenk::media::isobmff::mux {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kUndetermined = 0x55C4;  // "und"
constexpr std::uint32_t kIdentity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void write_matrix(BoxBuf& buf) {
    for (const std::uint32_t v : kIdentity) buf.u32(v);
}

void write_text(BoxBuf& buf, std::string_view text) {
    buf.bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint16_t packed_language(std::string_view lang) {
    if (lang.size() != 3 || !std::all_of(lang.begin(), lang.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        return kUndetermined;
    }
    return static_cast<std::uint16_t>(((lang[0] - 0x60) << 10) | ((lang[1] - 0x60) << 5) | (lang[2] - 0x60));
}

struct KindInfo {
    FourCc handler;
    std::string_view name;
};

KindInfo kind_info(WriterTrackKind kind) {
    switch (kind) {
        case WriterTrackKind::Video: return {"vide", "VideoHandler"};
        case WriterTrackKind::Audio: return {"soun", "SoundHandler"};
        case WriterTrackKind::Timecode: return {"tmcd", "TimeCodeHandler"};
        case WriterTrackKind::ChapterText: return {"text", "Chapters"};
        case WriterTrackKind::Metadata: break;
    }
    return {"meta", "MetaHandler"};
}

void write_gmin(BoxBuf& buf) {
    const std::size_t gmin = buf.start_full("gmin", 0, 0);
    buf.u16(0x0040);
    for (int i = 0; i < 3; ++i) buf.u16(0x8000);
    buf.u16(0);
    buf.u16(0);
    buf.end(gmin);
}

void write_media_header(BoxBuf& buf, WriterTrackKind kind) {
    switch (kind) {
        case WriterTrackKind::Video: {
            const std::size_t b = buf.start_full("vmhd", 0, 1);
            buf.u16(0);
            for (int i = 0; i < 3; ++i) buf.u16(0);
            buf.end(b);
            return;
        }
        case WriterTrackKind::Audio: {
            const std::size_t b = buf.start_full("smhd", 0, 0);
            buf.u16(0);
            buf.u16(0);
            buf.end(b);
            return;
        }
        case WriterTrackKind::Timecode: {
            const std::size_t gmhd = buf.start("gmhd");
            write_gmin(buf);
            const std::size_t tmcd = buf.start("tmcd");
            const std::size_t tcmi = buf.start_full("tcmi", 0, 0);
            buf.u16(0);   // font
            buf.u16(0);   // face
            buf.u16(12);  // size
            buf.u16(0);
            for (int i = 0; i < 3; ++i) buf.u16(0xFFFF);
            for (int i = 0; i < 3; ++i) buf.u16(0);
            buf.u8(0);  // empty font name
            buf.end(tcmi);
            buf.end(tmcd);
            buf.end(gmhd);
            return;
        }
        case WriterTrackKind::ChapterText: {
            const std::size_t gmhd = buf.start("gmhd");
            write_gmin(buf);
            const std::size_t text = buf.start("text");
            write_matrix(buf);
            buf.end(text);
            buf.end(gmhd);
            return;
        }
        case WriterTrackKind::Metadata: break;
    }
    const std::size_t b = buf.start_full("nmhd", 0, 0);
    buf.end(b);
}

void write_tkhd(BoxBuf& buf, const WTrack& t, std::uint32_t movie_timescale) {
    const std::uint64_t duration = track_duration(t, movie_timescale);
    const bool v1 = duration > kU32Max;
    const std::uint32_t flags = t.kind == WriterTrackKind::ChapterText ? 2 : 3;
    const std::size_t box = buf.start_full("tkhd", v1 ? 1 : 0, flags);
    if (v1) {
        buf.u64(0);
        buf.u64(0);
    } else {
        buf.u32(0);
        buf.u32(0);
    }
    buf.u32(t.track_id);
    buf.u32(0);
    if (v1) {
        buf.u64(duration);
    } else {
        buf.u32(static_cast<std::uint32_t>(duration));
    }
    buf.u64(0);
    buf.u16(0);  // layer
    buf.u16(0);  // alternate group
    buf.u16(t.kind == WriterTrackKind::Audio ? 0x0100 : 0);
    buf.u16(0);
    write_matrix(buf);
    std::uint32_t width = 0, height = 0;
    if (const auto& v = t.config.entry.video) {
        width = v->width;
        if (v->pixel_aspect && v->pixel_aspect->first != 0 && v->pixel_aspect->second != 0) {
            width = static_cast<std::uint32_t>(std::uint64_t{v->width} * v->pixel_aspect->first / v->pixel_aspect->second);
        }
        height = v->height;
    }
    buf.u32((width & 0xFFFF) << 16);
    buf.u32((height & 0xFFFF) << 16);
    buf.end(box);
}

void write_edts(BoxBuf& buf, const std::vector<EditEntry>& edits) {
    const bool v1 = std::any_of(edits.begin(), edits.end(), [](const EditEntry& e) {
        return e.segment_duration > kU32Max || e.media_time < std::numeric_limits<std::int32_t>::min() ||
               e.media_time > std::numeric_limits<std::int32_t>::max();
    });
    const std::size_t edts = buf.start("edts");
    const std::size_t elst = buf.start_full("elst", v1 ? 1 : 0, 0);
    buf.u32(static_cast<std::uint32_t>(edits.size()));
    for (const EditEntry& e : edits) {
        if (v1) {
            buf.u64(e.segment_duration);
            buf.u64(static_cast<std::uint64_t>(e.media_time));
        } else {
            buf.u32(static_cast<std::uint32_t>(e.segment_duration));
            buf.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(e.media_time)));
        }
        buf.u32(e.media_rate);
    }
    buf.end(elst);
    buf.end(edts);
}

void write_hdlr(BoxBuf& buf, FourCc pre_defined, FourCc type, std::string_view name, bool quicktime) {
    const std::size_t box = buf.start_full("hdlr", 0, 0);
    buf.u32(pre_defined.code);
    buf.u32(type.code);
    for (int i = 0; i < 3; ++i) buf.u32(0);
    if (quicktime) {
        const std::string_view n = chapters::cut_utf8(name, 255);
        buf.u8(static_cast<std::uint8_t>(n.size()));
        write_text(buf, n);
    } else {
        write_text(buf, name);
        buf.u8(0);
    }
    buf.end(box);
}

std::expected<void, Error> write_stbl(BoxBuf& buf, const WTrack& t, bool quicktime, std::uint64_t shift, bool force64) {
    const Tables& tb = t.tables;
    const std::size_t stbl = buf.start("stbl");

    const std::size_t stsd = buf.start_full("stsd", 0, 0);
    buf.u32(1);
    if (auto ok = t.config.entry.write(buf, quicktime); !ok) return std::unexpected(ok.error());
    buf.end(stsd);

    const std::size_t stts = buf.start_full("stts", 0, 0);
    buf.u32(static_cast<std::uint32_t>(tb.times.size()));
    for (const TimeRun& r : tb.times) {
        buf.u32(r.count);
        buf.u32(r.delta);
    }
    buf.end(stts);

    if (std::any_of(tb.offsets.begin(), tb.offsets.end(), [](const OffsetRun& r) { return r.offset != 0; })) {
        const bool negative = std::any_of(tb.offsets.begin(), tb.offsets.end(), [](const OffsetRun& r) { return r.offset < 0; });
        const std::size_t ctts = buf.start_full("ctts", negative ? 1 : 0, 0);
        buf.u32(static_cast<std::uint32_t>(tb.offsets.size()));
        for (const OffsetRun& r : tb.offsets) {
            buf.u32(r.count);
            buf.u32(static_cast<std::uint32_t>(r.offset));
        }
        buf.end(ctts);
    }

    if (!tb.all_sync) {
        const std::size_t stss = buf.start_full("stss", 0, 0);
        buf.u32(static_cast<std::uint32_t>(tb.sync.size()));
        for (const std::uint32_t n : tb.sync) buf.u32(n);
        buf.end(stss);
    }

    {
        BoxBuf entries;
        std::uint32_t n = 0;
        std::optional<std::uint32_t> previous;
        for (std::size_t k = 0; k < tb.chunks.size(); ++k) {
            if (previous == tb.chunks[k].count) continue;
            previous = tb.chunks[k].count;
            entries.u32(static_cast<std::uint32_t>(k + 1));
            entries.u32(tb.chunks[k].count);
            entries.u32(1);
            ++n;
        }
        const std::size_t stsc = buf.start_full("stsc", 0, 0);
        buf.u32(n);
        buf.bytes(entries.data());
        buf.end(stsc);
    }

    if (tb.sample_count > kU32Max) return std::unexpected(Error::mux("more than 2^32 - 1 samples in one track"));
    const auto count = static_cast<std::uint32_t>(tb.sample_count);
    const std::size_t stsz = buf.start_full("stsz", 0, 0);
    if (t.pcm_frame_size != 0) {
        buf.u32(t.pcm_frame_size);
        buf.u32(count);
    } else if (tb.sizes.empty()) {
        buf.u32(0);
        buf.u32(0);
    } else if (tb.sizes[0] != 0 && std::all_of(tb.sizes.begin(), tb.sizes.end(), [&](std::uint32_t s) { return s == tb.sizes[0]; })) {
        buf.u32(tb.sizes[0]);
        buf.u32(count);
    } else {
        buf.u32(0);
        buf.u32(count);
        for (const std::uint32_t s : tb.sizes) buf.u32(s);
    }
    buf.end(stsz);

    bool wide = force64;
    for (const Chunk& c : tb.chunks) wide = wide || c.offset + shift > kU32Max || c.offset + shift < c.offset;
    const std::size_t stco = buf.start_full(wide ? "co64" : "stco", 0, 0);
    buf.u32(static_cast<std::uint32_t>(tb.chunks.size()));
    for (const Chunk& c : tb.chunks) {
        if (wide) {
            buf.u64(c.offset + shift);
        } else {
            buf.u32(static_cast<std::uint32_t>(c.offset + shift));
        }
    }
    buf.end(stco);

    if (tb.sample_count > 0 && t.config.roll) {
        const std::size_t sgpd = buf.start_full("sgpd", 1, 0);
        buf.u32(FourCc("roll").code);
        buf.u32(2);
        buf.u32(1);
        buf.u16(static_cast<std::uint16_t>(*t.config.roll));
        buf.end(sgpd);
        const std::size_t sbgp = buf.start_full("sbgp", 0, 0);
        buf.u32(FourCc("roll").code);
        buf.u32(1);
        buf.u32(count);
        buf.u32(1);
        buf.end(sbgp);
    }
    buf.end(stbl);
    return {};
}

}  // namespace

std::uint64_t rescale(std::uint64_t value, std::uint32_t from, std::uint32_t to) {
    if (from == 0) return 0;
    const unsigned __int128 v = static_cast<unsigned __int128>(value) * to / from;
    return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(v);
}

std::expected<std::uint64_t, Error> advance(std::uint64_t position, std::uint64_t count) {
    if (position > std::numeric_limits<std::uint64_t>::max() - count) {
        return std::unexpected(Error::mux("the file would end past the last position"));
    }
    return position + count;
}

std::vector<EditEntry> effective_edits(const WTrack& track, std::uint32_t movie_timescale) {
    const TrackConfig& c = track.config;
    if (!c.edits.empty()) return c.edits;
    if (!c.media_start) return {};
    const Tables& t = track.tables;
    const std::uint64_t end = std::max(t.presentation_end, t.decode_end);
    const std::uint64_t start = static_cast<std::uint64_t>(std::max<std::int64_t>(*c.media_start, 0));
    const std::uint64_t length = end > start ? end - start : 0;
    return {EditEntry{c.timescale == 0 ? 0 : rescale(length, c.timescale, movie_timescale), *c.media_start, 0x00010000}};
}

std::uint64_t track_duration(const WTrack& track, std::uint32_t movie_timescale) {
    const std::uint32_t ts = movie_timescale == 0 ? 1 : movie_timescale;
    const auto edits = effective_edits(track, ts);
    if (edits.empty()) return rescale(track.tables.decode_end, track.config.timescale, ts);
    std::uint64_t sum = 0;
    for (const EditEntry& e : edits) {
        sum = sum > std::numeric_limits<std::uint64_t>::max() - e.segment_duration ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : sum + e.segment_duration;
    }
    return sum;
}

std::uint64_t movie_duration(std::span<const WTrack> tracks, std::uint32_t movie_timescale) {
    std::uint64_t longest = 0;
    for (const WTrack& t : tracks) longest = std::max(longest, track_duration(t, movie_timescale));
    return longest;
}

void write_ftyp(BoxBuf& buf, bool quicktime) {
    const std::size_t box = buf.start("ftyp");
    buf.u32(FourCc(quicktime ? "qt  " : "isom").code);
    buf.u32(512);
    if (quicktime) {
        buf.u32(FourCc("qt  ").code);
    } else {
        for (const FourCc brand : {FourCc("isom"), FourCc("iso2"), FourCc("avc1"), FourCc("mp41"), FourCc("mp42")}) {
            buf.u32(brand.code);
        }
    }
    buf.end(box);
}

void write_mvhd(BoxBuf& buf, std::uint32_t timescale, std::uint64_t duration, std::uint32_t next_track_id) {
    const bool v1 = duration > kU32Max;
    const std::size_t box = buf.start_full("mvhd", v1 ? 1 : 0, 0);
    if (v1) {
        buf.u64(0);
        buf.u64(0);
        buf.u32(timescale);
        buf.u64(duration);
    } else {
        buf.u32(0);
        buf.u32(0);
        buf.u32(timescale);
        buf.u32(static_cast<std::uint32_t>(duration));
    }
    buf.u32(0x00010000);
    buf.u16(0x0100);
    buf.u16(0);
    buf.u64(0);
    write_matrix(buf);
    for (int i = 0; i < 6; ++i) buf.u32(0);
    buf.u32(next_track_id);
    buf.end(box);
}

std::expected<void, Error> write_trak(BoxBuf& buf, const WTrack& t, std::uint32_t movie_timescale, bool quicktime,
                                      std::uint64_t shift, bool force64) {
    const std::size_t trak = buf.start("trak");
    write_tkhd(buf, t, movie_timescale);
    if (const auto edits = effective_edits(t, movie_timescale == 0 ? 1 : movie_timescale); !edits.empty()) {
        write_edts(buf, edits);
    }
    if (t.chapter_ref) {
        const std::size_t tref = buf.start("tref");
        const std::size_t chap = buf.start("chap");
        buf.u32(*t.chapter_ref);
        buf.end(chap);
        buf.end(tref);
    }
    const std::size_t mdia = buf.start("mdia");
    {
        const bool v1 = t.tables.decode_end > kU32Max;
        const std::size_t mdhd = buf.start_full("mdhd", v1 ? 1 : 0, 0);
        if (v1) {
            buf.u64(0);
            buf.u64(0);
            buf.u32(t.config.timescale);
            buf.u64(t.tables.decode_end);
        } else {
            buf.u32(0);
            buf.u32(0);
            buf.u32(t.config.timescale);
            buf.u32(static_cast<std::uint32_t>(t.tables.decode_end));
        }
        buf.u16(packed_language(t.config.language));
        buf.u16(0);
        buf.end(mdhd);
    }
    const KindInfo info = kind_info(t.kind);
    write_hdlr(buf, quicktime ? FourCc("mhlr") : FourCc(), info.handler, t.config.name ? *t.config.name : info.name, quicktime);
    const std::size_t minf = buf.start("minf");
    write_media_header(buf, t.kind);
    if (quicktime) write_hdlr(buf, "dhlr", "url ", "", quicktime);
    const std::size_t dinf = buf.start("dinf");
    const std::size_t dref = buf.start_full("dref", 0, 0);
    buf.u32(1);
    const std::size_t url = buf.start_full("url ", 0, 1);
    buf.end(url);
    buf.end(dref);
    buf.end(dinf);
    if (auto ok = write_stbl(buf, t, quicktime, shift, force64); !ok) return std::unexpected(ok.error());
    buf.end(minf);
    buf.end(mdia);
    buf.end(trak);
    return {};
}

void write_udta(BoxBuf& buf, std::span<const std::pair<std::string, std::string>> metadata,
                std::span<const chapters::Chapter> chapter_list, std::uint32_t timescale) {
    static constexpr std::string_view kCopyright = "\xC2\xA9";
    // The type bytes of a selected key: 0xA9 and the low 8 bits of three characters.
    const auto item_type = [](std::string_view key) -> std::optional<FourCc> {
        if (!key.starts_with(kCopyright)) return std::nullopt;
        std::uint32_t code = 0xA9;
        std::size_t i = kCopyright.size(), n = 0;
        while (i < key.size()) {
            const auto lead = static_cast<std::uint8_t>(key[i]);
            const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (i + len > key.size()) return std::nullopt;
            std::uint32_t cp = len == 1 ? lead : lead & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(key[i + k]) & 0x3F);
            code = (code << 8) | (cp & 0xFF);
            i += len;
            ++n;
        }
        if (n != 3) return std::nullopt;
        return FourCc(code);
    };
    std::vector<std::pair<FourCc, std::string_view>> items;
    for (const auto& [key, value] : metadata) {
        if (const auto type = item_type(key)) items.emplace_back(*type, value);
    }
    if (items.empty() && chapter_list.empty()) return;
    const std::size_t udta = buf.start("udta");
    for (const auto& [type, value] : items) {
        const std::string_view text = chapters::cut_utf8(value, 0xFFFF);
        const std::size_t item = buf.start(type);
        buf.u16(static_cast<std::uint16_t>(text.size()));
        buf.u16(kUndetermined);
        write_text(buf, text);
        buf.end(item);
    }
    if (!chapter_list.empty()) chapters::write_chpl(buf, chapter_list, timescale);
    buf.end(udta);
}

}  // namespace plenk::media::isobmff::mux
