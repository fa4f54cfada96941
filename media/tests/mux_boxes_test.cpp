// The exact boxes of the movie writer: file type, movie header, track boxes and user data.
#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"
#include "plenk_media/mux.hpp"

#include "bytes.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff::mux {
namespace {

using namespace plenk::media::testing;

// The payload of the box at that path of types, or nothing.
std::optional<Bytes> at_path(std::span<const std::uint8_t> data, std::initializer_list<FourCc> path) {
    std::span<const std::uint8_t> cur = data;
    for (const FourCc t : path) {
        const auto child = find(cur, t);
        if (!child) return std::nullopt;
        cur = *child;
    }
    return Bytes(cur.begin(), cur.end());
}

Bytes built(auto&& write) {
    BoxBuf buf;
    write(buf);
    return *buf.take();
}

WTrack video_track(std::uint16_t width, std::uint16_t height) {
    WTrack t;
    t.config = TrackConfig::make(SampleEntry::video_entry("avc1", CodecConfig{AvcConfig{}}, width, height), 90000);
    t.track_id = 1;
    t.kind = WriterTrackKind::Video;
    return t;
}

Bytes trak_bytes(const WTrack& t, std::uint32_t movie_timescale = 1000, bool quicktime = false, std::uint64_t shift = 0,
                 bool force64 = false) {
    BoxBuf buf;
    EXPECT_TRUE(write_trak(buf, t, movie_timescale, quicktime, shift, force64));
    const Bytes trak = *buf.take();
    EXPECT_EQ(FourCc::from_bytes(trak.data() + 4), FourCc("trak"));
    return Bytes(trak.begin() + 8, trak.end());  // the payload
}

TEST(MuxBoxes, FileType) {
    EXPECT_EQ(built([](BoxBuf& b) { write_ftyp(b, false); }),
              cat({be32(36), text("ftypisom"), be32(0x200), text("isomiso2avc1mp41mp42")}));
    EXPECT_EQ(built([](BoxBuf& b) { write_ftyp(b, true); }), cat({be32(20), text("ftypqt  "), be32(0x200), text("qt  ")}));
}

TEST(MuxBoxes, MovieHeader) {
    const Bytes matrix = cat({be32(0x00010000), be32(0), be32(0), be32(0), be32(0x00010000), be32(0), be32(0), be32(0), be32(0x40000000)});
    const Bytes tail = cat({be32(0x00010000), be16(0x0100), zeros(10), matrix, zeros(24), be32(3)});
    EXPECT_EQ(built([](BoxBuf& b) { write_mvhd(b, 600, 0xFFFFFFFF, 3); }),
              cat({be32(108), text("mvhd"), be32(0), be32(0), be32(0), be32(600), be32(0xFFFFFFFF), tail}));
    EXPECT_EQ(built([](BoxBuf& b) { write_mvhd(b, 600, 1ull << 32, 3); }),
              cat({be32(120), text("mvhd"), be32(0x01000000), be64(0), be64(0), be32(600), be64(1ull << 32), tail}));
}

TEST(MuxBoxes, TrackHeaderSizesAndFlags) {
    WTrack t = video_track(1920, 1080);
    t.config.entry.video->pixel_aspect = {{4, 3}};
    const Bytes tkhd = *at_path(trak_bytes(t), {"tkhd"});
    ASSERT_EQ(tkhd.size(), 84u);
    EXPECT_EQ(load_be32(tkhd.data()), 3u);  // version 0, enabled and in movie
    EXPECT_EQ(load_be32(tkhd.data() + 12), 1u);  // track ID
    EXPECT_EQ(load_be32(tkhd.data() + 76), 0x0A000000u);  // 2560 as 16.16
    EXPECT_EQ(load_be32(tkhd.data() + 80), 1080u << 16);
    EXPECT_EQ(load_be16(tkhd.data() + 36), 0u);  // volume

    // A track of 2^32 movie ticks: version 1, 96 bytes.
    WTrack longer = video_track(64, 48);
    longer.config.timescale = 1000;
    longer.tables.decode_end = 1ull << 32;
    const Bytes v1 = *at_path(trak_bytes(longer), {"tkhd"});
    ASSERT_EQ(v1.size(), 96u);
    EXPECT_EQ(v1[0], 1);
    EXPECT_EQ(load_be64(v1.data() + 28), 1ull << 32);
    EXPECT_EQ(at_path(trak_bytes(longer), {"mdia", "mdhd"})->at(0), 1);

    WTrack audio;
    audio.config = TrackConfig::make(SampleEntry::aac({0x12, 0x10}, 2, 44100), 44100);
    audio.kind = WriterTrackKind::Audio;
    const Bytes a = *at_path(trak_bytes(audio), {"tkhd"});
    EXPECT_EQ(load_be16(a.data() + 36), 0x0100u);
    EXPECT_EQ(load_be32(a.data() + 76), 0u);
    audio.kind = WriterTrackKind::ChapterText;
    EXPECT_EQ(load_be32(at_path(trak_bytes(audio), {"tkhd"})->data()), 2u);
}

TEST(MuxBoxes, MediaHeaderLanguageAndHandler) {
    WTrack t = video_track(64, 48);
    const auto language = [&](std::string lang) {
        t.config.language = lang;
        return load_be16(at_path(trak_bytes(t), {"mdia", "mdhd"})->data() + 20);
    };
    EXPECT_EQ(language("eng"), 0x15C7);
    for (const char* other : {"en", "engli", "ENG", "e1g"}) EXPECT_EQ(language(other), 0x55C4) << other;
    EXPECT_EQ(*at_path(trak_bytes(t), {"mdia", "hdlr"}), cat({be32(0), be32(0), text("vide"), zeros(12), text("VideoHandler"), zeros(1)}));
    t.config.name = "Screen";
    EXPECT_EQ(*at_path(trak_bytes(t, 1000, true), {"mdia", "hdlr"}), cat({be32(0), text("mhlr"), text("vide"), zeros(12), Bytes{6}, text("Screen")}));
    // QuickTime layout adds the data handler; both layouts point the data at the same file.
    EXPECT_EQ(*at_path(trak_bytes(t, 1000, true), {"mdia", "minf", "hdlr"}), cat({be32(0), text("dhlr"), text("url "), zeros(12), zeros(1)}));
    EXPECT_FALSE(at_path(trak_bytes(t), {"mdia", "minf", "hdlr"}));
    EXPECT_EQ(*at_path(trak_bytes(t), {"mdia", "minf", "dinf", "dref"}), cat({be32(0), be32(1), be32(12), text("url "), be32(1)}));
    EXPECT_EQ(*at_path(trak_bytes(t), {"mdia", "minf", "vmhd"}), cat({be32(1), zeros(8)}));
    t.kind = WriterTrackKind::Metadata;
    EXPECT_EQ(*at_path(trak_bytes(t), {"mdia", "minf", "nmhd"}), be32(0));
    EXPECT_EQ(at_path(trak_bytes(t), {"mdia", "hdlr"})->at(8), 'm');
}

TEST(MuxBoxes, SampleTables) {
    WTrack t = video_track(64, 48);
    t.tables.times = {{17, 512}};
    t.tables.offsets = {{17, 0}};
    t.tables.sizes = std::vector<std::uint32_t>(17, 9);
    t.tables.sample_count = 17;
    t.tables.sync = {1};
    t.tables.chunks = {{100, 5}, {200, 5}, {300, 5}, {400, 2}};
    Bytes trak = trak_bytes(t);
    EXPECT_FALSE(at_path(trak, {"mdia", "minf", "stbl", "ctts"}));
    EXPECT_FALSE(at_path(trak, {"mdia", "minf", "stbl", "stss"}));  // all_sync still set
    EXPECT_EQ(*at_path(trak, {"mdia", "minf", "stbl", "stsc"}), cat({be32(0), be32(2), be32(1), be32(5), be32(1), be32(4), be32(2), be32(1)}));
    EXPECT_EQ(*at_path(trak, {"mdia", "minf", "stbl", "stsz"}), cat({be32(0), be32(9), be32(17)}));
    EXPECT_EQ(*at_path(trak, {"mdia", "minf", "stbl", "stts"}), cat({be32(0), be32(1), be32(17), be32(512)}));
    EXPECT_EQ(*at_path(trak_bytes(t, 1000, false, 0xFFFFFF00), {"mdia", "minf", "stbl", "co64"}),
              cat({be32(0), be32(4), be64(0xFFFFFF64), be64(0xFFFFFFC8), be64(0x10000002C), be64(0x100000090)}));
    EXPECT_EQ(at_path(trak_bytes(t, 1000, false, 5), {"mdia", "minf", "stbl", "stco"})->size(), 8u + 16);
    EXPECT_TRUE(at_path(trak_bytes(t, 1000, false, 5, true), {"mdia", "minf", "stbl", "co64"}));

    t.tables.offsets = {{16, 0}, {1, -3}};
    t.tables.all_sync = false;
    t.tables.sizes[3] = 4;
    trak = trak_bytes(t);
    EXPECT_EQ(at_path(trak, {"mdia", "minf", "stbl", "ctts"})->at(0), 1);
    EXPECT_EQ(*at_path(trak, {"mdia", "minf", "stbl", "stss"}), cat({be32(0), be32(1), be32(1)}));
    EXPECT_EQ(at_path(trak, {"mdia", "minf", "stbl", "stsz"})->size(), 12u + 17 * 4);
    t.tables.offsets = {{17, 3}};
    EXPECT_EQ(at_path(trak_bytes(t), {"mdia", "minf", "stbl", "ctts"})->at(0), 0);

    t.config.roll = -1;
    trak = trak_bytes(t);
    EXPECT_EQ(*at_path(trak, {"mdia", "minf", "stbl", "sgpd"}), cat({be32(0x01000000), text("roll"), be32(2), be32(1), be16(0xFFFF)}));
    EXPECT_EQ(*at_path(trak, {"mdia", "minf", "stbl", "sbgp"}), cat({be32(0), text("roll"), be32(1), be32(17), be32(1)}));

    t.tables.sample_count = 1ull << 32;
    BoxBuf buf;
    EXPECT_EQ(write_trak(buf, t, 1000, false, 0, false).error().to_string(), "muxer: more than 2^32 - 1 samples in one track");
}

TEST(MuxBoxes, EditsAndReferences) {
    WTrack t = video_track(64, 48);
    t.config.timescale = 48000;
    t.config.media_start = 1024;
    t.tables.decode_end = 48000 + 1024;
    t.tables.presentation_end = 48000 + 1024;
    EXPECT_EQ(*at_path(trak_bytes(t), {"edts", "elst"}), cat({be32(0), be32(1), be32(1000), be32(1024), be32(0x00010000)}));
    t.config.edits = {{1ull << 32, -1, 0x00010000}, {5, 7, 0x00010000}};
    EXPECT_EQ(*at_path(trak_bytes(t), {"edts", "elst"}),
              cat({be32(0x01000000), be32(2), be64(1ull << 32), be64(~0ull), be32(0x00010000), be64(5), be64(7), be32(0x00010000)}));
    t.config = TrackConfig::make(t.config.entry, 48000);
    EXPECT_FALSE(at_path(trak_bytes(t), {"edts"}));
    t.chapter_ref = 4;
    EXPECT_EQ(*at_path(trak_bytes(t), {"tref", "chap"}), be32(4));
}

TEST(MuxBoxes, UserData) {
    const std::vector<std::pair<std::string, std::string>> meta = {{"\xC2\xA9nam", "Demo"}, {"title", "ignored"}, {"\xC2\xA9toolong", "x"}};
    EXPECT_EQ(built([&](BoxBuf& b) { write_udta(b, meta, {}, 600); }),
              box("udta", box("\xA9nam", cat({be16(4), be16(0x55C4), text("Demo")}))));
    EXPECT_TRUE(built([&](BoxBuf& b) { write_udta(b, std::vector<std::pair<std::string, std::string>>{{"title", "x"}}, {}, 600); }).empty());
    const std::vector<chapters::Chapter> ch = {{"A", 600}};
    BoxBuf chpl;
    chapters::write_chpl(chpl, ch, 600);
    EXPECT_EQ(built([&](BoxBuf& b) { write_udta(b, {}, ch, 600); }), box("udta", *chpl.take()));
}

TEST(MuxBoxes, Arithmetic) {
    EXPECT_EQ(rescale(90000, 0, 600), 0u);
    EXPECT_EQ(rescale(3, 2, 1), 1u);
    EXPECT_EQ(rescale(~0ull, 1, 2), ~0ull);
    EXPECT_EQ(advance(~0ull - 1, 1).value(), ~0ull);
    EXPECT_EQ(advance(~0ull, 1).error().to_string(), "muxer: the file would end past the last position");
}

}  // namespace
}  // namespace plenk::media::isobmff::mux
