// Parameter sets and slice headers the encoder writes, read back by the decoder's parsers; the
// level choice, SEI bytes, NAL framing and the avcC record.

#include "encoder/nal.hpp"
#include "h264/decode/params.hpp"
#include "h264/decode/slice.hpp"

#include "plenk_media/avc_config.hpp"
#include "plenk_media/bit_reader.hpp"
#include "plenk_media/nal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

namespace dec = h264::decode;

struct SpsCase {
    const char* name;
    nal::Sps sps;
};

nal::Sps make_sps(std::uint8_t profile, std::uint8_t flags, std::uint8_t level, std::uint32_t w, std::uint32_t h,
                  std::uint8_t depth = 8) {
    nal::Sps s;
    s.profile_idc = profile;
    s.constraint_flags = flags;
    s.level_idc = level;
    s.bit_depth = depth;
    s.width_mbs = (w + 15) / 16;
    s.height_mbs = (h + 15) / 16;
    s.crop_right = 16 * s.width_mbs - w;
    s.crop_bottom = 16 * s.height_mbs - h;
    return s;
}

std::vector<SpsCase> sps_cases() {
    std::vector<SpsCase> cases;
    cases.push_back({"baseline 1080p", make_sps(66, 0xC0, 40, 1920, 1080)});
    cases.push_back({"main 720p", make_sps(77, 0x40, 31, 1280, 720)});
    auto high = make_sps(100, 0x00, 51, 3840, 2160);
    high.sar_width = high.sar_height = 1;
    high.full_range = true;
    high.colour_primaries = 9;
    high.transfer_characteristics = 16;
    high.matrix_coefficients = 9;
    high.max_num_ref_frames = 2;
    high.max_dec_frame_buffering = 2;
    high.max_num_reorder_frames = 1;
    high.num_units_in_tick = 1001;
    high.time_scale = 60000;
    cases.push_back({"high 2160p bframes sar 1:1", high});
    auto h10 = make_sps(110, 0x10, 62, 178, 100, 10);
    h10.sar_width = 0;
    h10.sar_height = 5;
    h10.max_num_ref_frames = 0;
    h10.max_dec_frame_buffering = 0;
    h10.time_scale = 4294967295u;
    cases.push_back({"high10 intra odd size sar 0:5", h10});
    auto h9 = make_sps(110, 0x00, 10, 16, 16, 9);
    h9.sar_width = 40;
    h9.sar_height = 33;
    h9.colour_primaries = 1;
    h9.transfer_characteristics = 1;
    h9.matrix_coefficients = 1;
    cases.push_back({"high10 9-bit one macroblock sar 40:33", h9});
    return cases;
}

TEST(SpsWrite, DecoderParserReadsTheSameFields) {
    for (const SpsCase& c : sps_cases()) {
        SCOPED_TRACE(c.name);
        const nal::Sps& s = c.sps;
        const auto parsed = dec::params::Sps::parse(nal::Sps::rbsp(s));
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
        const dec::params::Sps& p = *parsed;
        EXPECT_EQ(p.profile_idc, s.profile_idc);
        EXPECT_EQ(p.constraint_flags, s.constraint_flags);
        EXPECT_EQ(p.level_idc, s.level_idc);
        EXPECT_EQ(p.seq_parameter_set_id, 0u);
        EXPECT_EQ(p.chroma_format_idc, 1u);
        EXPECT_EQ(p.bit_depth_luma, s.bit_depth);
        EXPECT_EQ(p.bit_depth_chroma, s.bit_depth);
        EXPECT_FALSE(p.seq_scaling_matrix_present_flag);
        EXPECT_EQ(p.log2_max_frame_num, s.log2_max_frame_num);
        EXPECT_EQ(p.pic_order_cnt_type, 0u);
        EXPECT_EQ(p.log2_max_pic_order_cnt_lsb, s.log2_max_poc_lsb);
        EXPECT_EQ(p.max_num_ref_frames, s.max_num_ref_frames);
        EXPECT_FALSE(p.gaps_in_frame_num_value_allowed_flag);
        EXPECT_EQ(p.pic_width_in_mbs, s.width_mbs);
        EXPECT_EQ(p.pic_height_in_map_units, s.height_mbs);
        EXPECT_TRUE(p.frame_mbs_only_flag);
        EXPECT_TRUE(p.direct_8x8_inference_flag);
        ASSERT_EQ(p.frame_crop.has_value(), s.crop_right != 0 || s.crop_bottom != 0);
        if (p.frame_crop) {
            EXPECT_EQ(p.frame_crop->left, 0u);
            EXPECT_EQ(p.frame_crop->top, 0u);
            EXPECT_EQ(p.frame_crop->right, s.crop_right / 2);
            EXPECT_EQ(p.frame_crop->bottom, s.crop_bottom / 2);
        }
        ASSERT_TRUE(p.vui.has_value());
        const dec::params::Vui& v = *p.vui;
        const bool sar = s.sar_width != 0 || s.sar_height != 0;
        EXPECT_EQ(v.aspect_ratio_info_present_flag, sar);
        if (sar) {
            const bool square = s.sar_width == 1 && s.sar_height == 1;
            EXPECT_EQ(v.aspect_ratio_idc, square ? 1 : 255);
            if (!square) {
                EXPECT_EQ(v.sar_width, s.sar_width);
                EXPECT_EQ(v.sar_height, s.sar_height);
            }
        }
        EXPECT_FALSE(v.overscan_appropriate_flag.has_value());
        EXPECT_TRUE(v.video_signal_type_present_flag);
        EXPECT_EQ(v.video_format, 5);
        EXPECT_EQ(v.video_full_range_flag, s.full_range);
        EXPECT_TRUE(v.colour_description_present_flag);
        EXPECT_EQ(v.colour_primaries, s.colour_primaries);
        EXPECT_EQ(v.transfer_characteristics, s.transfer_characteristics);
        EXPECT_EQ(v.matrix_coefficients, s.matrix_coefficients);
        EXPECT_FALSE(v.chroma_loc.has_value());
        ASSERT_TRUE(v.timing.has_value());
        EXPECT_EQ(v.timing->num_units_in_tick, s.num_units_in_tick);
        EXPECT_EQ(v.timing->time_scale, s.time_scale);
        EXPECT_TRUE(v.timing->fixed_frame_rate_flag);
        EXPECT_FALSE(v.nal_hrd.has_value());
        EXPECT_FALSE(v.vcl_hrd.has_value());
        EXPECT_FALSE(v.pic_struct_present_flag);
        ASSERT_TRUE(v.bitstream_restriction.has_value());
        const auto& r = *v.bitstream_restriction;
        EXPECT_TRUE(r.motion_vectors_over_pic_boundaries_flag);
        EXPECT_EQ(r.max_bytes_per_pic_denom, 0u);
        EXPECT_EQ(r.max_bits_per_mb_denom, 0u);
        EXPECT_EQ(r.log2_max_mv_length_horizontal, 11u);
        EXPECT_EQ(r.log2_max_mv_length_vertical, 11u);
        EXPECT_EQ(r.max_num_reorder_frames, s.max_num_reorder_frames);
        EXPECT_EQ(r.max_dec_frame_buffering, s.max_dec_frame_buffering);
        if (s.bit_depth == 8) {
            EXPECT_TRUE(p.check_supported_with_limit(std::uint64_t{1} << 30).has_value());
        }
    }
}

// The High-profile fields exist only for the profiles that carry them: right after the id, the
// high SPS has chroma_format_idc, both bit depths and two flags, the main SPS log2_max_frame_num.
TEST(SpsWrite, HighFieldsOnlyForHighProfiles) {
    auto main_sps = make_sps(77, 0, 40, 1280, 720);
    auto high_sps = make_sps(100, 0, 40, 1280, 720);
    const auto main_rbsp = nal::Sps::rbsp(main_sps), high_rbsp = nal::Sps::rbsp(high_sps);
    media::BitReader rm(main_rbsp), rh(high_rbsp);
    // Skip profile, flags, level and the id; the next element of high is chroma_format_idc = 1.
    for (auto* r : {&rm, &rh}) {
        ASSERT_TRUE(r->read_bits(24).has_value());
        ASSERT_EQ(r->read_ue().value(), 0u);
    }
    EXPECT_EQ(rh.read_ue().value(), 1u);          // chroma_format_idc
    EXPECT_EQ(rh.read_ue().value(), 0u);          // bit_depth_luma_minus8
    EXPECT_EQ(rh.read_ue().value(), 0u);          // bit_depth_chroma_minus8
    EXPECT_EQ(rh.read_bits(2).value(), 0u);       // bypass and scaling flags
    EXPECT_EQ(rm.read_ue().value(), 8u - 4u);     // log2_max_frame_num_minus4 right away
    EXPECT_EQ(rh.read_ue().value(), 8u - 4u);
}

TEST(SpsWrite, CropAndAspectEdges) {
    const auto p1080 = dec::params::Sps::parse(nal::Sps::rbsp(make_sps(100, 0, 40, 1920, 1080))).value();
    EXPECT_EQ(p1080.pic_height_in_map_units, 68u);
    ASSERT_TRUE(p1080.frame_crop.has_value());
    EXPECT_EQ(p1080.frame_crop->bottom, 4u);
    EXPECT_EQ(p1080.frame_crop->right, 0u);
    EXPECT_EQ(p1080.crop_rect(), (dec::params::CropRect{0, 0, 1920, 1080}));
    const auto p720 = dec::params::Sps::parse(nal::Sps::rbsp(make_sps(100, 0, 40, 1280, 720))).value();
    EXPECT_FALSE(p720.frame_crop.has_value());
    auto none = make_sps(77, 0x40, 30, 64, 48);
    const auto pn = dec::params::Sps::parse(nal::Sps::rbsp(none)).value();
    EXPECT_FALSE(pn.vui->aspect_ratio_info_present_flag);
}

dec::params::SpsTable table_with(const nal::Sps& s) {
    dec::params::SpsTable t{};
    t[0] = std::make_shared<dec::params::Sps>(dec::params::Sps::parse(nal::Sps::rbsp(s)).value());
    return t;
}

TEST(PpsWrite, DecoderParserReadsTheSameFields) {
    struct Case {
        nal::Pps pps;
        std::uint8_t profile;
    };
    const std::vector<Case> cases{{{26, 0, false, false, false}, 66},
                                  {{26, 0, true, false, false}, 77},
                                  {{26, 0, true, true, true}, 100},
                                  {{30, -3, true, false, true}, 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.profile));
        const auto t = table_with(make_sps(c.profile, 0, 40, 320, 240));
        const auto parsed = dec::params::Pps::parse(nal::Pps::rbsp(c.pps), t);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
        const dec::params::Pps& p = *parsed;
        EXPECT_EQ(p.pic_parameter_set_id, 0u);
        EXPECT_EQ(p.seq_parameter_set_id, 0u);
        EXPECT_EQ(p.entropy_coding_mode_flag, c.pps.cabac);
        EXPECT_FALSE(p.bottom_field_pic_order_in_frame_present_flag);
        EXPECT_EQ(p.num_slice_groups, 1u);
        EXPECT_EQ(p.num_ref_idx_l0_default_active, 1u);
        EXPECT_EQ(p.num_ref_idx_l1_default_active, 1u);
        EXPECT_FALSE(p.weighted_pred_flag);
        EXPECT_EQ(p.weighted_bipred_idc, 0u);
        EXPECT_EQ(p.pic_init_qp, c.pps.pic_init_qp);
        EXPECT_EQ(p.pic_init_qs, 26);
        EXPECT_EQ(p.chroma_qp_index_offset, c.pps.chroma_qp_index_offset);
        EXPECT_EQ(p.second_chroma_qp_index_offset, c.pps.chroma_qp_index_offset);
        EXPECT_TRUE(p.deblocking_filter_control_present_flag);
        EXPECT_FALSE(p.constrained_intra_pred_flag);
        EXPECT_FALSE(p.redundant_pic_cnt_present_flag);
        EXPECT_EQ(p.tail_present, c.pps.high_extension);
        EXPECT_EQ(p.transform_8x8_mode_flag, c.pps.transform_8x8_mode);
        EXPECT_FALSE(p.pic_scaling_matrix_present_flag);
    }
}

struct SliceCase {
    const char* name;
    nal::SliceHeader h;
};

std::vector<SliceCase> slice_cases() {
    std::vector<SliceCase> out;
    nal::SliceHeader idr;
    idr.idr = true;
    idr.idr_pic_id = 1;
    idr.qp = 22;
    out.push_back({"IDR I", idr});
    nal::SliceHeader p;
    p.slice_type = SliceType::P;
    p.frame_num = 255;
    p.poc_lsb = 254;
    p.nal_ref_idc = 2;
    p.qp = 51;
    p.first_mb = 40;
    p.deblock_idc = 2;
    out.push_back({"P reference second band", p});
    nal::SliceHeader b = p;
    b.slice_type = SliceType::B;
    b.nal_ref_idc = 0;
    b.qp = 0;
    b.frame_num = 3;
    b.poc_lsb = 2;
    b.deblock_idc = 1;
    out.push_back({"B non-reference, filter off", b});
    nal::SliceHeader r = p;
    r.reorder = 5;
    r.cabac = false;
    r.alpha_offset_div2 = -2;
    r.beta_offset_div2 = 3;
    r.deblock_idc = 0;
    out.push_back({"P CAVLC with list reordering and offsets", r});
    nal::SliceHeader i = p;
    i.slice_type = SliceType::I;
    i.poc_lsb_bits = 6;
    i.poc_lsb = 62;
    i.frame_num_bits = 4;
    i.frame_num = 9;
    out.push_back({"non-IDR I with short fields", i});
    return out;
}

TEST(SliceHeaderWrite, DecoderParserReadsTheSameFields) {
    for (const SliceCase& c : slice_cases()) {
        SCOPED_TRACE(c.name);
        const nal::SliceHeader& h = c.h;
        auto sps = make_sps(100, 0, 40, 320, 240);
        sps.log2_max_frame_num = h.frame_num_bits;
        sps.log2_max_poc_lsb = h.poc_lsb_bits;
        sps.max_num_ref_frames = 2;
        const auto table = table_with(sps);
        nal::Pps pps;
        pps.cabac = h.cabac;
        const auto parsed_pps = std::make_shared<dec::params::Pps>(dec::params::Pps::parse(nal::Pps::rbsp(pps), table).value());
        const dec::slice::ParamLookup lookup = [&](std::uint32_t) -> std::expected<dec::slice::ParamSets, dec::Error> {
            return dec::slice::ParamSets{parsed_pps, table[0]};
        };
        media::BitWriter w;
        nal::SliceHeader::write(h, w);
        const std::uint64_t header_bits = w.bit_len();
        w.rbsp_trailing();
        const auto rbsp = w.finish();
        const auto parsed = dec::slice::SliceHeader::parse(rbsp, h.nal_ref_idc, h.idr ? 5 : 1, lookup);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
        const dec::slice::SliceHeader& s = *parsed;
        EXPECT_EQ(s.header_bits, header_bits);
        EXPECT_EQ(s.first_mb_in_slice, h.first_mb);
        EXPECT_EQ(s.slice_type, static_cast<std::uint32_t>(h.slice_type));
        EXPECT_EQ(s.pic_parameter_set_id, 0u);
        EXPECT_EQ(s.frame_num, h.frame_num);
        EXPECT_EQ(s.idr_pic_id, h.idr ? h.idr_pic_id : 0u);
        EXPECT_EQ(s.pic_order_cnt_lsb, h.poc_lsb);
        EXPECT_EQ(s.direct_spatial_mv_pred_flag, h.slice_type == SliceType::B);
        EXPECT_FALSE(s.num_ref_idx_active_override_flag);
        EXPECT_EQ(s.ref_pic_list_modification_flag[0], h.reorder.has_value());
        if (h.reorder) {
            ASSERT_EQ(s.ref_pic_list_mods[0].size(), 1u);
            EXPECT_EQ(s.ref_pic_list_mods[0][0], (dec::slice::RefPicListMod{0, *h.reorder}));
        } else {
            EXPECT_TRUE(s.ref_pic_list_mods[0].empty());
        }
        EXPECT_FALSE(s.ref_pic_list_modification_flag[1]);
        EXPECT_FALSE(s.no_output_of_prior_pics_flag);
        EXPECT_FALSE(s.long_term_reference_flag);
        EXPECT_FALSE(s.adaptive_ref_pic_marking_mode_flag);
        EXPECT_EQ(s.cabac_init_idc, 0u);
        EXPECT_EQ(s.slice_qp(), h.qp);
        EXPECT_EQ(s.disable_deblocking_filter_idc, h.deblock_idc);
        EXPECT_EQ(s.slice_alpha_c0_offset_div2, h.deblock_idc == 1 ? 0 : h.alpha_offset_div2);
        EXPECT_EQ(s.slice_beta_offset_div2, h.deblock_idc == 1 ? 0 : h.beta_offset_div2);
    }
}

// A non-reference slice has no marking bits and an I slice no cabac_init_idc: the header is
// exactly the elements before them shorter.
TEST(SliceHeaderWrite, OptionalElementsLeftOut) {
    nal::SliceHeader p;
    p.slice_type = SliceType::P;
    p.nal_ref_idc = 2;
    const auto length = [](const nal::SliceHeader& h) {
        media::BitWriter w;
        nal::SliceHeader::write(h, w);
        return w.bit_len();
    };
    nal::SliceHeader p0 = p;
    p0.nal_ref_idc = 0;
    EXPECT_EQ(length(p) - length(p0), 1u);  // adaptive_ref_pic_marking_mode_flag
    nal::SliceHeader i = p;
    i.slice_type = SliceType::I;
    // The I header lacks the override flag, the list-0 flag and cabac_init_idc (ue 0, one bit);
    // slice_type 2 is one bit longer than 0.
    EXPECT_EQ(length(p) - length(i), 3u - 2u);
    nal::SliceHeader pv = p;
    pv.cabac = false;
    EXPECT_EQ(length(p) - length(pv), 1u);
}

TEST(PickLevel, AgainstTheLevelTable) {
    struct Case {
        std::uint32_t w, h, dpb;
        std::optional<std::uint32_t> kbps;
        std::uint64_t factor;
        double fps;
        std::optional<std::uint8_t> level;
    };
    const std::vector<Case> cases{
        {120, 68, 1, std::nullopt, 1000, 30.0, 40},
        {120, 68, 1, std::nullopt, 1000, 60.0, 42},
        {1024, 1024, 1, std::nullopt, 1000, 1.0, std::nullopt},
        {11, 9, 1, std::nullopt, 1000, 15.0, 10},     // QCIF at 15: level 1 (1485 MB/s, 99 MBs)
        {11, 9, 1, 64, 1000, 15.0, 10},               // 64 kbit/s is level 1's MaxBR
        {11, 9, 1, 65, 1000, 15.0, 11},               // one more needs 1.1
        {11, 9, 1, 65, 1250, 15.0, 10},               // High's factor lifts the limit to 80 kbit/s
        {11, 9, 5, std::nullopt, 1000, 15.0, 11},     // 495 DPB macroblocks exceed level 1's 396
        {120, 68, 1, std::nullopt, 1000, std::nan(""), 40},  // NaN frame rate counts as 0
        {240, 135, 1, std::nullopt, 1000, 60.0, 52},   // 2160p60: 1944000 MB/s exceeds 5.1's 983040
        {1, 200, 1, std::nullopt, 1000, 1.0, 32},      // 200^2 <= 8 x MaxFS from level 3.2 (5120) on
        {120, 68, 1, std::nullopt, 1000, 1e30, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " @" + std::to_string(c.fps));
        EXPECT_EQ(nal::pick_level(c.w, c.h, c.dpb, c.kbps, c.factor, c.fps), c.level);
    }
    const auto& rows = nal::level_table();
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows.front().level_idc, 10);
    EXPECT_EQ(rows.back().level_idc, 62);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].level_idc, nal::LEVEL_IDCS[i]);
}

TEST(SeiWrite, UserDataSizesAndIdentifier) {
    for (const std::size_t len : {0u, 5u, 238u, 239u, 254u, 600u}) {
        SCOPED_TRACE(len);
        const std::vector<std::uint8_t> text(len, 'x');
        const auto rbsp = nal::sei_user_data_rbsp(text);
        std::size_t size = 16 + len, at = 1;
        EXPECT_EQ(rbsp[0], 5);
        while (size >= 255) {
            EXPECT_EQ(rbsp[at++], 0xFF);
            size -= 255;
        }
        EXPECT_EQ(rbsp[at++], size);
        EXPECT_TRUE(std::equal(nal::USER_DATA_UUID.begin(), nal::USER_DATA_UUID.end(), rbsp.begin() + at));
        at += 16;
        EXPECT_EQ(rbsp.size(), at + len + 1);
        EXPECT_EQ(rbsp.back(), 0x80);
    }
    // 239 text bytes make a payload of exactly 255: FF 00.
    const auto r = nal::sei_user_data_rbsp(std::vector<std::uint8_t>(239, 'a'));
    EXPECT_EQ(r[1], 0xFF);
    EXPECT_EQ(r[2], 0x00);
}

TEST(SeiWrite, HdrMessages) {
    std::array<std::uint8_t, 24> md{};
    for (std::size_t i = 0; i < md.size(); ++i) md[i] = static_cast<std::uint8_t>(i + 1);
    const auto both = nal::sei_hdr_rbsp(md, std::pair<std::uint16_t, std::uint16_t>{1000, 0x1234});
    ASSERT_EQ(both.size(), 2u + 24 + 2 + 4 + 1);
    EXPECT_EQ(both[0], 137);
    EXPECT_EQ(both[1], 24);
    EXPECT_TRUE(std::equal(md.begin(), md.end(), both.begin() + 2));
    EXPECT_EQ(std::vector<std::uint8_t>(both.begin() + 26, both.end()),
              (std::vector<std::uint8_t>{144, 4, 0x03, 0xE8, 0x12, 0x34, 0x80}));
    const auto light = nal::sei_hdr_rbsp(std::nullopt, std::pair<std::uint16_t, std::uint16_t>{1, 2});
    EXPECT_EQ(light, (std::vector<std::uint8_t>{144, 4, 0, 1, 0, 2, 0x80}));
    EXPECT_EQ(nal::sei_hdr_rbsp(md, std::nullopt).size(), 27u);
}

TEST(NalWrite, HeaderByteAndEmulationPrevention) {
    const std::vector<std::uint8_t> rbsp{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x80};
    const auto unit = nal::nal(3, 7, rbsp);
    EXPECT_EQ(unit, (std::vector<std::uint8_t>{0x67, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x03,
                                               0x80}));
    EXPECT_EQ(nal::nal(0, 6, std::vector<std::uint8_t>{0x80}), (std::vector<std::uint8_t>{0x06, 0x80}));
    EXPECT_EQ(nal::nal(2, 1, std::vector<std::uint8_t>{})[0], 0x41);
    EXPECT_EQ(media::unescape_rbsp(std::span(unit).subspan(1)), rbsp);
}

TEST(AvccWrite, RecordFields) {
    for (const std::uint8_t profile : {66, 77, 100, 110}) {
        SCOPED_TRACE(int(profile));
        const std::uint8_t depth = profile == 110 ? 10 : 8;
        const auto s = make_sps(profile, profile == 66 ? 0xC0 : 0, 31, 640, 360, depth);
        const auto sps_nal = nal::nal(3, 7, nal::Sps::rbsp(s));
        const auto pps_nal = nal::nal(3, 8, nal::Pps::rbsp(nal::Pps{}));
        const auto bytes = nal::avcc(sps_nal, pps_nal, s);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[4], 0xFF);
        const auto c = media::isobmff::AvcConfig::parse(bytes);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->profile, profile);
        EXPECT_EQ(c->profile_compatibility, s.constraint_flags);
        EXPECT_EQ(c->level, 31);
        EXPECT_EQ(c->nal_length_size, 4);
        ASSERT_EQ(c->sps.size(), 1u);
        EXPECT_EQ(c->sps[0], sps_nal);
        ASSERT_EQ(c->pps.size(), 1u);
        EXPECT_EQ(c->pps[0], pps_nal);
        if (profile >= 100) {
            const std::uint8_t d = static_cast<std::uint8_t>(0xF8 | (depth - 8));
            EXPECT_EQ(c->extension, (std::vector<std::uint8_t>{0xFD, d, d, 0x00}));
        } else {
            EXPECT_TRUE(c->extension.empty());
        }
    }
}

}  // namespace
}  // namespace plenk::video::encode
