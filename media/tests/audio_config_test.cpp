#include "plenk_media/codec_config.hpp"

#include "bytes.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff {
namespace {

using testing::be16;
using testing::be32;
using testing::cat;

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().to_string(); }

TEST(OpusConfig, ParseAndWrite) {
    const Bytes minimal = cat({{0, 2}, be16(312), be32(48000), be16(0xFFF6), {0}});
    const auto c = OpusConfig::parse(minimal);
    ASSERT_TRUE(c) << error_text(c);
    EXPECT_EQ(c->output_channel_count, 2);
    EXPECT_EQ(c->pre_skip, 312);
    EXPECT_EQ(c->input_sample_rate, 48000u);
    EXPECT_EQ(c->output_gain, -10);
    EXPECT_TRUE(c->channel_mapping.empty());
    EXPECT_EQ(c->to_bytes(), minimal);
    const Bytes mapped = cat({minimal, {2, 1, 0, 1}});
    EXPECT_EQ(OpusConfig::parse(mapped)->channel_mapping, (Bytes{2, 1, 0, 1}));
    EXPECT_EQ(error_text(OpusConfig::parse(std::span(minimal).first(10))), "truncated data while reading dOps");
}

// A STREAMINFO block: 44.1 kHz, 2 channels, 24 bits, 123456789 samples.
Bytes streaminfo(std::uint8_t header_byte, std::uint32_t length) {
    Bytes b = cat({{header_byte}, {static_cast<std::uint8_t>(length >> 16)}, be16(length), be16(4096), be16(4096),
                   {0, 0, 0x10, 0, 0x20, 0}});
    // 20 bits 44100, 3 bits 1, 5 bits 23, 36 bits 123456789.
    const std::uint64_t packed = (std::uint64_t{44100} << 44) | (std::uint64_t{1} << 41) | (std::uint64_t{23} << 36) | 123456789u;
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(packed >> s));
    b.resize(4 + length, 0xAA);
    return b;
}

TEST(FlacConfig, StreaminfoSummary) {
    const Bytes blocks = streaminfo(0x80, 34);
    const auto c = FlacConfig::parse(cat({testing::zeros(4), blocks}));
    ASSERT_TRUE(c) << error_text(c);
    EXPECT_EQ(c->metadata, blocks);
    EXPECT_EQ(c->sample_rate, 44100u);
    EXPECT_EQ(c->channels, 2);
    EXPECT_EQ(c->bits_per_sample, 24);
    EXPECT_EQ(c->total_samples, 123456789u);

    const Bytes padding = {0x01, 0, 0, 4, 0, 0, 0, 0};
    const auto p = FlacConfig::parse(cat({testing::zeros(4), padding, blocks}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sample_rate, 0u);
    EXPECT_EQ(p->metadata.size(), padding.size() + blocks.size());

    EXPECT_EQ(error_text(FlacConfig::parse(cat({testing::zeros(4), Bytes(blocks.begin(), blocks.begin() + 30)}))),
              "truncated data while reading dfLa");
    EXPECT_EQ(error_text(FlacConfig::parse(testing::zeros(7))), "truncated data while reading dfLa");
    const auto short_info = FlacConfig::parse(cat({testing::zeros(4), streaminfo(0, 10)}));
    ASSERT_TRUE(short_info);
    EXPECT_EQ(short_info->channels, 0);
}

TEST(AudioSpecificConfig, Summary) {
    EXPECT_EQ(parse_asc(Bytes{0x12, 0x10}), (AscSummary{2, 44100, 2}));
    // Object type 31 + 6-bit extension 3 = 35; index 3 (48 kHz), one channel.
    // Bits: 11111 000011 0011 0001
    EXPECT_EQ(parse_asc(Bytes{0xF8, 0x66, 0x20}), (AscSummary{35, 48000, 1}));
    // Explicit frequency 22050 (index 15).
    EXPECT_EQ(parse_asc(Bytes{0x17, 0x80, 0x2B, 0x11, 0x10}), (AscSummary{2, 22050, 2}));
    EXPECT_FALSE(parse_asc(Bytes{0x16, 0x90}));  // index 13
    EXPECT_FALSE(parse_asc(Bytes{0x12}));
    const AacConfig c = AacConfig::from_asc({0x11, 0x90});
    EXPECT_EQ(c.object_type, 2);
    EXPECT_EQ(c.sample_rate, 48000u);
    EXPECT_EQ(c.channel_config, 2);
    EXPECT_EQ(c.asc, (Bytes{0x11, 0x90}));
}

TEST(Esds, ReadWriteAndErrors) {
    const auto payload = esds_payload(0x40, Bytes{0x12, 0x10}, 128000, 96000, 0x1234);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), 43u);
    const auto c = parse_esds(*payload);
    ASSERT_TRUE(c) << error_text(c);
    const auto* aac = c->get<AacConfig>();
    ASSERT_NE(aac, nullptr);
    EXPECT_EQ(aac->asc, (Bytes{0x12, 0x10}));
    EXPECT_EQ(aac->sample_rate, 44100u);
    EXPECT_EQ(aac->max_bitrate, 128000u);
    EXPECT_EQ(aac->avg_bitrate, 96000u);
    EXPECT_EQ(aac->buffer_size, 0x1234u);

    const auto mp3 = parse_esds(*esds_payload(0x6B, Bytes{1, 2}, 0, 0, 0));
    ASSERT_TRUE(mp3);
    EXPECT_TRUE(mp3->is<CodecConfig::MpegAudio>());
    const auto bare = esds_payload(0x40, {}, 0, 0, 0);
    EXPECT_EQ(bare->size(), 13u + 23u);
    const auto empty = parse_esds(*bare);
    ASSERT_TRUE(empty && empty->is<AacConfig>());
    EXPECT_TRUE(empty->get<AacConfig>()->asc.empty());
    EXPECT_EQ(empty->get<AacConfig>()->sample_rate, 0u);

    // Short-form sizes, optional ES fields (dependsOn, URL, OCR) and a descriptor before tag 4.
    const Bytes config_body = cat({{0x40, 0x15, 0, 0, 0}, be32(0), be32(0), {0x05, 0x02, 0x11, 0x90}});
    const Bytes es_body = cat({be16(1), {0xE0}, be16(7), {2, 'a', 'b'}, be16(9), {0x0A, 0x01, 0x00, 0x04,
                              static_cast<std::uint8_t>(config_body.size())}, config_body});
    const auto shortform = parse_esds(cat({testing::zeros(4), {0x03, static_cast<std::uint8_t>(es_body.size())}, es_body}));
    ASSERT_TRUE(shortform) << error_text(shortform);
    EXPECT_EQ(shortform->get<AacConfig>()->sample_rate, 48000u);

    EXPECT_EQ(error_text(parse_esds(testing::zeros(4))), "truncated data while reading esds");
    EXPECT_EQ(error_text(parse_esds(Bytes{0, 0, 0, 0, 0x04, 0x00})), "invalid data: esds: expected ES_Descriptor, got tag 4");
    EXPECT_EQ(error_text(parse_esds(Bytes{0, 0, 0, 0, 0x03, 0x03, 0, 1, 0})),
              "invalid data: esds without DecoderConfigDescriptor");
    EXPECT_EQ(error_text(parse_esds(Bytes{0, 0, 0, 0, 0x03, 0x80})), "truncated data while reading esds");
    EXPECT_EQ(error_text(parse_esds(Bytes{0, 0, 0, 0, 0x03, 0x02, 0, 1})), "truncated data while reading ES_Descriptor");
    EXPECT_EQ(error_text(parse_esds(Bytes{0, 0, 0, 0, 0x03, 0x06, 0, 1, 0, 0x04, 0x01, 0x40})),
              "truncated data while reading DecoderConfigDescriptor");
}

}  // namespace
}  // namespace plenk::media::isobmff
