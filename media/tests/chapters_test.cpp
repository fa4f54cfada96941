// Chapter lists: the 'chpl' box both ways, normalisation and the chapter text track pieces.
#include "plenk_media/boxes.hpp"
#include "plenk_media/chapter.hpp"

#include "bytes.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff::chapters {
namespace {

using namespace plenk::media::testing;

TEST(Chpl, Parse) {
    const Bytes v0 = cat({be32(0), Bytes{1}, be64(10'000'000), Bytes{1}, text("A")});
    EXPECT_EQ(parse_chpl(v0, 600), (std::vector<Chapter>{{"A", 600}}));
    const Bytes v1 = cat({be32(0x01000000), be32(0), Bytes{3}, be64(0), Bytes{2}, text("Hi"), be64(5'000'000), Bytes{0},
                          be64(9), Bytes{10}, text("short")});
    EXPECT_EQ(parse_chpl(v1, 1000), (std::vector<Chapter>{{"Hi", 0}, {"", 500}}));
    EXPECT_TRUE(parse_chpl(be32(0x01000000), 1000).empty());  // reserved field missing
    EXPECT_TRUE(parse_chpl(Bytes{0, 0, 0}, 1000).empty());
    EXPECT_TRUE(parse_chpl(be32(0), 1000).empty());
    // Saturation and replacement of invalid text.
    const Bytes big = cat({be32(0), Bytes{1}, be64(~0ull), Bytes{2}, Bytes{'a', 0xFF}});
    EXPECT_EQ(parse_chpl(big, 0xFFFFFFFF), (std::vector<Chapter>{{"a\xEF\xBF\xBD", ~0ull}}));
}

TEST(Chpl, WriteRoundTripAndLimits) {
    BoxBuf buf;
    std::vector<Chapter> list(300, Chapter{"x", 600});
    // 300 bytes of two-byte characters are cut to 127 characters.
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "\xD0\x96";
    list[0] = {wide, 600};
    write_chpl(buf, list, 600);
    const auto bytes = *buf.take();
    auto it = boxes(bytes);
    const auto box = *it.next();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->type, FourCc("chpl"));
    EXPECT_EQ(box->payload[0], 1);  // version 1
    EXPECT_EQ(box->payload[8], 255);
    EXPECT_EQ(Bytes(box->payload.begin() + 9, box->payload.begin() + 17), be64(10'000'000));
    EXPECT_EQ(box->payload[17], 254);
    const auto back = parse_chpl(box->payload, 600);
    ASSERT_EQ(back.size(), 255u);
    EXPECT_EQ(back[0], (Chapter{wide.substr(0, 254), 600}));
    EXPECT_EQ(back[1], (Chapter{"x", 600}));
    BoxBuf zero;
    write_chpl(zero, std::vector<Chapter>{{"a", 77}}, 0);
    EXPECT_EQ(parse_chpl(std::span(zero.data()).subspan(8), 1000)[0].start, 0u);
}

TEST(Chapters, Normalize) {
    const std::vector<Chapter> in = {{"late", 100}, {" edge\n", 99}, {"first", 10}, {"second", 10}, {"a\tb", 0}, {"\xC2\x85x\xC2\x9Fy", 5}};
    EXPECT_EQ(normalize_chapters(in, 100),
              (std::vector<Chapter>{{"a b", 0}, {"x y", 5}, {"first", 10}, {"edge", 99}}));
    EXPECT_EQ(normalize_chapters(in, std::nullopt).back(), (Chapter{"late", 100}));
    std::vector<Chapter> many;
    for (std::uint64_t i = 0; i < 300; ++i) many.push_back({"c", 299 - i});
    const auto kept = normalize_chapters(many, std::nullopt);
    ASSERT_EQ(kept.size(), 255u);
    EXPECT_EQ(kept.back().start, 254u);
}

TEST(Chapters, TextSampleAndEntry) {
    EXPECT_EQ(text_sample(""), (Bytes{0, 0, 0, 0, 0, 0x0C, 'e', 'n', 'c', 'd', 0, 0, 1, 0}));
    EXPECT_EQ(text_sample("Hi"), (Bytes{0, 2, 'H', 'i', 0, 0, 0, 0x0C, 'e', 'n', 'c', 'd', 0, 0, 1, 0}));
    EXPECT_EQ(text_sample(std::string(300, 'z')).size(), 255u + 14);
    const Bytes entry = text_sample_entry_payload();
    const Bytes ftab = cat({be32(23), text("ftab"), be16(1), be16(1), Bytes{10}, text("Sans-Serif")});
    EXPECT_EQ(entry, cat({zeros(6), be16(1), be32(0), be32(0), zeros(6), zeros(8), zeros(8), be16(1), be16(0), zeros(1),
                          be16(0), zeros(6), zeros(1), ftab}));
}

}  // namespace
}  // namespace plenk::media::isobmff::chapters
