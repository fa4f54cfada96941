// Movie fragments and text metadata on hand-made files.
#include "plenk_media/demux.hpp"

#include "memory_source.hpp"
#include "movie_fixture.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff::demux {
namespace {

using namespace plenk::media::testing;

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().to_string(); }
std::expected<Mp4File, Error> open_bytes(const Bytes& b) { return open(MemorySource(b)); }

Bytes trex(std::uint32_t id, std::uint32_t description, std::uint32_t duration, std::uint32_t size, std::uint32_t flags) {
    return full("trex", 0, cat({be32(id), be32(description), be32(duration), be32(size), be32(flags)}));
}
Bytes tfhd(std::uint32_t flags, std::uint32_t id, const Bytes& fields = {}) {
    return full_box("tfhd", 0, flags, cat({be32(id), fields}));
}
Bytes tfdt(std::uint8_t version, std::uint64_t value) {
    return full("tfdt", version, version == 1 ? be64(value) : be32(static_cast<std::uint32_t>(value)));
}
Bytes trun(std::uint8_t version, std::uint32_t flags, std::uint32_t count, const Bytes& fields = {}) {
    return full_box("trun", version, flags, cat({be32(count), fields}));
}
Bytes traf(const Bytes& children) { return box("traf", children); }
Bytes moof(const Bytes& trafs) { return box("moof", cat({full("mfhd", 0, be32(1)), trafs})); }

// A track with the given table samples (one chunk at offset 0, each of duration 1000).
Bytes table_trak(std::uint32_t id, std::uint32_t samples = 0) {
    const SampleEntry entry = SampleEntry::video_entry("avc1", CodecConfig{AvcConfig{}}, 64, 48);
    return trak(tkhd(id), cat({mdhd(1000, samples * 1000), hdlr("vide")}),
                cat({stsd({entry}, false), runs("stts", samples ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{samples, 1000}}
                                                                : std::vector<std::pair<std::uint32_t, std::uint32_t>>{}),
                     stsc(samples ? std::vector<std::array<std::uint32_t, 3>>{{1, samples, 1}} : std::vector<std::array<std::uint32_t, 3>>{}),
                     stsz(samples ? 1 : 0, {}, samples), stco(samples ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{})}));
}

Bytes fragmented_moov(const Bytes& traks, const Bytes& trexes) {
    return box("moov", cat({mvhd(1000, 0), traks, box("mvex", trexes)}));
}

struct Got {
    std::uint64_t offset;
    std::int64_t dts, pts;
    std::uint32_t size, duration, description;
    bool sync;
    bool operator==(const Got&) const = default;
};

std::vector<Got> samples_of(const Track& t) {
    std::vector<Got> out;
    for (const Sample& s : t.samples) out.push_back({s.offset(), s.dts(), s.pts(), s.size(), s.duration(), s.description(), s.sync()});
    return out;
}

TEST(Fragments, DefaultsOffsetsAndFlags) {
    const Bytes moov_box = fragmented_moov(cat({table_trak(1), table_trak(2)}),
                                           cat({trex(1, 1, 10, 4, 0x01010000), trex(2, 1, 20, 8, 0)}));
    const std::uint64_t m = moov_box.size();
    // Track 1: base at the moof, data offset 100, first sample flags make only the first sync.
    // Track 2: no base flags and no data offset: right after the last sample of track 1.
    // Track 9 names no track and is skipped.
    const Bytes fragment = moof(cat({
        traf(cat({tfhd(0x020000, 1), tfdt(1, 5000), trun(0, 0x000205, 3, cat({be32(100), be32(0x02000000), be32(5), be32(6), be32(7)}))})),
        traf(cat({tfhd(0x000002 | 0x000008, 2, cat({be32(2), be32(33)})), trun(0, 0, 2)})),
        traf(cat({tfhd(0, 9), trun(0, 0x200, 1, be32(1000))})),
    }));
    const auto movie = open_bytes(cat({moov_box, fragment}));
    ASSERT_TRUE(movie) << error_text(movie);
    EXPECT_TRUE(movie->fragmented);
    EXPECT_EQ(movie->fragment_count, 1u);
    EXPECT_EQ(samples_of(movie->tracks[0]), (std::vector<Got>{{m + 100, 5000, 5000, 5, 10, 1, true},
                                                            {m + 105, 5010, 5010, 6, 10, 1, false},
                                                            {m + 111, 5020, 5020, 7, 10, 1, false}}));
    EXPECT_EQ(samples_of(movie->tracks[1]), (std::vector<Got>{{m + 118, 0, 0, 8, 33, 2, true}, {m + 126, 33, 33, 8, 33, 2, true}}));
    EXPECT_EQ(movie->tracks[0].sync_indices, (std::vector<std::uint32_t>{0}));
    // Durations grow to the sum of the sample durations, the movie's to the longest.
    EXPECT_EQ(movie->tracks[0].duration, 30u);
    EXPECT_EQ(movie->tracks[1].duration, 66u);
    EXPECT_EQ(movie->duration, 66u);
}

TEST(Fragments, TimesCarryAcrossFragments) {
    // Table samples end at 9000: without tfdt the first fragment sample starts there, and the
    // next fragment continues from the first; an explicit base offset and both offset signs.
    const Bytes moov_box = fragmented_moov(table_trak(1, 9), trex(1, 1, 500, 0, 0));
    const Bytes first = moof(traf(cat({tfhd(0x000001, 1, be64(40)), trun(1, 0x200 | 0x800, 2, cat({be32(3), be32(0xFFFFFFFF), be32(3), be32(2)}))})));
    const Bytes second = moof(traf(cat({tfhd(0x000001, 1, be64(60)), trun(0, 0x200 | 0x800, 1, cat({be32(3), be32(0xFFFFFFFF)}))})));
    const auto movie = open_bytes(cat({moov_box, first, second}));
    ASSERT_TRUE(movie) << error_text(movie);
    const auto got = samples_of(movie->tracks[0]);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[9], (Got{40, 9000, 8999, 3, 500, 1, true}));
    EXPECT_EQ(got[10], (Got{43, 9500, 9502, 3, 500, 1, true}));
    EXPECT_EQ(got[11], (Got{60, 10000, 10000 + 4'294'967'295LL, 3, 500, 1, true}));
    EXPECT_EQ(movie->tracks[0].duration, 9u * 1000 + 3 * 500);
    // pts order puts the version-1 sample with the negative offset first among the fragments.
    EXPECT_EQ(movie->tracks[0].display_order.back(), 11u);

    const auto huge = open_bytes(cat({moov_box, moof(traf(cat({tfhd(0, 1), tfdt(1, 1ull << 63), trun(0, 0x200, 1, be32(1))})))}));
    ASSERT_TRUE(huge) << error_text(huge);
    EXPECT_EQ(huge->tracks[0].samples.back().dts(), std::numeric_limits<std::int64_t>::max());
}

TEST(Fragments, MalformedFragmentsFail) {
    const Bytes moov_box = fragmented_moov(table_trak(1), trex(1, 1, 1, 0, 0));
    const auto with = [&](const Bytes& traf_children) { return error_text(open_bytes(cat({moov_box, moof(traf(traf_children))}))); };
    EXPECT_EQ(with(trun(0, 0, 1)), "invalid data: traf without tfhd");
    EXPECT_EQ(with(full("tfhd", 0, {})), "truncated data while reading tfhd");
    EXPECT_EQ(with(tfhd(0x000001, 1, be32(0))), "truncated data while reading tfhd");
    EXPECT_EQ(with(cat({tfhd(0, 1), full("tfdt", 1, be32(0))})), "truncated data while reading tfdt");
    EXPECT_EQ(with(cat({tfhd(0, 1), box("tfdt", {})})), "truncated data while reading tfdt");
    EXPECT_EQ(with(cat({tfhd(0, 1), trun(0, 0x300, 3, zeros(12))})), "truncated data while reading trun");
    EXPECT_EQ(with(cat({tfhd(0, 1), trun(0, 0x001, 1)})), "truncated data while reading trun");
    EXPECT_EQ(with(cat({tfhd(0, 1), box("trun", zeros(4))})), "truncated data while reading trun");
    EXPECT_EQ(error_text(open_bytes(cat({moov_box, box("moof", cat({be32(4), text("traf")}))}))),
              "invalid data: box 'traf' size 4 smaller than its header");
    // Runs without per-sample fields draw count x max(default size, 1) from the byte budget,
    // which is the file length.
    const Bytes small = cat({moov_box, moof(traf(cat({tfhd(0, 1), trun(0, 0, 100)})))});
    EXPECT_TRUE(open_bytes(small));
    const Bytes large = cat({moov_box, moof(traf(cat({tfhd(0, 1), trun(0, 0, 1000)})))});
    EXPECT_EQ(error_text(open_bytes(large)), "size limit exceeded: trun sample count");
    // The sample budget: 1,048,576 samples for a file of 2 MiB, which holds the bytes.
    const Bytes many = cat({moov_box, moof(traf(cat({tfhd(0, 1), trun(0, 0, 1'048'577)}))), box("free", zeros(2'097'152))});
    EXPECT_EQ(error_text(open_bytes(many)), "size limit exceeded: sample count");
}

TEST(Fragments, TopLevelChecksComeFirst) {
    // A fragment over the payload limit fails during the top-level scan, before the missing
    // movie box is noticed; a fragment that the file cuts short is cut, not refused.
    constexpr std::uint64_t kTooBig = 1'073'741'824 + 9;
    EXPECT_EQ(error_text(open(SparseSource(cat({be32(static_cast<std::uint32_t>(kTooBig)), text("moof")}), kTooBig))),
              "size limit exceeded: header box");
    const Bytes moov_box = fragmented_moov(table_trak(1), trex(1, 1, 1, 0, 0));
    Bytes cut = cat({moov_box, moof(traf(cat({tfhd(0, 1), trun(0, 0x200, 1, be32(1))})))});
    cut[moov_box.size() + 3] += 100;
    const auto movie = open_bytes(cut);
    ASSERT_TRUE(movie) << error_text(movie);
    EXPECT_EQ(movie->tracks[0].samples.size(), 1u);
}

TEST(Fragments, DuplicateTrackIdsExtendTheFirst) {
    const Bytes moov_box = fragmented_moov(cat({table_trak(7), table_trak(7)}), trex(7, 1, 1, 2, 0));
    const auto movie = open_bytes(cat({moov_box, moof(traf(cat({tfhd(0, 7), trun(0, 0, 2)})))}));
    ASSERT_TRUE(movie) << error_text(movie);
    EXPECT_EQ(movie->tracks[0].samples.size(), 2u);
    EXPECT_TRUE(movie->tracks[1].samples.empty());
}

// An iTunes-style item: its type and a 'data' child of that data type.
Bytes item(const Bytes& type, std::uint32_t data_type, std::string_view value) {
    return cat({be32(static_cast<std::uint32_t>(24 + value.size())), type,
                box("data", cat({be32(data_type), be32(0), text(value)}))});
}

Bytes keys(const std::vector<std::string>& names) {
    Bytes body = be32(static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names) body = cat({body, be32(static_cast<std::uint32_t>(8 + n.size())), text("mdta"), text(n)});
    return full("keys", 0, body);
}

Metadata metadata_of(const Bytes& moov_children) {
    const auto movie = open_bytes(box("moov", cat({mvhd(600, 0), moov_children})));
    EXPECT_TRUE(movie) << error_text(movie);
    return movie ? movie->metadata : Metadata{};
}

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(Metadata, ItemsKeysAndTextAtoms) {
    // QuickTime meta: hdlr first, no version field; keys name the items by index.
    const Bytes qt_meta = box("meta", cat({box("hdlr", zeros(25)), keys({"title"}),
                                           box("ilst", cat({item(be32(1), 1, "Demo"), item(be32(2), 1, "Other")}))}));
    EXPECT_EQ(metadata_of(qt_meta).entries, (Entries{{"title", "Demo"}, {"????", "Other"}}));
    // MP4 meta inside udta: version field first; an integer item is skipped.
    const Bytes mp4_meta = full("meta", 0, cat({full("hdlr", 0, zeros(21)),
                                                box("ilst", cat({item({0xA9, 'n', 'a', 'm'}, 1, "Titel \xC3\xA9"),
                                                                 item({0xA9, 'd', 'a', 'y'}, 21, "2024")}))}));
    EXPECT_EQ(metadata_of(box("udta", mp4_meta)).entries, (Entries{{"\xC2\xA9nam", "Titel \xC3\xA9"}}));
    // Text atoms: the length must fit the atom; invalid UTF-8 is replaced.
    const Bytes atoms = box("udta", cat({box("\xA9" "cmt", cat({be16(5), be16(0), text("abc")})),
                                         box("\xA9" "cmt", cat({be16(3), be16(0), text("a\xFF" "c")})),
                                         box("free", zeros(4))}));
    EXPECT_EQ(metadata_of(atoms).entries, (Entries{{"\xC2\xA9" "cmt", "a\xEF\xBF\xBD" "c"}}));
    // A malformed child ends the walk but not the open.
    EXPECT_EQ(metadata_of(box("udta", cat({box("\xA9" "nam", cat({be16(1), be16(0), text("x")})), be32(3), text("junk")}))).entries,
              (Entries{{"\xC2\xA9nam", "x"}}));
}

TEST(Metadata, BudgetKeepsWhatFits) {
    const std::string big(2'097'152, 'x');
    const auto atom = [](const std::string& v) { return box("\xA9" "cmt", cat({be16(static_cast<std::uint32_t>(v.size())), be16(0), text(v)})); };
    // Text atoms hold at most 65,535 bytes, so the big values come as items.
    const Bytes meta = full("meta", 0, box("ilst", cat({item({0xA9, 'a', 'a', 'a'}, 1, big), item({0xA9, 'b', 'b', 'b'}, 1, big),
                                                        item({0xA9, 'c', 'c', 'c'}, 1, "small")})));
    const auto got = metadata_of(cat({box("udta", meta), box("udta", atom("tail"))})).entries;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, "\xC2\xA9" "aaa");
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"\xC2\xA9" "ccc", "small"}));
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"\xC2\xA9" "cmt", "tail"}));
}

TEST(Metadata, ChapterListOfTheLastUdta) {
    const Bytes chpl = full("chpl", 0, cat({Bytes{1}, be64(10'000'000), Bytes{1}, text("A")}));
    const auto with = open_bytes(box("moov", cat({mvhd(600, 0), box("udta", chpl)})));
    ASSERT_TRUE(with);
    EXPECT_EQ(with->chapters, (std::vector<chapters::Chapter>{{"A", 600}}));
    const auto replaced = open_bytes(box("moov", cat({mvhd(600, 0), box("udta", chpl), box("udta", {})})));
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->chapters.empty());
}

}  // namespace
}  // namespace plenk::media::isobmff::demux
