// The CABAC slice data loop, macroblock layer and residual syntax; each macroblock is
// reconstructed as soon as its syntax is read.

#include "h264/decode/cabac.hpp"
#include "h264/decode/fault.hpp"
#include "h264/decode/slice_decoder.hpp"
#include "h264/decode/syntax_reader.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace plenk::video::h264::decode {

namespace {

// Context bases of the syntax elements (ctxIdxOffset).
constexpr unsigned CTX_SKIP_P = 11, CTX_SKIP_B = 24;
constexpr unsigned CTX_MB_TYPE_I = 3, CTX_MB_TYPE_P = 14, CTX_MB_TYPE_P_INTRA = 17;
constexpr unsigned CTX_MB_TYPE_B = 27, CTX_MB_TYPE_B_INTRA = 32;
constexpr unsigned CTX_SUB_P = 21, CTX_SUB_B = 36;
constexpr unsigned CTX_MVD[2] = {40, 47};
constexpr unsigned CTX_REF_IDX = 54, CTX_QP_DELTA = 60, CTX_CHROMA_MODE = 64;
constexpr unsigned CTX_PREV_INTRA = 68, CTX_REM_INTRA = 69;
constexpr unsigned CTX_CBP_LUMA = 73, CTX_CBP_CHROMA = 77, CTX_T8X8 = 399;
constexpr unsigned CTX_CBF = 85, CTX_SIG = 105, CTX_LAST = 166, CTX_ABS = 227;
constexpr unsigned CTX_SIG_8X8 = 402, CTX_LAST_8X8 = 417, CTX_ABS_8X8 = 426;

bool is_skip_kind(std::uint8_t k) { return k == MB_P_SKIP || k == MB_B_SKIP; }

Error cabac_address_out_of_range(std::uint32_t addr) {
    return error::invalid(fmt::format("macroblock address {} out of range", addr));
}

// Exp-Golomb suffix of order k in bypass bins; the unary part stops at k = 25.
std::uint32_t exp_golomb_bypass(Cabac& c, unsigned k) {
    std::uint32_t v = 0;
    while (k < 25 && c.bypass()) {
        v += 1u << k;
        ++k;
    }
    std::uint32_t bits = 0;
    if (k > 16) {
        bits = c.bypass_bits(k - 16);
        k = 16;
    }
    bits = (bits << k) | c.bypass_bits(k);
    return v + bits;
}

// Context of each bin of the significance map of a block category, by (flag << 6) | scan
// index, flag 0 for significant_coeff_flag and 1 for last_significant_coeff_flag.
using SigLastCtx = std::array<std::uint16_t, 128>;

SigLastCtx sig_last_ctx(unsigned cat) {
    SigLastCtx ctx{};
    for (unsigned i = 0; i < 63; ++i) {
        if (cat == 5) {
            ctx[i] = static_cast<std::uint16_t>(CTX_SIG_8X8 + SIG_LAST_CTX_IDX_INC_8X8[i].significant_frame);
            ctx[64 + i] = static_cast<std::uint16_t>(CTX_LAST_8X8 + SIG_LAST_CTX_IDX_INC_8X8[i].last);
        } else {
            const unsigned inc = cat == 3 ? std::min(i, 2u) : i;
            ctx[i] = static_cast<std::uint16_t>(CTX_SIG + CTX_BLOCK_CAT_OFFSET[cat][1] + inc);
            ctx[64 + i] = static_cast<std::uint16_t>(CTX_LAST + CTX_BLOCK_CAT_OFFSET[cat][2] + inc);
        }
    }
    return ctx;
}

const std::array<SigLastCtx, 6> SIG_LAST_CTX = {sig_last_ctx(0), sig_last_ctx(1), sig_last_ctx(2),
                                                sig_last_ctx(3), sig_last_ctx(4), sig_last_ctx(5)};

// One residual block's nonzero levels: positions[n] is the scan index of levels[n], in
// increasing scan order; returns their count. `Cat` is the block category 0..5, fixed per
// instance so that the context choices of each bin are resolved at compile time.
template <unsigned Cat>
unsigned read_block(Cabac& c, unsigned num_coeff, std::uint8_t* positions, std::int32_t* levels) {
    constexpr unsigned cat = Cat;
    const unsigned abs_base = cat == 5 ? CTX_ABS_8X8 : CTX_ABS + CTX_BLOCK_CAT_OFFSET[cat][3];
    // The map is read one bin a step: after a significant_coeff_flag of 1 comes the
    // last_significant_coeff_flag of the same position, after any other bin the next
    // position's significant_coeff_flag. The flag to read next is the bin just read, so
    // the step has no branch on it (the bins are close to random; two branches on them
    // missed more than a third of the time). The empty asm hides the bin's value from the
    // optimiser, which would otherwise split the loop into one copy per flag and jump
    // between the copies on every bin.
    const std::uint16_t* ctx_of = SIG_LAST_CTX[cat].data();
    const unsigned end = num_coeff - 1;
    unsigned count = 0;
    unsigned i = 0;
    unsigned reading_last = 0;
    while (i < end) {
        unsigned bin = c.decision(ctx_of[(reading_last << 6) | i]);
        asm("" : "+r"(bin));
        if (bin & reading_last) break;
        positions[count] = static_cast<std::uint8_t>(i);
        count += bin;
        i += bin ^ 1u;
        reading_last = bin;
    }
    // Reaching the last position means that it is significant.
    if (i == end) positions[count++] = static_cast<std::uint8_t>(i);
    constexpr unsigned gt1_cap = cat == 3 ? 3 : 4;
    unsigned eq1 = 0, gt1 = 0;
    for (unsigned n = count; n-- > 0;) {
        std::int32_t mag;
        if (!c.decision(abs_base + (gt1 != 0 ? 0 : std::min(4u, 1 + eq1)))) {
            mag = 1;
            ++eq1;
        } else {
            const unsigned ctx = abs_base + 5 + std::min(gt1_cap, gt1);
            unsigned ones = 1;
            while (ones < 14 && c.decision(ctx)) ++ones;
            if (ones == 14) {
                mag = static_cast<std::int32_t>(15u + exp_golomb_bypass(c, 0));
            } else {
                mag = static_cast<std::int32_t>(1 + ones);
            }
            ++gt1;
        }
        levels[n] = c.bypass_sign(mag);
    }
    return count;
}

// One residual block's levels by scan index, zero where not significant.
template <unsigned Cat, std::size_t N>
unsigned read_dense_block(Cabac& c, std::int32_t* dense) {
    std::uint8_t positions[N];
    std::int32_t levels[N];
    const unsigned n = read_block<Cat>(c, N, positions, levels);
    std::fill(dense, dense + N, 0);
    for (unsigned k = 0; k < n; ++k) dense[positions[k]] = levels[k];
    return n;
}

}  // namespace

std::expected<void, Error> SliceDecoder::decode_cabac(std::span<const std::uint8_t> rbsp) {
    const bool intra_slice = hdr_.slice_kind == slice::I;
    const std::int64_t qp64 = std::int64_t{pps_.pic_init_qp} + hdr_.slice_qp_delta;
    const auto slice_qp = static_cast<std::int32_t>(std::clamp<std::int64_t>(qp64, INT32_MIN, INT32_MAX));
    PLENK_TRY(Cabac c, Cabac::create(rbsp, (hdr_.header_bits + 7) & ~std::uint64_t{7}, slice_qp,
                                      intra_slice ? 3u : hdr_.cabac_init_idc));
    const std::uint32_t total = mb_width_ * mb_height_;
    std::uint32_t addr = hdr_.first_mb_in_slice;
    if (addr >= total) return std::unexpected(cabac_address_out_of_range(addr));
    for (;;) {
        if (pic_.macroblocks_decoded() >= total) {
            return std::unexpected(error::invalid("slice data overlaps macroblocks already decoded in this picture"));
        }
        PLENK_CHECK(claim_mb(addr));
        start_mb(addr);
        if (!intra_slice && decode_skip_flag(c)) {
            PLENK_CHECK(decode_skip());
        } else {
            PLENK_CHECK(decode_mb_cabac(c));
        }
        PLENK_CHECK(finish_mb());
        if (c.pos > rbsp.size() + 16) return std::unexpected(error::invalid("CABAC read past end of slice data"));
        if (c.terminate()) return {};
        if (++addr >= total) return std::unexpected(cabac_address_out_of_range(addr));
    }
}

bool SliceDecoder::decode_skip_flag(Cabac& c) {
    const auto cond = [&](const std::optional<std::uint32_t>& n) -> unsigned {
        return n && !is_skip_kind(pic_.mbs[*n].kind) ? 1 : 0;
    };
    const unsigned base = hdr_.slice_kind == slice::B ? CTX_SKIP_B : CTX_SKIP_P;
    return c.decision(base + cond(mb_addr_a) + cond(mb_addr_b)) != 0;
}

std::uint32_t SliceDecoder::decode_mb_type_i(Cabac& c, unsigned offset) {
    unsigned inc = 0;
    if (offset == CTX_MB_TYPE_I) {
        const auto cond = [&](const std::optional<std::uint32_t>& n) -> unsigned {
            if (!n) return 0;
            const std::uint8_t k = pic_.mbs[*n].kind;
            return k == MB_I4x4 || k == MB_I8x8 ? 0 : 1;
        };
        inc = cond(mb_addr_a) + cond(mb_addr_b);
    }
    if (!c.decision(offset + inc)) return 0;
    if (c.terminate()) return 25;
    const bool i_slice = offset == CTX_MB_TYPE_I;
    const unsigned luma = c.decision(offset + (i_slice ? 3 : 1));
    unsigned chroma = c.decision(offset + (i_slice ? 4 : 2));
    if (chroma) chroma += c.decision(offset + (i_slice ? 5 : 2));
    unsigned mode = c.decision(offset + (i_slice ? 6 : 3)) << 1;
    mode |= c.decision(offset + (i_slice ? 7 : 3));
    return 1 + mode + 4 * chroma + 12 * luma;
}

std::expected<mbtypes::MbTypeInfo, Error> SliceDecoder::decode_mb_type(Cabac& c) {
    std::optional<mbtypes::MbTypeInfo> info;
    if (hdr_.slice_kind == slice::I) {
        info = mbtypes::intra_mb_type(decode_mb_type_i(c, CTX_MB_TYPE_I));
    } else if (hdr_.slice_kind == slice::P) {
        if (c.decision(CTX_MB_TYPE_P)) {
            info = mbtypes::intra_mb_type(decode_mb_type_i(c, CTX_MB_TYPE_P_INTRA));
        } else {
            const unsigned b1 = c.decision(CTX_MB_TYPE_P + 1);
            const unsigned b2 = c.decision(CTX_MB_TYPE_P + (b1 ? 3 : 2));
            static constexpr std::uint8_t SHAPE[2][2] = {{0, 3}, {2, 1}};
            mbtypes::MbTypeInfo t;
            t.kind = MB_INTER;
            t.partition = SHAPE[b1][b2];
            t.part_pred[0] = t.part_pred[1] = 1;
            info = t;
        }
    } else {
        const auto cond = [&](const std::optional<std::uint32_t>& n) -> unsigned {
            if (!n) return 0;
            const std::uint8_t k = pic_.mbs[*n].kind;
            return k == MB_B_SKIP || k == MB_B_DIRECT ? 0 : 1;
        };
        std::uint32_t t = 0;
        if (c.decision(CTX_MB_TYPE_B + cond(mb_addr_a) + cond(mb_addr_b))) {
            if (!c.decision(CTX_MB_TYPE_B + 3)) {
                t = 1 + c.decision(CTX_MB_TYPE_B + 5);
            } else {
                unsigned b = c.decision(CTX_MB_TYPE_B + 4);
                for (unsigned i = 0; i < 3; ++i) b = (b << 1) | c.decision(CTX_MB_TYPE_B + 5);
                if (b == 13) {
                    info = mbtypes::intra_mb_type(decode_mb_type_i(c, CTX_MB_TYPE_B_INTRA));
                    if (!info) return std::unexpected(error::invalid("invalid CABAC mb_type"));
                    return *info;
                }
                if (b == 14) t = 11;
                else if (b == 15) t = 22;
                else if (b < 8) t = 3 + b;
                else t = 12 + 2 * (b - 8) + c.decision(CTX_MB_TYPE_B + 5);
            }
        }
        info = mbtypes::b_mb_type(t);
    }
    if (!info) return std::unexpected(error::invalid("invalid CABAC mb_type"));
    return *info;
}

bool SliceDecoder::decode_t8x8_flag(Cabac& c) {
    const auto cond = [&](const std::optional<std::uint32_t>& n) -> unsigned {
        return n && pic_.mbs[*n].transform_8x8 ? 1 : 0;
    };
    return c.decision(CTX_T8X8 + cond(mb_addr_a) + cond(mb_addr_b)) != 0;
}

std::uint8_t SliceDecoder::decode_chroma_mode(Cabac& c) {
    const auto cond = [&](const std::optional<std::uint32_t>& n, const MbSyntax* s) -> unsigned {
        if (!n) return 0;
        const std::uint8_t k = pic_.mbs[*n].kind;
        return (k == MB_I4x4 || k == MB_I8x8 || k == MB_I16x16) && s->intra_chroma_pred_mode != 0 ? 1 : 0;
    };
    if (!c.decision(CTX_CHROMA_MODE + cond(mb_addr_a, syn_a_) + cond(mb_addr_b, syn_b_))) return 0;
    if (!c.decision(CTX_CHROMA_MODE + 3)) return 1;
    return c.decision(CTX_CHROMA_MODE + 3) ? 3 : 2;
}

std::uint32_t SliceDecoder::decode_ref_idx(Cabac& c, unsigned list, unsigned x4, unsigned y4) {
    const auto cond = [&](const MbState& o, const MbSyntax& s, unsigned blk) -> unsigned {
        if (is_intra_kind(o.kind) || is_skip_kind(o.kind)) return 0;
        if ((s.direct_8x8 >> blk) & 1) return 0;
        return o.ref_idx[list][blk] > 0 ? 1 : 0;
    };
    unsigned a = 0, b = 0;
    if (x4 > 0) a = cond(cur(), syn(), (y4 / 2) * 2);
    else if (mb_addr_a) a = cond(pic_.mbs[*mb_addr_a], *syn_a_, (y4 / 2) * 2 + 1);
    if (y4 > 0) b = cond(cur(), syn(), x4 / 2);
    else if (mb_addr_b) b = cond(pic_.mbs[*mb_addr_b], *syn_b_, 2 + x4 / 2);
    if (!c.decision(CTX_REF_IDX + a + 2 * b)) return 0;
    std::uint32_t v = 1;
    if (!c.decision(CTX_REF_IDX + 4)) return v;
    ++v;
    while (v < 33 && c.decision(CTX_REF_IDX + 5)) ++v;
    return v;
}

std::int32_t SliceDecoder::decode_mvd(Cabac& c, unsigned list, unsigned comp, unsigned x4, unsigned y4) {
    const MbSyntax& m = syn();
    unsigned sum = 0;
    if (x4 > 0) sum += m.mvd_abs[list][y4 * 4 + x4 - 1][comp];
    else if (syn_a_) sum += syn_a_->mvd_abs[list][y4 * 4 + 3][comp];
    if (y4 > 0) sum += m.mvd_abs[list][(y4 - 1) * 4 + x4][comp];
    else if (syn_b_) sum += syn_b_->mvd_abs[list][12 + x4][comp];
    const unsigned base = CTX_MVD[comp];
    if (!c.decision(base + (sum < 3 ? 0 : sum <= 32 ? 1 : 2))) return 0;
    std::uint32_t v = 1;
    static constexpr std::uint8_t INC[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
    while (v < 9 && c.decision(base + INC[v])) ++v;
    if (v == 9) v += exp_golomb_bypass(c, 3);
    return c.bypass_sign(static_cast<std::int32_t>(v));
}

std::uint8_t SliceDecoder::decode_cbp(Cabac& c) {
    const auto luma_cond = [](const MbSyntax* s, unsigned blk) -> unsigned {
        return s && !((s->cbp >> blk) & 1) ? 1 : 0;
    };
    unsigned luma = 0;
    for (unsigned b8 = 0; b8 < 4; ++b8) {
        const unsigned a = (b8 & 1) ? !((luma >> (b8 - 1)) & 1) : luma_cond(syn_a_, b8 + 1);
        const unsigned b = (b8 & 2) ? !((luma >> (b8 - 2)) & 1) : luma_cond(syn_b_, b8 + 2);
        luma |= c.decision(CTX_CBP_LUMA + a + 2 * b) << b8;
    }
    const auto chroma_cond = [](const MbSyntax* s, unsigned min) -> unsigned {
        return s && (s->cbp >> 4) >= min ? 1 : 0;
    };
    unsigned chroma = 0;
    if (c.decision(CTX_CBP_CHROMA + chroma_cond(syn_a_, 1) + 2 * chroma_cond(syn_b_, 1))) {
        chroma = 1 + c.decision(CTX_CBP_CHROMA + 4 + chroma_cond(syn_a_, 2) + 2 * chroma_cond(syn_b_, 2));
    }
    return static_cast<std::uint8_t>(luma | (chroma << 4));
}

std::expected<void, Error> SliceDecoder::cabac_qp_delta(Cabac& c) {
    std::uint32_t k = 0;
    if (c.decision(CTX_QP_DELTA + (last_qp_delta_nonzero ? 1 : 0))) {
        k = 1;
        unsigned ctx = CTX_QP_DELTA + 2;
        while (c.decision(ctx)) {
            ctx = CTX_QP_DELTA + 3;
            if (++k > 128) return std::unexpected(error::invalid("mb_qp_delta too large"));
        }
    }
    const std::int32_t delta = (k & 1) ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
    PLENK_CHECK(apply_qp_delta(delta));
    last_qp_delta_nonzero = delta != 0;
    return {};
}

std::expected<void, Error> SliceDecoder::cabac_pcm(Cabac& c) {
    const std::uint64_t byte = (c.bit_position() + 7) / 8;
    if (byte > c.data.size() || c.data.size() - byte < 384) {
        return std::unexpected(error::invalid("truncated I_PCM macroblock"));
    }
    write_pcm(std::span<const std::uint8_t, 384>(c.data.data() + byte, 384));
    c.pos = static_cast<std::size_t>(byte + 384);
    last_qp_delta_nonzero = false;
    return c.init_engine();
}

void SliceDecoder::cabac_mb_pred(Cabac& c) {
    MbState& m = cur();
    MbSyntax& s = syn();
    const unsigned parts = mb_shape == 0 ? 1 : 2;
    for (unsigned l = 0; l < 2; ++l) {
        const bool several = (l == 0 ? hdr_.num_ref_idx_l0_active : hdr_.num_ref_idx_l1_active) > 1;
        for (unsigned p = 0; p < parts; ++p) {
            if (!((part_pred[p] >> l) & 1)) continue;
            const auto& rect = PART_RECT[mb_shape][p];
            const std::uint32_t v = several ? decode_ref_idx(c, l, rect[0], rect[1]) : 0;
            ref_idx[l][p] = static_cast<std::int8_t>(v);
            for (unsigned y = rect[1]; y < rect[1] + rect[3]; y += 2) {
                for (unsigned x = rect[0]; x < rect[0] + rect[2]; x += 2) m.ref_idx[l][(y / 2) * 2 + x / 2] = ref_idx[l][p];
            }
        }
    }
    for (unsigned l = 0; l < 2; ++l) {
        for (unsigned p = 0; p < parts; ++p) {
            if (!((part_pred[p] >> l) & 1)) continue;
            const auto& rect = PART_RECT[mb_shape][p];
            std::int32_t v[2];
            for (unsigned comp = 0; comp < 2; ++comp) {
                v[comp] = decode_mvd(c, l, comp, rect[0], rect[1]);
                const auto mag = static_cast<std::uint8_t>(std::min<std::uint32_t>(
                    static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(v[comp]))), 127));
                for (unsigned y = rect[1]; y < rect[1] + rect[3]; ++y) {
                    for (unsigned x = rect[0]; x < rect[0] + rect[2]; ++x) s.mvd_abs[l][y * 4 + x][comp] = mag;
                }
            }
            mvd[l][p][0] = {static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v[0]))),
                            static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v[1])))};
        }
    }
}

void SliceDecoder::cabac_sub_mb_pred(Cabac& c) {
    MbState& m = cur();
    MbSyntax& syntax = syn();
    const bool is_b = hdr_.slice_kind == slice::B;
    for (unsigned k = 0; k < 4; ++k) {
        std::uint32_t st;
        if (!is_b) {
            if (c.decision(CTX_SUB_P)) st = 0;
            else if (!c.decision(CTX_SUB_P + 1)) st = 1;
            else st = c.decision(CTX_SUB_P + 2) ? 2 : 3;
        } else if (!c.decision(CTX_SUB_B)) {
            st = 0;
        } else if (!c.decision(CTX_SUB_B + 1)) {
            st = 1 + c.decision(CTX_SUB_B + 3);
        } else if (c.decision(CTX_SUB_B + 2)) {
            if (c.decision(CTX_SUB_B + 3)) {
                st = 11 + c.decision(CTX_SUB_B + 3);
            } else {
                st = 7 + 2 * c.decision(CTX_SUB_B + 3);
                st += c.decision(CTX_SUB_B + 3);
            }
        } else {
            st = 3 + 2 * c.decision(CTX_SUB_B + 3);
            st += c.decision(CTX_SUB_B + 3);
        }
        sub_mb[k] = sub_mb_of(is_b, st);
        if (sub_mb[k].direct) syntax.direct_8x8 = static_cast<std::uint8_t>(syntax.direct_8x8 | (1u << k));
    }
    for (unsigned l = 0; l < 2; ++l) {
        const bool several = (l == 0 ? hdr_.num_ref_idx_l0_active : hdr_.num_ref_idx_l1_active) > 1;
        for (unsigned k = 0; k < 4; ++k) {
            if (sub_mb[k].direct || !((sub_mb[k].pred >> l) & 1)) continue;
            const std::uint32_t v = several ? decode_ref_idx(c, l, 2 * (k % 2), 2 * (k / 2)) : 0;
            ref_idx[l][k] = static_cast<std::int8_t>(v);
            m.ref_idx[l][k] = ref_idx[l][k];
        }
    }
    for (unsigned l = 0; l < 2; ++l) {
        for (unsigned k = 0; k < 4; ++k) {
            if (sub_mb[k].direct || !((sub_mb[k].pred >> l) & 1)) continue;
            const SubShape& s = SUB_SHAPE[sub_mb[k].shape & 3];
            for (unsigned j = 0; j < s.count; ++j) {
                const unsigned x0 = 2 * (k % 2) + s.off[j][0], y0 = 2 * (k / 2) + s.off[j][1];
                std::int32_t v[2];
                for (unsigned comp = 0; comp < 2; ++comp) {
                    v[comp] = decode_mvd(c, l, comp, x0, y0);
                    const auto mag = static_cast<std::uint8_t>(std::min<std::uint32_t>(
                        static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(v[comp]))), 127));
                    for (unsigned y = y0; y < y0 + s.h; ++y) {
                        for (unsigned x = x0; x < x0 + s.w; ++x) syntax.mvd_abs[l][y * 4 + x][comp] = mag;
                    }
                }
                mvd[l][k][j] = {static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v[0]))),
                                static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v[1])))};
            }
        }
    }
}

std::expected<void, Error> SliceDecoder::decode_mb_cabac(Cabac& c) {
    PLENK_TRY(const mbtypes::MbTypeInfo info, decode_mb_type(c));
    clear_scratch();
    ref0 = false;
    mb_shape = info.partition;
    mb_kind = info.kind;
    i16_pred_mode = info.intra16x16_pred_mode;
    i16_cbp = info.coded_block_pattern;
    part_pred[0] = info.part_pred[0];
    part_pred[1] = info.part_pred[1];
    MbState& m = cur();
    if (mb_kind == MB_IPCM) return cabac_pcm(c);
    if (mb_kind == MB_I4x4 && pps_.transform_8x8_mode_flag && decode_t8x8_flag(c)) {
        mb_kind = MB_I8x8;
        m.transform_8x8 = true;
    }
    m.kind = mb_kind;

    if (mb_kind == MB_I4x4 || mb_kind == MB_I8x8) {
        const unsigned count = mb_kind == MB_I8x8 ? 4 : 16;
        for (unsigned i = 0; i < count; ++i) {
            if (c.decision(CTX_PREV_INTRA)) {
                rem_intra_pred_mode[i] = -1;
            } else {
                unsigned rem = c.decision(CTX_REM_INTRA);
                rem |= c.decision(CTX_REM_INTRA) << 1;
                rem |= c.decision(CTX_REM_INTRA) << 2;
                rem_intra_pred_mode[i] = static_cast<std::int8_t>(rem);
            }
        }
        derive_intra_modes(mb_kind == MB_I8x8);
        syn().intra_chroma_pred_mode = decode_chroma_mode(c);
        cbp = decode_cbp(c);
    } else if (mb_kind == MB_I16x16) {
        syn().intra_chroma_pred_mode = decode_chroma_mode(c);
        cbp = i16_cbp;
    } else if (mb_kind == MB_B_DIRECT) {
        syn().direct_8x8 = 15;
        cbp = decode_cbp(c);
    } else if (mb_shape == 3) {
        cabac_sub_mb_pred(c);
        cbp = decode_cbp(c);
    } else {
        cabac_mb_pred(c);
        cbp = decode_cbp(c);
    }
    syn().cbp = cbp;

    if (!is_intra_kind(mb_kind)) {
        if ((cbp & 15) != 0 && pps_.transform_8x8_mode_flag && no_sub_8x8_lt()) m.transform_8x8 = decode_t8x8_flag(c);
        PLENK_CHECK(derive_inter_motion());
        if (cbp != 0) prefetch_inter(0);
    }
    if (cbp != 0 || mb_kind == MB_I16x16) {
        PLENK_CHECK(cabac_qp_delta(c));
    } else {
        last_qp_delta_nonzero = false;
    }
    store_qp();
    residual_cabac(c, cbp);
    reconstruct_mb();
    return {};
}

template <class Flag>
unsigned SliceDecoder::cbf_inc(int inner_a, int inner_b, Flag&& flag) const {
    const bool intra = is_intra_kind(cur().kind);
    const auto outer = [&](const std::optional<std::uint32_t>& n, const MbSyntax* s, bool left) -> unsigned {
        if (!n) return intra ? 1 : 0;
        if (pic_.mbs[*n].kind == MB_IPCM) return 1;
        return flag(*s, left) ? 1 : 0;
    };
    const unsigned a = inner_a >= 0 ? static_cast<unsigned>(inner_a) : outer(mb_addr_a, syn_a_, true);
    const unsigned b = inner_b >= 0 ? static_cast<unsigned>(inner_b) : outer(mb_addr_b, syn_b_, false);
    return a + 2 * b;
}

void SliceDecoder::residual_cabac(Cabac& c, unsigned cbp_bits) {
    MbState& m = cur();
    MbSyntax& s = syn();
    CoeffBuf& cb = *coeffs_;
    const bool intra = is_intra_kind(m.kind);
    const auto q = static_cast<unsigned>(qp_);
    std::int32_t levels[64];
    std::uint8_t positions[64];

    if (m.kind == MB_I16x16) {
        const unsigned inc = cbf_inc(-1, -1, [](const MbSyntax& o, bool) { return (o.dc_coded & 1) != 0; });
        if (c.decision(CTX_CBF + inc)) {
            s.dc_coded = static_cast<std::uint8_t>(s.dc_coded | 1);
            read_dense_block<0, 16>(c, levels);
            put_luma_dc(std::span<std::int32_t, 16>(levels, 16));
        }
    }
    if (m.transform_8x8) {
        const auto scale = level_scale_.scale8x8(intra ? 0 : 1, q % 6);
        for (unsigned b = 0; b < 4; ++b) {
            if (!((cbp_bits >> b) & 1)) continue;
            const unsigned n = read_block<5>(c, 64, positions, levels);
            auto block = cb.block8(b);
            bool ac = false;
            for (unsigned k = 0; k < n; ++k) {
                const unsigned i = positions[k];
                const unsigned rr = ZIGZAG_8X8[i];
                block[rr] = dequant<6>(levels[k], scale[rr], q);
                ac = ac || i != 0;
            }
            const unsigned x0 = 2 * (b % 2), y0 = 2 * (b / 2);
            for (unsigned k = 0; k < 4; ++k) s.total_coeff_luma[(y0 + k / 2) * 4 + x0 + k % 2] = 1;
            cb.mark_luma(b, ac);
            m.nonzero_4x4 = static_cast<std::uint16_t>(m.nonzero_4x4 | (0x33u << (y0 * 4 + x0)));
        }
    } else {
        const auto scale = level_scale_.scale4x4(intra ? 0 : 3, q % 6);
        const bool i16 = m.kind == MB_I16x16;
        const unsigned cat = i16 ? 1 : 2, first = i16 ? 1 : 0;
        for (unsigned i = 0; i < 16; ++i) {
            if (!((cbp_bits >> (i / 4)) & 1)) continue;
            const unsigned x = 2 * ((i / 4) % 2) + i % 2, y = 2 * (i / 8) + (i % 4) / 2;
            const unsigned blk = y * 4 + x;
            const int in_a = x > 0 ? (s.total_coeff_luma[blk - 1] != 0) : -1;
            const int in_b = y > 0 ? (s.total_coeff_luma[blk - 4] != 0) : -1;
            const unsigned inc = cbf_inc(in_a, in_b, [&](const MbSyntax& o, bool left) {
                return o.total_coeff_luma[left ? blk + 3 : blk + 12] != 0;
            });
            if (!c.decision(CTX_CBF + 4 * cat + inc)) continue;
            const unsigned n = i16 ? read_block<1>(c, 15, positions, levels) : read_block<2>(c, 16, positions, levels);
            auto block = cb.block4(blk);
            bool ac = i16;
            for (unsigned k = 0; k < n; ++k) {
                const unsigned j = positions[k];
                const unsigned rr = ZIGZAG_4X4[j + first];
                block[rr] = dequant<4>(levels[k], scale[rr], q);
                ac = ac || j + first != 0;
            }
            s.total_coeff_luma[blk] = static_cast<std::uint8_t>(n);
            cb.mark_luma(blk, ac);
            m.nonzero_4x4 = static_cast<std::uint16_t>(m.nonzero_4x4 | (1u << blk));
        }
    }
    const unsigned chroma = cbp_bits >> 4;
    if (chroma == 0) return;
    for (unsigned comp = 0; comp < 2; ++comp) {
        const unsigned inc = cbf_inc(-1, -1, [&](const MbSyntax& o, bool) { return ((o.dc_coded >> (comp + 1)) & 1) != 0; });
        if (!c.decision(CTX_CBF + 4 * 3 + inc)) continue;
        s.dc_coded = static_cast<std::uint8_t>(s.dc_coded | (2u << comp));
        read_dense_block<3, 4>(c, levels);
        put_chroma_dc(comp, std::span<const std::int32_t, 4>(levels, 4));
    }
    if (chroma != 2) return;
    for (unsigned comp = 0; comp < 2; ++comp) {
        const unsigned qc = m.qp_c[comp];
        const auto scale = level_scale_.scale4x4((intra ? 1 : 4) + comp, qc % 6);
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned base = comp * 4;
            const int in_a = (k & 1) ? (s.total_coeff_chroma[base + k - 1] != 0) : -1;
            const int in_b = (k & 2) ? (s.total_coeff_chroma[base + k - 2] != 0) : -1;
            const unsigned inc = cbf_inc(in_a, in_b, [&](const MbSyntax& o, bool left) {
                return o.total_coeff_chroma[base + (left ? k + 1 : k + 2)] != 0;
            });
            if (!c.decision(CTX_CBF + 4 * 4 + inc)) continue;
            const unsigned n = read_block<4>(c, 15, positions, levels);
            auto block = cb.chroma4(comp, k);
            for (unsigned j = 0; j < n; ++j) {
                const unsigned rr = ZIGZAG_4X4[positions[j] + 1];
                block[rr] = dequant<4>(levels[j], scale[rr], qc);
            }
            s.total_coeff_chroma[base + k] = static_cast<std::uint8_t>(n);
            cb.chroma_coded[comp] = static_cast<std::uint8_t>(cb.chroma_coded[comp] | (1u << k));
            cb.chroma_ac[comp] = static_cast<std::uint8_t>(cb.chroma_ac[comp] | (1u << k));
        }
    }
}

}  // namespace plenk::video::h264::decode
