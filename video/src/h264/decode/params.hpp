#pragma once
// Sequence and picture parameter sets: parsing, the support check, the buffer size and the
// crop rectangle.

#include "plenk_video/h264/decoder.hpp"

#include "plenk_media/bit_reader.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace plenk::video::h264::decode::params {

// Six 8x8 lists (bytes 0..383, indices 6..11: Intra Y, Inter Y, Intra Cb, Inter Cb, Intra Cr,
// Inter Cr), then six 4x4 lists (bytes 384..479, indices 0..5: Intra Y, Cb, Cr, Inter Y, Cb, Cr).
// Lists hold zig-zag order; the scaling matrices of Sps and Pps use the same layout in raster order.
struct ZzLists {
    std::array<std::uint8_t, 480> bytes{};

    static ZzLists flat();
    // The list of index i (0..11) as a view of its 16 or 64 entries.
    std::span<std::uint8_t> list(unsigned i);
    std::span<const std::uint8_t> list(unsigned i) const;
    // Each list through the inverse zig-zag scan.
    std::array<std::uint8_t, 480> to_matrices() const;
    bool operator==(const ZzLists&) const = default;
};

// The parsed lists with the coded present flags (bit i for list i).
struct ScalingLists {
    ZzLists lists;
    std::uint16_t present = 0;
};

struct HrdParameters {
    std::uint32_t cpb_cnt = 1;
    std::uint8_t bit_rate_scale = 0;
    std::uint8_t cpb_size_scale = 0;
    std::vector<std::uint32_t> bit_rate_value_minus1;
    std::vector<std::uint32_t> cpb_size_value_minus1;
    std::vector<bool> cbr_flag;
    std::uint8_t initial_cpb_removal_delay_length = 24;
    std::uint8_t cpb_removal_delay_length = 24;
    std::uint8_t dpb_output_delay_length = 24;
    std::uint8_t time_offset_length = 24;
};

struct ChromaLoc {
    std::uint32_t top_field = 0;
    std::uint32_t bottom_field = 0;
};

struct Timing {
    std::uint32_t num_units_in_tick = 0;
    std::uint32_t time_scale = 0;
    bool fixed_frame_rate_flag = false;
};

struct BitstreamRestriction {
    bool motion_vectors_over_pic_boundaries_flag = false;
    std::uint32_t max_bytes_per_pic_denom = 0;
    std::uint32_t max_bits_per_mb_denom = 0;
    std::uint32_t log2_max_mv_length_horizontal = 0;
    std::uint32_t log2_max_mv_length_vertical = 0;
    std::uint32_t max_num_reorder_frames = 0;
    std::uint32_t max_dec_frame_buffering = 0;
};

struct Vui {
    // Whether the optional groups were coded (their fields keep the defaults when not).
    bool aspect_ratio_info_present_flag = false;
    bool video_signal_type_present_flag = false;
    bool colour_description_present_flag = false;

    std::uint8_t aspect_ratio_idc = 0;
    std::uint16_t sar_width = 0, sar_height = 0;
    std::optional<bool> overscan_appropriate_flag;
    std::uint8_t video_format = 5;
    bool video_full_range_flag = false;
    std::uint8_t colour_primaries = 2;
    std::uint8_t transfer_characteristics = 2;
    std::uint8_t matrix_coefficients = 2;
    std::optional<ChromaLoc> chroma_loc;
    std::optional<Timing> timing;
    std::optional<HrdParameters> nal_hrd, vcl_hrd;
    bool low_delay_hrd_flag = false;
    bool pic_struct_present_flag = false;
    std::optional<BitstreamRestriction> bitstream_restriction;
};

struct FrameCrop {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

struct CropRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CropRect&) const = default;
};

struct Sps {
    std::uint8_t profile_idc = 0;
    std::uint8_t constraint_flags = 0;  // constraint_set0_flag in bit 7 .. constraint_set5_flag in bit 2
    std::uint8_t level_idc = 0;
    std::uint32_t seq_parameter_set_id = 0;
    std::uint32_t chroma_format_idc = 1;
    bool separate_colour_plane_flag = false;
    std::uint32_t bit_depth_luma = 8;
    std::uint32_t bit_depth_chroma = 8;
    bool qpprime_y_zero_transform_bypass_flag = false;
    bool seq_scaling_matrix_present_flag = false;
    std::uint16_t scaling_list_present = 0;  // bit i: seq_scaling_list_present_flag[i]
    ZzLists scaling_lists = ZzLists::flat();
    std::uint32_t log2_max_frame_num = 4;
    std::uint32_t pic_order_cnt_type = 0;
    std::uint32_t log2_max_pic_order_cnt_lsb = 0;
    bool delta_pic_order_always_zero_flag = false;
    std::int32_t offset_for_non_ref_pic = 0;
    std::int32_t offset_for_top_to_bottom_field = 0;
    std::vector<std::int32_t> offset_for_ref_frame;
    std::uint32_t max_num_ref_frames = 0;
    bool gaps_in_frame_num_value_allowed_flag = false;
    std::uint32_t pic_width_in_mbs = 1;
    std::uint32_t pic_height_in_map_units = 1;
    bool frame_mbs_only_flag = true;
    bool mb_adaptive_frame_field_flag = false;
    bool direct_8x8_inference_flag = false;
    std::optional<FrameCrop> frame_crop;
    std::optional<Vui> vui;
    std::array<std::uint8_t, 480> scaling_matrices{};

    static std::expected<Sps, Error> parse(std::span<const std::uint8_t> rbsp);

    std::expected<void, Error> check_supported_with_limit(std::uint64_t max_luma_samples) const;
    std::uint32_t max_dpb_frames() const;
    CropRect crop_rect() const;

    std::uint32_t frame_height_in_mbs() const { return (frame_mbs_only_flag ? 1u : 2u) * pic_height_in_map_units; }
    std::uint32_t max_frame_num() const { return std::uint32_t{1} << log2_max_frame_num; }
    bool constraint_set3_flag() const { return (constraint_flags & 0x10) != 0; }
};

using SpsTable = std::array<std::shared_ptr<const Sps>, 32>;

struct Pps {
    std::uint32_t pic_parameter_set_id = 0;
    std::uint32_t seq_parameter_set_id = 0;
    bool entropy_coding_mode_flag = false;
    bool bottom_field_pic_order_in_frame_present_flag = false;
    std::uint32_t num_slice_groups = 1;
    std::uint32_t slice_group_map_type = 0;
    std::uint32_t num_ref_idx_l0_default_active = 1;
    std::uint32_t num_ref_idx_l1_default_active = 1;
    bool weighted_pred_flag = false;
    std::uint32_t weighted_bipred_idc = 0;
    std::int32_t pic_init_qp = 26;
    std::int32_t pic_init_qs = 26;
    std::int32_t chroma_qp_index_offset = 0;
    std::int32_t second_chroma_qp_index_offset = 0;
    bool deblocking_filter_control_present_flag = false;
    bool constrained_intra_pred_flag = false;
    bool redundant_pic_cnt_present_flag = false;
    bool tail_present = false;  // transform_8x8_mode_flag and what follows were coded
    bool transform_8x8_mode_flag = false;
    bool pic_scaling_matrix_present_flag = false;
    std::uint16_t scaling_list_present = 0;  // bit i: pic_scaling_list_present_flag[i]
    ZzLists scaling_lists = ZzLists::flat();  // the lists after fall-back, when the PPS codes a matrix
    std::array<std::uint8_t, 480> scaling_matrices{};

    // `sps` is the decoder's table as it is when the PPS arrives.
    static std::expected<Pps, Error> parse(std::span<const std::uint8_t> rbsp, const SpsTable& sps);
};

std::expected<Vui, Error> parse_vui(media::BitReader& r);
std::expected<HrdParameters, Error> parse_hrd(media::BitReader& r);
// Lists 0 .. max(count, 8) - 1 (plus the 8x8 chroma lists by rule 4). Without `fallback` the
// absent lists take the defaults (rule A), with it the sequence's lists (rule B).
std::expected<ScalingLists, Error> parse_scaling_lists(media::BitReader& r, unsigned count, const ZzLists* fallback);

}  // namespace plenk::video::h264::decode::params
