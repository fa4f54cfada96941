// plenk-h264 headers FILE
//
// Prints the sequence and picture parameter sets and the slice headers of an H.264 Annex B
// stream or of the first video track of an MP4 movie (the configuration record's parameter
// sets first), one "name = value" line per syntax element in stream order, each NAL unit under a
// title line. Every NAL unit also goes through the decoder's dispatch; the first error it
// reports is printed as "error: <message>" and ends the run with status 1.

#include "h264/decode/decoder_state.hpp"
#include "h264/decode/params.hpp"
#include "h264/decode/slice.hpp"
#include "plenk_media/nal.hpp"
#include "plenk_video/h264/decoder.hpp"
#include "h264_input.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace plenk::video::h264::decode;

void put(std::string_view name, long long value) { fmt::print("{} = {}\n", name, value); }

void put_scaling(std::string_view prefix, std::uint16_t present, unsigned count, const params::ZzLists& lists) {
    for (unsigned i = 0; i < count; ++i) {
        const bool p = (present >> i) & 1;
        put(fmt::format("{}_scaling_list_present_flag[{}]", prefix, i), p);
        if (p) fmt::print("scaling_list[{}] = {}\n", i, fmt::join(lists.list(i), ","));
    }
}

void put_hrd(const params::HrdParameters& h) {
    put("cpb_cnt_minus1", h.cpb_cnt - 1);
    put("bit_rate_scale", h.bit_rate_scale);
    put("cpb_size_scale", h.cpb_size_scale);
    for (std::uint32_t i = 0; i < h.cpb_cnt; ++i) {
        put(fmt::format("bit_rate_value_minus1[{}]", i), h.bit_rate_value_minus1[i]);
        put(fmt::format("cpb_size_value_minus1[{}]", i), h.cpb_size_value_minus1[i]);
        put(fmt::format("cbr_flag[{}]", i), h.cbr_flag[i]);
    }
    put("initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length - 1);
    put("cpb_removal_delay_length_minus1", h.cpb_removal_delay_length - 1);
    put("dpb_output_delay_length_minus1", h.dpb_output_delay_length - 1);
    put("time_offset_length", h.time_offset_length);
}

void put_vui(const params::Vui& v) {
    put("aspect_ratio_info_present_flag", v.aspect_ratio_info_present_flag);
    if (v.aspect_ratio_info_present_flag) {
        put("aspect_ratio_idc", v.aspect_ratio_idc);
        if (v.aspect_ratio_idc == 255) {
            put("sar_width", v.sar_width);
            put("sar_height", v.sar_height);
        }
    }
    put("overscan_info_present_flag", v.overscan_appropriate_flag.has_value());
    if (v.overscan_appropriate_flag) put("overscan_appropriate_flag", *v.overscan_appropriate_flag);
    put("video_signal_type_present_flag", v.video_signal_type_present_flag);
    if (v.video_signal_type_present_flag) {
        put("video_format", v.video_format);
        put("video_full_range_flag", v.video_full_range_flag);
        put("colour_description_present_flag", v.colour_description_present_flag);
        if (v.colour_description_present_flag) {
            put("colour_primaries", v.colour_primaries);
            put("transfer_characteristics", v.transfer_characteristics);
            put("matrix_coefficients", v.matrix_coefficients);
        }
    }
    put("chroma_loc_info_present_flag", v.chroma_loc.has_value());
    if (v.chroma_loc) {
        put("chroma_sample_loc_type_top_field", v.chroma_loc->top_field);
        put("chroma_sample_loc_type_bottom_field", v.chroma_loc->bottom_field);
    }
    put("timing_info_present_flag", v.timing.has_value());
    if (v.timing) {
        put("num_units_in_tick", v.timing->num_units_in_tick);
        put("time_scale", v.timing->time_scale);
        put("fixed_frame_rate_flag", v.timing->fixed_frame_rate_flag);
    }
    put("nal_hrd_parameters_present_flag", v.nal_hrd.has_value());
    if (v.nal_hrd) put_hrd(*v.nal_hrd);
    put("vcl_hrd_parameters_present_flag", v.vcl_hrd.has_value());
    if (v.vcl_hrd) put_hrd(*v.vcl_hrd);
    if (v.nal_hrd || v.vcl_hrd) put("low_delay_hrd_flag", v.low_delay_hrd_flag);
    put("pic_struct_present_flag", v.pic_struct_present_flag);
    put("bitstream_restriction_flag", v.bitstream_restriction.has_value());
    if (const auto& b = v.bitstream_restriction) {
        put("motion_vectors_over_pic_boundaries_flag", b->motion_vectors_over_pic_boundaries_flag);
        put("max_bytes_per_pic_denom", b->max_bytes_per_pic_denom);
        put("max_bits_per_mb_denom", b->max_bits_per_mb_denom);
        put("log2_max_mv_length_horizontal", b->log2_max_mv_length_horizontal);
        put("log2_max_mv_length_vertical", b->log2_max_mv_length_vertical);
        put("max_num_reorder_frames", b->max_num_reorder_frames);
        put("max_dec_frame_buffering", b->max_dec_frame_buffering);
    }
}

void put_sps(const params::Sps& s) {
    put("profile_idc", s.profile_idc);
    for (unsigned i = 0; i < 6; ++i) put(fmt::format("constraint_set{}_flag", i), (s.constraint_flags >> (7 - i)) & 1);
    put("level_idc", s.level_idc);
    put("seq_parameter_set_id", s.seq_parameter_set_id);
    switch (s.profile_idc) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135:
            put("chroma_format_idc", s.chroma_format_idc);
            if (s.chroma_format_idc == 3) put("separate_colour_plane_flag", s.separate_colour_plane_flag);
            put("bit_depth_luma_minus8", s.bit_depth_luma - 8);
            put("bit_depth_chroma_minus8", s.bit_depth_chroma - 8);
            put("qpprime_y_zero_transform_bypass_flag", s.qpprime_y_zero_transform_bypass_flag);
            put("seq_scaling_matrix_present_flag", s.seq_scaling_matrix_present_flag);
            if (s.seq_scaling_matrix_present_flag) {
                put_scaling("seq", s.scaling_list_present, s.chroma_format_idc == 3 ? 12 : 8, s.scaling_lists);
            }
            break;
        default:
            break;
    }
    put("log2_max_frame_num_minus4", s.log2_max_frame_num - 4);
    put("pic_order_cnt_type", s.pic_order_cnt_type);
    if (s.pic_order_cnt_type == 0) {
        put("log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb - 4);
    } else if (s.pic_order_cnt_type == 1) {
        put("delta_pic_order_always_zero_flag", s.delta_pic_order_always_zero_flag);
        put("offset_for_non_ref_pic", s.offset_for_non_ref_pic);
        put("offset_for_top_to_bottom_field", s.offset_for_top_to_bottom_field);
        put("num_ref_frames_in_pic_order_cnt_cycle", static_cast<long long>(s.offset_for_ref_frame.size()));
        for (std::size_t i = 0; i < s.offset_for_ref_frame.size(); ++i) {
            put(fmt::format("offset_for_ref_frame[{}]", i), s.offset_for_ref_frame[i]);
        }
    }
    put("max_num_ref_frames", s.max_num_ref_frames);
    put("gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag);
    put("pic_width_in_mbs_minus1", s.pic_width_in_mbs - 1);
    put("pic_height_in_map_units_minus1", s.pic_height_in_map_units - 1);
    put("frame_mbs_only_flag", s.frame_mbs_only_flag);
    if (!s.frame_mbs_only_flag) put("mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag);
    put("direct_8x8_inference_flag", s.direct_8x8_inference_flag);
    put("frame_cropping_flag", s.frame_crop.has_value());
    if (s.frame_crop) {
        put("frame_crop_left_offset", s.frame_crop->left);
        put("frame_crop_right_offset", s.frame_crop->right);
        put("frame_crop_top_offset", s.frame_crop->top);
        put("frame_crop_bottom_offset", s.frame_crop->bottom);
    }
    put("vui_parameters_present_flag", s.vui.has_value());
    if (s.vui) put_vui(*s.vui);
}

void put_pps(const params::Pps& p, const params::SpsTable& sps) {
    put("pic_parameter_set_id", p.pic_parameter_set_id);
    put("seq_parameter_set_id", p.seq_parameter_set_id);
    put("entropy_coding_mode_flag", p.entropy_coding_mode_flag);
    put("bottom_field_pic_order_in_frame_present_flag", p.bottom_field_pic_order_in_frame_present_flag);
    put("num_slice_groups_minus1", p.num_slice_groups - 1);
    if (p.num_slice_groups > 1) put("slice_group_map_type", p.slice_group_map_type);
    put("num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active - 1);
    put("num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active - 1);
    put("weighted_pred_flag", p.weighted_pred_flag);
    put("weighted_bipred_idc", p.weighted_bipred_idc);
    put("pic_init_qp_minus26", p.pic_init_qp - 26);
    put("pic_init_qs_minus26", p.pic_init_qs - 26);
    put("chroma_qp_index_offset", p.chroma_qp_index_offset);
    put("deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag);
    put("constrained_intra_pred_flag", p.constrained_intra_pred_flag);
    put("redundant_pic_cnt_present_flag", p.redundant_pic_cnt_present_flag);
    if (!p.tail_present) return;
    put("transform_8x8_mode_flag", p.transform_8x8_mode_flag);
    put("pic_scaling_matrix_present_flag", p.pic_scaling_matrix_present_flag);
    if (p.pic_scaling_matrix_present_flag) {
        const unsigned chroma = sps[p.seq_parameter_set_id]->chroma_format_idc;
        put_scaling("pic", p.scaling_list_present, 6 + (p.transform_8x8_mode_flag ? (chroma == 3 ? 6 : 2) : 0),
                    p.scaling_lists);
    }
    put("second_chroma_qp_index_offset", p.second_chroma_qp_index_offset);
}

void put_slice(const slice::SliceHeader& h) {
    const auto& sps = *h.sps;
    const auto& pps = *h.pps;
    const auto kind = h.slice_kind;
    put("first_mb_in_slice", h.first_mb_in_slice);
    put("slice_type", h.slice_type);
    put("pic_parameter_set_id", h.pic_parameter_set_id);
    put("frame_num", h.frame_num);
    if (h.idr) put("idr_pic_id", h.idr_pic_id);
    if (sps.pic_order_cnt_type == 0) {
        put("pic_order_cnt_lsb", h.pic_order_cnt_lsb);
        if (pps.bottom_field_pic_order_in_frame_present_flag) put("delta_pic_order_cnt_bottom", h.delta_pic_order_cnt_bottom);
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        put("delta_pic_order_cnt[0]", h.delta_pic_order_cnt[0]);
        if (pps.bottom_field_pic_order_in_frame_present_flag) put("delta_pic_order_cnt[1]", h.delta_pic_order_cnt[1]);
    }
    if (pps.redundant_pic_cnt_present_flag) put("redundant_pic_cnt", h.redundant_pic_cnt);
    if (kind == slice::B) put("direct_spatial_mv_pred_flag", h.direct_spatial_mv_pred_flag);
    if (kind == slice::P || kind == slice::SP || kind == slice::B) {
        put("num_ref_idx_active_override_flag", h.num_ref_idx_active_override_flag);
        if (h.num_ref_idx_active_override_flag) {
            put("num_ref_idx_l0_active_minus1", h.num_ref_idx_l0_active - 1);
            if (kind == slice::B) put("num_ref_idx_l1_active_minus1", h.num_ref_idx_l1_active - 1);
        }
    }
    if (kind != slice::I && kind != slice::SI) {
        for (unsigned x = 0; x < (kind == slice::B ? 2u : 1u); ++x) {
            put(fmt::format("ref_pic_list_modification_flag_l{}", x), h.ref_pic_list_modification_flag[x]);
            if (!h.ref_pic_list_modification_flag[x]) continue;
            for (const auto& m : h.ref_pic_list_mods[x]) {
                put("modification_of_pic_nums_idc", m.idc);
                put(m.idc == 2 ? "long_term_pic_num" : (m.idc < 2 ? "abs_diff_pic_num_minus1" : "abs_diff_view_idx_minus1"),
                    m.value);
            }
            put("modification_of_pic_nums_idc", 3);
        }
    }
    if (const auto& t = h.pred_weight_table) {
        put("luma_log2_weight_denom", t->luma_log2_weight_denom);
        put("chroma_log2_weight_denom", t->chroma_log2_weight_denom);
        for (unsigned x = 0; x < 2; ++x) {
            for (std::size_t i = 0; i < t->entries[x].size(); ++i) {
                const auto& e = t->entries[x][i];
                put(fmt::format("luma_weight_l{}_flag[{}]", x, i), e.luma_weight_flag);
                if (e.luma_weight_flag) {
                    put(fmt::format("luma_weight_l{}[{}]", x, i), e.luma_weight);
                    put(fmt::format("luma_offset_l{}[{}]", x, i), e.luma_offset);
                }
                put(fmt::format("chroma_weight_l{}_flag[{}]", x, i), e.chroma_weight_flag);
                if (e.chroma_weight_flag) {
                    for (unsigned c = 0; c < 2; ++c) {
                        put(fmt::format("chroma_weight_l{}[{}][{}]", x, i, c), e.chroma_weight[c]);
                        put(fmt::format("chroma_offset_l{}[{}][{}]", x, i, c), e.chroma_offset[c]);
                    }
                }
            }
        }
    }
    if (h.nal_ref_idc != 0) {
        if (h.idr) {
            put("no_output_of_prior_pics_flag", h.no_output_of_prior_pics_flag);
            put("long_term_reference_flag", h.long_term_reference_flag);
        } else {
            put("adaptive_ref_pic_marking_mode_flag", h.adaptive_ref_pic_marking_mode_flag);
            if (h.adaptive_ref_pic_marking_mode_flag) {
                for (const auto& m : h.mmcos) {
                    put("memory_management_control_operation", m.op);
                    if (m.op == 1 || m.op == 3) put("difference_of_pic_nums_minus1", m.difference_of_pic_nums_minus1);
                    if (m.op == 2) put("long_term_pic_num", m.long_term_pic_num);
                    if (m.op == 3 || m.op == 6) put("long_term_frame_idx", m.long_term_frame_idx);
                    if (m.op == 4) put("max_long_term_frame_idx_plus1", m.max_long_term_frame_idx_plus1);
                }
                put("memory_management_control_operation", 0);
            }
        }
    }
    if (pps.entropy_coding_mode_flag && kind != slice::I && kind != slice::SI) put("cabac_init_idc", h.cabac_init_idc);
    put("slice_qp_delta", h.slice_qp_delta);
    if (kind == slice::SP) put("sp_for_switch_flag", h.sp_for_switch_flag);
    if (kind == slice::SP || kind == slice::SI) put("slice_qs_delta", h.slice_qs_delta);
    if (pps.deblocking_filter_control_present_flag) {
        put("disable_deblocking_filter_idc", h.disable_deblocking_filter_idc);
        if (h.disable_deblocking_filter_idc != 1) {
            put("slice_alpha_c0_offset_div2", h.slice_alpha_c0_offset_div2);
            put("slice_beta_offset_div2", h.slice_beta_offset_div2);
        }
    }
    if (pps.num_slice_groups > 1 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        put("slice_group_change_cycle", h.slice_group_change_cycle);
    }
}

int fail(const Error& e) {
    std::fflush(stdout);
    fmt::print("error: {}\n", e.message());
    return 1;
}

int headers(const char* path) {
    auto input = plenk::tools::read_h264_input(path);
    if (!input) {
        fmt::print(stderr, "plenk-h264: {}\n", input.error());
        return 2;
    }
    auto units = plenk::tools::h264_nal_units(*input);
    if (!units) {
        fmt::print(stderr, "plenk-h264: {}: {}\n", path, units.error());
        return 2;
    }
    Decoder decoder = Decoder::with_threads(1);
    params::SpsTable sps_table{};
    std::array<std::shared_ptr<const params::Pps>, 256> pps_table{};
    for (const auto& unit : *units) {
        if (unit.empty()) continue;
        const std::span<const std::uint8_t> nal(unit);
        const unsigned type = nal[0] & 0x1F;
        const auto rbsp = plenk::media::unescape_rbsp(nal.subspan(1));
        if (type == 7) {
            auto s = params::Sps::parse(rbsp);
            if (!s) return fail(s.error());
            fmt::print("Sequence Parameter Set\nnal_ref_idc = {}\nnal_unit_type = 7\n", nal[0] >> 5);
            put_sps(*s);
            sps_table[s->seq_parameter_set_id] = std::make_shared<const params::Sps>(std::move(*s));
        } else if (type == 8) {
            auto p = params::Pps::parse(rbsp, sps_table);
            if (!p) return fail(p.error());
            fmt::print("Picture Parameter Set\nnal_ref_idc = {}\nnal_unit_type = 8\n", nal[0] >> 5);
            put_pps(*p, sps_table);
            pps_table[p->pic_parameter_set_id] = std::make_shared<const params::Pps>(std::move(*p));
        } else if (type == 1 || type == 5) {
            const slice::ParamLookup lookup = [&](std::uint32_t id) -> std::expected<slice::ParamSets, Error> {
                if (!pps_table[id]) return std::unexpected(error::missing_parameter_set(fmt::format("PPS {}", id)));
                const auto& s = sps_table[pps_table[id]->seq_parameter_set_id];
                if (!s) return std::unexpected(error::missing_parameter_set("SPS"));
                // Headers of sequences the decoder refuses are not read further; the
                // dispatch below reports the refusal.
                if (auto ok = s->check_supported_with_limit(DecoderState::MAX_LUMA_SAMPLES); !ok) {
                    return std::unexpected(ok.error());
                }
                return slice::ParamSets{pps_table[id], s};
            };
            auto h = slice::SliceHeader::parse(rbsp, static_cast<std::uint8_t>(nal[0] >> 5),
                                               static_cast<std::uint8_t>(type), lookup);
            if (h) {
                fmt::print("Slice Header\nnal_ref_idc = {}\nnal_unit_type = {}\n", nal[0] >> 5, type);
                put_slice(*h);
            }
        }
        if (auto r = decoder.handle_nal(nal, 0); !r) return fail(r.error());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "headers") {
        fmt::print(stderr, "usage: plenk-h264 headers FILE\n");
        return 2;
    }
    return headers(argv[2]);
}
