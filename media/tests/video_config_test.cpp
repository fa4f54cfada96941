#include "plenk_media/video_config.hpp"

#include "bytes.hpp"

#include <gtest/gtest.h>

namespace plenk::media::isobmff {
namespace {

using testing::be16;
using testing::be32;
using testing::cat;
using testing::zeros;

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().to_string(); }

// An hvcC up to and including the array count.
Bytes hvcc_head(std::uint8_t arrays) {
    return {1, 0x62, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5D, 0xF0, 0, 0xFC, 0xFD, 0xFA, 0xFA, 0, 0, 0x0F, arrays};
}

TEST(HevcConfig, FieldsArraysAndRoundTrip) {
    const Bytes vps = {0x40, 0x01, 0x0C}, sps = {0x42, 0x01, 0x01, 0x02};
    const Bytes payload = cat({hvcc_head(2), {0xA0}, be16(1), be16(3), vps, {0x21}, be16(1), be16(4), sps, {0xEE}});
    const auto c = HevcConfig::parse(payload);
    ASSERT_TRUE(c) << error_text(c);
    EXPECT_EQ(c->profile_space, 1);
    EXPECT_EQ(c->tier, 1);
    EXPECT_EQ(c->profile_idc, 2);
    EXPECT_EQ(c->compatibility_flags, 0x60000000u);
    EXPECT_EQ(c->constraint_flags, 0x900000000000u);
    EXPECT_EQ(c->level_idc, 0x5D);
    EXPECT_EQ(c->chroma_format, 1);
    EXPECT_EQ(c->bit_depth_luma, 10);
    EXPECT_EQ(c->bit_depth_chroma, 10);
    EXPECT_EQ(c->num_temporal_layers, 1);
    EXPECT_EQ(c->temporal_id_nested, 1);
    EXPECT_EQ(c->nal_length_size, 4);
    ASSERT_EQ(c->arrays.size(), 2u);
    EXPECT_EQ(c->arrays[0].completeness, 1);
    EXPECT_EQ(c->arrays[0].nal_type, 32);
    EXPECT_EQ(c->arrays[0].units, std::vector<Bytes>{vps});
    EXPECT_EQ(c->arrays[1].units, std::vector<Bytes>{sps});
    // The trailing byte is ignored; everything else comes back unchanged.
    EXPECT_EQ(c->to_bytes(), Bytes(payload.begin(), payload.end() - 1));
}

TEST(HevcConfig, LengthsAndDepthEdges) {
    Bytes head = hvcc_head(0);
    EXPECT_EQ(error_text(HevcConfig::parse(std::span(head).first(22))), "truncated data while reading hvcC");
    EXPECT_TRUE(HevcConfig::parse(head));
    // 40,000 units announced in a 100-byte payload: refused before anything is allocated.
    Bytes many = cat({hvcc_head(1), {0x20}, be16(40000)});
    many.resize(100, 0);
    EXPECT_EQ(error_text(HevcConfig::parse(many)), "truncated data while reading hvcC");
    head[17] = 0xF8;
    EXPECT_EQ(HevcConfig::parse(head)->bit_depth_luma, 8);
    HevcConfig low;
    low.bit_depth_luma = 7;
    EXPECT_EQ(low.to_bytes()[17], 0xF8);
}

TEST(Av1Config, MarkerVersionAndObus) {
    EXPECT_EQ(error_text(Av1Config::parse(Bytes{})), "truncated data while reading av1C");
    EXPECT_EQ(error_text(Av1Config::parse(Bytes{0x01, 0, 0, 0})), "invalid data: av1C marker bit not set");
    EXPECT_EQ(error_text(Av1Config::parse(Bytes{0x81, 0})), "truncated data while reading av1C");
    const Bytes payload = {0xFF, 0x48, 0xCE, 0x1A, 0x0A, 0x0B};
    const auto c = Av1Config::parse(payload);
    ASSERT_TRUE(c) << error_text(c);
    EXPECT_EQ(c->seq_profile, 2);
    EXPECT_EQ(c->seq_level_idx_0, 8);
    EXPECT_EQ(c->seq_tier_0, 1);
    EXPECT_EQ(c->high_bitdepth, 1);
    EXPECT_EQ(c->twelve_bit, 0);
    EXPECT_EQ(c->monochrome, 0);
    EXPECT_EQ(c->chroma_subsampling_x, 1);
    EXPECT_EQ(c->chroma_subsampling_y, 1);
    EXPECT_EQ(c->chroma_sample_position, 2);
    EXPECT_EQ(c->initial_presentation_delay_present, 1);
    EXPECT_EQ(c->initial_presentation_delay_minus_one, 10);
    EXPECT_EQ(c->config_obus, (Bytes{0x0A, 0x0B}));
    Bytes written = payload;
    written[0] = 0x81;
    EXPECT_EQ(c->to_bytes(), written);
    Av1Config no_delay = *c;
    no_delay.initial_presentation_delay_present = 0;
    EXPECT_EQ(no_delay.to_bytes()[3], 0);
}

TEST(VpcConfig, VersionsAndRoundTrip) {
    const Bytes v1 = cat({{1, 0, 0, 0, 2, 31, 0xA5, 9, 16, 9}, be16(2), {0xAB, 0xCD}});
    const auto c = VpcConfig::parse(v1);
    ASSERT_TRUE(c) << error_text(c);
    EXPECT_EQ(c->profile, 2);
    EXPECT_EQ(c->level, 31);
    EXPECT_EQ(c->bit_depth, 10);
    EXPECT_EQ(c->chroma_subsampling, 2);
    EXPECT_EQ(c->full_range, 1);
    EXPECT_EQ(c->colour_primaries, 9);
    EXPECT_EQ(c->transfer_characteristics, 16);
    EXPECT_EQ(c->matrix_coefficients, 9);
    EXPECT_EQ(c->codec_init_data, (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(c->to_bytes(), v1);
    EXPECT_EQ(error_text(VpcConfig::parse(std::span(v1).first(13))), "truncated data while reading vpcC");

    // The older layout: no colour fields, no initialization data; written back as version 1.
    const auto v0 = VpcConfig::parse(Bytes{0, 0, 0, 0, 1, 20, 0x82, 0x31, 0, 2, 0xFF, 0xFF});
    ASSERT_TRUE(v0);
    EXPECT_EQ(v0->bit_depth, 8);
    EXPECT_EQ(v0->chroma_subsampling, 3);
    EXPECT_EQ(v0->full_range, 1);
    EXPECT_TRUE(v0->codec_init_data.empty());
    EXPECT_EQ(v0->to_bytes(), (Bytes{1, 0, 0, 0, 1, 20, 0x87, 0, 0, 0, 0, 0}));
    EXPECT_EQ(error_text(VpcConfig::parse(Bytes{0, 0, 0})), "truncated data while reading vpcC");
}

TEST(ApvConfig, BareFullAndSummary) {
    // One configuration entry with one frame info: 640x360, 4:2:2 10-bit, colour described.
    const Bytes record = cat({{1, 1, 0x10, 1, 0x02, 33, 51, 2}, be32(640), be32(360), {0x22, 7, 1, 2, 6, 0x80}});
    const auto bare = ApvConfig::parse(record);
    ASSERT_TRUE(bare) << error_text(bare);
    EXPECT_EQ(bare->record, record);
    EXPECT_EQ(bare->width, 640u);
    EXPECT_EQ(bare->height, 360u);
    EXPECT_EQ(bare->profile_idc, 33);
    EXPECT_EQ(bare->level_idc, 51);
    EXPECT_EQ(bare->band_idc, 2);
    EXPECT_EQ(bare->chroma_format_idc, 2);
    EXPECT_EQ(bare->bit_depth_minus8, 2);
    EXPECT_EQ(bare->capture_time_distance, 7);
    EXPECT_EQ(bare->color_description_present, 1);
    EXPECT_EQ(bare->color_primaries, 1);
    EXPECT_EQ(bare->transfer_characteristics, 2);
    EXPECT_EQ(bare->matrix_coefficients, 6);
    EXPECT_EQ(bare->full_range, 1);
    const auto full = ApvConfig::parse(cat({zeros(4), record}));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, *bare);
    EXPECT_EQ(full->record_bytes(), record);

    EXPECT_EQ(error_text(ApvConfig::parse(Bytes{2, 0, 0, 0})), "invalid data: unsupported apvC FullBox version 2");
    EXPECT_EQ(error_text(ApvConfig::parse(Bytes{2, 0})), "truncated data while reading apvC");
    EXPECT_EQ(error_text(ApvConfig::parse(Bytes{0, 0, 0, 0})), "truncated data while reading apvC");
    EXPECT_EQ(error_text(ApvConfig::from_record(Bytes{3, 1})),
              "invalid data: unsupported APVDecoderConfigurationRecord version 3");
    EXPECT_EQ(error_text(ApvConfig::from_record(Bytes{1})), "truncated data while reading apvC");

    // Colour flag set with only 2 bytes after the capture-time distance: flag kept, colour zero.
    const auto short_colour = ApvConfig::from_record(Bytes(record.begin(), record.end() - 2));
    ASSERT_TRUE(short_colour);
    EXPECT_EQ(short_colour->color_description_present, 1);
    EXPECT_EQ(short_colour->color_primaries, 0);
    EXPECT_EQ(short_colour->full_range, 0);
    // Frame info cut short: zero summary, record still kept.
    const auto cut = ApvConfig::from_record(Bytes(record.begin(), record.begin() + 10));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 0u);
    EXPECT_EQ(cut->record.size(), 10u);

    ApvConfig summary = *bare;
    summary.record.clear();
    EXPECT_EQ(summary.record_bytes().size(), 22u);
    EXPECT_EQ(ApvConfig::from_record(summary.record_bytes())->width, 640u);
    summary.color_description_present = 0;
    EXPECT_EQ(summary.record_bytes().size(), 18u);
}

TEST(Colr, Types) {
    const auto nclx = parse_colr(cat({testing::text("nclx"), be16(9), be16(16), be16(9), {0x80}}));
    ASSERT_TRUE(nclx);
    EXPECT_EQ(nclx->value, (decltype(nclx->value){ColorInfo::Nclx{9, 16, 9, true}}));
    const auto ten = parse_colr(cat({testing::text("nclx"), be16(1), be16(1), be16(1)}));
    ASSERT_TRUE(ten);
    EXPECT_EQ(std::get<ColorInfo::Nclx>(ten->value).full_range, false);
    const auto nclc = parse_colr(cat({testing::text("nclc"), be16(1), be16(2), be16(6)}));
    EXPECT_EQ(nclc->value, (decltype(nclc->value){ColorInfo::Nclc{1, 2, 6}}));
    const auto ncly = parse_colr(cat({testing::text("ncly"), be16(1)}));
    ASSERT_TRUE(ncly);
    EXPECT_EQ(std::get<ColorInfo::Raw>(ncly->value).colour_type, FourCc("ncly"));
    EXPECT_EQ(std::get<ColorInfo::Raw>(ncly->value).data, be16(1));
    EXPECT_EQ(error_text(parse_colr(cat({testing::text("nclx"), be16(1)}))), "truncated data while reading colr");
    EXPECT_EQ(error_text(parse_colr(Bytes{'n', 'c', 'l'})), "truncated data while reading colr");
}

TEST(BtrtAndMdcv, FixedLayouts) {
    const auto b = parse_btrt(cat({be32(1), be32(2), be32(3)}));
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, (Bitrate{1, 2, 3}));
    EXPECT_EQ(error_text(parse_btrt(zeros(11))), "truncated data while reading btrt");

    Bytes mdcv;
    for (std::uint32_t v = 1; v <= 8; ++v) mdcv = cat({mdcv, be16(v * 1000)});
    mdcv = cat({mdcv, be32(10'000'000), be32(50)});
    const auto m = MasteringDisplay::parse(mdcv);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->primaries[1][0], 3000);
    EXPECT_EQ(m->white_point[1], 8000);
    EXPECT_EQ(m->max_luminance, 10'000'000u);
    EXPECT_EQ(m->min_luminance, 50u);
    const auto back = m->to_bytes();
    EXPECT_EQ(Bytes(back.begin(), back.end()), mdcv);
    EXPECT_FALSE(MasteringDisplay::parse(std::span(mdcv).first(23)));
}

}  // namespace
}  // namespace plenk::media::isobmff
