#include "plenk_media/bit_reader.hpp"

#include "bit_strings.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plenk::media {
namespace {

using testing::bits;
using testing::zeros;
using Bytes = std::vector<std::uint8_t>;

TEST(BitError, TextsAndNames) {
    EXPECT_EQ(to_string(BitError::Eof), "unexpected end of bitstream");
    EXPECT_EQ(to_string(BitError::InvalidExpGolomb), "invalid Exp-Golomb code");
    EXPECT_EQ(to_string(BitError::InvalidNalLengthSize), "NAL length prefix must be 1 to 4 bytes");
    EXPECT_EQ(debug_string(BitError::Eof), "Eof");
    EXPECT_EQ(debug_string(BitError::InvalidExpGolomb), "InvalidExpGolomb");
    EXPECT_EQ(debug_string(BitError::InvalidNalLengthSize), "InvalidNalLengthSize");
}

TEST(BitReader, LastOneIsTheStopBit) {
    struct Case {
        Bytes data;
        std::optional<std::uint64_t> last_one;
    };
    const Case cases[] = {
        {{0x00, 0x80, 0x00}, 8}, {{0x00, 0x00}, std::nullopt}, {{}, std::nullopt}, {{0x01}, 7},
        {{0xFF, 0x10}, 11},      {{0x80}, 0},
    };
    for (const auto& c : cases) {
        BitReader r(c.data);
        EXPECT_EQ(r.last_one(), c.last_one) << c.data.size();
        EXPECT_EQ(r.pos, 0u);
        EXPECT_EQ(r.more_rbsp_data(), c.last_one.has_value() && *c.last_one > 0);
    }
    const Bytes stop = {0xA0};  // 1, 0, then the stop bit at position 2
    BitReader r(stop);
    ASSERT_TRUE(r.read_bits(2));
    EXPECT_FALSE(r.more_rbsp_data());
    r.pos = 1;
    EXPECT_TRUE(r.more_rbsp_data());
}

TEST(BitReader, ShortExpGolombCodes) {
    struct Case {
        const char* bits;
        std::uint32_t ue;
        std::int32_t se;
    };
    const Case cases[] = {
        {"1", 0, 0},       {"010", 1, 1},       {"011", 2, -1},         {"00100", 3, 2},
        {"00101", 4, -2},  {"0001000", 7, 4},   {"000000011111111", 254, -127},
    };
    for (const auto& c : cases) {
        const Bytes data = bits(c.bits);
        BitReader ue(data);
        EXPECT_EQ(ue.read_ue(), c.ue) << c.bits;
        EXPECT_EQ(ue.pos, std::string_view(c.bits).size()) << c.bits;
        BitReader se(data);
        EXPECT_EQ(se.read_se(), c.se) << c.bits;
    }
}

TEST(BitReader, LongCodesTakeTheSlowPathWithTheSameValues) {
    // 15 zeros still fit the fast path, 16 do not; both must agree with the bit-by-bit reader.
    for (std::size_t z : {15u, 16u, 20u, 31u}) {
        const Bytes data = bits(zeros(z) + "1" + std::string(z, '1') + "1010");
        BitReader fast(data);
        BitReader slow(data);
        const std::uint64_t expected = (std::uint64_t{1} << (z + 1)) - 2;
        EXPECT_EQ(fast.read_ue(), expected) << z;
        EXPECT_EQ(slow.read_code_num_slow(), expected) << z;
        EXPECT_EQ(fast.pos, 2 * z + 1);
        EXPECT_EQ(slow.pos, 2 * z + 1);
    }
}

TEST(BitReader, ExpGolombLimits) {
    const std::string z32 = zeros(32);
    const Bytes largest_ue = bits(z32 + "1" + z32);
    const Bytes past_ue = bits(z32 + "1" + zeros(31) + "1");  // code number 2^32
    const Bytes too_long = bits(zeros(33) + "1" + z32);

    BitReader r(largest_ue);
    EXPECT_EQ(r.read_ue(), 4294967295u);
    EXPECT_EQ(r.pos, 65u);

    BitReader a(past_ue);
    EXPECT_EQ(a.read_ue(), std::unexpected(BitError::InvalidExpGolomb));
    BitReader b(past_ue);
    EXPECT_EQ(b.read_se(), std::numeric_limits<std::int32_t>::min());
    BitReader c(largest_ue);  // code number 2^32 - 1 maps to 2^31
    EXPECT_EQ(c.read_se(), std::unexpected(BitError::InvalidExpGolomb));
    BitReader d(too_long);
    EXPECT_EQ(d.read_ue(), std::unexpected(BitError::InvalidExpGolomb));
    BitReader e(too_long);
    EXPECT_EQ(e.read_se(), std::unexpected(BitError::InvalidExpGolomb));

    // Largest code the slow reader itself accepts: 32 zeros, then 33 ones.
    const Bytes max_code = bits(z32 + std::string(33, '1'));
    BitReader f(max_code);
    EXPECT_EQ(f.read_code_num_slow(), (std::uint64_t{1} << 33) - 2);
}

TEST(BitReader, CodesRunningPastTheEndFailWithEof) {
    const Bytes cases[] = {{}, {0x00}, {0x00, 0x00}, bits("0000 0001"), {0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}};
    for (const auto& c : cases) {
        BitReader r(c);
        EXPECT_EQ(r.read_ue(), std::unexpected(BitError::Eof)) << c.size();
        BitReader s(c);
        EXPECT_EQ(s.read_se(), std::unexpected(BitError::Eof)) << c.size();
    }
    // A one-byte code at the very end decodes through the tail window.
    const Bytes tail = {0xFF, 0xFF, 0x05};  // ..., 0000 0101: 00000101 is not complete (needs 11 bits)
    BitReader t(tail);
    t.pos = 16;
    EXPECT_EQ(t.read_ue(), std::unexpected(BitError::Eof));
    const Bytes ok = {0xFF, 0xFF, 0x28};  // 0010 1000: "00101" = 4
    BitReader u(ok);
    u.pos = 16;
    EXPECT_EQ(u.read_ue(), 4u);
    EXPECT_EQ(u.pos, 21u);
}

TEST(BitReader, ReadBitsWidthsAndEof) {
    const Bytes data = {0xAB, 0xCD, 0xEF, 0x01, 0x23};  // 40 bits
    BitReader r(data);
    EXPECT_EQ(r.read_bits(0), 0u);
    EXPECT_EQ(r.pos, 0u);
    EXPECT_EQ(r.read_bits(40), 0xCDEF0123u);  // the last 32 of the 40 bits
    EXPECT_EQ(r.pos, 40u);
    EXPECT_EQ(r.read_bits(0), 0u);
    EXPECT_EQ(r.read_flag(), std::unexpected(BitError::Eof));

    r.pos = 36;
    EXPECT_EQ(r.read_bits(5), std::unexpected(BitError::Eof));
    EXPECT_EQ(r.pos, 36u);
    EXPECT_EQ(r.read_bits(4), 0x3u);

    r.pos = 4;
    EXPECT_EQ(r.read_bits(12), 0xBCDu);
    EXPECT_EQ(r.read_flag(), true);
    EXPECT_EQ(r.read_bits(32), std::unexpected(BitError::Eof));  // bits 17..48 of 40
    EXPECT_EQ(r.pos, 17u);
}

TEST(BitReader, ReadBitsU64) {
    const Bytes data = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55};
    BitReader r(data);
    EXPECT_EQ(r.read_bits_u64(64), 0x0123456789ABCDEFull);
    r.pos = 0;
    EXPECT_EQ(r.read_bits_u64(40), 0x0123456789ull);
    r.pos = 0;
    EXPECT_EQ(r.read_bits_u64(72), 0x23456789ABCDEF55ull);  // low 64 of the 72-bit number
    EXPECT_EQ(r.pos, 72u);
    r.pos = 8;
    EXPECT_EQ(r.read_bits_u64(72), std::unexpected(BitError::Eof));
    r.pos = 0;
    EXPECT_EQ(r.read_bits_u64(20), 0x01234u);
}

TEST(BitReader, PeekAndPositionsPastTheEnd) {
    const Bytes data = {0x12, 0x34, 0x56};
    BitReader r(data);
    EXPECT_EQ(r.peek32(), 0x12345600u);
    r.pos = 4;
    EXPECT_EQ(r.peek32(), 0x23456000u);
    EXPECT_EQ(r.pos, 4u);
    r.pos = 1000;
    EXPECT_EQ(r.peek32(), 0u);
    EXPECT_EQ(r.bits_left(), 0u);
    EXPECT_EQ(r.read_flag(), std::unexpected(BitError::Eof));
    EXPECT_EQ(r.read_ue(), std::unexpected(BitError::Eof));
    r.pos = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(r.peek32(), 0u);
    EXPECT_EQ(r.read_bits(1), std::unexpected(BitError::Eof));

    EXPECT_EQ(BitReader::peek_tail(data, 12, 1, 4), 0x456u);
    EXPECT_EQ(BitReader::peek_tail(data, 0, 0, 0), 0u);
    EXPECT_EQ(BitReader::peek_tail(data, 32, 2, 7), 0x00000000u);
    EXPECT_EQ(BitReader::peek_tail(data, 8, 2, 1), 0xACu);
}

TEST(BitReader, ReadUePlus) {
    const Bytes three = bits("00100");
    BitReader r(three);
    EXPECT_EQ(r.read_ue_plus(4), 7u);
    const Bytes largest = bits(zeros(32) + "1" + zeros(32));
    BitReader s(largest);
    EXPECT_EQ(s.read_ue_plus(1), std::unexpected(BitError::InvalidExpGolomb));
    BitReader t(largest);
    EXPECT_EQ(t.read_ue_plus(0), 4294967295u);
}

// The fast Exp-Golomb path must agree with the bit-by-bit reader everywhere, near the end of
// the data included, in values, errors and positions.
TEST(BitReader, FastAndSlowExpGolombAgreeOnRandomData) {
    std::mt19937_64 rng(20240601);
    for (int round = 0; round < 3000; ++round) {
        Bytes data(rng() % 14);
        for (auto& b : data) {
            // Mostly sparse bytes, so long codes are common.
            b = (rng() % 3 == 0) ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(1u << (rng() % 16));
        }
        for (std::uint64_t start = 0; start < data.size() * 8; start += 1 + rng() % 5) {
            BitReader fast(data);
            BitReader slow(data);
            fast.pos = start;
            slow.pos = start;
            const auto a = fast.read_ue();
            const auto b = slow.read_code_num_slow();
            if (b && *b <= 0xFFFFFFFFu) {
                ASSERT_EQ(a, static_cast<std::uint32_t>(*b)) << round << " @ " << start;
                ASSERT_EQ(fast.pos, slow.pos);
            } else {
                ASSERT_FALSE(a.has_value());
                ASSERT_EQ(a.error(), b ? BitError::InvalidExpGolomb : b.error());
            }
        }
    }
}

}  // namespace
}  // namespace plenk::media
