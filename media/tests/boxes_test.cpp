#include "plenk_media/boxes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plenk::media::isobmff {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

Bytes type(const char* t) { return Bytes(t, t + 4); }

// Every box of a walk, or the error that ended it.
struct Walk {
    std::vector<Box> boxes;
    std::optional<Error> error;
};

Walk walk(std::span<const std::uint8_t> data) {
    Walk w;
    BoxIter it = boxes(data);
    while (auto item = it.next()) {
        if (!*item) {
            w.error = item->error();
            EXPECT_FALSE(it.next().has_value()) << "the walk goes on after an error";
            break;
        }
        w.boxes.push_back(**item);
    }
    return w;
}

TEST(FourCc, DisplayHashAndOrder) {
    EXPECT_EQ(FourCc("moov").to_string(), "moov");
    EXPECT_EQ(FourCc(0xA96E616D).to_string(), "\u00A9nam");
    EXPECT_EQ(FourCc(0x00616263).to_string(), "?abc");
    EXPECT_EQ(FourCc(0x7F20FF41).to_string(), "? ?A");
    EXPECT_EQ(FourCc("avc1").code, 0x61766331u);
    const std::uint8_t raw[] = {'t', 'r', 'a', 'k'};
    EXPECT_EQ(FourCc::from_bytes(raw), FourCc("trak"));
    EXPECT_EQ(FourCc("trak").bytes(), (std::array<std::uint8_t, 4>{'t', 'r', 'a', 'k'}));
    EXPECT_NE(std::hash<FourCc>{}(FourCc("moov")), std::hash<FourCc>{}(FourCc("moof")));
    EXPECT_LT(FourCc("aaaa"), FourCc("aaab"));
}

TEST(ContainerError, DisplayDebugAndSource) {
    struct Case {
        Error error;
        Error::Kind kind;
        std::string display, debug;
    };
    const Case cases[] = {
        {Error::io(source::eof()), Error::Kind::Io, "I/O error: read past end of byte source",
         "Io(Custom { kind: UnexpectedEof, error: \"read past end of byte source\" })"},
        {Error::truncated("avcC"), Error::Kind::Truncated, "truncated data while reading avcC", "Truncated(\"avcC\")"},
        {Error::invalid("bad \"x\""), Error::Kind::Invalid, "invalid data: bad \"x\"", "Invalid(\"bad \\\"x\\\"\")"},
        {Error::unsupported("codec 'hvc1'"), Error::Kind::Unsupported, "unsupported: codec 'hvc1'",
         "Unsupported(\"codec 'hvc1'\")"},
        {Error::too_large("moov"), Error::Kind::TooLarge, "size limit exceeded: moov", "TooLarge(\"moov\")"},
        {Error::no_moov(), Error::Kind::NoMoov, "no moov box found", "NoMoov"},
        {Error::no_such_track(3), Error::Kind::NoSuchTrack, "track index 3 out of range", "NoSuchTrack(3)"},
        {Error::no_such_sample(18446744073709551615u), Error::Kind::NoSuchSample,
         "sample index 18446744073709551615 out of range", "NoSuchSample(18446744073709551615)"},
        {Error::mux("sample larger than 4 GiB"), Error::Kind::Mux, "muxer: sample larger than 4 GiB",
         "Mux(\"sample larger than 4 GiB\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.display;
        EXPECT_EQ(c.error.to_string(), c.display);
        EXPECT_EQ(c.error.debug_string(), c.debug);
        EXPECT_EQ(c.error.source() != nullptr, c.kind == Error::Kind::Io) << c.display;
    }
    EXPECT_EQ(*Error::io(source::IoError::from_errno(5)).source(), source::IoError::from_errno(5));
}

TEST(BoxHeader, ParseEdgeCases) {
    const auto free16 = BoxHeader::parse(cat({be32(1), type("free"), be32(0), be32(16)}));
    ASSERT_TRUE(free16);
    EXPECT_EQ(free16->size, 16u);
    EXPECT_EQ(free16->header_len, 16u);

    Bytes uuid = cat({be32(24), type("uuid")});
    for (std::uint8_t i = 0; i < 16; ++i) uuid.push_back(i);
    const auto u = BoxHeader::parse(uuid);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->header_len, 24u);
    EXPECT_EQ((*u->user_type)[15], 15);

    struct Fail {
        Bytes bytes;
        std::string display;
    };
    Bytes uuid23 = uuid;
    uuid23[3] = 23;
    const Fail fails[] = {
        {{0, 0, 0, 8, 'f', 'r', 'e'}, "truncated data while reading box header"},
        {cat({be32(1), type("mdat"), be32(0)}), "truncated data while reading box header"},
        {cat({be32(8), type("uuid"), Bytes(15, 0)}), "truncated data while reading box header"},
        {uuid23, "invalid data: box 'uuid' size 23 smaller than its header"},
        {cat({be32(7), type("moov")}), "invalid data: box 'moov' size 7 smaller than its header"},
        {cat({be32(7), Bytes{0xA9, 'n', 'a', 0}}), "invalid data: box '\u00A9na?' size 7 smaller than its header"},
        {cat({be32(1), type("mdat"), be32(0), be32(15)}), "invalid data: box 'mdat' size 15 smaller than its header"},
    };
    for (const auto& f : fails) {
        const auto h = BoxHeader::parse(f.bytes);
        ASSERT_FALSE(h) << f.display;
        EXPECT_EQ(h.error().to_string(), f.display);
    }
}

TEST(BoxIter, WalksSiblings) {
    const Bytes data = cat({be32(12), type("ftyp"), type("isom"), be32(0), type("mdat"), Bytes{1, 2, 3}});
    const Walk w = walk(data);
    EXPECT_FALSE(w.error);
    ASSERT_EQ(w.boxes.size(), 2u);
    EXPECT_EQ(w.boxes[0].type, FourCc("ftyp"));
    EXPECT_EQ(Bytes(w.boxes[0].payload.begin(), w.boxes[0].payload.end()), type("isom"));
    EXPECT_FALSE(w.boxes[0].to_end);
    EXPECT_EQ(w.boxes[1].offset, 12u);
    EXPECT_TRUE(w.boxes[1].to_end);  // size 0: runs to the end of the slice
    EXPECT_EQ(Bytes(w.boxes[1].payload.begin(), w.boxes[1].payload.end()), (Bytes{1, 2, 3}));
    EXPECT_EQ(w.boxes[1].payload.data(), data.data() + 20);
}

TEST(BoxIter, PaddingTruncationAndOverrun) {
    const Bytes free8 = cat({be32(8), type("free")});
    const Walk padded = walk(cat({free8, Bytes{0, 0, 0}}));
    EXPECT_EQ(padded.boxes.size(), 1u);
    EXPECT_FALSE(padded.error);

    const Walk stray = walk(cat({free8, Bytes{0, 0, 1}}));
    EXPECT_EQ(stray.boxes.size(), 1u);
    ASSERT_TRUE(stray.error);
    EXPECT_EQ(stray.error->to_string(), "truncated data while reading box header");

    const Walk overrun = walk(cat({free8, be32(500), type("trak"), Bytes(92, 0)}));
    EXPECT_EQ(overrun.boxes.size(), 1u);
    ASSERT_TRUE(overrun.error);
    EXPECT_EQ(overrun.error->to_string(), "invalid data: box 'trak' size 500 exceeds its container (100 bytes left)");

    const Walk small = walk(cat({be32(4), type("free")}));
    ASSERT_TRUE(small.error);
    EXPECT_EQ(small.error->kind(), Error::Kind::Invalid);

    EXPECT_TRUE(walk(Bytes{}).boxes.empty());
    const Walk large = walk(cat({be32(1), type("mdat"), be32(0), be32(18), Bytes{7, 8}}));
    ASSERT_EQ(large.boxes.size(), 1u);
    EXPECT_EQ(large.boxes[0].header_len, 16u);
    EXPECT_EQ(large.boxes[0].payload.size(), 2u);
    const Walk huge = walk(cat({be32(1), type("mdat"), be32(0xFFFFFFFF), be32(0xFFFFFFFF)}));
    ASSERT_TRUE(huge.error);
    EXPECT_EQ(huge.error->to_string(),
              "invalid data: box 'mdat' size 18446744073709551615 exceeds its container (16 bytes left)");
}

TEST(Find, FirstChildOfAType) {
    const Bytes data = cat({be32(9), type("mvhd"), Bytes{1}, be32(10), type("trak"), Bytes{2, 3}, be32(9),
                            type("trak"), Bytes{4}});
    const auto trak = find(data, FourCc("trak"));
    ASSERT_TRUE(trak);
    EXPECT_EQ(Bytes(trak->begin(), trak->end()), (Bytes{2, 3}));
    EXPECT_FALSE(find(data, FourCc("udta")));
    // A malformed child before the wanted one hides it.
    const Bytes broken = cat({be32(3), type("free"), be32(9), type("trak"), Bytes{4}});
    EXPECT_FALSE(find(broken, FourCc("trak")));
}

TEST(Reader, FieldsAndBounds) {
    const Bytes data = {0x01, 0x02, 0x03, 0x01, 0x00, 0x00, 0x05, 'a', 'v', 'c', '1', 0xAA, 0xBB};
    Reader r(data, "stsd");
    EXPECT_EQ(r.u24(), 0x010203u);
    const auto fh = r.full_header();
    ASSERT_TRUE(fh);
    EXPECT_EQ(fh->first, 1);
    EXPECT_EQ(fh->second, 5u);
    EXPECT_EQ(r.fourcc(), FourCc("avc1"));
    EXPECT_EQ(r.remaining(), 2u);
    const auto short_read = r.u32();
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().to_string(), "truncated data while reading stsd");
    EXPECT_EQ(r.pos(), 11u);
    EXPECT_EQ(r.u16(), 0xAABBu);
    EXPECT_FALSE(r.u8());
    EXPECT_TRUE(r.bytes(0));

    Reader s(data, "mvhd");
    EXPECT_EQ(s.u64(), 0x0102030100000561ull);
    EXPECT_FALSE(s.skip(6));
    EXPECT_TRUE(s.skip(5));
    EXPECT_EQ(s.remaining(), 0u);
    Reader t(data, "x");
    EXPECT_FALSE(t.bytes(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(t.pos(), 0u);
    const auto b = t.bytes(3);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data(), data.data());
    EXPECT_EQ(t.u8(), 0x01u);
}

}  // namespace
}  // namespace plenk::media::isobmff
