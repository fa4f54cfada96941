// The movie reader and the index records on hand-made files.
#include "plenk_media/demux.hpp"

#include "memory_source.hpp"
#include "movie_fixture.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff::demux {
namespace {

using namespace plenk::media::testing;

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().to_string(); }

std::expected<Mp4File, Error> open_bytes(const Bytes& b) { return open(MemorySource(b)); }

// A video track of three samples in one chunk at `offset`, sizes 3, 4, 5.
Bytes video_trak(std::uint32_t id, std::uint32_t offset) {
    const SampleEntry entry = SampleEntry::video_entry("avc1", CodecConfig{AvcConfig{}}, 64, 48);
    return trak(tkhd(id, 64, 48), cat({mdhd(25, 3), hdlr("vide")}),
                cat({stsd({entry}, false), runs("stts", {{3, 1}}), stsc({{1, 3, 1}}), stsz(0, {3, 4, 5}), stco({offset}),
                     stss({1})}));
}

TEST(Open, TooShortAndNoMoov) {
    EXPECT_EQ(error_text(open_bytes(zeros(7))), "no moov box found");
    EXPECT_EQ(error_text(open_bytes(box("free", {}))), "no moov box found");
    EXPECT_EQ(error_text(open_bytes(cat({box("ftyp", text("isom")), box("mdat", zeros(10))}))), "no moov box found");
    EXPECT_EQ(error_text(open_bytes(cat({be32(4), text("free")}))),
              "invalid data: box 'free' size 4 smaller than its header");
}

TEST(Open, PlainMovie) {
    const Bytes head = box("ftyp", cat({text("isom"), be32(512), text("isom"), text("avc1")}));
    const Bytes moov_box = box("moov", cat({mvhd(1000, 120), video_trak(1, 0)}));
    // The media data follows the movie box; the chunk offset is patched once it is known.
    const std::uint32_t media = static_cast<std::uint32_t>(head.size() + moov_box.size() + 8);
    const Bytes file = cat({head, box("moov", cat({mvhd(1000, 120), video_trak(1, media)})),
                            box("mdat", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
    MemorySource src(file);
    const auto movie = open(src);
    ASSERT_TRUE(movie) << error_text(movie);
    EXPECT_EQ(movie->major_brand, FourCc("isom"));
    EXPECT_EQ(movie->minor_version, 512u);
    EXPECT_EQ(movie->compatible_brands, (std::vector<FourCc>{"isom", "avc1"}));
    EXPECT_FALSE(movie->quicktime);
    EXPECT_FALSE(movie->fragmented);
    EXPECT_EQ(movie->timescale, 1000u);
    EXPECT_EQ(movie->duration, 120u);
    EXPECT_EQ(movie->moov_offset, head.size());
    ASSERT_EQ(movie->tracks.size(), 1u);
    const Track& t = movie->tracks[0];
    EXPECT_EQ(t.samples.size(), 3u);
    EXPECT_EQ(t.sync_indices, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(t.display_order, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(t.description_codecs, (std::vector<std::optional<id::CodecId>>{std::nullopt}));
    EXPECT_EQ(movie->track_of_kind(TrackKind::Video), 0u);
    EXPECT_FALSE(movie->track_of_kind(TrackKind::Audio));
    EXPECT_EQ(*movie->read_sample(src, 0, 1), (Bytes{4, 5, 6, 7}));
    EXPECT_EQ(error_text(movie->read_sample(src, 1, 0)), "track index 1 out of range");
    EXPECT_EQ(error_text(movie->read_sample(src, 0, 3)), "sample index 3 out of range");
}

TEST(Open, TopLevelScan) {
    // The last mdat claims more than the file has: cut at the end of the file.
    const Bytes moov_box = box("moov", mvhd(600, 0));
    EXPECT_TRUE(open_bytes(cat({moov_box, be32(1000), text("mdat"), zeros(10)})));
    // A second moov and a second ftyp are ignored.
    const auto two = open_bytes(cat({box("ftyp", text("isom")), box("ftyp", text("qt  ")), moov_box,
                                     box("moov", mvhd(90000, 0))}));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->timescale, 600u);
    EXPECT_FALSE(two->quicktime);
    // Without ftyp the movie is QuickTime; a compatible brand "qt  " does not make it one.
    EXPECT_TRUE(open_bytes(moov_box)->quicktime);
    EXPECT_TRUE(open_bytes(cat({box("ftyp", cat({text("qt  "), be32(0)})), moov_box}))->quicktime);
    EXPECT_FALSE(open_bytes(cat({box("ftyp", cat({text("isom"), be32(0), text("qt  ")})), moov_box}))->quicktime);
    const auto bare = open_bytes(cat({box("ftyp", text("mp42")), moov_box}));
    EXPECT_EQ(bare->minor_version, 0u);
    EXPECT_TRUE(bare->compatible_brands.empty());
    const auto odd = open_bytes(cat({box("ftyp", cat({text("mp42"), be32(1), text("isom"), {'x'}})), moov_box}));
    EXPECT_EQ(odd->compatible_brands, (std::vector<FourCc>{"isom"}));
    EXPECT_EQ(error_text(open_bytes(cat({box("ftyp", text("is")), moov_box}))), "truncated data while reading ftyp");
    // Fewer than 8 trailing bytes are ignored.
    EXPECT_TRUE(open_bytes(cat({moov_box, zeros(7)})));
    // An ftyp over 64 KiB is refused before it is read.
    EXPECT_EQ(error_text(open_bytes(cat({box("ftyp", zeros(65537)), moov_box}))), "size limit exceeded: header box");
    EXPECT_TRUE(open_bytes(cat({box("ftyp", cat({text("isom"), zeros(65532)})), moov_box})));
}

TEST(Open, MoovSizeLimit) {
    // A moov payload one byte over 1 GiB is refused before anything is read or allocated.
    constexpr std::uint64_t kLimit = 1'073'741'824;
    EXPECT_EQ(error_text(open(SparseSource(cat({be32(static_cast<std::uint32_t>(kLimit + 9)), text("moov")}), kLimit + 9))),
              "size limit exceeded: header box");
}

TEST(Open, MoovChildren) {
    const Bytes track = video_trak(1, 0);
    EXPECT_EQ(error_text(open_bytes(box("moov", cat({mvhd(1000, 0), track, box("cmov", {})})))),
              "unsupported: compressed movie header (cmov)");
    EXPECT_EQ(error_text(open_bytes(box("moov", box("trak", tkhd(1))))), "invalid data: trak without mdia");
    EXPECT_EQ(error_text(open_bytes(box("moov", full("mvhd", 0, zeros(10))))), "truncated data while reading mvhd");
    const auto v1 = open_bytes(box("moov", full("mvhd", 1, cat({zeros(16), be32(90000), be64(1ull << 40)}))));
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->duration, 1ull << 40);
    EXPECT_EQ(error_text(open_bytes(box("moov", box("mvex", full("trex", 0, zeros(19)))))),
              "truncated data while reading trex");
    const auto mvex = open_bytes(box("moov", cat({mvhd(1000, 0), box("mvex", cat({full("trex", 0, zeros(20)), be32(3)}))})));
    ASSERT_TRUE(mvex);
    EXPECT_TRUE(mvex->fragmented);
    // An empty movie fragment adds nothing but is counted.
    const auto empty_fragment = open_bytes(cat({box("moov", mvhd(1000, 0)), box("moof", {})}));
    ASSERT_TRUE(empty_fragment) << error_text(empty_fragment);
    EXPECT_EQ(empty_fragment->fragment_count, 1u);
}

TEST(Open, TimecodeAndMpegAudioProbes) {
    SampleEntry tmcd;
    tmcd.fourcc = "tmcd";
    tmcd.data_reference_index = 1;
    tmcd.codec.value = TimecodeConfig{std::nullopt, std::nullopt, 0, 25, 1, 25};
    const auto movie_with = [&](const SampleEntry& entry, std::string_view handler, const Bytes& media) {
        const auto build = [&](std::uint32_t offset) {
            return box("moov", cat({mvhd(1000, 0), trak(tkhd(1), cat({mdhd(25, 1), hdlr(handler)}),
                                                         cat({stsd({entry}, true), runs("stts", {{1, 1}}), stsc({{1, 1, 1}}),
                                                              stsz(0, {static_cast<std::uint32_t>(media.size())}),
                                                              stco({offset})}))}));
        };
        const std::uint32_t at = static_cast<std::uint32_t>(build(0).size() + 8);
        return open_bytes(cat({build(at), box("mdat", media)}));
    };
    const auto tc = movie_with(tmcd, "tmcd", {0, 0, 0x0E, 0x10});
    ASSERT_TRUE(tc) << error_text(tc);
    EXPECT_EQ(tc->tracks[0].descriptions[0].codec.get<TimecodeConfig>()->start_frame, 3600u);
    EXPECT_FALSE(movie_with(tmcd, "tmcd", {0, 0, 0x0E})->tracks[0].descriptions[0].codec.get<TimecodeConfig>()->start_frame);

    SampleEntry mp3;
    mp3.fourcc = ".mp3";
    mp3.data_reference_index = 1;
    mp3.codec.value = CodecConfig::MpegAudio{};
    mp3.audio = AudioParams{};
    mp3.audio->sample_rate = 44100;
    mp3.audio->channels = 2;
    SampleEntry mp2 = mp3;
    mp2.fourcc = ".mp2";
    const std::tuple<const SampleEntry*, std::uint8_t, id::CodecId> cases[] = {
        {&mp3, 0xFB, id::CodecId::Mp3}, {&mp3, 0xFD, id::CodecId::Mp2}, {&mp3, 0xFF, id::CodecId::Mp1},
        {&mp3, 0x12, id::CodecId::Mp3}, {&mp2, 0x12, id::CodecId::Mp2}, {&mp2, 0xF9, id::CodecId::Mp2}};
    for (const auto& [entry, second, layer] : cases) {
        const auto m = movie_with(*entry, "soun", {0xFF, second, 0x90, 0x00});
        ASSERT_TRUE(m) << error_text(m);
        EXPECT_EQ(m->tracks[0].description_codecs, (std::vector<std::optional<id::CodecId>>{layer})) << int(second);
    }
}

TEST(MovieIndex, BudgetOrderAndDescriptions) {
    EXPECT_EQ(SampleBudget::make(1'000'000).samples, 1'048'576u);
    EXPECT_EQ(SampleBudget::make(10'000'000).samples, 2'500'000u);
    EXPECT_EQ(SampleBudget::make(268'435'456).samples, 67'108'864u);
    EXPECT_EQ(SampleBudget::make(1ull << 40).samples, 67'108'864u);
    EXPECT_EQ(SampleBudget::make(1ull << 40).bytes, 1ull << 40);
    SampleBudget b{5, 0};
    EXPECT_EQ(error_text(b.take(6)), "size limit exceeded: sample count");
    EXPECT_EQ(b.samples, 5u);
    EXPECT_TRUE(b.take(5));
    EXPECT_EQ(b.samples, 0u);

    Track t;
    const std::int64_t pts[] = {0, 2, 1, 1};
    for (std::int64_t p : pts) t.samples.emplace_back(0, 0, p, 1, 1, 1, p == 0);
    t.finish_indexes();
    EXPECT_EQ(t.display_order, (std::vector<std::uint32_t>{0, 2, 3, 1}));
    EXPECT_EQ(t.sync_indices, (std::vector<std::uint32_t>{0}));
    EXPECT_FALSE(t.has_mixed_descriptions());
    t.samples[1] = Sample(0, 0, 0, 0, 0, 2, false);
    EXPECT_TRUE(t.has_mixed_descriptions());
    EXPECT_FALSE(Track{}.has_mixed_descriptions());
}

TEST(MovieIndex, SampleRecordKeepsEveryField) {
    static_assert(sizeof(Sample) == 33);
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::uint64_t offset;
        std::int64_t dts, offset_from_dts, pts;
    };
    const Case cases[] = {
        {~0ull, 0, Sample::kMaxCompositionOffset, Sample::kMaxCompositionOffset},
        {1, -5, Sample::kMinCompositionOffset, -5 + Sample::kMinCompositionOffset},
        {2, max - 1, 10, max},  // saturates
        {3, 100, -1, 99},
    };
    for (const Case& c : cases) {
        const Sample s(c.offset, c.dts, c.offset_from_dts, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, true);
        EXPECT_EQ(s.offset(), c.offset);
        EXPECT_EQ(s.dts(), c.dts);
        EXPECT_EQ(s.composition_offset(), c.offset_from_dts);
        EXPECT_EQ(s.pts(), c.pts);
        EXPECT_EQ(s.size(), 0xFFFFFFFFu);
        EXPECT_EQ(s.duration(), 0xFFFFFFFEu);
        EXPECT_EQ(s.description(), 0xFFFFFFFDu);
        EXPECT_TRUE(s.sync());
    }
    EXPECT_FALSE(Sample(0, 0, -1, 0, 0, 0, false).sync());
}

}  // namespace
}  // namespace plenk::media::isobmff::demux
