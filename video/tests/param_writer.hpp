#pragma once
// Writes parsed parameter sets back as RBSPs with the bit writer, so tests can build and
// rewrite streams. Scaling lists are written from ScalingLists: present lists as deltas.

#include "h264/decode/params.hpp"
#include "h264/decode/slice.hpp"

#include "plenk_media/bit_writer.hpp"
#include "plenk_media/nal.hpp"

#include <cstdint>
#include <vector>

namespace plenk::video::h264::decode::testing {

inline void write_list(media::BitWriter& w, std::span<const std::uint8_t> list) {
    int last = 8;
    for (const std::uint8_t v : list) {
        int delta = (v - last + 256) % 256;
        if (delta > 127) delta -= 256;
        w.write_se(delta);
        last = v;
    }
}

inline void write_lists(media::BitWriter& w, std::uint16_t present, unsigned count, const params::ZzLists& lists) {
    for (unsigned i = 0; i < count; ++i) {
        const bool p = (present >> i) & 1;
        w.write_bit(p);
        if (p) write_list(w, lists.list(i));
    }
}

inline void write_hrd(media::BitWriter& w, const params::HrdParameters& h) {
    w.write_ue(h.cpb_cnt - 1);
    w.write_bits(h.bit_rate_scale, 4);
    w.write_bits(h.cpb_size_scale, 4);
    for (std::uint32_t i = 0; i < h.cpb_cnt; ++i) {
        w.write_ue(h.bit_rate_value_minus1[i]);
        w.write_ue(h.cpb_size_value_minus1[i]);
        w.write_bit(h.cbr_flag[i]);
    }
    w.write_bits(h.initial_cpb_removal_delay_length - 1u, 5);
    w.write_bits(h.cpb_removal_delay_length - 1u, 5);
    w.write_bits(h.dpb_output_delay_length - 1u, 5);
    w.write_bits(h.time_offset_length, 5);
}

inline void write_vui(media::BitWriter& w, const params::Vui& v) {
    w.write_bit(v.aspect_ratio_info_present_flag);
    if (v.aspect_ratio_info_present_flag) {
        w.write_bits(v.aspect_ratio_idc, 8);
        if (v.aspect_ratio_idc == 255) {
            w.write_bits(v.sar_width, 16);
            w.write_bits(v.sar_height, 16);
        }
    }
    w.write_bit(v.overscan_appropriate_flag.has_value());
    if (v.overscan_appropriate_flag) w.write_bit(*v.overscan_appropriate_flag);
    w.write_bit(v.video_signal_type_present_flag);
    if (v.video_signal_type_present_flag) {
        w.write_bits(v.video_format, 3);
        w.write_bit(v.video_full_range_flag);
        w.write_bit(v.colour_description_present_flag);
        if (v.colour_description_present_flag) {
            w.write_bits(v.colour_primaries, 8);
            w.write_bits(v.transfer_characteristics, 8);
            w.write_bits(v.matrix_coefficients, 8);
        }
    }
    w.write_bit(v.chroma_loc.has_value());
    if (v.chroma_loc) {
        w.write_ue(v.chroma_loc->top_field);
        w.write_ue(v.chroma_loc->bottom_field);
    }
    w.write_bit(v.timing.has_value());
    if (v.timing) {
        w.write_bits(v.timing->num_units_in_tick, 32);
        w.write_bits(v.timing->time_scale, 32);
        w.write_bit(v.timing->fixed_frame_rate_flag);
    }
    w.write_bit(v.nal_hrd.has_value());
    if (v.nal_hrd) write_hrd(w, *v.nal_hrd);
    w.write_bit(v.vcl_hrd.has_value());
    if (v.vcl_hrd) write_hrd(w, *v.vcl_hrd);
    if (v.nal_hrd || v.vcl_hrd) w.write_bit(v.low_delay_hrd_flag);
    w.write_bit(v.pic_struct_present_flag);
    w.write_bit(v.bitstream_restriction.has_value());
    if (const auto& b = v.bitstream_restriction) {
        w.write_bit(b->motion_vectors_over_pic_boundaries_flag);
        w.write_ue(b->max_bytes_per_pic_denom);
        w.write_ue(b->max_bits_per_mb_denom);
        w.write_ue(b->log2_max_mv_length_horizontal);
        w.write_ue(b->log2_max_mv_length_vertical);
        w.write_ue(b->max_num_reorder_frames);
        w.write_ue(b->max_dec_frame_buffering);
    }
}

// The SPS RBSP; the chroma group is written for the profiles that code it.
inline std::vector<std::uint8_t> write_sps(const params::Sps& s) {
    media::BitWriter w;
    w.write_bits(s.profile_idc, 8);
    w.write_bits(s.constraint_flags, 8);
    w.write_bits(s.level_idc, 8);
    w.write_ue(s.seq_parameter_set_id);
    if (s.profile_idc == 100 || s.profile_idc == 110 || s.profile_idc == 122 || s.profile_idc == 244) {
        w.write_ue(s.chroma_format_idc);
        if (s.chroma_format_idc == 3) w.write_bit(s.separate_colour_plane_flag);
        w.write_ue(s.bit_depth_luma - 8);
        w.write_ue(s.bit_depth_chroma - 8);
        w.write_bit(s.qpprime_y_zero_transform_bypass_flag);
        w.write_bit(s.seq_scaling_matrix_present_flag);
        if (s.seq_scaling_matrix_present_flag) {
            write_lists(w, s.scaling_list_present, s.chroma_format_idc == 3 ? 12 : 8, s.scaling_lists);
        }
    }
    w.write_ue(s.log2_max_frame_num - 4);
    w.write_ue(s.pic_order_cnt_type);
    if (s.pic_order_cnt_type == 0) {
        w.write_ue(s.log2_max_pic_order_cnt_lsb - 4);
    } else if (s.pic_order_cnt_type == 1) {
        w.write_bit(s.delta_pic_order_always_zero_flag);
        w.write_se(s.offset_for_non_ref_pic);
        w.write_se(s.offset_for_top_to_bottom_field);
        w.write_ue(static_cast<std::uint32_t>(s.offset_for_ref_frame.size()));
        for (auto o : s.offset_for_ref_frame) w.write_se(o);
    }
    w.write_ue(s.max_num_ref_frames);
    w.write_bit(s.gaps_in_frame_num_value_allowed_flag);
    w.write_ue(s.pic_width_in_mbs - 1);
    w.write_ue(s.pic_height_in_map_units - 1);
    w.write_bit(s.frame_mbs_only_flag);
    if (!s.frame_mbs_only_flag) w.write_bit(s.mb_adaptive_frame_field_flag);
    w.write_bit(s.direct_8x8_inference_flag);
    w.write_bit(s.frame_crop.has_value());
    if (s.frame_crop) {
        w.write_ue(s.frame_crop->left);
        w.write_ue(s.frame_crop->right);
        w.write_ue(s.frame_crop->top);
        w.write_ue(s.frame_crop->bottom);
    }
    w.write_bit(s.vui.has_value());
    if (s.vui) write_vui(w, *s.vui);
    w.rbsp_trailing();
    return w.finish();
}

// The PPS RBSP; the tail is written when `tail_present`.
inline std::vector<std::uint8_t> write_pps(const params::Pps& p, std::uint32_t chroma_format_idc = 1) {
    media::BitWriter w;
    w.write_ue(p.pic_parameter_set_id);
    w.write_ue(p.seq_parameter_set_id);
    w.write_bit(p.entropy_coding_mode_flag);
    w.write_bit(p.bottom_field_pic_order_in_frame_present_flag);
    // Several slice groups only with map types that carry no map data (1, or 7 and above).
    w.write_ue(p.num_slice_groups - 1);
    if (p.num_slice_groups > 1) w.write_ue(p.slice_group_map_type);
    w.write_ue(p.num_ref_idx_l0_default_active - 1);
    w.write_ue(p.num_ref_idx_l1_default_active - 1);
    w.write_bit(p.weighted_pred_flag);
    w.write_bits(p.weighted_bipred_idc, 2);
    w.write_se(p.pic_init_qp - 26);
    w.write_se(p.pic_init_qs - 26);
    w.write_se(p.chroma_qp_index_offset);
    w.write_bit(p.deblocking_filter_control_present_flag);
    w.write_bit(p.constrained_intra_pred_flag);
    w.write_bit(p.redundant_pic_cnt_present_flag);
    if (p.tail_present) {
        w.write_bit(p.transform_8x8_mode_flag);
        w.write_bit(p.pic_scaling_matrix_present_flag);
        if (p.pic_scaling_matrix_present_flag) {
            const unsigned count = 6 + (p.transform_8x8_mode_flag ? (chroma_format_idc == 3 ? 6 : 2) : 0);
            write_lists(w, p.scaling_list_present, count, p.scaling_lists);
        }
        w.write_se(p.second_chroma_qp_index_offset);
    }
    w.rbsp_trailing();
    return w.finish();
}

// The prediction weight table of a slice header (4:2:0: the chroma parts are always present).
inline void write_pred_weight_table(media::BitWriter& w, const slice::PredWeightTable& t) {
    w.write_ue(t.luma_log2_weight_denom);
    w.write_ue(t.chroma_log2_weight_denom);
    for (const auto& list : t.entries) {
        for (const slice::WeightEntry& e : list) {
            w.write_bit(e.luma_weight_flag);
            if (e.luma_weight_flag) {
                w.write_se(e.luma_weight);
                w.write_se(e.luma_offset);
            }
            w.write_bit(e.chroma_weight_flag);
            if (e.chroma_weight_flag) {
                for (unsigned c = 0; c < 2; ++c) {
                    w.write_se(e.chroma_weight[c]);
                    w.write_se(e.chroma_offset[c]);
                }
            }
        }
    }
}

// The fields of a slice header for single-slice-group PPSs; the header's `pps` and `sps` say
// which elements exist. The weight table is written when the PPS asks for explicit weights.
inline void write_slice_header_fields(media::BitWriter& w, const slice::SliceHeader& h) {
    const auto& sps = *h.sps;
    const auto& pps = *h.pps;
    const auto kind = h.slice_kind;
    w.write_ue(h.first_mb_in_slice);
    w.write_ue(h.slice_type);
    w.write_ue(h.pic_parameter_set_id);
    w.write_bits(h.frame_num, sps.log2_max_frame_num);
    if (h.idr) w.write_ue(h.idr_pic_id);
    if (sps.pic_order_cnt_type == 0) {
        w.write_bits(h.pic_order_cnt_lsb, sps.log2_max_pic_order_cnt_lsb);
        if (pps.bottom_field_pic_order_in_frame_present_flag) w.write_se(h.delta_pic_order_cnt_bottom);
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        w.write_se(h.delta_pic_order_cnt[0]);
        if (pps.bottom_field_pic_order_in_frame_present_flag) w.write_se(h.delta_pic_order_cnt[1]);
    }
    if (pps.redundant_pic_cnt_present_flag) w.write_ue(h.redundant_pic_cnt);
    if (kind == slice::B) w.write_bit(h.direct_spatial_mv_pred_flag);
    if (kind == slice::P || kind == slice::SP || kind == slice::B) {
        w.write_bit(h.num_ref_idx_active_override_flag);
        if (h.num_ref_idx_active_override_flag) {
            w.write_ue(h.num_ref_idx_l0_active - 1);
            if (kind == slice::B) w.write_ue(h.num_ref_idx_l1_active - 1);
        }
    }
    if (kind != slice::I && kind != slice::SI) {
        for (unsigned x = 0; x < (kind == slice::B ? 2u : 1u); ++x) {
            w.write_bit(!h.ref_pic_list_mods[x].empty());
            if (h.ref_pic_list_mods[x].empty()) continue;
            for (const auto& m : h.ref_pic_list_mods[x]) {
                w.write_ue(m.idc);
                w.write_ue(m.value);
            }
            w.write_ue(3);
        }
    }
    const bool explicit_weights = ((kind == slice::P || kind == slice::SP) && pps.weighted_pred_flag) ||
                                  (kind == slice::B && pps.weighted_bipred_idc == 1);
    if (explicit_weights && h.pred_weight_table) write_pred_weight_table(w, *h.pred_weight_table);
    if (h.nal_ref_idc != 0) {
        if (h.idr) {
            w.write_bit(h.no_output_of_prior_pics_flag);
            w.write_bit(h.long_term_reference_flag);
        } else {
            w.write_bit(h.adaptive_ref_pic_marking_mode_flag);
            if (h.adaptive_ref_pic_marking_mode_flag) {
                for (const auto& m : h.mmcos) {
                    w.write_ue(m.op);
                    if (m.op == 1 || m.op == 3) w.write_ue(m.difference_of_pic_nums_minus1);
                    if (m.op == 2) w.write_ue(m.long_term_pic_num);
                    if (m.op == 3 || m.op == 6) w.write_ue(m.long_term_frame_idx);
                    if (m.op == 4) w.write_ue(m.max_long_term_frame_idx_plus1);
                }
                w.write_ue(0);
            }
        }
    }
    if (pps.entropy_coding_mode_flag && kind != slice::I && kind != slice::SI) w.write_ue(h.cabac_init_idc);
    w.write_se(h.slice_qp_delta);
    if (kind == slice::SP) w.write_bit(h.sp_for_switch_flag);
    if (kind == slice::SP || kind == slice::SI) w.write_se(h.slice_qs_delta);
    if (pps.deblocking_filter_control_present_flag) {
        w.write_ue(h.disable_deblocking_filter_idc);
        if (h.disable_deblocking_filter_idc != 1) {
            w.write_se(h.slice_alpha_c0_offset_div2);
            w.write_se(h.slice_beta_offset_div2);
        }
    }
}

// A slice header RBSP followed by one byte of slice data.
inline std::vector<std::uint8_t> write_slice_header(const slice::SliceHeader& h) {
    media::BitWriter w;
    write_slice_header_fields(w, h);
    w.write_bits(0xA5, 8);
    return w.finish();
}

// A NAL unit: header byte, then the RBSP with emulation prevention.
inline std::vector<std::uint8_t> nal_unit(std::uint8_t header, std::span<const std::uint8_t> rbsp) {
    std::vector<std::uint8_t> out{header};
    const auto escaped = media::escape_rbsp(rbsp);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

// Lists for tests: entry k of list i is 4 + ((7 * i + 3 * k) % 60).
inline params::ZzLists sample_lists() {
    params::ZzLists z = params::ZzLists::flat();
    for (unsigned i = 0; i < 12; ++i) {
        auto l = z.list(i);
        for (unsigned k = 0; k < l.size(); ++k) l[k] = static_cast<std::uint8_t>(4 + (7 * i + 3 * k) % 60);
    }
    return z;
}

}  // namespace plenk::video::h264::decode::testing
