#include "plenk_media/nal.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plenk::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> copy(const NalUnits& units) {
    std::vector<Bytes> out;
    for (const auto u : units) out.emplace_back(u.begin(), u.end());
    return out;
}

TEST(AnnexB, Splitting) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> units;
    };
    const Case cases[] = {
        {"four-byte start code and trailing zero",
         {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB, 0},
         {{0x67, 0xAA}, {0x68, 0xBB}}},
        {"no start code", {0x67, 0, 0, 2, 0, 0}, {}},
        {"empty stretch dropped", {0, 0, 1, 0, 0, 0, 1, 0x65}, {{0x65}}},
        {"too short", {0, 0}, {}},
        {"empty", {}, {}},
        {"bytes before the first start code ignored", {0x12, 0x34, 0, 0, 1, 0x41, 0x9A}, {{0x41, 0x9A}}},
        {"start code at the very end", {0, 0, 1, 0x09, 0xF0, 0, 0, 1}, {{0x09, 0xF0}}},
        {"zeros inside a unit kept", {0, 0, 1, 0x06, 0, 0x05, 0, 0, 0, 1, 0x65}, {{0x06, 0, 0x05}, {0x65}}},
        {"adjacent start codes", {0, 0, 1, 0, 0, 1, 0x68}, {{0x68}}},
    };
    for (const auto& c : cases) EXPECT_EQ(copy(annexb_nals(c.stream)), c.units) << c.name;
}

TEST(AnnexB, UnitsBorrowTheInput) {
    const Bytes stream = {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68};
    const NalUnits units = annexb_nals(stream);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].data(), stream.data() + 3);
    EXPECT_EQ(units[1].data(), stream.data() + 8);
}

TEST(LengthPrefixed, SplittingAndErrors) {
    const Bytes two = {0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 0, 0};
    EXPECT_EQ(copy(*length_prefixed_nals(two, 4)), (std::vector<Bytes>{{0xAA, 0xBB}, {}}));
    EXPECT_EQ(copy(*length_prefixed_nals(Bytes{}, 4)), std::vector<Bytes>{});
    EXPECT_EQ(copy(*length_prefixed_nals(Bytes{1, 0x65, 2, 0x41, 0x42}, 1)), (std::vector<Bytes>{{0x65}, {0x41, 0x42}}));
    EXPECT_EQ(copy(*length_prefixed_nals(Bytes{0, 0, 1, 0x65}, 3)), std::vector<Bytes>{{0x65}});
    EXPECT_EQ(copy(*length_prefixed_nals(Bytes{0, 1, 0x65}, 2)), std::vector<Bytes>{{0x65}});

    for (const std::uint32_t n : {0u, 5u, 100u}) {
        EXPECT_EQ(length_prefixed_nals(two, n), std::unexpected(BitError::InvalidNalLengthSize)) << n;
    }
    EXPECT_EQ(length_prefixed_nals(Bytes{0, 0, 0, 3, 0xAA, 0xBB}, 4), std::unexpected(BitError::Eof));
    EXPECT_EQ(length_prefixed_nals(Bytes{0, 0, 0, 1, 0xAA, 0, 0}, 4), std::unexpected(BitError::Eof));
    EXPECT_EQ(length_prefixed_nals(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}, 4), std::unexpected(BitError::Eof));
}

TEST(Rbsp, EscapeAndUnescapeEdgeCases) {
    struct Case {
        Bytes nal, rbsp;
    };
    const Case unescape_cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}},
        {{0, 0, 0, 3}, {0, 0, 0}},
        {{0, 3, 0}, {0, 3, 0}},
        {{0, 0, 3}, {0, 0}},
        {{0, 0}, {0, 0}},
        {{}, {}},
        {{0, 0, 3, 3}, {0, 0, 3}},
        {{0x65, 0, 0, 3, 0xFF, 0, 0, 3, 2}, {0x65, 0, 0, 0xFF, 0, 0, 2}},
    };
    for (const auto& c : unescape_cases) EXPECT_EQ(unescape_rbsp(c.nal), c.rbsp);
    const Case escape_cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 0, 3, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 4}, {0, 0, 4}},
        {{0, 0}, {0, 0}},
        {{0, 0, 3, 3}, {0, 0, 3}},
        {{0, 0, 3, 0, 0, 3, 0}, {0, 0, 0, 0, 0}},
        {{}, {}},
    };
    for (const auto& c : escape_cases) EXPECT_EQ(escape_rbsp(c.rbsp), c.nal);
}

Bytes random_bytes(std::mt19937_64& rng, std::size_t max_len) {
    Bytes b(rng() % (max_len + 1));
    // Mostly zeros and small values, so emulation patterns are frequent.
    for (auto& x : b) x = rng() % 2 ? static_cast<std::uint8_t>(rng() % 4) : static_cast<std::uint8_t>(rng());
    return b;
}

TEST(Rbsp, UnescapeOfEscapeIsIdentity) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const Bytes x = random_bytes(rng, 40);
        const Bytes escaped = escape_rbsp(x);
        ASSERT_EQ(unescape_rbsp(escaped), x);
        // The escaped form holds none of 00 00 00, 00 00 01, 00 00 02.
        for (std::size_t k = 2; k < escaped.size(); ++k) {
            if (escaped[k - 2] == 0 && escaped[k - 1] == 0) {
                ASSERT_GE(escaped[k], 3) << i;
            }
        }
        ASSERT_EQ(escape_rbsp(unescape_rbsp(escaped)), escaped);
    }
}

// Random units framed with 3- and 4-byte start codes and trailing zeros split back exactly.
TEST(AnnexB, RandomStreamsSplitIntoTheirUnits) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 3000; ++i) {
        std::vector<Bytes> units(rng() % 6);
        Bytes stream(rng() % 3, 0);
        Bytes prefixed;
        for (auto& u : units) {
            u = escape_rbsp(random_bytes(rng, 30));
            u.insert(u.begin(), static_cast<std::uint8_t>(0x01 + rng() % 0x7F));  // a NAL header byte
            u.push_back(0x80);  // units end in their stop bit
            if (rng() % 2) stream.push_back(0);
            stream.insert(stream.end(), {0, 0, 1});
            stream.insert(stream.end(), u.begin(), u.end());
            stream.insert(stream.end(), rng() % 3, 0);
            for (int s = 24; s >= 0; s -= 8) prefixed.push_back(static_cast<std::uint8_t>(u.size() >> s));
            prefixed.insert(prefixed.end(), u.begin(), u.end());
        }
        ASSERT_EQ(copy(annexb_nals(stream)), units) << i;
        ASSERT_EQ(copy(*length_prefixed_nals(prefixed, 4)), units) << i;
    }
}

}  // namespace
}  // namespace plenk::media
