#include "encoder/nal.hpp"

#include "plenk_media/avc_config.hpp"
#include "plenk_media/nal.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenk::video::encode::nal {

namespace {

// Profiles whose SPS carries chroma_format_idc, the bit depths and the scaling-matrix flag.
bool has_high_fields(std::uint8_t profile_idc) {
    constexpr std::array<std::uint8_t, 13> ids{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::find(ids.begin(), ids.end(), profile_idc) != ids.end();
}

void write_vui(const Sps& s, media::BitWriter& w) {
    const bool sar = s.sar_width != 0 || s.sar_height != 0;
    w.write_bit(sar);  // aspect_ratio_info_present_flag
    if (sar) {
        if (s.sar_width == 1 && s.sar_height == 1) {
            w.write_bits(1, 8);
        } else {
            w.write_bits(255, 8);  // Extended_SAR
            w.write_bits(s.sar_width, 16);
            w.write_bits(s.sar_height, 16);
        }
    }
    w.write_bit(false);   // overscan_info_present_flag
    w.write_bit(true);    // video_signal_type_present_flag
    w.write_bits(5, 3);   // video_format: unspecified
    w.write_bit(s.full_range);
    w.write_bit(true);    // colour_description_present_flag
    w.write_bits(s.colour_primaries, 8);
    w.write_bits(s.transfer_characteristics, 8);
    w.write_bits(s.matrix_coefficients, 8);
    w.write_bit(false);   // chroma_loc_info_present_flag
    w.write_bit(true);    // timing_info_present_flag
    w.write_bits(s.num_units_in_tick, 32);
    w.write_bits(s.time_scale, 32);
    w.write_bit(true);    // fixed_frame_rate_flag
    w.write_bit(false);   // nal_hrd_parameters_present_flag
    w.write_bit(false);   // vcl_hrd_parameters_present_flag
    w.write_bit(false);   // pic_struct_present_flag
    w.write_bit(true);    // bitstream_restriction_flag
    w.write_bit(true);    // motion_vectors_over_pic_boundaries_flag
    w.write_ue(0);        // max_bytes_per_pic_denom
    w.write_ue(0);        // max_bits_per_mb_denom
    w.write_ue(11);       // log2_max_mv_length_horizontal
    w.write_ue(11);       // log2_max_mv_length_vertical
    w.write_ue(s.max_num_reorder_frames);
    w.write_ue(s.max_dec_frame_buffering);
}

// payloadType and payloadSize bytes of one SEI message.
void put_sei_number(std::vector<std::uint8_t>& out, std::size_t value) {
    for (; value >= 255; value -= 255) out.push_back(0xFF);
    out.push_back(static_cast<std::uint8_t>(value));
}

// The stop bit of an SEI RBSP: every message here is whole bytes, so it is one 0x80 byte.
void put_trailing(std::vector<std::uint8_t>& out) { out.push_back(0x80); }

}  // namespace

std::vector<std::uint8_t> Sps::rbsp(const Sps& s) {
    media::BitWriter w;
    w.write_bits(s.profile_idc, 8);
    w.write_bits(s.constraint_flags, 8);
    w.write_bits(s.level_idc, 8);
    w.write_ue(0);  // seq_parameter_set_id
    if (has_high_fields(s.profile_idc)) {
        const std::uint32_t depth_minus8 = s.bit_depth < 8 ? 0u : s.bit_depth - 8u;
        w.write_ue(1);  // chroma_format_idc: 4:2:0
        w.write_ue(depth_minus8);
        w.write_ue(depth_minus8);
        w.write_bit(false);  // qpprime_y_zero_transform_bypass_flag
        w.write_bit(false);  // seq_scaling_matrix_present_flag
    }
    w.write_ue(s.log2_max_frame_num - 4);
    w.write_ue(0);  // pic_order_cnt_type
    w.write_ue(s.log2_max_poc_lsb - 4);
    w.write_ue(s.max_num_ref_frames);
    w.write_bit(false);  // gaps_in_frame_num_value_allowed_flag
    w.write_ue(s.width_mbs - 1);
    w.write_ue(s.height_mbs - 1);
    w.write_bit(true);  // frame_mbs_only_flag
    w.write_bit(true);  // direct_8x8_inference_flag
    const bool crop = s.crop_right != 0 || s.crop_bottom != 0;
    w.write_bit(crop);
    if (crop) {
        w.write_ue(0);
        w.write_ue(s.crop_right >> 1);
        w.write_ue(0);
        w.write_ue(s.crop_bottom >> 1);
    }
    w.write_bit(true);  // vui_parameters_present_flag
    write_vui(s, w);
    w.rbsp_trailing();
    return w.finish();
}

std::vector<std::uint8_t> Pps::rbsp(const Pps& p) {
    media::BitWriter w;
    w.write_ue(0);  // pic_parameter_set_id
    w.write_ue(0);  // seq_parameter_set_id
    w.write_bit(p.cabac);
    w.write_bit(false);  // bottom_field_pic_order_in_frame_present_flag
    w.write_ue(0);       // num_slice_groups_minus1
    w.write_ue(0);       // num_ref_idx_l0_default_active_minus1
    w.write_ue(0);       // num_ref_idx_l1_default_active_minus1
    w.write_bit(false);  // weighted_pred_flag
    w.write_bits(0, 2);  // weighted_bipred_idc
    w.write_se(p.pic_init_qp - 26);
    w.write_se(0);  // pic_init_qs_minus26
    w.write_se(p.chroma_qp_index_offset);
    w.write_bit(true);   // deblocking_filter_control_present_flag
    w.write_bit(false);  // constrained_intra_pred_flag
    w.write_bit(false);  // redundant_pic_cnt_present_flag
    if (p.high_extension) {
        w.write_bit(p.transform_8x8_mode);
        w.write_bit(false);  // pic_scaling_matrix_present_flag
        w.write_se(p.chroma_qp_index_offset);
    }
    w.rbsp_trailing();
    return w.finish();
}

void SliceHeader::write(const SliceHeader& h, media::BitWriter& w) {
    const bool p_or_b = h.slice_type != SliceType::I;
    w.write_ue(h.first_mb);
    w.write_ue(static_cast<std::uint32_t>(h.slice_type));
    w.write_ue(0);  // pic_parameter_set_id
    w.write_bits(h.frame_num, h.frame_num_bits);
    if (h.idr) w.write_ue(h.idr_pic_id);
    w.write_bits(h.poc_lsb, h.poc_lsb_bits);
    if (h.slice_type == SliceType::B) w.write_bit(true);  // direct_spatial_mv_pred_flag
    if (p_or_b) {
        w.write_bit(false);  // num_ref_idx_active_override_flag
        w.write_bit(h.reorder.has_value());
        if (h.reorder) {
            w.write_ue(0);  // modification_of_pic_nums_idc: subtract
            w.write_ue(*h.reorder);
            w.write_ue(3);  // end of the list
        }
        if (h.slice_type == SliceType::B) w.write_bit(false);  // ref_pic_list_modification_flag_l1
    }
    if (h.nal_ref_idc != 0) {
        // IDR: no_output_of_prior_pics_flag, long_term_reference_flag; else the sliding window.
        w.write_bit(false);
        if (h.idr) w.write_bit(false);
    }
    if (h.cabac && p_or_b) w.write_ue(0);  // cabac_init_idc
    w.write_se(h.qp - h.pic_init_qp);
    w.write_ue(h.deblock_idc);
    if (h.deblock_idc != 1) {
        w.write_se(h.alpha_offset_div2);
        w.write_se(h.beta_offset_div2);
    }
}

const std::array<LevelRow, 19>& level_table() {
    static const std::array<LevelRow, 19> rows = [] {
        std::array<LevelRow, 19> out{};
        std::size_t n = 0;
        for (const LevelLimits& l : LEVEL_LIMITS) {
            if (l.level_idc == 9 || n == out.size()) continue;  // level 1b
            out[n++] = LevelRow{l.max_mbps, l.max_fs, l.max_dpb_mbs, l.level_idc, l.max_br};
        }
        return out;
    }();
    return rows;
}

std::optional<std::uint8_t> pick_level(std::uint32_t width_mbs, std::uint32_t height_mbs, std::uint32_t dpb_frames,
                                       std::optional<std::uint32_t> bitrate_kbps, std::uint64_t bitrate_factor,
                                       double frame_rate) {
    const std::uint64_t w = width_mbs, h = height_mbs;
    const std::uint64_t fs = w * h;
    const double mbps_real = std::ceil(static_cast<double>(fs) * frame_rate);
    std::uint64_t mbps = 0;
    if (mbps_real >= 18446744073709551616.0) {
        mbps = std::numeric_limits<std::uint64_t>::max();
    } else if (mbps_real > 0) {  // false for NaN
        mbps = static_cast<std::uint64_t>(mbps_real);
    }
    const std::uint64_t dpb = std::uint64_t{dpb_frames} * fs;
    for (const LevelRow& row : level_table()) {
        const bool fits = w * w <= 8 * row.max_fs && h * h <= 8 * row.max_fs && fs <= row.max_fs &&
                          mbps <= row.max_mbps && dpb <= row.max_dpb_mbs &&
                          (!bitrate_kbps || std::uint64_t{*bitrate_kbps} * 1000 <= row.max_br * bitrate_factor);
        if (fits) return row.level_idc;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> sei_hdr_rbsp(const std::optional<std::array<std::uint8_t, 24>>& mastering,
                                       std::optional<std::pair<std::uint16_t, std::uint16_t>> light_levels) {
    std::vector<std::uint8_t> out;
    out.reserve(2 + 24 + 2 + 4 + 1);
    if (mastering) {
        out.push_back(137);  // mastering_display_colour_volume
        out.push_back(24);
        out.insert(out.end(), mastering->begin(), mastering->end());
    }
    if (light_levels) {
        out.push_back(144);  // content_light_level_info
        out.push_back(4);
        for (const std::uint16_t v : {light_levels->first, light_levels->second}) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    put_trailing(out);
    return out;
}

std::vector<std::uint8_t> sei_user_data_rbsp(std::span<const std::uint8_t> text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() + 24);
    out.push_back(5);  // user_data_unregistered
    put_sei_number(out, USER_DATA_UUID.size() + text.size());
    out.insert(out.end(), USER_DATA_UUID.begin(), USER_DATA_UUID.end());
    out.insert(out.end(), text.begin(), text.end());
    put_trailing(out);
    return out;
}

std::vector<std::uint8_t> nal(std::uint8_t nal_ref_idc, std::uint8_t nal_unit_type, std::span<const std::uint8_t> rbsp) {
    std::vector<std::uint8_t> out;
    out.reserve(rbsp.size() + rbsp.size() / 64 + 2);
    out.push_back(static_cast<std::uint8_t>(((nal_ref_idc & 3) << 5) | (nal_unit_type & 0x1F)));
    const std::vector<std::uint8_t> escaped = media::escape_rbsp(rbsp);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

std::vector<std::uint8_t> avcc(std::span<const std::uint8_t> sps_nal, std::span<const std::uint8_t> pps_nal,
                               const Sps& sps) {
    media::isobmff::AvcConfig c;
    c.profile = sps.profile_idc;
    c.profile_compatibility = sps.constraint_flags;
    c.level = sps.level_idc;
    c.nal_length_size = 4;
    c.sps.emplace_back(sps_nal.begin(), sps_nal.end());
    c.pps.emplace_back(pps_nal.begin(), pps_nal.end());
    const std::uint8_t p = sps.profile_idc;
    if (p == 100 || p == 110 || p == 122 || p == 144) {
        const std::uint8_t depth = static_cast<std::uint8_t>(0xF8 | (sps.bit_depth < 8 ? 0 : (sps.bit_depth - 8) & 7));
        c.extension = {0xFD, depth, depth, 0x00};
    }
    return c.to_bytes();
}

}  // namespace plenk::video::encode::nal
