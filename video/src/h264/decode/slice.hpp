#pragma once
// Slice headers, the new-picture test and picture order counts.

#include "h264/decode/params.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace plenk::video::h264::decode {

namespace slice {

enum SliceKind : std::uint8_t { P = 0, B = 1, I = 2, SP = 3, SI = 4 };

struct RefPicListMod {
    std::uint32_t idc = 0;    // modification_of_pic_nums_idc: 0, 1, 2, 4 or 5
    std::uint32_t value = 0;  // abs_diff_pic_num_minus1, long_term_pic_num, or the coded number
    bool operator==(const RefPicListMod&) const = default;
};

struct Mmco {
    std::uint32_t op = 0;
    std::uint32_t difference_of_pic_nums_minus1 = 0;
    std::uint32_t long_term_pic_num = 0;
    std::uint32_t long_term_frame_idx = 0;
    std::uint32_t max_long_term_frame_idx_plus1 = 0;
    bool operator==(const Mmco&) const = default;
};

struct WeightEntry {
    std::int32_t luma_weight = 0;
    std::int32_t luma_offset = 0;
    std::array<std::int32_t, 2> chroma_weight{};
    std::array<std::int32_t, 2> chroma_offset{};
    bool luma_weight_flag = false;
    bool chroma_weight_flag = false;
};

struct PredWeightTable {
    std::uint32_t luma_log2_weight_denom = 0;
    std::uint32_t chroma_log2_weight_denom = 0;
    std::array<std::vector<WeightEntry>, 2> entries;
};

// The parameter sets a slice resolved, or why it could not.
struct ParamSets {
    std::shared_ptr<const params::Pps> pps;
    std::shared_ptr<const params::Sps> sps;
};
using ParamLookup = std::function<std::expected<ParamSets, Error>(std::uint32_t pic_parameter_set_id)>;

struct SliceHeader {
    std::uint32_t first_mb_in_slice = 0;
    std::uint32_t slice_type = 0;
    std::uint8_t slice_kind = I;
    std::uint8_t nal_ref_idc = 0;
    std::uint8_t nal_unit_type = 0;
    bool idr = false;
    std::uint32_t pic_parameter_set_id = 0;
    std::uint32_t frame_num = 0;
    std::uint32_t idr_pic_id = 0;
    std::uint32_t pic_order_cnt_lsb = 0;
    std::int32_t delta_pic_order_cnt_bottom = 0;
    std::array<std::int32_t, 2> delta_pic_order_cnt{};
    std::uint32_t redundant_pic_cnt = 0;
    bool direct_spatial_mv_pred_flag = false;
    bool num_ref_idx_active_override_flag = false;
    std::uint32_t num_ref_idx_l0_active = 0;
    std::uint32_t num_ref_idx_l1_active = 0;
    std::array<bool, 2> ref_pic_list_modification_flag{};
    std::array<std::vector<RefPicListMod>, 2> ref_pic_list_mods;
    std::optional<PredWeightTable> pred_weight_table;
    bool no_output_of_prior_pics_flag = false;
    bool long_term_reference_flag = false;
    bool adaptive_ref_pic_marking_mode_flag = false;
    std::vector<Mmco> mmcos;
    std::uint32_t cabac_init_idc = 0;
    std::int32_t slice_qp_delta = 0;
    bool sp_for_switch_flag = false;
    std::int32_t slice_qs_delta = 0;
    std::uint32_t disable_deblocking_filter_idc = 0;
    std::int32_t slice_alpha_c0_offset_div2 = 0;
    std::int32_t slice_beta_offset_div2 = 0;
    std::uint32_t slice_group_change_cycle = 0;
    std::uint64_t header_bits = 0;
    std::shared_ptr<const params::Pps> pps;
    std::shared_ptr<const params::Sps> sps;

    static std::expected<SliceHeader, Error> parse(std::span<const std::uint8_t> rbsp, std::uint8_t nal_ref_idc,
                                                   std::uint8_t nal_unit_type, const ParamLookup& lookup);
    static std::expected<std::array<std::vector<RefPicListMod>, 2>, Error> parse_ref_pic_list_mods(
        media::BitReader& r, std::uint8_t kind, std::array<bool, 2>* flags = nullptr);
    static std::expected<PredWeightTable, Error> parse_pred_weight_table(media::BitReader& r, const params::Sps& sps,
                                                                        std::uint8_t kind, std::uint32_t l0,
                                                                        std::uint32_t l1);
    static std::expected<std::vector<Mmco>, Error> parse_mmcos(media::BitReader& r);

    bool has_mmco5() const;
    std::int32_t slice_qp() const { return pps->pic_init_qp + slice_qp_delta; }
};

// True when `next` starts a new picture after `prev`.
bool is_new_picture(const SliceHeader& prev, const SliceHeader& next, std::uint32_t pic_order_cnt_type);

}  // namespace slice

struct Poc {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t pic_order_cnt_msb = 0;
    std::int32_t frame_num_offset = 0;
    std::int32_t min() const { return top < bottom ? top : bottom; }
    bool operator==(const Poc&) const = default;
};

// What picture order counts remember of the previous picture.
struct PocState {
    std::int32_t prev_pic_order_cnt_msb = 0;
    std::int32_t prev_pic_order_cnt_lsb = 0;
    std::int32_t prev_frame_num_offset = 0;
    std::uint32_t prev_frame_num = 0;

    Poc compute(const slice::SliceHeader& h, const params::Sps& sps) const;
    // After a picture is submitted: the previous-picture values become this picture's.
    void update(const slice::SliceHeader& h, const Poc& poc);
    // Passes over a missing frame_num as if a picture with it had been decoded; returns the
    // frame number offset.
    std::int32_t advance(std::uint32_t frame_num, std::uint32_t max_frame_num);
    bool operator==(const PocState&) const = default;
};

// Saturating 32-bit arithmetic of picture order counts.
std::int32_t sat_add32(std::int64_t a, std::int64_t b);

}  // namespace plenk::video::h264::decode
