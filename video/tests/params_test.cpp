#include "h264/decode/params.hpp"

#include "param_writer.hpp"
#include "plenk_video/tables.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace plenk::video::h264::decode::params {
namespace {

// A 1280x720 High profile sequence at level 3.1.
Sps high_sps() {
    Sps s;
    s.profile_idc = 100;
    s.level_idc = 31;
    s.log2_max_frame_num = 4;
    s.pic_order_cnt_type = 0;
    s.log2_max_pic_order_cnt_lsb = 6;
    s.max_num_ref_frames = 3;
    s.pic_width_in_mbs = 80;
    s.pic_height_in_map_units = 45;
    s.direct_8x8_inference_flag = true;
    return s;
}

std::expected<Sps, Error> round_trip(const Sps& s) { return Sps::parse(testing::write_sps(s)); }

SpsTable table_with(const Sps& s) {
    SpsTable t{};
    t[s.seq_parameter_set_id] = std::make_shared<const Sps>(s);
    return t;
}

Pps basic_pps() {
    Pps p;
    p.entropy_coding_mode_flag = true;
    p.deblocking_filter_control_present_flag = true;
    return p;
}

TEST(SpsParse, BaselineTakesChromaDefaultsWithoutReadingThem) {
    Sps s = high_sps();
    s.profile_idc = 66;
    const auto parsed = round_trip(s);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->chroma_format_idc, 1u);
    EXPECT_EQ(parsed->bit_depth_luma, 8u);
    EXPECT_EQ(parsed->bit_depth_chroma, 8u);
    EXPECT_FALSE(parsed->seq_scaling_matrix_present_flag);
    for (auto b : parsed->scaling_matrices) ASSERT_EQ(b, 16);
    EXPECT_EQ(parsed->pic_width_in_mbs, 80u);
    EXPECT_EQ(parsed->frame_height_in_mbs(), 45u);
}

struct SpsCase {
    const char* name;
    std::function<void(Sps&)> change;
    const char* error;  // nullptr: parses
};

TEST(SpsParse, RangeChecksTable) {
    const SpsCase cases[] = {
        {"log2_max_frame_num 16", [](Sps& s) { s.log2_max_frame_num = 16; }, nullptr},
        {"log2_max_frame_num 17", [](Sps& s) { s.log2_max_frame_num = 17; },
         "invalid bitstream: log2_max_frame_num out of range"},
        {"poc type 2", [](Sps& s) { s.pic_order_cnt_type = 2; }, nullptr},
        {"poc type 3", [](Sps& s) { s.pic_order_cnt_type = 3; }, "invalid bitstream: pic_order_cnt_type out of range"},
        {"poc lsb 17", [](Sps& s) { s.log2_max_pic_order_cnt_lsb = 17; },
         "invalid bitstream: log2_max_pic_order_cnt_lsb out of range"},
        {"sps id 32", [](Sps& s) { s.seq_parameter_set_id = 32; }, "invalid bitstream: seq_parameter_set_id 32 out of range"},
        {"chroma format 4", [](Sps& s) { s.chroma_format_idc = 4; }, "invalid bitstream: chroma_format_idc out of range"},
        {"bit depth 15", [](Sps& s) { s.bit_depth_chroma = 15; }, "invalid bitstream: bit depth out of range"},
        {"17 refs", [](Sps& s) { s.max_num_ref_frames = 17; }, "invalid bitstream: max_num_ref_frames out of range"},
        {"width 1024 MBs", [](Sps& s) { s.pic_width_in_mbs = 1024; }, nullptr},
        {"width 1025 MBs", [](Sps& s) { s.pic_width_in_mbs = 1025; }, "invalid bitstream: picture too large"},
        {"height 1025 map units", [](Sps& s) { s.pic_height_in_map_units = 1025; }, "invalid bitstream: picture too large"},
        {"cycle 256", [](Sps& s) { s.pic_order_cnt_type = 1; s.offset_for_ref_frame.assign(256, 1); },
         "invalid bitstream: num_ref_frames_in_pic_order_cnt_cycle out of range"},
        // 4:2:0 crops in units of 2: 2 * 639 = 1278 leaves 2 columns, 2 * 640 = 1280 leaves none.
        {"crop leaves 2 columns", [](Sps& s) { s.frame_crop = FrameCrop{600, 39, 0, 0}; }, nullptr},
        {"crop leaves nothing", [](Sps& s) { s.frame_crop = FrameCrop{600, 40, 0, 0}; },
         "invalid bitstream: frame cropping exceeds picture size"},
        {"crop sum overflows", [](Sps& s) { s.frame_crop = FrameCrop{0, 0, 0xFFFFFFFE, 3}; },
         "invalid bitstream: frame cropping exceeds picture size"},
        {"crop product overflows", [](Sps& s) { s.frame_crop = FrameCrop{0x80000000, 0, 0, 0}; },
         "invalid bitstream: frame cropping exceeds picture size"},
    };
    for (const auto& c : cases) {
        Sps s = high_sps();
        c.change(s);
        const auto parsed = round_trip(s);
        if (c.error == nullptr) {
            EXPECT_TRUE(parsed) << c.name << ": " << parsed.error().message();
        } else {
            ASSERT_FALSE(parsed) << c.name;
            EXPECT_EQ(parsed.error().message(), c.error) << c.name;
        }
    }
}

TEST(SpsParse, TruncatedDataIsABitstreamError) {
    auto rbsp = testing::write_sps(high_sps());
    rbsp.resize(4);
    const auto parsed = Sps::parse(rbsp);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "bitstream error: unexpected end of bitstream");
}

TEST(SpsCrop, RectangleOfOddSizes) {
    Sps s = high_sps();
    s.frame_crop = FrameCrop{600, 39, 0, 0};
    auto parsed = round_trip(s);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->crop_rect(), (CropRect{1200, 0, 2, 720}));

    // 4:4:4 crops in single samples.
    s = high_sps();
    s.chroma_format_idc = 3;
    s.frame_crop = FrameCrop{1279, 0, 0, 0};
    parsed = round_trip(s);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->crop_rect(), (CropRect{1279, 0, 1, 720}));

    s = high_sps();
    s.pic_width_in_mbs = 12;
    s.pic_height_in_map_units = 7;
    s.frame_crop = FrameCrop{0, 7, 0, 6};  // 178x100
    parsed = round_trip(s);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->crop_rect(), (CropRect{0, 0, 178, 100}));
    s.frame_crop.reset();
    EXPECT_EQ(round_trip(s)->crop_rect(), (CropRect{0, 0, 192, 112}));
}

TEST(SpsDpbSize, LevelRuleRestrictionAndReferences) {
    struct Case {
        std::uint8_t level;
        std::uint32_t width_mbs, height_mbs, refs;
        std::optional<std::uint32_t> max_dec_frame_buffering;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {31, 120, 68, 1, std::nullopt, 2},  // 18000 / 8160
        {40, 120, 68, 1, std::nullopt, 4},  // 32768 / 8160
        {31, 120, 68, 5, std::nullopt, 5},  // the references win
        {31, 120, 68, 1, 3, 3},             // the restriction replaces the level rule
        {31, 120, 68, 0, 0, 1},             // never below one frame
        {10, 1, 1, 0, std::nullopt, 16},    // 396 / 1, capped at 16
        {10, 30, 30, 0, std::nullopt, 1},   // larger than the level allows
        {99, 120, 68, 0, std::nullopt, 16}, // unknown level: 184320 / 8160 = 22, capped
    };
    for (const auto& c : cases) {
        Sps s = high_sps();
        s.level_idc = c.level;
        s.pic_width_in_mbs = c.width_mbs;
        s.pic_height_in_map_units = c.height_mbs;
        s.max_num_ref_frames = c.refs;
        if (c.max_dec_frame_buffering) {
            s.vui = Vui{};
            s.vui->bitstream_restriction = BitstreamRestriction{};
            s.vui->bitstream_restriction->max_dec_frame_buffering = *c.max_dec_frame_buffering;
        }
        const auto parsed = round_trip(s);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->max_dpb_frames(), c.frames) << int(c.level) << " " << c.width_mbs;
    }
    // Level 1b: level_idc 11 with constraint_set3_flag outside the High profiles.
    Sps s = high_sps();
    s.profile_idc = 77;
    s.level_idc = 11;
    s.constraint_flags = 0x10;
    s.pic_width_in_mbs = 11;
    s.pic_height_in_map_units = 9;
    EXPECT_EQ(round_trip(s)->max_dpb_frames(), 4u);  // 396 / 99
    s.constraint_flags = 0;
    EXPECT_EQ(round_trip(s)->max_dpb_frames(), 9u);  // 900 / 99
}

TEST(SpsVui, RestrictionCutShortIsAbsent) {
    Sps s = high_sps();
    s.vui = Vui{};
    s.vui->timing = Timing{1, 50, true};
    s.vui->bitstream_restriction = BitstreamRestriction{true, 0, 0, 9, 9, 2, 4};
    auto full = testing::write_sps(s);
    const auto parsed_full = Sps::parse(full);
    ASSERT_TRUE(parsed_full);
    ASSERT_TRUE(parsed_full->vui->bitstream_restriction);
    EXPECT_EQ(parsed_full->vui->bitstream_restriction->max_num_reorder_frames, 2u);
    EXPECT_EQ(parsed_full->max_dpb_frames(), 4u);

    // Drop the trailing bits and max_dec_frame_buffering: the restriction is cut off.
    full.resize(full.size() - 1);
    const auto cut = Sps::parse(full);
    ASSERT_TRUE(cut) << cut.error().message();
    ASSERT_TRUE(cut->vui);
    EXPECT_FALSE(cut->vui->bitstream_restriction);
    EXPECT_TRUE(cut->vui->timing);
    EXPECT_EQ(cut->max_dpb_frames(), 5u);  // the level rule: 18000 / 3600
}

TEST(SpsVui, AspectRatioFromTableOrExplicit) {
    Sps s = high_sps();
    s.vui = Vui{};
    s.vui->aspect_ratio_info_present_flag = true;
    s.vui->aspect_ratio_idc = 14;  // 4:3
    auto parsed = round_trip(s);
    EXPECT_EQ(parsed->vui->sar_width, SAMPLE_ASPECT_RATIO[14].sar_width);
    EXPECT_EQ(parsed->vui->sar_height, 3);
    s.vui->aspect_ratio_idc = 255;
    s.vui->sar_width = 5;
    s.vui->sar_height = 7;
    parsed = round_trip(s);
    EXPECT_EQ(parsed->vui->sar_width, 5);
    EXPECT_EQ(parsed->vui->sar_height, 7);
    s.vui->aspect_ratio_idc = 200;
    parsed = round_trip(s);
    EXPECT_EQ(parsed->vui->sar_width, 0);
    EXPECT_EQ(parsed->vui->sar_height, 0);
}

TEST(SpsSupport, RefusalsInOrderWithTheirTexts) {
    struct Case {
        std::function<void(Sps&)> change;
        const char* text;
    };
    const Case cases[] = {
        {[](Sps& s) { s.pic_width_in_mbs = 1024; s.pic_height_in_map_units = 1024; },
         "unsupported: picture dimensions exceed the decoder memory limit"},
        {[](Sps& s) { s.frame_mbs_only_flag = false; s.bit_depth_luma = 10; },
         "unsupported: interlaced (field / MBAFF) coding"},
        {[](Sps& s) { s.chroma_format_idc = 2; s.bit_depth_luma = 10; },
         "unsupported: chroma_format_idc 2 (only 4:2:0 is implemented)"},
        {[](Sps& s) { s.chroma_format_idc = 0; }, "unsupported: chroma_format_idc 0 (only 4:2:0 is implemented)"},
        {[](Sps& s) { s.bit_depth_luma = 10; s.bit_depth_chroma = 10; },
         "unsupported: bit depth luma 10 chroma 10 (only 8-bit is implemented)"},
        {[](Sps& s) { s.qpprime_y_zero_transform_bypass_flag = true; },
         "unsupported: qpprime_y_zero_transform_bypass (lossless)"},
    };
    for (const auto& c : cases) {
        Sps s = high_sps();
        c.change(s);
        const auto parsed = round_trip(s);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
        const auto r = parsed->check_supported_with_limit(33'554'432);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.text);
    }
    EXPECT_TRUE(round_trip(high_sps())->check_supported_with_limit(33'554'432));
}

TEST(ScalingLists, FallBackRulesAAndB) {
    const auto lists = testing::sample_lists();
    // The sequence codes lists 0, 3 and 6; the others follow rule A.
    Sps s = high_sps();
    s.seq_scaling_matrix_present_flag = true;
    s.scaling_list_present = (1u << 0) | (1u << 3) | (1u << 6);
    s.scaling_lists = lists;
    const auto sps = round_trip(s);
    ASSERT_TRUE(sps) << sps.error().message();
    const auto eq = [](std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    const ZzLists& sl = sps->scaling_lists;
    EXPECT_TRUE(eq(sl.list(0), lists.list(0)));
    EXPECT_TRUE(eq(sl.list(1), lists.list(0)));  // copies of the list before
    EXPECT_TRUE(eq(sl.list(2), lists.list(0)));
    EXPECT_TRUE(eq(sl.list(3), lists.list(3)));
    EXPECT_TRUE(eq(sl.list(5), lists.list(3)));
    EXPECT_TRUE(eq(sl.list(6), lists.list(6)));
    EXPECT_TRUE(eq(sl.list(7), DEFAULT_8X8_INTER));  // rule A
    EXPECT_TRUE(eq(sl.list(8), lists.list(6)));      // Cb and Cr 8x8 repeat luma
    EXPECT_TRUE(eq(sl.list(11), DEFAULT_8X8_INTER));
    // Matrices are the lists in raster order.
    EXPECT_EQ(sps->scaling_matrices[384 + ZIGZAG_4X4[5]], lists.list(0)[5]);
    EXPECT_EQ(sps->scaling_matrices[ZIGZAG_8X8[40]], lists.list(6)[40]);

    // The PPS codes lists 1 and 7; 0, 3, 6 come from the sequence (rule B).
    Pps p = basic_pps();
    p.tail_present = true;
    p.transform_8x8_mode_flag = true;
    p.pic_scaling_matrix_present_flag = true;
    p.scaling_list_present = (1u << 1) | (1u << 7);
    ZzLists own = lists;
    for (auto& b : own.bytes) b = static_cast<std::uint8_t>(b + 3);
    p.scaling_lists = own;
    const auto pps = Pps::parse(testing::write_pps(p), table_with(*sps));
    ASSERT_TRUE(pps) << pps.error().message();
    const ZzLists& pl = pps->scaling_lists;
    EXPECT_TRUE(eq(pl.list(0), lists.list(0)));  // rule B: the sequence's list 0
    EXPECT_TRUE(eq(pl.list(1), own.list(1)));
    EXPECT_TRUE(eq(pl.list(2), own.list(1)));
    EXPECT_TRUE(eq(pl.list(3), lists.list(3)));
    EXPECT_TRUE(eq(pl.list(6), lists.list(6)));
    EXPECT_TRUE(eq(pl.list(7), own.list(7)));
    EXPECT_EQ(pps->scaling_matrices, pl.to_matrices());

    // Without a sequence matrix the same PPS falls back by rule A.
    const auto flat_pps = Pps::parse(testing::write_pps(p), table_with(high_sps()));
    ASSERT_TRUE(flat_pps);
    EXPECT_TRUE(eq(flat_pps->scaling_lists.list(0), DEFAULT_4X4_INTRA));
    EXPECT_TRUE(eq(flat_pps->scaling_lists.list(3), DEFAULT_4X4_INTER));
    EXPECT_TRUE(eq(flat_pps->scaling_lists.list(6), DEFAULT_8X8_INTRA));

    // Without transform_8x8 six flags are read and the 8x8 lists follow the fall-back.
    p.transform_8x8_mode_flag = false;
    p.scaling_list_present = 1u << 1;
    const auto six = Pps::parse(testing::write_pps(p), table_with(*sps));
    ASSERT_TRUE(six) << six.error().message();
    EXPECT_TRUE(eq(six->scaling_lists.list(6), lists.list(6)));
    EXPECT_TRUE(eq(six->scaling_lists.list(7), DEFAULT_8X8_INTER));
    EXPECT_EQ(six->second_chroma_qp_index_offset, p.second_chroma_qp_index_offset);
}

TEST(ScalingLists, DefaultShortcutAndDeltaRange) {
    // List 0 present with a first delta of -8 (nextScale 0): the default list, nothing more read.
    media::BitWriter w;
    w.write_bit(true);
    w.write_se(-8);
    for (int i = 1; i < 8; ++i) w.write_bit(false);
    w.write_bits(0x5, 3);
    const auto bytes = w.finish();
    media::BitReader r(bytes);
    const auto lists = parse_scaling_lists(r, 8, nullptr);
    ASSERT_TRUE(lists);
    EXPECT_TRUE(std::equal(DEFAULT_4X4_INTRA.begin(), DEFAULT_4X4_INTRA.end(), lists->lists.list(0).begin()));
    EXPECT_EQ(r.pos, 1 + 9 + 7u);  // flag, se(-8), seven absent flags

    // A list that ends in 0 repeats its last value.
    media::BitWriter w2;
    w2.write_bit(true);
    w2.write_se(2);   // 10
    w2.write_se(-10); // 0: the rest repeat 10
    const auto b2 = w2.finish();
    media::BitReader r2(b2);
    const auto l2 = parse_scaling_lists(r2, 1, nullptr);
    ASSERT_TRUE(l2);
    for (auto v : l2->lists.list(0)) EXPECT_EQ(v, 10);

    media::BitWriter w3;
    w3.write_bit(true);
    w3.write_se(128);
    const auto b3 = w3.finish();
    media::BitReader r3(b3);
    const auto l3 = parse_scaling_lists(r3, 1, nullptr);
    ASSERT_FALSE(l3);
    EXPECT_EQ(l3.error().message(), "invalid bitstream: delta_scale out of range");
}

TEST(PpsParse, FieldsChecksAndTail) {
    const auto table = table_with(high_sps());
    Pps p = basic_pps();
    p.weighted_bipred_idc = 3;
    p.chroma_qp_index_offset = -4;
    auto parsed = Pps::parse(testing::write_pps(p), table);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->weighted_bipred_idc, 2u);
    EXPECT_FALSE(parsed->tail_present);
    EXPECT_FALSE(parsed->transform_8x8_mode_flag);
    EXPECT_EQ(parsed->second_chroma_qp_index_offset, -4);
    EXPECT_EQ(parsed->scaling_matrices, table[0]->scaling_matrices);

    struct Case {
        std::function<void(Pps&)> change;
        const char* text;
    };
    const Case cases[] = {
        {[](Pps& q) { q.pic_parameter_set_id = 256; }, "invalid bitstream: pic_parameter_set_id out of range"},
        {[](Pps& q) { q.seq_parameter_set_id = 32; }, "invalid bitstream: seq_parameter_set_id out of range"},
        {[](Pps& q) { q.seq_parameter_set_id = 3; q.pic_parameter_set_id = 5; }, "missing parameter set: SPS 3 for PPS 5"},
        {[](Pps& q) { q.num_ref_idx_l1_default_active = 33; }, "invalid bitstream: num_ref_idx_default_active out of range"},
        {[](Pps& q) { q.pic_init_qp = -1; }, "invalid bitstream: pic_init_qp_minus26 out of range"},
        {[](Pps& q) { q.pic_init_qp = 52; }, "invalid bitstream: pic_init_qp_minus26 out of range"},
        {[](Pps& q) { q.pic_init_qs = 52; }, "invalid bitstream: pic_init_qs_minus26 out of range"},
        {[](Pps& q) { q.chroma_qp_index_offset = 13; }, "invalid bitstream: chroma_qp_index_offset out of range"},
        {[](Pps& q) { q.tail_present = true; q.second_chroma_qp_index_offset = -13; },
         "invalid bitstream: second_chroma_qp_index_offset out of range"},
    };
    for (const auto& c : cases) {
        Pps q = basic_pps();
        c.change(q);
        const auto r = Pps::parse(testing::write_pps(q), table);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.text);
    }
    // pic_init_qp may go down to -QpBdOffset for deeper sequences.
    Sps deep = high_sps();
    deep.bit_depth_luma = 10;
    Pps q = basic_pps();
    q.pic_init_qp = -12;
    EXPECT_TRUE(Pps::parse(testing::write_pps(q), table_with(deep)));
    EXPECT_FALSE(Pps::parse(testing::write_pps(q), table));
}

}  // namespace
}  // namespace plenk::video::h264::decode::params
