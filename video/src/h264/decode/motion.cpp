// Motion of inter macroblocks: neighbour motion, the median predictor, P_Skip and B_Skip,
// coded partitions and sub-macroblocks, and the spatial and temporal direct modes.

#include "h264/decode/slice_decoder.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/syntax_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plenk::video::h264::decode {

namespace {

std::uint16_t pack_refs(std::int32_t r0, std::int32_t r1) {
    const auto b = [](std::int32_t r) -> std::uint16_t { return r < 0 ? 0xFF : static_cast<std::uint16_t>(r & 0xFF); };
    return static_cast<std::uint16_t>(b(r0) | (b(r1) << 8));
}

std::uint64_t pack_mvs(Mv a, Mv b) {
    const auto m = [](Mv v) -> std::uint64_t {
        return std::uint64_t{static_cast<std::uint16_t>(v.x)} | (std::uint64_t{static_cast<std::uint16_t>(v.y)} << 16);
    };
    return m(a) | (m(b) << 32);
}

Mv unpack_mv(std::uint64_t v) {
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>((v >> 16) & 0xFFFF))};
}

std::int16_t median(std::int16_t a, std::int16_t b, std::int16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

std::int32_t min_positive(std::int32_t a, std::int32_t b) { return (a >= 0 && b >= 0) ? std::min(a, b) : std::max(a, b); }

// The motion vector prediction from neighbours A, B and C (C already replaced by D where
// unavailable).
Mv predict_from(NbMotion a, NbMotion b, NbMotion c, std::int32_t ref, unsigned shape, bool second) {
    if (shape == 2) {
        if (second && c.ref == ref) return c.mv;
        if (!second && a.ref == ref) return a.mv;
    } else if (shape == 1) {
        if (second && a.ref == ref) return a.mv;
        if (!second && b.ref == ref) return b.mv;
    }
    if (!b.available && !c.available && a.available) b = c = a;
    const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (matches == 1) {
        if (a.ref == ref) return a.mv;
        if (b.ref == ref) return b.mv;
        return c.mv;
    }
    return {median(a.mv.x, b.mv.x, c.mv.x), median(a.mv.y, b.mv.y, c.mv.y)};
}

}  // namespace

Mv SliceDecoder::mvp(unsigned list, int x, int y, int w, std::int32_t ref, unsigned shape, bool second) const {
    const NbMotion a = nb_motion(list, x - 1, y);
    const NbMotion b = nb_motion(list, x, y - 1);
    NbMotion c = nb_motion(list, x + w, y - 1);
    if (!c.available) c = nb_motion(list, x - 1, y - 1);
    return predict_from(a, b, c, ref, shape, second);
}

void SliceDecoder::set_motion(unsigned x, unsigned y, unsigned w, unsigned h, std::uint16_t refs, std::uint64_t mvs) {
    require(x + w <= 4 && y + h <= 4);
    MbState& m = cur();
    const std::int8_t r[2] = {static_cast<std::int8_t>(refs & 0xFF), static_cast<std::int8_t>(refs >> 8)};
    const Mv v[2] = {unpack_mv(mvs), unpack_mv(mvs >> 32)};
    for (unsigned by = y; by < y + h; ++by) {
        for (unsigned bx = x; bx < x + w; ++bx) {
            for (unsigned l = 0; l < 2; ++l) m.mv[l][by * 4 + bx] = r[l] < 0 ? Mv{} : v[l];
            done_4x4 = static_cast<std::uint16_t>(done_4x4 | (1u << (by * 4 + bx)));
            for (unsigned l = 0; l < 2; ++l) m.ref_idx[l][2 * (by / 2) + bx / 2] = r[l];
        }
    }
}

bool SliceDecoder::uniform_motion(std::span<const MbState> mbs, std::uint32_t addr) {
    return decode::uniform_motion(mbs[checked(addr, mbs.size())]);
}

std::expected<void, Error> SliceDecoder::decode_skip() {
    clear_scratch();
    const bool is_b = hdr_.slice_kind == slice::B;
    mb_kind = is_b ? MB_B_SKIP : MB_P_SKIP;
    MbState& m = cur();
    m.kind = mb_kind;
    store_qp();
    if (is_b) {
        derive_direct(15);
    } else {
        if (ref_lists_.list0.empty()) return std::unexpected(error::invalid("P_Skip with empty reference list"));
        Mv v{};
        const NbMotion a = nb_motion(0, -1, 0), b = nb_motion(0, 0, -1);
        const bool zero = !a.available || !b.available || (a.ref == 0 && a.mv == Mv{}) || (b.ref == 0 && b.mv == Mv{});
        if (!zero) v = mvp(0, 0, 0, 4, 0, 0, false);
        set_motion(0, 0, 4, 4, pack_refs(0, -1), pack_mvs(v, Mv{}));
    }
    prefetch_inter(64);
    prefetch_own_lines(64);
    predict_inter();
    last_qp_delta_nonzero = false;
    return {};
}

std::expected<void, Error> SliceDecoder::derive_inter_motion() {
    if (mb_kind == MB_B_SKIP || mb_kind == MB_B_DIRECT) {
        derive_direct(15);
        return {};
    }
    if (mb_shape < 3) {
        const unsigned parts = mb_shape == 0 ? 1 : 2;
        for (unsigned p = 0; p < parts; ++p) {
            const auto& rect = PART_RECT[mb_shape][p];
            std::int32_t refs[2] = {-1, -1};
            Mv mvs[2]{};
            for (unsigned l = 0; l < 2; ++l) {
                if (!((part_pred[p] >> l) & 1)) continue;
                refs[l] = ref_idx[l][p];
                PLENK_CHECK(check_ref(l, refs[l]));
                const Mv pred = mvp(l, rect[0], rect[1], rect[2], refs[l], mb_shape, p == 1);
                mvs[l] = {wrap_add16(pred.x, mvd[l][p][0].x), wrap_add16(pred.y, mvd[l][p][0].y)};
            }
            set_motion(rect[0], rect[1], rect[2], rect[3], pack_refs(refs[0], refs[1]), pack_mvs(mvs[0], mvs[1]));
        }
        return {};
    }
    for (unsigned k = 0; k < 4; ++k) {
        if (sub_mb[k].direct) {
            derive_direct(1u << k);
            continue;
        }
        std::int32_t refs[2] = {-1, -1};
        for (unsigned l = 0; l < 2; ++l) {
            if (!((sub_mb[k].pred >> l) & 1)) continue;
            refs[l] = ref_idx[l][k];
            PLENK_CHECK(check_ref(l, refs[l]));
        }
        const SubShape& s = SUB_SHAPE[sub_mb[k].shape & 3];
        const unsigned ox = 2 * (k % 2), oy = 2 * (k / 2);
        for (unsigned j = 0; j < s.count; ++j) {
            const unsigned x = ox + s.off[j][0], y = oy + s.off[j][1];
            Mv mvs[2]{};
            for (unsigned l = 0; l < 2; ++l) {
                if (refs[l] < 0) continue;
                const Mv pred = mvp(l, static_cast<int>(x), static_cast<int>(y), s.w, refs[l], 0, false);
                mvs[l] = {wrap_add16(pred.x, mvd[l][k][j].x), wrap_add16(pred.y, mvd[l][k][j].y)};
            }
            set_motion(x, y, s.w, s.h, pack_refs(refs[0], refs[1]), pack_mvs(mvs[0], mvs[1]));
        }
    }
    return {};
}

void SliceDecoder::derive_direct(unsigned mask) {
    const bool spatial = hdr_.direct_spatial_mv_pred_flag;
    const bool inference = sps_.direct_8x8_inference_flag;
    std::int32_t sp_ref[2] = {-1, -1};
    Mv sp_mv[2]{};
    bool direct_zero = false;
    if (spatial) {
        // From the neighbouring macroblocks only, never from blocks of this one; the same
        // neighbours give the 16x16 prediction below.
        NbMotion nb[2][3];
        for (unsigned l = 0; l < 2; ++l) {
            nb[l][0] = nb_motion(l, -1, 0);
            nb[l][1] = nb_motion(l, 0, -1);
            nb[l][2] = nb_motion(l, 4, -1);
            if (!nb[l][2].available) nb[l][2] = nb_motion(l, -1, -1);
            sp_ref[l] = min_positive(nb[l][0].ref, min_positive(nb[l][1].ref, nb[l][2].ref));
        }
        if (sp_ref[0] < 0 && sp_ref[1] < 0) {
            sp_ref[0] = sp_ref[1] = 0;
            direct_zero = true;
        } else {
            for (unsigned l = 0; l < 2; ++l) {
                if (sp_ref[l] >= 0) sp_mv[l] = predict_from(nb[l][0], nb[l][1], nb[l][2], sp_ref[l], 0, false);
            }
        }
    }

    const FrameRef* col = ref_lists_.list1.empty() ? nullptr : &ref_lists_.list1.front().frame;
    const bool col_usable = col && (*col)->mb_width == mb_width_ && mb_y_ < (*col)->mb_height();
    const FrameRow* row = col_usable ? &(*col)->wait_row(mb_y_) : nullptr;
    if (row && mb_x_ + 2 < mb_width_) {
        // The co-located motion of the macroblocks ahead, read soon by their direct blocks.
        for (unsigned l = 0; l < 2; ++l) __builtin_prefetch(row->mv[l].data() + (std::size_t{mb_x_} + 2) * 16);
    }
    const bool col_short_term = !ref_lists_.list1.empty() && !ref_lists_.list1.front().long_term;

    MbState& m = cur();
    if (spatial && inference) {
        // Each partition takes the spatial prediction, or a zero vector in a list whose
        // reference index is 0 where the co-located corner block is still (reference 0, both
        // components within one quarter sample). Only that test looks at the co-located
        // picture, and only when a list has index 0.
        unsigned still = 0;
        if (!direct_zero && (sp_ref[0] == 0 || sp_ref[1] == 0) && col_short_term && row && !row->intra[mb_x_]) {
            for (unsigned k = 0; k < 4; ++k) {
                if (!((mask >> k) & 1)) continue;
                const std::size_t p = std::size_t{mb_x_} * 4 + k;
                const unsigned l = row->ref_idx[0][p] < 0 ? 1 : 0;
                if (row->ref_idx[l][p] != 0) continue;
                const Mv c = row->mv[l][std::size_t{mb_x_} * 16 + (k == 0 ? 0 : k == 1 ? 3 : k == 2 ? 12 : 15)];
                if (c.x >= -1 && c.x <= 1 && c.y >= -1 && c.y <= 1) still |= 1u << k;
            }
        }
        for (unsigned l = 0; l < 2; ++l) {
            const Mv moving = direct_zero || sp_ref[l] < 0 ? Mv{} : sp_mv[l];
            const bool zero_when_still = sp_ref[l] == 0;
            for (unsigned k = 0; k < 4; ++k) {
                if (!((mask >> k) & 1)) continue;
                const Mv v = zero_when_still && ((still >> k) & 1) ? Mv{} : moving;
                // Two vectors per line of the partition in one store each: stored one by one
                // and read back, they would stall on store forwarding.
                const std::uint64_t pair = std::uint64_t{std::bit_cast<std::uint32_t>(v)} * 0x1'0000'0001u;
                const unsigned at = 8 * (k / 2) + 2 * (k % 2);
                std::memcpy(static_cast<void*>(&m.mv[l][at]), &pair, sizeof pair);
                std::memcpy(static_cast<void*>(&m.mv[l][at + 4]), &pair, sizeof pair);
                m.ref_idx[l][k] = static_cast<std::int8_t>(sp_ref[l]);
            }
        }
        for (unsigned k = 0; k < 4; ++k) {
            if ((mask >> k) & 1) done_4x4 = static_cast<std::uint16_t>(done_4x4 | (0x33u << (8 * (k / 2) + 2 * (k % 2))));
        }
        syn().direct_8x8 = static_cast<std::uint8_t>(syn().direct_8x8 | mask);
        return;
    }
    for (unsigned k = 0; k < 4; ++k) {
        if (!((mask >> k) & 1)) continue;
        const unsigned ox = 2 * (k % 2), oy = 2 * (k / 2);
        std::int32_t refs[2] = {0, 0};
        // With inference the co-located corner of the macroblock gives the motion of the
        // whole partition; without it every block has its own co-located block.
        for (unsigned j = 0; j < (inference ? 1u : 4u); ++j) {
            const unsigned x = ox + j % 2, y = oy + j / 2;
            const unsigned col_blk = inference ? (k == 0 ? 0 : k == 1 ? 3 : k == 2 ? 12 : 15) : y * 4 + x;
            std::int32_t ref_col = -1;
            Mv mv_col{};
            std::int32_t ref_id_col = -1;
            if (row && !row->intra[mb_x_]) {
                const std::size_t p = std::size_t{mb_x_} * 4 + k;
                const std::size_t b = std::size_t{mb_x_} * 16 + col_blk;
                unsigned l = 0;
                if (row->ref_idx[0][p] < 0) l = 1;
                ref_col = row->ref_idx[l][p];
                if (ref_col >= 0) {
                    mv_col = row->mv[l][b];
                    ref_id_col = row->ref_id[l][p];
                } else {
                    ref_col = -1;
                }
            }
            Mv out[2]{};
            if (spatial) {
                refs[0] = sp_ref[0];
                refs[1] = sp_ref[1];
                const bool col_zero = col_short_term && ref_col == 0 && mv_col.x >= -1 && mv_col.x <= 1 &&
                                      mv_col.y >= -1 && mv_col.y <= 1;
                for (unsigned l = 0; l < 2; ++l) {
                    if (direct_zero || sp_ref[l] < 0 || (sp_ref[l] == 0 && col_zero)) out[l] = Mv{};
                    else out[l] = sp_mv[l];
                }
            } else {
                std::int32_t r0 = 0;
                if (ref_col >= 0 && ref_id_col >= 0) {
                    const auto& l0 = ref_lists_.list0;
                    for (std::size_t i = 0; i < l0.size(); ++i) {
                        if (static_cast<std::int64_t>(l0[i].frame->id) == ref_id_col) {
                            r0 = static_cast<std::int32_t>(i);
                            break;
                        }
                    }
                }
                refs[0] = r0;
                refs[1] = 0;
                const std::size_t ri = static_cast<std::size_t>(r0);
                if (ri >= direct_scale_.size() || direct_scale_[ri].second) {
                    out[0] = mv_col;
                    out[1] = Mv{};
                } else {
                    const std::int32_t s = direct_scale_[ri].first;
                    const std::int32_t x0 = (s * mv_col.x + 128) >> 8, y0 = (s * mv_col.y + 128) >> 8;
                    out[0] = {sat_i16(x0), sat_i16(y0)};
                    out[1] = {sat_i16(x0 - mv_col.x), sat_i16(y0 - mv_col.y)};
                }
            }
            for (unsigned l = 0; l < 2; ++l) {
                const Mv v = refs[l] < 0 ? Mv{} : out[l];
                if (inference) {
                    // Two vectors per line of the partition in one store each: stored
                    // one by one and read back, they would stall on store forwarding.
                    const std::uint64_t pair = std::uint64_t{std::bit_cast<std::uint32_t>(v)} * 0x1'0000'0001u;
                    std::memcpy(static_cast<void*>(&m.mv[l][y * 4 + x]), &pair, sizeof pair);
                    std::memcpy(static_cast<void*>(&m.mv[l][y * 4 + x + 4]), &pair, sizeof pair);
                } else {
                    m.mv[l][y * 4 + x] = v;
                }
            }
        }
        done_4x4 = static_cast<std::uint16_t>(done_4x4 | (0x33u << (oy * 4 + ox)));
        for (unsigned l = 0; l < 2; ++l) m.ref_idx[l][k] = static_cast<std::int8_t>(refs[l]);
    }
    syn().direct_8x8 = static_cast<std::uint8_t>(syn().direct_8x8 | mask);
}

}  // namespace plenk::video::h264::decode
