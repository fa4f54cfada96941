#include "h264/decode/slice.hpp"

#include "h264/decode/syntax_reader.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>
#include <limits>

namespace plenk::video::h264::decode {

namespace {

constexpr std::size_t MAX_LIST_OPS = 66;

std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int64_t sat_add64(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                       : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t sat_mul64(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return r;
}

bool in_byte_range(std::int32_t v) { return v >= -128 && v <= 127; }

}  // namespace

std::int32_t sat_add32(std::int64_t a, std::int64_t b) { return clamp32(a + b); }

namespace slice {

std::expected<std::array<std::vector<RefPicListMod>, 2>, Error> SliceHeader::parse_ref_pic_list_mods(
    media::BitReader& r, std::uint8_t kind, std::array<bool, 2>* flags) {
    std::array<std::vector<RefPicListMod>, 2> mods;
    if (kind == I || kind == SI) return mods;
    const unsigned lists = kind == B ? 2 : 1;
    for (unsigned x = 0; x < lists; ++x) {
        PLENK_TRY(const bool flag, read_flag(r));
        if (flags) (*flags)[x] = flag;
        if (!flag) continue;
        for (;;) {
            PLENK_TRY(const auto idc, read_ue(r));
            if (idc > 5) return std::unexpected(error::invalid("modification_of_pic_nums_idc out of range"));
            if (idc == 3) break;
            PLENK_TRY(const auto value, read_ue(r));
            if (mods[x].size() == MAX_LIST_OPS) {
                return std::unexpected(error::invalid("too many ref_pic_list_modification entries"));
            }
            mods[x].push_back({idc, value});
        }
    }
    return mods;
}

std::expected<PredWeightTable, Error> SliceHeader::parse_pred_weight_table(media::BitReader& r, const params::Sps&,
                                                                          std::uint8_t kind, std::uint32_t l0,
                                                                          std::uint32_t l1) {
    PredWeightTable t;
    PLENK_TRY(t.luma_log2_weight_denom, read_ue(r));
    if (t.luma_log2_weight_denom >= 8) return std::unexpected(error::invalid("luma_log2_weight_denom out of range"));
    // Supported sequences are 4:2:0, so the chroma parts are always present.
    PLENK_TRY(t.chroma_log2_weight_denom, read_ue(r));
    if (t.chroma_log2_weight_denom >= 8) return std::unexpected(error::invalid("chroma_log2_weight_denom out of range"));
    const std::array<std::uint32_t, 2> counts{l0, kind == B ? l1 : 0};
    for (unsigned x = 0; x < 2; ++x) {
        for (std::uint32_t i = 0; i < counts[x]; ++i) {
            WeightEntry e;
            e.luma_weight = 1 << t.luma_log2_weight_denom;
            e.chroma_weight = {1 << t.chroma_log2_weight_denom, 1 << t.chroma_log2_weight_denom};
            PLENK_TRY(e.luma_weight_flag, read_flag(r));
            if (e.luma_weight_flag) {
                PLENK_TRY(e.luma_weight, read_se(r));
                PLENK_TRY(e.luma_offset, read_se(r));
                if (!in_byte_range(e.luma_weight) || !in_byte_range(e.luma_offset)) {
                    return std::unexpected(error::invalid("luma weight out of range"));
                }
            }
            PLENK_TRY(e.chroma_weight_flag, read_flag(r));
            if (e.chroma_weight_flag) {
                for (unsigned c = 0; c < 2; ++c) {
                    PLENK_TRY(e.chroma_weight[c], read_se(r));
                    PLENK_TRY(e.chroma_offset[c], read_se(r));
                    if (!in_byte_range(e.chroma_weight[c]) || !in_byte_range(e.chroma_offset[c])) {
                        return std::unexpected(error::invalid("chroma weight out of range"));
                    }
                }
            }
            t.entries[x].push_back(e);
        }
    }
    return t;
}

std::expected<std::vector<Mmco>, Error> SliceHeader::parse_mmcos(media::BitReader& r) {
    std::vector<Mmco> ops;
    for (;;) {
        Mmco m;
        PLENK_TRY(m.op, read_ue(r));
        if (m.op > 6) return std::unexpected(error::invalid("memory_management_control_operation out of range"));
        if (m.op == 0) break;
        if (m.op == 1 || m.op == 3) {
            PLENK_TRY(m.difference_of_pic_nums_minus1, read_ue(r));
        }
        if (m.op == 2) {
            PLENK_TRY(m.long_term_pic_num, read_ue(r));
        }
        if (m.op == 3 || m.op == 6) {
            PLENK_TRY(m.long_term_frame_idx, read_ue(r));
        }
        if (m.op == 4) {
            PLENK_TRY(m.max_long_term_frame_idx_plus1, read_ue(r));
        }
        if (ops.size() == MAX_LIST_OPS) return std::unexpected(error::invalid("too many MMCOs"));
        ops.push_back(m);
    }
    return ops;
}

std::expected<SliceHeader, Error> SliceHeader::parse(std::span<const std::uint8_t> rbsp, std::uint8_t nal_ref_idc,
                                                     std::uint8_t nal_unit_type, const ParamLookup& lookup) {
    media::BitReader r(rbsp);
    SliceHeader h;
    h.nal_ref_idc = nal_ref_idc;
    h.nal_unit_type = nal_unit_type;
    h.idr = nal_unit_type == 5;
    PLENK_TRY(h.first_mb_in_slice, read_ue(r));
    PLENK_TRY(h.slice_type, read_ue(r));
    if (h.slice_type > 9) return std::unexpected(error::invalid("slice_type out of range"));
    h.slice_kind = static_cast<std::uint8_t>(h.slice_type % 5);
    PLENK_TRY(h.pic_parameter_set_id, read_ue(r));
    if (h.pic_parameter_set_id > 255) return std::unexpected(error::invalid("pic_parameter_set_id out of range"));
    PLENK_TRY(auto sets, lookup(h.pic_parameter_set_id));
    h.pps = std::move(sets.pps);
    h.sps = std::move(sets.sps);
    const params::Pps& pps = *h.pps;
    const params::Sps& sps = *h.sps;
    const std::uint8_t kind = h.slice_kind;

    PLENK_TRY(h.frame_num, read_u(r, sps.log2_max_frame_num));
    if (h.idr) {
        PLENK_TRY(h.idr_pic_id, read_ue(r));
    }
    if (sps.pic_order_cnt_type == 0) {
        PLENK_TRY(h.pic_order_cnt_lsb, read_u(r, sps.log2_max_pic_order_cnt_lsb));
        if (pps.bottom_field_pic_order_in_frame_present_flag) {
            PLENK_TRY(h.delta_pic_order_cnt_bottom, read_se(r));
        }
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        PLENK_TRY(h.delta_pic_order_cnt[0], read_se(r));
        if (pps.bottom_field_pic_order_in_frame_present_flag) {
            PLENK_TRY(h.delta_pic_order_cnt[1], read_se(r));
        }
    }
    if (pps.redundant_pic_cnt_present_flag) {
        PLENK_TRY(h.redundant_pic_cnt, read_ue(r));
    }
    if (kind == B) {
        PLENK_TRY(h.direct_spatial_mv_pred_flag, read_flag(r));
    }
    if (kind == P || kind == SP || kind == B) {
        h.num_ref_idx_l0_active = pps.num_ref_idx_l0_default_active;
        h.num_ref_idx_l1_active = pps.num_ref_idx_l1_default_active;
        PLENK_TRY(h.num_ref_idx_active_override_flag, read_flag(r));
        if (h.num_ref_idx_active_override_flag) {
            PLENK_TRY(h.num_ref_idx_l0_active, read_ue_plus(r, 1));
            if (kind == B) {
                PLENK_TRY(h.num_ref_idx_l1_active, read_ue_plus(r, 1));
            }
        }
        // List 1 exists only in B slices; a P slice does not inherit the PPS's list-1 default.
        if (kind != B) h.num_ref_idx_l1_active = 0;
        if (h.num_ref_idx_l0_active > 16 || h.num_ref_idx_l1_active > 16) {
            return std::unexpected(error::invalid("num_ref_idx_active out of range"));
        }
    }
    PLENK_TRY(h.ref_pic_list_mods, parse_ref_pic_list_mods(r, kind, &h.ref_pic_list_modification_flag));
    if ((pps.weighted_pred_flag && (kind == P || kind == SP)) || (pps.weighted_bipred_idc == 1 && kind == B)) {
        PLENK_TRY(h.pred_weight_table,
                  parse_pred_weight_table(r, sps, kind, h.num_ref_idx_l0_active, h.num_ref_idx_l1_active));
    }
    if (nal_ref_idc != 0) {
        if (h.idr) {
            PLENK_TRY(h.no_output_of_prior_pics_flag, read_flag(r));
            PLENK_TRY(h.long_term_reference_flag, read_flag(r));
        } else {
            PLENK_TRY(h.adaptive_ref_pic_marking_mode_flag, read_flag(r));
            if (h.adaptive_ref_pic_marking_mode_flag) {
                PLENK_TRY(h.mmcos, parse_mmcos(r));
            }
        }
    }
    if (pps.entropy_coding_mode_flag && kind != I && kind != SI) {
        PLENK_TRY(h.cabac_init_idc, read_ue(r));
        if (h.cabac_init_idc > 2) return std::unexpected(error::invalid("cabac_init_idc out of range"));
    }
    PLENK_TRY(h.slice_qp_delta, read_se(r));
    std::int32_t qp;
    if (__builtin_add_overflow(pps.pic_init_qp, h.slice_qp_delta, &qp)) {
        return std::unexpected(error::invalid("slice QP out of range"));
    }
    if (qp < 0 || qp > 51) return std::unexpected(error::invalid(fmt::format("slice QP {} out of range", qp)));
    if (kind == SP) {
        PLENK_TRY(h.sp_for_switch_flag, read_flag(r));
    }
    if (kind == SP || kind == SI) {
        PLENK_TRY(h.slice_qs_delta, read_se(r));
    }
    if (pps.deblocking_filter_control_present_flag) {
        PLENK_TRY(h.disable_deblocking_filter_idc, read_ue(r));
        if (h.disable_deblocking_filter_idc > 2) {
            return std::unexpected(error::invalid("disable_deblocking_filter_idc out of range"));
        }
        if (h.disable_deblocking_filter_idc != 1) {
            PLENK_TRY(h.slice_alpha_c0_offset_div2, read_se(r));
            PLENK_TRY(h.slice_beta_offset_div2, read_se(r));
            const auto ok = [](std::int32_t v) { return v >= -6 && v <= 6; };
            if (!ok(h.slice_alpha_c0_offset_div2) || !ok(h.slice_beta_offset_div2)) {
                return std::unexpected(error::invalid("deblocking offsets out of range"));
            }
        }
    }
    if (pps.num_slice_groups > 1 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        const std::uint64_t units = std::uint64_t{sps.pic_width_in_mbs} * sps.pic_height_in_map_units;
        PLENK_TRY(h.slice_group_change_cycle, read_u(r, static_cast<std::uint32_t>(std::bit_width(units))));
    }
    h.header_bits = r.pos;
    return h;
}

bool SliceHeader::has_mmco5() const {
    return std::any_of(mmcos.begin(), mmcos.end(), [](const Mmco& m) { return m.op == 5; });
}

bool is_new_picture(const SliceHeader& prev, const SliceHeader& next, std::uint32_t pic_order_cnt_type) {
    if (prev.frame_num != next.frame_num || prev.pic_parameter_set_id != next.pic_parameter_set_id ||
        (prev.nal_ref_idc == 0) != (next.nal_ref_idc == 0) || prev.idr != next.idr) {
        return true;
    }
    if (prev.idr && next.idr && prev.idr_pic_id != next.idr_pic_id) return true;
    if (pic_order_cnt_type == 0) {
        return prev.pic_order_cnt_lsb != next.pic_order_cnt_lsb ||
               prev.delta_pic_order_cnt_bottom != next.delta_pic_order_cnt_bottom;
    }
    if (pic_order_cnt_type == 1) return prev.delta_pic_order_cnt != next.delta_pic_order_cnt;
    return false;
}

}  // namespace slice

Poc PocState::compute(const slice::SliceHeader& h, const params::Sps& sps) const {
    Poc out;
    const std::int64_t max_frame_num = std::int64_t{1} << sps.log2_max_frame_num;
    const auto frame_num_offset = [&]() -> std::int32_t {
        if (h.idr) return 0;
        return prev_frame_num > h.frame_num ? sat_add32(prev_frame_num_offset, max_frame_num) : prev_frame_num_offset;
    };
    switch (sps.pic_order_cnt_type) {
        case 0: {
            const std::int32_t prev_msb = h.idr ? 0 : prev_pic_order_cnt_msb;
            const std::int64_t prev_lsb = h.idr ? 0 : prev_pic_order_cnt_lsb;
            const std::int64_t max_lsb = std::int64_t{1} << sps.log2_max_pic_order_cnt_lsb;
            const std::int64_t lsb = h.pic_order_cnt_lsb;
            std::int32_t msb = prev_msb;
            if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
                msb = sat_add32(prev_msb, max_lsb);
            } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
                msb = sat_add32(prev_msb, -max_lsb);
            }
            out.pic_order_cnt_msb = msb;
            out.top = sat_add32(msb, lsb);
            out.bottom = sat_add32(out.top, h.delta_pic_order_cnt_bottom);
            break;
        }
        case 1: {
            out.frame_num_offset = frame_num_offset();
            const std::int64_t cycle = static_cast<std::int64_t>(sps.offset_for_ref_frame.size());
            std::int64_t abs_frame_num = cycle != 0 ? std::int64_t{out.frame_num_offset} + h.frame_num : 0;
            if (h.nal_ref_idc == 0 && abs_frame_num > 0) abs_frame_num -= 1;
            std::int64_t expected = 0;
            if (abs_frame_num > 0) {
                const std::int64_t cycle_cnt = (abs_frame_num - 1) / cycle;
                const std::int64_t in_cycle = (abs_frame_num - 1) % cycle;
                std::int64_t delta = 0;
                for (const auto off : sps.offset_for_ref_frame) delta = sat_add64(delta, off);
                expected = sat_mul64(cycle_cnt, delta);
                for (std::int64_t i = 0; i <= in_cycle; ++i) {
                    expected = sat_add64(expected, sps.offset_for_ref_frame[static_cast<std::size_t>(i)]);
                }
            }
            if (h.nal_ref_idc == 0) expected = sat_add64(expected, sps.offset_for_non_ref_pic);
            const std::int64_t top = sat_add64(expected, h.delta_pic_order_cnt[0]);
            const std::int64_t bottom =
                sat_add64(sat_add64(top, sps.offset_for_top_to_bottom_field), h.delta_pic_order_cnt[1]);
            out.top = clamp32(top);
            out.bottom = clamp32(bottom);
            break;
        }
        default: {
            if (h.idr) return out;
            out.frame_num_offset = frame_num_offset();
            std::int64_t temp = 2 * (std::int64_t{out.frame_num_offset} + h.frame_num);
            if (h.nal_ref_idc == 0) temp -= 1;
            out.top = out.bottom = clamp32(temp);
            break;
        }
    }
    return out;
}

void PocState::update(const slice::SliceHeader& h, const Poc& poc) {
    if (h.has_mmco5()) {
        if (h.nal_ref_idc != 0) {
            prev_pic_order_cnt_msb = 0;
            prev_pic_order_cnt_lsb = sat_add32(poc.top, -std::int64_t{poc.min()});
        }
        prev_frame_num_offset = 0;
        prev_frame_num = 0;
        return;
    }
    if (h.nal_ref_idc != 0) {
        prev_pic_order_cnt_msb = poc.pic_order_cnt_msb;
        prev_pic_order_cnt_lsb = static_cast<std::int32_t>(h.pic_order_cnt_lsb);
    }
    prev_frame_num_offset = poc.frame_num_offset;
    prev_frame_num = h.frame_num;
}

std::int32_t PocState::advance(std::uint32_t frame_num, std::uint32_t max_frame_num) {
    if (frame_num < prev_frame_num) prev_frame_num_offset = sat_add32(prev_frame_num_offset, max_frame_num);
    prev_frame_num = frame_num;
    return prev_frame_num_offset;
}

}  // namespace plenk::video::h264::decode
