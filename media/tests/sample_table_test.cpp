// Track and sample-table parsing on hand-made boxes.
#include "plenk_media/movie.hpp"

#include "movie_fixture.hpp"
#include "track_parse.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff::demux {
namespace {

using namespace plenk::media::testing;

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().to_string(); }

constexpr std::uint64_t kBigFile = 1'000'000'000;

struct Row {
    std::uint64_t offset;
    std::int64_t dts, pts;
    std::uint32_t size, duration, description;
    bool sync;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const Track& t) {
    std::vector<Row> out;
    for (const Sample& s : t.samples) {
        out.push_back({s.offset(), s.dts(), s.pts(), s.size(), s.duration(), s.description(), s.sync()});
    }
    return out;
}

// Parses the stbl children into a fresh track.
std::expected<Track, Error> stbl(const Bytes& children, std::uint64_t file_length = kBigFile,
                                 std::vector<SampleEntry> entries = {}) {
    Track t;
    t.descriptions = std::move(entries);
    SampleBudget budget = SampleBudget::make(file_length);
    const Bytes payload = box("stbl", children);
    auto ok = parse_stbl(std::span(payload).subspan(8), t, false, file_length, budget);
    if (!ok) return std::unexpected(ok.error());
    return t;
}

std::expected<Track, Error> trak_of(const Bytes& trak_box, std::uint32_t movie_timescale = 1000) {
    Mp4File movie;
    movie.timescale = movie_timescale;
    SampleBudget budget = SampleBudget::make(kBigFile);
    return parse_trak(std::span(trak_box).subspan(8), movie, kBigFile, budget);
}

TEST(Trak, HeaderFields) {
    const Bytes t = trak(tkhd(7, 1920, 1080), cat({mdhd(48000, 96000, 0x15C7), hdlr("vide", {4, 'V', 'i', 'd', 'e'})}), {});
    const auto track = trak_of(t);
    ASSERT_TRUE(track) << error_text(track);
    EXPECT_EQ(track->track_id, 7u);
    EXPECT_EQ(track->width, 1920u);
    EXPECT_EQ(track->height, 1080u);
    EXPECT_EQ(track->timescale, 48000u);
    EXPECT_EQ(track->duration, 96000u);
    EXPECT_EQ(track->language, "eng");
    EXPECT_EQ(track->handler, FourCc("vide"));
    EXPECT_EQ(track->handler_name, "Vide");
    EXPECT_EQ(track->kind, TrackKind::Video);
    EXPECT_FALSE(track->enabled);  // flags 0
    EXPECT_TRUE(track->samples.empty());

    Bytes cut = tkhd(1);
    cut.pop_back();
    cut[3] = static_cast<std::uint8_t>(cut.size());
    EXPECT_EQ(error_text(trak_of(box("trak", cat({cut, box("mdia", {})})))), "truncated data while reading tkhd");
    EXPECT_EQ(error_text(trak_of(box("trak", tkhd(1)))), "invalid data: trak without mdia");
    EXPECT_EQ(error_text(trak_of(trak(tkhd(1), full("mdhd", 0, zeros(17)), {}))), "truncated data while reading mdhd");
    EXPECT_EQ(error_text(trak_of(trak(tkhd(1), full("hdlr", 0, zeros(19)), {}))), "truncated data while reading hdlr");
}

TEST(Trak, LanguagesAndHandlerNames) {
    const std::pair<std::uint16_t, const char*> languages[] = {
        {0x55C4, "und"}, {0x15C7, "eng"}, {0, "eng"}, {0x0100, "und"}, {0x7FFF, "und"}};
    for (const auto& [code, language] : languages) {
        EXPECT_EQ(trak_of(trak(tkhd(1), mdhd(1, 1, code), {}))->language, language) << code;
    }
    const std::pair<Bytes, const char*> names[] = {
        {{4, 'V', 'i', 'd', 'e'}, "Vide"}, {{'V', 'i', 'd', 0, 'A'}, "Vid"}, {{0}, ""}, {{}, ""},
        {{'a', 0xFF, 'b'}, "a\xEF\xBF\xBD" "b"}};
    for (const auto& [name, expected] : names) {
        EXPECT_EQ(trak_of(trak(tkhd(1), hdlr("soun", name), {}))->handler_name, expected);
    }
    EXPECT_EQ(trak_of(trak(tkhd(1), hdlr("sbtl"), {}))->kind, TrackKind::Text);
    EXPECT_EQ(trak_of(trak(tkhd(1), hdlr("tmcd"), {}))->kind, TrackKind::Timecode);
    EXPECT_EQ(trak_of(trak(tkhd(1), hdlr("meta"), {}))->kind, TrackKind::Other);
}

Bytes elst(std::uint8_t version, const std::vector<std::pair<std::uint64_t, std::int64_t>>& edits) {
    Bytes body = be32(static_cast<std::uint32_t>(edits.size()));
    for (const auto& [duration, time] : edits) {
        body = version == 1 ? cat({body, be64(duration), be64(static_cast<std::uint64_t>(time)), be32(0x00010000)})
                            : cat({body, be32(static_cast<std::uint32_t>(duration)), be32(static_cast<std::uint32_t>(time)),
                                   be32(0x00010000)});
    }
    return full("elst", version, body);
}

TEST(Trak, EditOffset) {
    const Bytes media = cat({mdhd(48000, 0), hdlr("soun")});
    const auto with = [&](const Bytes& edts, std::uint32_t movie_timescale = 1000) {
        return trak_of(trak(tkhd(1), media, {}, box("edts", edts)), movie_timescale);
    };
    const auto delayed = with(elst(0, {{1000, -1}, {5000, 0}}));
    ASSERT_TRUE(delayed);
    EXPECT_EQ(delayed->edit_offset, 48000);
    ASSERT_EQ(delayed->edits.size(), 2u);
    EXPECT_EQ(delayed->edits[0], (Edit{1000, -1, 0x00010000}));
    EXPECT_EQ(with(elst(1, {{5000, 1024}}))->edit_offset, -1024);
    EXPECT_EQ(with(elst(0, {{1000, -1}, {5000, 1024}}), 0)->edit_offset, -1024);
    // Only the first elst of an edts is read.
    EXPECT_EQ(with(cat({elst(0, {{5000, 10}}), elst(0, {{5000, 99}})}))->edits.size(), 1u);
    EXPECT_EQ(error_text(with(full("elst", 0, be32(2)))), "truncated data while reading elst");
    // Only empty edits: no offset.
    EXPECT_EQ(with(elst(0, {{1000, -1}}))->edit_offset, 0);
}

TEST(Trak, References) {
    const auto t = trak_of(trak(tkhd(1), mdhd(1, 1), {}, box("tref", cat({box("chap", cat({be32(3), be32(4), {9}})),
                                                                          box("hint", {})}))));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->references.size(), 2u);
    EXPECT_EQ(t->references[0], (std::pair<FourCc, std::vector<std::uint32_t>>{"chap", {3, 4}}));
    EXPECT_TRUE(t->references[1].second.empty());
}

TEST(SampleTable, ChunkMapExpansion) {
    // stsc (1, 2, 1), (3, 1, 2) over 4 chunks and 7 samples: 2, 2, 1, 1 per chunk.
    const auto t = stbl(cat({stsc({{1, 2, 1}, {3, 1, 2}}), stco({100, 200, 300, 400}), stsz(0, {1, 2, 3, 4, 5, 6, 7}),
                             runs("stts", {{7, 10}})}));
    ASSERT_TRUE(t) << error_text(t);
    const std::vector<Row> expected = {{100, 0, 0, 1, 10, 1, true},  {101, 10, 10, 2, 10, 1, true},
                                       {200, 20, 20, 3, 10, 1, true}, {203, 30, 30, 4, 10, 1, true},
                                       {300, 40, 40, 5, 10, 2, true}, {400, 50, 50, 6, 10, 2, true}};
    EXPECT_EQ(rows(*t), expected);
    EXPECT_FALSE(t->pcm_chunks);

    for (const auto& bad : {stsc({{1, 1, 1}, {1, 1, 1}}), stsc({{0, 1, 1}})}) {
        EXPECT_EQ(error_text(stbl(cat({bad, stco({1}), stsz(0, {1})}))),
                  "invalid data: stsc first_chunk values are not increasing from 1");
    }
    // Without offsets, chunk map or sizes there is nothing to expand, and no error.
    EXPECT_TRUE(stbl(cat({stsc({{0, 1, 1}}), stsz(0, {1})}))->samples.empty());
}

TEST(SampleTable, TimesOffsetsAndSync) {
    const Bytes base = cat({stsc({{1, 4, 1}}), stco({0}), stsz(0, {1, 1, 1, 1})});
    const auto t = stbl(cat({base, runs("stts", {{2, 10}, {0, 99}, {1, 20}}), runs("ctts", {{1, 0xFFFFFFFF}, {1, 5}}),
                             stss({4, 1})}));
    ASSERT_TRUE(t) << error_text(t);
    const auto r = rows(*t);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ((std::vector<std::int64_t>{r[0].dts, r[1].dts, r[2].dts, r[3].dts}), (std::vector<std::int64_t>{0, 10, 20, 40}));
    EXPECT_EQ((std::vector<std::uint32_t>{r[0].duration, r[1].duration, r[2].duration, r[3].duration}),
              (std::vector<std::uint32_t>{10, 10, 20, 0}));
    EXPECT_EQ(r[0].pts, -1);
    EXPECT_EQ(r[1].pts, 15);
    EXPECT_EQ(r[2].pts, 20);  // offset runs used up
    EXPECT_EQ((std::vector<bool>{r[0].sync, r[1].sync, r[2].sync, r[3].sync}), (std::vector<bool>{true, false, false, true}));
    EXPECT_TRUE(stbl(base)->samples[3].sync());
}

TEST(SampleTable, SizeBoxes) {
    // A constant size cannot announce more samples than the file could hold.
    const auto capped = stbl(cat({stsc({{1, 1000000, 1}}), stco({0}), stsz(100, {}, 1000000)}), 50000);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->samples.size(), 500u);
    Bytes stz2 = full("stz2", 0, cat({zeros(3), {4}, be32(3), {0x12, 0x30}}));
    const auto compact = stbl(cat({stsc({{1, 3, 1}}), stco({0}), stz2}));
    ASSERT_TRUE(compact) << error_text(compact);
    EXPECT_EQ(rows(*compact)[2].size, 3u);
    EXPECT_EQ(rows(*compact)[2].offset, 3u);
    stz2[8 + 7] = 12;
    EXPECT_EQ(error_text(stbl(stz2)), "invalid data: stz2 field size 12");
    EXPECT_EQ(error_text(stbl(full("stz2", 0, cat({zeros(3), {16}, be32(3), zeros(5)})))), "truncated data while reading stz2");
    EXPECT_EQ(error_text(stbl(full("stsz", 0, cat({be32(0), be32(3), zeros(8)})))), "truncated data while reading stbl child");
    EXPECT_EQ(error_text(stbl(table("stco", 2, zeros(7)))), "truncated data while reading stbl child");
    EXPECT_EQ(error_text(stbl(box("stts", zeros(7)))), "truncated data while reading stbl child");
}

TEST(SampleTable, GroupsAndDependencies) {
    const Bytes sbgp = full("sbgp", 0, cat({text("roll"), be32(1), be32(5), be32(1)}));
    const Bytes sgpd = full("sgpd", 1, cat({text("roll"), be32(0), be32(2), be32(2), {1, 2}, be32(3), {3, 4, 5}}));
    const auto t = stbl(cat({sgpd, sbgp, full("sbgp", 1, cat({text("roll"), be32(7), be32(0)})),
                             full("sdtp", 0, {0x20, 0x10})}));
    ASSERT_TRUE(t) << error_text(t);
    ASSERT_EQ(t->sample_groups.size(), 2u);
    EXPECT_EQ(t->sample_groups[0].runs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 1}}));
    EXPECT_EQ(t->sample_groups[0].descriptions, (std::vector<Bytes>{{1, 2}, {3, 4, 5}}));
    EXPECT_TRUE(t->sample_groups[1].descriptions.empty());  // the descriptions went to the first
    EXPECT_EQ(t->dependency_flags, (Bytes{0x20, 0x10}));

    const auto v0 = stbl(cat({full("sgpd", 0, cat({text("sync"), be32(2), {7, 8, 9}})),
                              full("sbgp", 0, cat({text("sync"), be32(0)}))}));
    ASSERT_TRUE(v0);
    EXPECT_EQ(v0->sample_groups[0].descriptions, (std::vector<Bytes>{{7, 8, 9}}));
    EXPECT_EQ(error_text(stbl(full("sgpd", 1, cat({text("roll"), be32(4), be32(1), {1, 2}})))),
              "truncated data while reading stbl child");
    EXPECT_EQ(error_text(stbl(full("sbgp", 0, cat({text("roll"), be32(2), be32(1)})))),
              "truncated data while reading stbl child");
}

SampleEntry pcm_entry(std::uint16_t version, std::uint32_t samples_per_packet, std::uint32_t bytes_per_frame) {
    SampleEntry e;
    e.fourcc = "twos";
    e.codec.value = PcmFormat{48000, 2, 16, false, true, true};
    e.audio = AudioParams{};
    e.audio->version = version;
    e.audio->samples_per_packet = samples_per_packet;
    e.audio->bytes_per_frame = bytes_per_frame;
    return e;
}

TEST(SampleTable, PcmChunkGrouping) {
    // One chunk of 10,000,000 frames of 4 bytes: pieces of 4,194,304, 4,194,304 and 1,611,392 frames.
    const Bytes big = cat({stsc({{1, 10'000'000, 1}}), stco({1000}), stsz(4, {}, 10'000'000), runs("stts", {{10'000'000, 1}})});
    const auto t = stbl(big, kBigFile, {pcm_entry(0, 0, 0)});
    ASSERT_TRUE(t) << error_text(t);
    EXPECT_TRUE(t->pcm_chunks);
    const std::vector<Row> expected = {{1000, 0, 0, 16'777'216, 4'194'304, 1, true},
                                       {1000 + 16'777'216, 4'194'304, 4'194'304, 16'777'216, 4'194'304, 1, true},
                                       {1000 + 33'554'432, 8'388'608, 8'388'608, 6'445'568, 1'611'392, 1, true}};
    EXPECT_EQ(rows(*t), expected);
    // The two pieces of a chunk over 16 MiB are charged to the byte budget.
    Track drawn;
    drawn.descriptions = {pcm_entry(0, 0, 0)};
    SampleBudget budget{1'000'000, 20'000'000};  // bytes already drawn by other tracks
    EXPECT_EQ(error_text(parse_stbl(std::span(big), drawn, true, kBigFile, budget)), "size limit exceeded: PCM chunk size");

    // Exactly 16 MiB stays one sample, uncharged even by a small file.
    const auto exact = stbl(cat({stsc({{1, 4'194'304, 1}}), stco({0}), stsz(4, {}, 4'194'304), runs("stts", {{4'194'304, 1}})}),
                            20'000'000, {pcm_entry(0, 0, 0)});
    ASSERT_TRUE(exact) << error_text(exact);
    EXPECT_EQ(rows(*exact), (std::vector<Row>{{0, 0, 0, 16'777'216, 4'194'304, 1, true}}));

    // QuickTime version 1 with the per-frame size 1: bytes per frame and frames per packet
    // come from the description; chunks (1, 3) then (2, 2) frames.
    const Bytes small = cat({stsc({{1, 3, 1}, {2, 2, 1}}), stco({10, 50}), stsz(1, {}, 5), runs("stts", {{5, 1}})});
    const auto v1 = stbl(small, kBigFile, {pcm_entry(1, 1, 4)});
    ASSERT_TRUE(v1) << error_text(v1);
    EXPECT_EQ(rows(*v1), (std::vector<Row>{{10, 0, 0, 12, 3, 1, true}, {50, 3, 3, 8, 2, 1, true}}));
    // Without the version-1 fields the frame size comes from the format (16-bit stereo).
    EXPECT_EQ(rows(*stbl(small, kBigFile, {pcm_entry(0, 0, 0)})), rows(*v1));
}

TEST(SampleTable, Budget) {
    // 4 MB file: 1,048,576 samples at most, shared by every table of the open.
    const Bytes many = cat({stsc({{1, 2'000'000, 1}}), stco({0}), stsz(1, {}, 2'000'000)});
    EXPECT_EQ(error_text(stbl(many, 4'000'000)), "size limit exceeded: sample count");
    Track t;
    SampleBudget budget = SampleBudget::make(10'000'000);
    const Bytes payload = cat({stsc({{1, 2'000'000, 1}}), stco({0}), stsz(1, {}, 2'000'000)});
    ASSERT_TRUE(parse_stbl(payload, t, false, 10'000'000, budget));
    EXPECT_EQ(t.samples.size(), 2'000'000u);
    EXPECT_EQ(budget.samples, 500'000u);
    EXPECT_EQ(budget.bytes, 8'000'000u);
    Track again;
    EXPECT_EQ(error_text(parse_stbl(payload, again, false, 10'000'000, budget)), "size limit exceeded: sample count");
}

}  // namespace
}  // namespace plenk::media::isobmff::demux
