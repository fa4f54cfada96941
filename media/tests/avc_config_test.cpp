#include "plenk_media/avc_config.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plenk::media::isobmff {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

Bytes baseline_record(std::uint8_t version, std::uint8_t length_byte, std::uint8_t sps_byte) {
    Bytes r;
    r.reserve(64);
    for (const std::size_t b : {std::size_t{version}, std::size_t{0x42}, std::size_t{0xC0}, std::size_t{0x1E},
                                std::size_t{length_byte}, std::size_t{sps_byte}, std::size_t{0}, kSps.size()}) {
        r.push_back(static_cast<std::uint8_t>(b));
    }
    r.insert(r.end(), kSps.begin(), kSps.end());
    for (const std::size_t b : {std::size_t{1}, std::size_t{0}, kPps.size()}) r.push_back(static_cast<std::uint8_t>(b));
    r.insert(r.end(), kPps.begin(), kPps.end());
    return r;
}

TEST(AvcConfig, ParsesARecord) {
    const auto c = AvcConfig::parse(baseline_record(1, 0xFF, 0xE1));
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->profile, 0x42);
    EXPECT_EQ(c->profile_compatibility, 0xC0);
    EXPECT_EQ(c->level, 0x1E);
    EXPECT_EQ(c->nal_length_size, 4);
    EXPECT_EQ(c->sps, std::vector<Bytes>{kSps});
    EXPECT_EQ(c->pps, std::vector<Bytes>{kPps});
    EXPECT_TRUE(c->extension.empty());
    EXPECT_EQ(c->to_bytes(), baseline_record(1, 0xFF, 0xE1));
}

TEST(AvcConfig, TruncatedRecords) {
    std::vector<Bytes> cases = {{}, {1}, {1, 0x42, 0}, {1, 0x42, 0, 0x1E, 0xFF, 0xE0}, {1, 0x42, 0, 0x1E, 0xFF}};
    const Bytes full = baseline_record(1, 0xFF, 0xE1);
    for (std::size_t cut = 6; cut < full.size(); ++cut) {
        if (cut != 6 + 2 + kSps.size() + 1 + 2 + kPps.size()) cases.emplace_back(full.begin(), full.begin() + cut);
    }
    for (const auto& c : cases) {
        const auto r = AvcConfig::parse(c);
        ASSERT_FALSE(r) << c.size();
        EXPECT_EQ(r.error().to_string(), "truncated data while reading avcC") << c.size();
    }
}

TEST(AvcConfig, ReservedBitsCountsAndVersion) {
    struct Case {
        std::uint8_t version, length_byte, sps_byte;
        std::uint8_t nal_length_size;
        std::size_t sps;
    };
    const Case cases[] = {{1, 0x03, 0xE1, 4, 1}, {0, 0xFC, 0xE1, 1, 1}, {2, 0xFD, 0x01, 2, 1}, {1, 0xFE, 0xE0, 3, 0}};
    for (const auto& c : cases) {
        Bytes rec = {c.version, 0x42, 0xC0, 0x1E, c.length_byte, c.sps_byte};
        for (std::size_t i = 0; i < c.sps; ++i) rec.insert(rec.end(), {0, 1, 0x67});
        rec.push_back(0);  // no PPS
        const auto parsed = AvcConfig::parse(rec);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->nal_length_size, c.nal_length_size);
        EXPECT_EQ(parsed->sps.size(), c.sps);
        const Bytes written = parsed->to_bytes();
        Bytes expected = rec;
        expected[0] = 1;
        expected[4] |= 0xFC;
        expected[5] |= 0xE0;
        EXPECT_EQ(written, expected);
    }
    // 0xFF: 31 SPS entries.
    Bytes many = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xFF};
    for (int i = 0; i < 31; ++i) many.insert(many.end(), {0, 2, 0x67, static_cast<std::uint8_t>(i)});
    many.push_back(0);
    const auto m = AvcConfig::parse(many);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sps.size(), 31u);
    EXPECT_EQ(m->sps[30], (Bytes{0x67, 30}));
}

TEST(AvcConfig, ExtensionAndEmptyEntriesKept) {
    Bytes rec = baseline_record(1, 0xFF, 0xE1);
    rec.insert(rec.end(), {0xFD, 0xF8, 0xF8, 0x00});
    const auto c = AvcConfig::parse(rec);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->extension, (Bytes{0xFD, 0xF8, 0xF8, 0x00}));
    EXPECT_EQ(c->to_bytes(), rec);

    const Bytes empty_sps = {1, 0x64, 0, 0x28, 0xFF, 0xE1, 0, 0, 1, 0, 0};
    const auto e = AvcConfig::parse(empty_sps);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sps, std::vector<Bytes>{Bytes{}});
    EXPECT_EQ(e->pps, std::vector<Bytes>{Bytes{}});
    EXPECT_EQ(e->to_bytes(), empty_sps);
}

TEST(AvcConfig, WritingClampsWhatTheRecordCannotHold) {
    AvcConfig c;
    c.profile = 100;
    c.level = 40;
    c.nal_length_size = 0;
    EXPECT_EQ(c.to_bytes()[4], 0xFC);
    c.nal_length_size = 7;
    EXPECT_EQ(c.to_bytes()[4], 0xFF);

    for (int i = 0; i < 40; ++i) c.sps.push_back({0x67, static_cast<std::uint8_t>(i)});
    for (int i = 0; i < 300; ++i) c.pps.push_back({0x68, static_cast<std::uint8_t>(i)});
    const auto back = AvcConfig::parse(c.to_bytes());
    ASSERT_TRUE(back);
    EXPECT_EQ(c.to_bytes()[5], 0xE0 | 31);
    ASSERT_EQ(back->sps.size(), 31u);
    EXPECT_EQ(back->sps[30], (Bytes{0x67, 30}));
    ASSERT_EQ(back->pps.size(), 255u);
    EXPECT_EQ(back->pps[254], (Bytes{0x68, 254}));
    EXPECT_TRUE(back->extension.empty());
}

TEST(AvcConfig, EntriesTooLongForTheirLengthFieldAreLeftOut) {
    AvcConfig c;
    c.sps = {Bytes(70000, 0x67), kSps};
    c.pps = {kPps, Bytes(65536, 0x68)};
    const auto back = AvcConfig::parse(c.to_bytes());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sps, std::vector<Bytes>{kSps});
    EXPECT_EQ(back->pps, std::vector<Bytes>{kPps});
    EXPECT_TRUE(back->extension.empty());
    AvcConfig exact;
    exact.sps = {Bytes(65535, 0x67)};
    EXPECT_EQ(AvcConfig::parse(exact.to_bytes())->sps, exact.sps);
}

TEST(AvcConfig, RoundTripOfRepresentableRecords) {
    AvcConfig c;
    c.profile = 100, c.profile_compatibility = 0x0C, c.level = 31;
    for (std::uint8_t n = 1; n <= 4; ++n) {
        c.nal_length_size = n;
        c.sps = {kSps, {0x67}};
        c.pps = {kPps};
        c.extension = {0xFD, 0xF8, 0xF8, 0x00};
        EXPECT_EQ(AvcConfig::parse(c.to_bytes()), c);
    }
}

}  // namespace
}  // namespace plenk::media::isobmff
