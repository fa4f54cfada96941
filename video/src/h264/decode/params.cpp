#include "h264/decode/params.hpp"

#include "h264/decode/syntax_reader.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>
#include <limits>

namespace plenk::video::h264::decode::params {

namespace {

constexpr unsigned list_offset(unsigned i) { return i < 6 ? 384 + 16 * i : 64 * (i - 6); }
constexpr unsigned list_size(unsigned i) { return i < 6 ? 16 : 64; }

bool profile_has_chroma_info(std::uint8_t p) {
    switch (p) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135:
            return true;
        default:
            return false;
    }
}

std::span<const std::uint8_t> default_list(unsigned i) {
    if (i < 3) return DEFAULT_4X4_INTRA;
    if (i < 6) return DEFAULT_4X4_INTER;
    return (i % 2 == 0) ? std::span<const std::uint8_t>(DEFAULT_8X8_INTRA) : std::span<const std::uint8_t>(DEFAULT_8X8_INTER);
}

// Reads one coded list into `out`; a first delta giving 0 selects the default list.
std::expected<void, Error> read_list(media::BitReader& r, unsigned i, std::span<std::uint8_t> out) {
    std::int32_t last = 8, next = 8;
    for (std::size_t j = 0; j < out.size(); ++j) {
        if (next != 0) {
            PLENK_TRY(const std::int32_t delta, read_se(r));
            if (delta < -128 || delta > 127) return std::unexpected(error::invalid("delta_scale out of range"));
            next = (last + delta + 256) % 256;
            if (j == 0 && next == 0) {
                const auto d = default_list(i);
                std::copy(d.begin(), d.end(), out.begin());
                return {};
            }
        }
        out[j] = static_cast<std::uint8_t>(next == 0 ? last : next);
        last = out[j];
    }
    return {};
}

std::uint32_t sub_width_c(const Sps& s) { return s.chroma_format_idc == 3 ? 1 : 2; }
std::uint32_t sub_height_c(const Sps& s) { return s.chroma_format_idc == 1 ? 2 : 1; }

std::uint32_t crop_unit_x(const Sps& s) {
    return (s.separate_colour_plane_flag || s.chroma_format_idc == 0) ? 1 : sub_width_c(s);
}
std::uint32_t crop_unit_y(const Sps& s) {
    const std::uint32_t field = s.frame_mbs_only_flag ? 1 : 2;
    return (s.separate_colour_plane_flag || s.chroma_format_idc == 0) ? field : sub_height_c(s) * field;
}

std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
    return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}
std::uint32_t sat_mul(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t p = std::uint64_t{a} * b;
    return p > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(p);
}

// a + b and u * (a + b) without 32-bit overflow, or nothing.
std::optional<std::uint32_t> crop_span(std::uint32_t unit, std::uint32_t a, std::uint32_t b) {
    if (a > std::numeric_limits<std::uint32_t>::max() - b) return std::nullopt;
    const std::uint64_t p = std::uint64_t{unit} * (a + b);
    if (p > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(p);
}

}  // namespace

ZzLists ZzLists::flat() {
    ZzLists z;
    z.bytes.fill(16);
    return z;
}

std::span<std::uint8_t> ZzLists::list(unsigned i) { return std::span(bytes).subspan(list_offset(i), list_size(i)); }
std::span<const std::uint8_t> ZzLists::list(unsigned i) const {
    return std::span(bytes).subspan(list_offset(i), list_size(i));
}

std::array<std::uint8_t, 480> ZzLists::to_matrices() const {
    std::array<std::uint8_t, 480> m{};
    for (unsigned i = 0; i < 12; ++i) {
        const auto src = list(i);
        const unsigned base = list_offset(i);
        for (unsigned k = 0; k < src.size(); ++k) {
            const unsigned raster = i < 6 ? ZIGZAG_4X4[k] : ZIGZAG_8X8[k];
            m[base + raster] = src[k];
        }
    }
    return m;
}

std::expected<ScalingLists, Error> parse_scaling_lists(media::BitReader& r, unsigned count, const ZzLists* fallback) {
    ScalingLists out;
    out.lists = ZzLists::flat();
    for (unsigned i = 0; i < 12; ++i) {
        bool present = false;
        if (i < count) {
            PLENK_TRY(present, read_flag(r));
        }
        if (present) {
            out.present = static_cast<std::uint16_t>(out.present | (1u << i));
            PLENK_CHECK(read_list(r, i, out.lists.list(i)));
            continue;
        }
        auto dst = out.lists.list(i);
        std::span<const std::uint8_t> src;
        if (i == 0 || i == 3 || i == 6 || i == 7) {
            src = fallback ? fallback->list(i) : default_list(i);
        } else if (i < 6) {
            src = out.lists.list(i - 1);
        } else {
            src = out.lists.list(i - 2);
        }
        std::copy(src.begin(), src.end(), dst.begin());
    }
    return out;
}

std::expected<HrdParameters, Error> parse_hrd(media::BitReader& r) {
    HrdParameters h;
    PLENK_TRY(h.cpb_cnt, read_ue_plus(r, 1));
    if (h.cpb_cnt > 32) return std::unexpected(error::invalid("cpb_cnt_minus1 out of range"));
    PLENK_TRY(const auto brs, read_u(r, 4));
    PLENK_TRY(const auto css, read_u(r, 4));
    h.bit_rate_scale = static_cast<std::uint8_t>(brs);
    h.cpb_size_scale = static_cast<std::uint8_t>(css);
    for (std::uint32_t i = 0; i < h.cpb_cnt; ++i) {
        PLENK_TRY(const auto br, read_ue(r));
        PLENK_TRY(const auto cs, read_ue(r));
        PLENK_TRY(const bool cbr, read_flag(r));
        h.bit_rate_value_minus1.push_back(br);
        h.cpb_size_value_minus1.push_back(cs);
        h.cbr_flag.push_back(cbr);
    }
    PLENK_TRY(const auto a, read_u(r, 5));
    PLENK_TRY(const auto b, read_u(r, 5));
    PLENK_TRY(const auto c, read_u(r, 5));
    PLENK_TRY(const auto d, read_u(r, 5));
    h.initial_cpb_removal_delay_length = static_cast<std::uint8_t>(a + 1);
    h.cpb_removal_delay_length = static_cast<std::uint8_t>(b + 1);
    h.dpb_output_delay_length = static_cast<std::uint8_t>(c + 1);
    h.time_offset_length = static_cast<std::uint8_t>(d);
    return h;
}

namespace {

std::expected<BitstreamRestriction, Error> parse_restriction(media::BitReader& r) {
    BitstreamRestriction b;
    PLENK_TRY(b.motion_vectors_over_pic_boundaries_flag, read_flag(r));
    PLENK_TRY(b.max_bytes_per_pic_denom, read_ue(r));
    PLENK_TRY(b.max_bits_per_mb_denom, read_ue(r));
    PLENK_TRY(b.log2_max_mv_length_horizontal, read_ue(r));
    PLENK_TRY(b.log2_max_mv_length_vertical, read_ue(r));
    PLENK_TRY(b.max_num_reorder_frames, read_ue(r));
    PLENK_TRY(b.max_dec_frame_buffering, read_ue(r));
    return b;
}

}  // namespace

std::expected<Vui, Error> parse_vui(media::BitReader& r) {
    Vui v;
    PLENK_TRY(v.aspect_ratio_info_present_flag, read_flag(r));
    if (v.aspect_ratio_info_present_flag) {
        PLENK_TRY(const auto idc, read_u(r, 8));
        v.aspect_ratio_idc = static_cast<std::uint8_t>(idc);
        if (idc == 255) {
            PLENK_TRY(const auto w, read_u(r, 16));
            PLENK_TRY(const auto h, read_u(r, 16));
            v.sar_width = static_cast<std::uint16_t>(w);
            v.sar_height = static_cast<std::uint16_t>(h);
        } else if (idc < SAMPLE_ASPECT_RATIO.size()) {
            v.sar_width = SAMPLE_ASPECT_RATIO[idc].sar_width;
            v.sar_height = SAMPLE_ASPECT_RATIO[idc].sar_height;
        }
    }
    PLENK_TRY(const bool overscan_info, read_flag(r));
    if (overscan_info) {
        PLENK_TRY(v.overscan_appropriate_flag, read_flag(r));
    }
    PLENK_TRY(v.video_signal_type_present_flag, read_flag(r));
    if (v.video_signal_type_present_flag) {
        PLENK_TRY(const auto fmt, read_u(r, 3));
        v.video_format = static_cast<std::uint8_t>(fmt);
        PLENK_TRY(v.video_full_range_flag, read_flag(r));
        PLENK_TRY(v.colour_description_present_flag, read_flag(r));
        if (v.colour_description_present_flag) {
            PLENK_TRY(const auto cp, read_u(r, 8));
            PLENK_TRY(const auto tc, read_u(r, 8));
            PLENK_TRY(const auto mc, read_u(r, 8));
            v.colour_primaries = static_cast<std::uint8_t>(cp);
            v.transfer_characteristics = static_cast<std::uint8_t>(tc);
            v.matrix_coefficients = static_cast<std::uint8_t>(mc);
        }
    }
    PLENK_TRY(const bool chroma_loc, read_flag(r));
    if (chroma_loc) {
        ChromaLoc c;
        PLENK_TRY(c.top_field, read_ue(r));
        PLENK_TRY(c.bottom_field, read_ue(r));
        v.chroma_loc = c;
    }
    PLENK_TRY(const bool timing, read_flag(r));
    if (timing) {
        Timing t;
        PLENK_TRY(t.num_units_in_tick, read_u(r, 32));
        PLENK_TRY(t.time_scale, read_u(r, 32));
        PLENK_TRY(t.fixed_frame_rate_flag, read_flag(r));
        v.timing = t;
    }
    PLENK_TRY(const bool nal_hrd, read_flag(r));
    if (nal_hrd) {
        PLENK_TRY(v.nal_hrd, parse_hrd(r));
    }
    PLENK_TRY(const bool vcl_hrd, read_flag(r));
    if (vcl_hrd) {
        PLENK_TRY(v.vcl_hrd, parse_hrd(r));
    }
    if (nal_hrd || vcl_hrd) {
        PLENK_TRY(v.low_delay_hrd_flag, read_flag(r));
    }
    PLENK_TRY(v.pic_struct_present_flag, read_flag(r));
    // The restriction is optional at the very end: a VUI cut short there simply has none.
    if (r.bits_left() > 0) {
        const auto flag = r.read_flag();
        if (flag && *flag) {
            if (auto b = parse_restriction(r)) v.bitstream_restriction = *b;
        }
    }
    return v;
}

std::expected<Sps, Error> Sps::parse(std::span<const std::uint8_t> rbsp) {
    media::BitReader r(rbsp);
    Sps s;
    PLENK_TRY(const auto profile, read_u(r, 8));
    PLENK_TRY(const auto constraints, read_u(r, 8));
    PLENK_TRY(const auto level, read_u(r, 8));
    s.profile_idc = static_cast<std::uint8_t>(profile);
    s.constraint_flags = static_cast<std::uint8_t>(constraints);
    s.level_idc = static_cast<std::uint8_t>(level);
    PLENK_TRY(s.seq_parameter_set_id, read_ue(r));
    if (s.seq_parameter_set_id > 31) {
        return std::unexpected(error::invalid(fmt::format("seq_parameter_set_id {} out of range", s.seq_parameter_set_id)));
    }
    if (profile_has_chroma_info(s.profile_idc)) {
        PLENK_TRY(s.chroma_format_idc, read_ue(r));
        if (s.chroma_format_idc > 3) return std::unexpected(error::invalid("chroma_format_idc out of range"));
        if (s.chroma_format_idc == 3) {
            PLENK_TRY(s.separate_colour_plane_flag, read_flag(r));
        }
        PLENK_TRY(s.bit_depth_luma, read_ue_plus(r, 8));
        PLENK_TRY(s.bit_depth_chroma, read_ue_plus(r, 8));
        if (s.bit_depth_luma > 14 || s.bit_depth_chroma > 14) {
            return std::unexpected(error::invalid("bit depth out of range"));
        }
        PLENK_TRY(s.qpprime_y_zero_transform_bypass_flag, read_flag(r));
        PLENK_TRY(s.seq_scaling_matrix_present_flag, read_flag(r));
        if (s.seq_scaling_matrix_present_flag) {
            PLENK_TRY(const auto lists, parse_scaling_lists(r, s.chroma_format_idc == 3 ? 12 : 8, nullptr));
            s.scaling_lists = lists.lists;
            s.scaling_list_present = lists.present;
        }
    }
    PLENK_TRY(s.log2_max_frame_num, read_ue_plus(r, 4));
    if (s.log2_max_frame_num > 16) return std::unexpected(error::invalid("log2_max_frame_num out of range"));
    PLENK_TRY(s.pic_order_cnt_type, read_ue(r));
    if (s.pic_order_cnt_type >= 3) return std::unexpected(error::invalid("pic_order_cnt_type out of range"));
    if (s.pic_order_cnt_type == 0) {
        PLENK_TRY(s.log2_max_pic_order_cnt_lsb, read_ue_plus(r, 4));
        if (s.log2_max_pic_order_cnt_lsb > 16) {
            return std::unexpected(error::invalid("log2_max_pic_order_cnt_lsb out of range"));
        }
    } else if (s.pic_order_cnt_type == 1) {
        PLENK_TRY(s.delta_pic_order_always_zero_flag, read_flag(r));
        PLENK_TRY(s.offset_for_non_ref_pic, read_se(r));
        PLENK_TRY(s.offset_for_top_to_bottom_field, read_se(r));
        PLENK_TRY(const auto cycle, read_ue(r));
        if (cycle > 255) return std::unexpected(error::invalid("num_ref_frames_in_pic_order_cnt_cycle out of range"));
        s.offset_for_ref_frame.reserve(cycle);
        for (std::uint32_t i = 0; i < cycle; ++i) {
            PLENK_TRY(const auto off, read_se(r));
            s.offset_for_ref_frame.push_back(off);
        }
    }
    PLENK_TRY(s.max_num_ref_frames, read_ue(r));
    if (s.max_num_ref_frames > 16) return std::unexpected(error::invalid("max_num_ref_frames out of range"));
    PLENK_TRY(s.gaps_in_frame_num_value_allowed_flag, read_flag(r));
    PLENK_TRY(s.pic_width_in_mbs, read_ue_plus(r, 1));
    PLENK_TRY(s.pic_height_in_map_units, read_ue_plus(r, 1));
    if (s.pic_width_in_mbs > 1024 || s.pic_height_in_map_units > 1024) {
        return std::unexpected(error::invalid("picture too large"));
    }
    PLENK_TRY(s.frame_mbs_only_flag, read_flag(r));
    if (!s.frame_mbs_only_flag) {
        PLENK_TRY(s.mb_adaptive_frame_field_flag, read_flag(r));
    }
    PLENK_TRY(s.direct_8x8_inference_flag, read_flag(r));
    PLENK_TRY(const bool cropping, read_flag(r));
    if (cropping) {
        FrameCrop c;
        PLENK_TRY(c.left, read_ue(r));
        PLENK_TRY(c.right, read_ue(r));
        PLENK_TRY(c.top, read_ue(r));
        PLENK_TRY(c.bottom, read_ue(r));
        s.frame_crop = c;
    }
    PLENK_TRY(const bool vui, read_flag(r));
    if (vui) {
        PLENK_TRY(s.vui, parse_vui(r));
    }
    s.scaling_matrices = s.seq_scaling_matrix_present_flag ? s.scaling_lists.to_matrices() : ZzLists::flat().bytes;
    if (s.frame_crop) {
        const auto& c = *s.frame_crop;
        const auto w = crop_span(crop_unit_x(s), c.left, c.right);
        const auto h = crop_span(crop_unit_y(s), c.top, c.bottom);
        if (!w || !h || *w >= 16 * s.pic_width_in_mbs || *h >= 16 * s.frame_height_in_mbs()) {
            return std::unexpected(error::invalid("frame cropping exceeds picture size"));
        }
    }
    return s;
}

std::expected<void, Error> Sps::check_supported_with_limit(std::uint64_t max_luma_samples) const {
    const std::uint64_t samples = std::uint64_t{16} * pic_width_in_mbs * 16 * frame_height_in_mbs();
    if (samples > max_luma_samples) {
        return std::unexpected(error::unsupported("picture dimensions exceed the decoder memory limit"));
    }
    if (!frame_mbs_only_flag) return std::unexpected(error::unsupported("interlaced (field / MBAFF) coding"));
    if (separate_colour_plane_flag || chroma_format_idc != 1) {
        return std::unexpected(
            error::unsupported(fmt::format("chroma_format_idc {} (only 4:2:0 is implemented)", chroma_format_idc)));
    }
    if (bit_depth_luma != 8 || bit_depth_chroma != 8) {
        return std::unexpected(error::unsupported(
            fmt::format("bit depth luma {} chroma {} (only 8-bit is implemented)", bit_depth_luma, bit_depth_chroma)));
    }
    if (qpprime_y_zero_transform_bypass_flag) {
        return std::unexpected(error::unsupported("qpprime_y_zero_transform_bypass (lossless)"));
    }
    return {};
}

std::uint32_t Sps::max_dpb_frames() const {
    std::uint8_t level = level_idc;
    const bool high = profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 44 ||
                      profile_idc == 244;
    if (level == 11 && constraint_set3_flag() && !high) level = 9;  // level 1b
    std::uint32_t max_dpb_mbs = 184320;
    for (const auto& l : LEVEL_LIMITS) {
        if (l.level_idc == level) max_dpb_mbs = l.max_dpb_mbs;
    }
    const std::uint32_t frame_mbs = sat_mul(pic_width_in_mbs, frame_height_in_mbs());
    const std::uint32_t level_frames =
        frame_mbs > max_dpb_mbs ? 1 : std::min<std::uint32_t>(max_dpb_mbs / std::max<std::uint32_t>(frame_mbs, 1), 16);
    std::uint32_t n = level_frames;
    if (vui && vui->bitstream_restriction) n = std::min<std::uint32_t>(vui->bitstream_restriction->max_dec_frame_buffering, 16);
    return std::max({n, max_num_ref_frames, 1u});
}

CropRect Sps::crop_rect() const {
    const std::uint32_t w = 16 * pic_width_in_mbs;
    const std::uint32_t h = 16 * frame_height_in_mbs();
    if (!frame_crop) return {0, 0, w, h};
    const auto& c = *frame_crop;
    const std::uint32_t ux = crop_unit_x(*this), uy = crop_unit_y(*this);
    const std::uint32_t cw = sat_mul(ux, sat_add(c.left, c.right));
    const std::uint32_t ch = sat_mul(uy, sat_add(c.top, c.bottom));
    return {sat_mul(ux, c.left), sat_mul(uy, c.top), cw >= w ? 1 : w - cw, ch >= h ? 1 : h - ch};
}

std::expected<Pps, Error> Pps::parse(std::span<const std::uint8_t> rbsp, const SpsTable& table) {
    media::BitReader r(rbsp);
    Pps p;
    PLENK_TRY(p.pic_parameter_set_id, read_ue(r));
    if (p.pic_parameter_set_id > 255) return std::unexpected(error::invalid("pic_parameter_set_id out of range"));
    PLENK_TRY(p.seq_parameter_set_id, read_ue(r));
    if (p.seq_parameter_set_id > 31) return std::unexpected(error::invalid("seq_parameter_set_id out of range"));
    const Sps* sps = table[p.seq_parameter_set_id].get();
    if (sps == nullptr) {
        return std::unexpected(error::missing_parameter_set(
            fmt::format("SPS {} for PPS {}", p.seq_parameter_set_id, p.pic_parameter_set_id)));
    }
    PLENK_TRY(p.entropy_coding_mode_flag, read_flag(r));
    PLENK_TRY(p.bottom_field_pic_order_in_frame_present_flag, read_flag(r));
    PLENK_TRY(const auto groups_minus1, read_ue(r));
    if (groups_minus1 > 7) return std::unexpected(error::invalid("num_slice_groups out of range"));
    p.num_slice_groups = groups_minus1 + 1;
    if (p.num_slice_groups > 1) {
        PLENK_TRY(p.slice_group_map_type, read_ue(r));
        const auto t = p.slice_group_map_type;
        if (t == 0) {
            for (std::uint32_t i = 0; i < p.num_slice_groups; ++i) PLENK_CHECK(read_ue(r));
        } else if (t == 2) {
            for (std::uint32_t i = 0; i + 1 < p.num_slice_groups; ++i) {
                PLENK_CHECK(read_ue(r));
                PLENK_CHECK(read_ue(r));
            }
        } else if (t >= 3 && t <= 5) {
            PLENK_CHECK(read_flag(r));
            PLENK_CHECK(read_ue(r));
        } else if (t == 6) {
            PLENK_TRY(const auto size_minus1, read_ue(r));
            const std::uint64_t units = std::uint64_t{sps->pic_width_in_mbs} * sps->pic_height_in_map_units;
            if (units > std::numeric_limits<std::uint32_t>::max() || size_minus1 >= units) {
                return std::unexpected(error::invalid("pic_size_in_map_units out of range"));
            }
            const std::uint32_t bits = std::bit_width(p.num_slice_groups - 1);
            for (std::uint64_t i = 0; i <= size_minus1; ++i) PLENK_CHECK(read_u(r, bits));
        }
    }
    PLENK_TRY(p.num_ref_idx_l0_default_active, read_ue_plus(r, 1));
    PLENK_TRY(p.num_ref_idx_l1_default_active, read_ue_plus(r, 1));
    if (p.num_ref_idx_l0_default_active > 32 || p.num_ref_idx_l1_default_active > 32) {
        return std::unexpected(error::invalid("num_ref_idx_default_active out of range"));
    }
    PLENK_TRY(p.weighted_pred_flag, read_flag(r));
    PLENK_TRY(const auto bipred, read_u(r, 2));
    p.weighted_bipred_idc = std::min<std::uint32_t>(bipred, 2);
    PLENK_TRY(const std::int32_t qp_minus26, read_se(r));
    const std::int32_t qp_low = -(26 + 6 * (static_cast<std::int32_t>(sps->bit_depth_luma) - 8));
    if (qp_minus26 < qp_low || qp_minus26 > 25) return std::unexpected(error::invalid("pic_init_qp_minus26 out of range"));
    p.pic_init_qp = 26 + qp_minus26;
    PLENK_TRY(const std::int32_t qs_minus26, read_se(r));
    if (qs_minus26 < -26 || qs_minus26 > 25) return std::unexpected(error::invalid("pic_init_qs_minus26 out of range"));
    p.pic_init_qs = 26 + qs_minus26;
    PLENK_TRY(p.chroma_qp_index_offset, read_se(r));
    if (p.chroma_qp_index_offset < -12 || p.chroma_qp_index_offset > 12) {
        return std::unexpected(error::invalid("chroma_qp_index_offset out of range"));
    }
    PLENK_TRY(p.deblocking_filter_control_present_flag, read_flag(r));
    PLENK_TRY(p.constrained_intra_pred_flag, read_flag(r));
    PLENK_TRY(p.redundant_pic_cnt_present_flag, read_flag(r));
    p.scaling_matrices = sps->scaling_matrices;
    p.second_chroma_qp_index_offset = p.chroma_qp_index_offset;
    if (r.more_rbsp_data()) {
        p.tail_present = true;
        PLENK_TRY(p.transform_8x8_mode_flag, read_flag(r));
        PLENK_TRY(p.pic_scaling_matrix_present_flag, read_flag(r));
        if (p.pic_scaling_matrix_present_flag) {
            const unsigned count = 6 + (p.transform_8x8_mode_flag ? (sps->chroma_format_idc == 3 ? 6 : 2) : 0);
            PLENK_TRY(const auto lists, parse_scaling_lists(r, count, sps->seq_scaling_matrix_present_flag
                                                                          ? &sps->scaling_lists
                                                                          : nullptr));
            p.scaling_lists = lists.lists;
            p.scaling_list_present = lists.present;
            p.scaling_matrices = lists.lists.to_matrices();
        }
        PLENK_TRY(p.second_chroma_qp_index_offset, read_se(r));
        if (p.second_chroma_qp_index_offset < -12 || p.second_chroma_qp_index_offset > 12) {
            return std::unexpected(error::invalid("second_chroma_qp_index_offset out of range"));
        }
    }
    return p;
}

}  // namespace plenk::video::h264::decode::params
