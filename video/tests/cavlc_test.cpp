// CAVLC lookup tables and residual block decoding.

#include "bit_string.hpp"
#include "h264/decode/cavlc.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace plenk::video::h264::decode::cavlc {
namespace {

using testing::bit_bytes;
using testing::code_bits;

struct Decoded {
    std::string result;  // "value" or the error message
    std::uint64_t pos = 0;
};

Decoded lookup(const VlcTable& t, const std::string& bits) {
    const auto bytes = bit_bytes(bits);
    media::BitReader r(bytes);
    const auto v = t.decode(r);
    return {v ? std::to_string(*v) : v.error().message(), r.pos};
}

// Every code word of every table decodes to its symbol and takes exactly its length, whatever
// bits follow it.
TEST(VlcTables, EveryCodeWordDecodesToItsSymbol) {
    const Tables& t = tables();
    struct Entry {
        const VlcTable* table;
        Code code;
        unsigned value;
    };
    std::vector<Entry> entries;
    for (unsigned c = 0; c < 6; ++c) {
        for (const CoeffToken& ct : COEFF_TOKEN) {
            entries.push_back({&t.coeff_token[c], ct.code[c], static_cast<unsigned>((ct.trailing_ones << 5) | ct.total_coeff)});
        }
    }
    for (unsigned v = 0; v < 16; ++v) {
        for (unsigned i = 0; i < 15; ++i) entries.push_back({&t.total_zeros[i], TOTAL_ZEROS_4X4[v][i], v});
    }
    for (unsigned v = 0; v < 4; ++v) {
        for (unsigned i = 0; i < 3; ++i) entries.push_back({&t.total_zeros_dc420[i], TOTAL_ZEROS_CHROMA_DC_420[v][i], v});
    }
    for (unsigned v = 0; v < 8; ++v) {
        for (unsigned i = 0; i < 7; ++i) entries.push_back({&t.total_zeros_dc422[i], TOTAL_ZEROS_CHROMA_DC_422[v][i], v});
    }
    for (unsigned v = 0; v < 15; ++v) {
        for (unsigned i = 0; i < 7; ++i) entries.push_back({&t.run_before[i], RUN_BEFORE[v][i], v});
    }
    std::mt19937 rng(7);
    std::size_t checked = 0;
    for (const Entry& e : entries) {
        if (e.code.length == 0) continue;
        for (int tail = 0; tail < 3; ++tail) {
            std::string bits = code_bits(e.code);
            for (int k = 0; k < 40; ++k) bits += tail == 0 ? '0' : tail == 1 ? '1' : static_cast<char>('0' + rng() % 2);
            const Decoded d = lookup(*e.table, bits);
            ASSERT_EQ(d.result, std::to_string(e.value)) << code_bits(e.code);
            ASSERT_EQ(d.pos, e.code.length) << code_bits(e.code);
        }
        ++checked;
    }
    EXPECT_GT(checked, 500u);
}

TEST(VlcTables, PatternsWithoutACodeWord) {
    const Tables& t = tables();
    const struct {
        const VlcTable* table;
        const char* bits;
        const char* want;
    } cases[] = {
        {&t.coeff_token[3], "000011", "0"},                       // nC >= 8: TotalCoeff 0
        {&t.coeff_token[3], "000010", "invalid bitstream: invalid VLC code"},
        {&t.coeff_token[3], "000111", "invalid bitstream: invalid VLC code"},
        {&t.coeff_token[0], "0000000000000000", "invalid bitstream: invalid VLC code"},
        {&t.total_zeros[1], "000000", "14"},  // an all-zero code word
        {&t.total_zeros_dc420[2], "0", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(*c.table, c.bits).result, c.want) << c.bits;
    EXPECT_EQ(nc_class(-2), 5u);
    EXPECT_EQ(nc_class(-1), 4u);
    EXPECT_EQ(nc_class(1), 0u);
    EXPECT_EQ(nc_class(3), 1u);
    EXPECT_EQ(nc_class(7), 2u);
    EXPECT_EQ(nc_class(8), 3u);
}

// The coeff_token code of (TrailingOnes, TotalCoeff) in nC column `col`.
std::string token(unsigned t1, unsigned tc, unsigned col = 0) {
    for (const CoeffToken& ct : COEFF_TOKEN) {
        if (ct.trailing_ones == t1 && ct.total_coeff == tc) return code_bits(ct.code[col]);
    }
    ADD_FAILURE() << "no token " << t1 << "/" << tc;
    return {};
}

struct Block {
    std::string result;  // TotalCoeff or the error message
    std::map<unsigned, std::int32_t> coeffs;
    std::uint64_t pos = 0;
};

Block block(const std::string& bits, unsigned start, unsigned end, unsigned max, std::int32_t nc,
            std::uint64_t from = 0) {
    const auto bytes = bit_bytes(bits);
    media::BitReader r(bytes);
    r.pos = from;
    Block b;
    const auto tc = residual_block(r, start, end, max, nc, [&](unsigned i, std::int32_t v) { b.coeffs[i] = v; });
    b.result = tc ? std::to_string(*tc) : tc.error().message();
    b.pos = r.pos;
    return b;
}

TEST(ResidualBlock, CoefficientsAndTheirPositions) {
    // TotalCoeff 0: nothing more is read.
    const Block empty = block("1" "1111", 0, 15, 16, 0);
    EXPECT_EQ(empty.result, "0");
    EXPECT_EQ(empty.pos, 1u);
    // Two trailing ones (+1, -1), total_zeros 1, run_before 1 for the first: positions 2 and 0.
    const std::string tz = code_bits(TOTAL_ZEROS_4X4[1][1]);
    const std::string rb = code_bits(RUN_BEFORE[1][0]);
    const Block two = block(token(2, 2) + "01" + tz + rb, 0, 15, 16, 0);
    EXPECT_EQ(two.result, "2");
    EXPECT_EQ(two.coeffs, (std::map<unsigned, std::int32_t>{{2, 1}, {0, -1}}));
    // A full chroma DC block reads no total_zeros.
    const Block dc = block(token(3, 4, 4) + "000" + "1" + "1", 0, 3, 4, -1);
    EXPECT_EQ(dc.result, "4");
    EXPECT_EQ(dc.coeffs.size(), 4u);
    EXPECT_EQ(dc.coeffs, (std::map<unsigned, std::int32_t>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
}

TEST(ResidualBlock, LevelPrefixAndSuffixRules) {
    // One coefficient, no trailing ones, total_zeros 0: the level lands at position 0.
    const std::string t = token(0, 1);
    const std::string tz0 = code_bits(TOTAL_ZEROS_4X4[0][0]);
    const struct {
        std::string level;
        std::int32_t want;
    } cases[] = {
        {"1", 2},                                       // levelCode 0 + 2
        {"01", -2},                                     // levelCode 1 + 2
        {std::string(14, '0') + "1" + "0101", -11},     // prefix 14, suffixLength 0: 4-bit suffix
        {std::string(15, '0') + "1" + "000000000000", 17},  // prefix 15 adds 15
        {std::string(16, '0') + "1" + "0000000000000", 2065},  // prefix 16 adds (1 << 13) - 4096
        {std::string(25, '0') + "1" + std::string(22, '0'), (((1 << 22) - 4096 + 30 + 2) + 2) >> 1},
    };
    for (const auto& c : cases) {
        const Block b = block(t + c.level + tz0, 0, 15, 16, 0);
        EXPECT_EQ(b.result, "1") << c.level;
        EXPECT_EQ(b.coeffs, (std::map<unsigned, std::int32_t>{{0, c.want}})) << c.level;
    }
    EXPECT_EQ(block(t + std::string(26, '0') + "1", 0, 15, 16, 0).result, "invalid bitstream: level_prefix too large");
    // Fewer than 26 bits left, all zero: bits beyond the end count as zeros.
    EXPECT_EQ(block(t + "0000", 0, 15, 16, 0).result, "invalid bitstream: level_prefix too large");
}

TEST(ResidualBlock, SuffixLengthStartsAtOneForManyCoefficients) {
    // TotalCoeff 11 with TrailingOnes 3 starts with suffixLength 0; with 2 it starts with 1.
    std::string ones;  // levels +1 at suffixLength 1: prefix 0, suffix 0
    for (int i = 0; i < 7; ++i) ones += "10";
    const std::string tz = code_bits(TOTAL_ZEROS_4X4[0][10]);
    const Block three = block(token(3, 11) + "000" + "1" + ones + tz, 0, 15, 16, 0);
    const Block two = block(token(2, 11) + "00" + "10" + ones + "10" + tz, 0, 15, 16, 0);
    EXPECT_EQ(three.result, "11");
    EXPECT_EQ(two.result, "11");
    // First non-trailing level: suffixLength 0 gives prefix "1" -> code 0 (+0 with three
    // trailing ones) = 1; suffixLength 1 reads "1" prefix and suffix "0" -> code 0 + 2 = 2 -> +2.
    EXPECT_EQ(three.coeffs.at(7), 1);
    EXPECT_EQ(two.coeffs.at(8), 2);
}

TEST(ResidualBlock, Refusals) {
    const struct {
        std::string bits;
        unsigned end, max;
        const char* want;
    } cases[] = {
        {token(0, 16) + std::string(40, '1'), 14, 15, "invalid bitstream: TotalCoeff exceeds maxNumCoeff"},
        {token(1, 1) + "0" + code_bits(TOTAL_ZEROS_4X4[15][0]), 14, 15, "invalid bitstream: total_zeros out of range"},
        {token(2, 2) + "00" + code_bits(TOTAL_ZEROS_4X4[9][1]) + code_bits(RUN_BEFORE[10][6]), 15, 16,
         "invalid bitstream: run_before out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(block(c.bits, 0, c.end, c.max, 0).result, c.want) << c.bits;
    // A chroma DC token in the last bit of the data: its sign bit is missing.
    EXPECT_EQ(block("1111111" + token(1, 1, 4), 0, 3, 4, -1, 7).result, "bitstream error: unexpected end of bitstream");
}

}  // namespace
}  // namespace plenk::video::h264::decode::cavlc
