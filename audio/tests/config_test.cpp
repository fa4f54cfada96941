#include "aac/config.hpp"
#include "aac/ics.hpp"
#include "bits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plenk::audio::aac {
namespace {

using testing::bit_string;
using Bytes = std::vector<std::uint8_t>;

AudioSpecificConfig asc(std::uint32_t rate, std::uint8_t configuration) {
    AudioSpecificConfig c;
    c.sample_rate = rate;
    c.sampling_frequency_index = aac::sampling_frequency_index(rate).value_or(15);
    c.channel_configuration = configuration;
    return c;
}

ProgramConfig seven_channel_program(std::uint8_t index) {
    ProgramConfig p;
    p.front = {{0, 0}, {1, 0}};
    p.side = {{1, 1}};
    p.back = {{0, 1}};
    p.lfe = {0};
    p.sampling_frequency_index = index;
    return p;
}

TEST(AudioSpecificConfig, BytesOfTheCommonConfigurations) {
    EXPECT_EQ(asc(48000, 2).to_bytes().value(), (Bytes{0x11, 0x90}));
    EXPECT_EQ(asc(44100, 1).to_bytes().value(), (Bytes{0x12, 0x08}));
    // 50 kHz has no index: escape 15 and the 24-bit rate, 40 bits.
    EXPECT_EQ(asc(50000, 2).to_bytes().value(), (Bytes{0x17, 0x80, 0x61, 0xA8, 0x10}));
}

TEST(AudioSpecificConfig, ConfigurationZeroCarriesTheProgramConfigElement) {
    AudioSpecificConfig c = asc(48000, 0);
    EXPECT_EQ(c.to_bytes().error(), Error::invalid_config("channel configuration 0 without a program config element"));
    EXPECT_EQ(c.to_bytes().error().to_string(),
              "invalid configuration: channel configuration 0 without a program config element");
    c.program_config = seven_channel_program(3);
    EXPECT_EQ(c.to_bytes().value(), (Bytes{0x11, 0x80, 0x04, 0xC8, 0x45, 0x00, 0x01, 0x08, 0x84, 0x00, 0x00}));
    // A program config element with another configuration is not written.
    c.channel_configuration = 2;
    EXPECT_EQ(c.to_bytes().value(), (Bytes{0x11, 0x90}));

    AudioSpecificConfig zero = asc(0, 2);
    EXPECT_EQ(zero.to_bytes().error(), Error::invalid_config("a sampling rate of 0"));
}

TEST(ProgramConfig, LimitsOfTheElementListsWriteNothing) {
    struct Case {
        const char* what;
        ProgramConfig config;
    };
    ProgramConfig front16, lfe4, assoc8, cc16;
    front16.front.assign(16, {0, 0});
    lfe4.lfe.assign(4, 0);
    assoc8.assoc_data.assign(8, 0);
    cc16.cc.assign(16, {0, 0});
    for (const Case& c : {Case{"front", front16}, Case{"lfe", lfe4}, Case{"assoc", assoc8}, Case{"cc", cc16}}) {
        media::BitWriter w;
        w.write_bits(5, 3);
        const auto r = c.config.write(w);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), Error::invalid_config("more elements than a program config element can list"));
        EXPECT_EQ(w.bit_len(), 3u) << c.what;
    }
    ProgramConfig ok;
    ok.front.assign(15, {1, 2});
    ok.lfe.assign(3, 1);
    ok.assoc_data.assign(7, 1);
    media::BitWriter w;
    EXPECT_TRUE(ok.write(w).has_value());
}

TEST(ProgramConfig, CommentsAreCutAt255Bytes) {
    ProgramConfig p;
    p.comment.assign(300, 'x');
    media::BitWriter w;
    ASSERT_TRUE(p.write(w).has_value());
    // 34 fixed bits, aligned to 40, the length byte and 255 comment bytes.
    EXPECT_EQ(w.bit_len(), 40u + 8 + 255 * 8);
    EXPECT_EQ(w.buf()[5], 255);
}

TEST(AdtsHeader, BytesAndLimits) {
    EXPECT_EQ(AdtsHeader::write(2, 3, 2, 100, 0x7FF).value(),
              (std::array<std::uint8_t, 7>{0xFF, 0xF1, 0x4C, 0x80, 0x0D, 0x7F, 0xFC}));
    const auto longest = AdtsHeader::write(2, 3, 2, 8184, 0x7FF).value();
    EXPECT_EQ(((longest[3] & 3u) << 11) | (longest[4] << 3) | (longest[5] >> 5), 8191u);

    struct Case {
        std::uint8_t object_type, index, configuration;
        std::size_t payload;
        const char* text;
    };
    const Case cases[] = {
        {2, 3, 2, 8185, "an ADTS frame longer than its 13-bit length"},
        {0, 3, 2, 100, "an ADTS profile holds audio object types 1 to 4"},
        {5, 3, 2, 100, "an ADTS profile holds audio object types 1 to 4"},
        {2, 13, 2, 100, "a sampling frequency index with no rate"},
        {2, 3, 8, 100, "an ADTS channel configuration above 7"},
        {0, 13, 8, 9000, "an ADTS frame longer than its 13-bit length"},  // the length is checked first
    };
    for (const Case& c : cases) {
        const auto r = AdtsHeader::write(c.object_type, c.index, c.configuration, c.payload, 0);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), Error::invalid_config(c.text));
    }
}

TEST(ConfigLayout, StandardConfigurations) {
    for (unsigned c : {0u, 8u, 9u, 10u, 13u, 14u, 200u}) EXPECT_FALSE(config_layout(c).has_value()) << c;
    EXPECT_EQ(config_layout(2).value(), (std::vector<ElementRef>{{CPE, 0}}));
    EXPECT_EQ(config_layout(6).value(), (std::vector<ElementRef>{{SCE, 0}, {CPE, 0}, {CPE, 1}, {LFE, 0}}));
    EXPECT_EQ(config_layout(11).value(), (std::vector<ElementRef>{{SCE, 0}, {CPE, 0}, {CPE, 1}, {SCE, 1}, {LFE, 0}}));
    EXPECT_EQ(config_layout(7).value(), config_layout(12).value());
}

TEST(IcsInfo, LongAndShortForms) {
    IcsInfo long_block;
    long_block.max_sfb = 43;
    long_block.window_sequence = LONG_START_SEQUENCE;
    long_block.window_shape = 1;
    media::BitWriter w;
    long_block.write(w);
    EXPECT_EQ(bit_string(w), "0" "01" "1" "101011" "0");

    IcsInfo short_block;
    short_block.max_sfb = 12;
    short_block.window_sequence = EIGHT_SHORT_SEQUENCE;
    short_block.num_window_groups = 3;
    short_block.window_group_length = {3, 1, 4, 0, 0, 0, 0, 0};
    media::BitWriter s;
    short_block.write(s);
    EXPECT_EQ(bit_string(s), "0" "10" "0" "1100" "1100111");

    short_block.num_window_groups = 8;
    short_block.window_group_length = {1, 1, 1, 1, 1, 1, 1, 1};
    media::BitWriter eight;
    short_block.write(eight);
    EXPECT_EQ(bit_string(eight).substr(8), "0000000");
    short_block.num_window_groups = 1;
    short_block.window_group_length = {8, 0, 0, 0, 0, 0, 0, 0};
    media::BitWriter one;
    short_block.write(one);
    EXPECT_EQ(bit_string(one).substr(8), "1111111");
}

TEST(Error, DisplayAndDebugForms) {
    EXPECT_EQ(Error::invalid_settings("channels must be 1..=8").to_string(), "invalid encoder settings: channels must be 1..=8");
    EXPECT_EQ(Error::unsupported("x").to_string(), "unsupported feature: x");
    EXPECT_EQ(Error::bitstream("y").to_string(), "invalid bitstream: y");
    EXPECT_EQ(Error::eof().to_string(), "unexpected end of access unit");
    EXPECT_EQ(Error::invalid_config("a sampling rate of 0").debug_string(), "InvalidConfig(\"a sampling rate of 0\")");
    EXPECT_EQ(Error::eof().debug_string(), "Eof");
}

}  // namespace
}  // namespace plenk::audio::aac
