#include "plenk_media/box_buf.hpp"
#include "plenk_media/boxes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plenk::media::isobmff {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes taken(BoxBuf& b) {
    auto out = b.take();
    EXPECT_TRUE(out) << out.error().to_string();
    return out ? *out : Bytes{};
}

TEST(BoxBuf, LeafFullBoxAndNesting) {
    BoxBuf empty_free;
    empty_free.leaf(FourCc("free"), {});
    EXPECT_EQ(taken(empty_free), (Bytes{0, 0, 0, 8, 'f', 'r', 'e', 'e'}));

    BoxBuf full;
    const auto at = full.start_full(FourCc("tkhd"), 1, 0x01000007);
    full.end(at);
    EXPECT_EQ(taken(full), (Bytes{0, 0, 0, 12, 't', 'k', 'h', 'd', 0x01, 0x00, 0x00, 0x07}));

    BoxBuf nested;
    nested.bytes(Bytes{0xEE});  // a box may start anywhere in the buffer
    const auto moov = nested.start(FourCc("moov"));
    EXPECT_EQ(moov, 1u);
    nested.leaf(FourCc("mvhd"), Bytes(10, 0x11));
    const auto trak = nested.start(FourCc("trak"));
    nested.u8(1), nested.u16(0x0203), nested.u32(0x04050607), nested.u64(0x08090A0B0C0D0E0F);
    nested.end(trak);
    nested.end(moov);
    const Bytes out = taken(nested);
    ASSERT_EQ(out.size(), 1u + 8 + 18 + 8 + 15);
    // Read back with the box reader.
    BoxIter top{std::span<const std::uint8_t>(out).subspan(1)};
    const auto m = top.next();
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->type, FourCc("moov"));
    EXPECT_EQ((*m)->payload.size(), 18u + 8 + 15);
    const auto t = find((*m)->payload, FourCc("trak"));
    ASSERT_TRUE(t);
    EXPECT_EQ(Bytes(t->begin(), t->end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    BoxBuf outer;
    const auto o = outer.start(FourCc("moov"));
    outer.leaf(FourCc("abcd"), Bytes(10, 0));
    outer.end(o);
    EXPECT_EQ(outer.data()[3], 26);
    EXPECT_EQ(taken(outer).size(), 26u);
    EXPECT_EQ(outer.size(), 0u);
}

// A box that outgrows its size field must not leave the buffer with a cut-down size.
TEST(BoxBuf, OversizedBoxIsRefusedWhenTaken) {
    BoxBuf b(100);
    const auto moov = b.start(FourCc("moov"));
    b.leaf(FourCc("free"), Bytes(50, 0));
    b.leaf(FourCc("skip"), Bytes(50, 0));
    b.end(moov);  // 8 + 58 + 58 = 124 bytes
    EXPECT_EQ(b.data()[3], 0) << "the placeholder stays unpatched";
    const auto out = b.take();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), Error::Kind::Mux);
    EXPECT_EQ(out.error().to_string(), "muxer: box 'moov' of 124 bytes does not fit a 32-bit size");
    // The buffer starts over after it was taken.
    b.leaf(FourCc("free"), {});
    EXPECT_EQ(taken(b).size(), 8u);

    BoxBuf at_limit(100);
    at_limit.leaf(FourCc("free"), Bytes(92, 0));
    EXPECT_EQ(taken(at_limit).size(), 100u);
    EXPECT_EQ(BoxBuf(std::numeric_limits<std::uint64_t>::max()).size(), 0u);
}

TEST(BoxBuf, LargeSizeHeader) {
    const auto h = large_box_header(FourCc("mdat"), 0x100000010ull);
    EXPECT_EQ(Bytes(h.begin(), h.end()), (Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 1, 0, 0, 0, 0x10}));
    const auto parsed = BoxHeader::parse(h);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size, 0x100000010ull);
    EXPECT_EQ(parsed->header_len, 16u);
}

}  // namespace
}  // namespace plenk::media::isobmff
