// The CAVLC slice data loop, macroblock layer and residual syntax; each macroblock is
// reconstructed as soon as its syntax is read.

#include "h264/decode/cavlc.hpp"
#include "h264/decode/fault.hpp"
#include "h264/decode/slice_decoder.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace plenk::video::h264::decode {

namespace {

Error overlap() { return error::invalid("slice data overlaps macroblocks already decoded in this picture"); }

Error address_out_of_range(std::uint32_t addr) {
    return error::invalid(fmt::format("macroblock address {} out of range", addr));
}

std::uint8_t pred_bits(MbPartPredMode m) {
    switch (m) {
        case MbPartPredMode::Pred_L0: return 1;
        case MbPartPredMode::Pred_L1: return 2;
        case MbPartPredMode::BiPred: return 3;
        case MbPartPredMode::Direct: return 3;
        default: return 0;
    }
}

std::uint8_t sub_shape(const SubMbType& t) {
    if (t.width == 8) return t.height == 8 ? 0 : 1;
    return t.height == 8 ? 2 : 3;
}

Mv read_mvd_value(std::int32_t x, std::int32_t y) {
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(x))),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(y)))};
}

}  // namespace

SubMb sub_mb_of(bool is_b, std::uint32_t sub_mb_type) {
    const SubMbType& s = is_b ? SUB_MB_TYPE_B[sub_mb_type] : SUB_MB_TYPE_P[sub_mb_type];
    SubMb out;
    out.direct = s.pred_mode == MbPartPredMode::Direct;
    out.shape = out.direct ? 0 : sub_shape(s);
    out.pred = pred_bits(s.pred_mode);
    return out;
}

std::expected<void, Error> SliceDecoder::decode_cavlc(media::BitReader& r) {
    const std::uint32_t total = mb_width_ * mb_height_;
    std::uint32_t addr = hdr_.first_mb_in_slice;
    const bool inter = hdr_.slice_kind == slice::P || hdr_.slice_kind == slice::B;
    for (;;) {
        if (addr >= total) return std::unexpected(address_out_of_range(addr));
        if (inter) {
            PLENK_TRY(const std::uint32_t run, read_ue(r));
            if (run > total - addr) return std::unexpected(error::invalid("mb_skip_run out of range"));
            if (run > total - std::min(total, pic_.macroblocks_decoded())) return std::unexpected(overlap());
            for (std::uint32_t i = 0; i < run; ++i, ++addr) {
                PLENK_CHECK(claim_mb(addr));
                start_mb(addr);
                PLENK_CHECK(decode_skip());
                PLENK_CHECK(finish_mb());
            }
            if (run > 0 && !r.more_rbsp_data()) return {};
            if (addr >= total) return std::unexpected(address_out_of_range(addr));
        }
        if (pic_.macroblocks_decoded() >= total) return std::unexpected(overlap());
        PLENK_CHECK(claim_mb(addr));
        start_mb(addr);
        PLENK_CHECK(cavlc_macroblock(r));
        PLENK_CHECK(finish_mb());
        ++addr;
        if (!r.more_rbsp_data()) return {};
    }
}

std::expected<void, Error> SliceDecoder::cavlc_ref_idx(media::BitReader& r, unsigned list, std::int8_t& out) {
    const std::uint32_t n = list == 0 ? hdr_.num_ref_idx_l0_active : hdr_.num_ref_idx_l1_active;
    std::uint32_t v = 0;
    if (n == 2) {
        PLENK_TRY(const bool bit, read_flag(r));
        v = bit ? 0 : 1;
    } else if (n > 2) {
        PLENK_TRY(v, read_ue(r));
    }
    // Tested at full width, before it is narrowed to the stored 8 bits.
    const std::uint32_t size = list_size(list);
    if (v >= size) {
        return std::unexpected(error::invalid(fmt::format("ref_idx {} out of range (list {}, size {})", v, list, size)));
    }
    out = static_cast<std::int8_t>(v);
    return {};
}

std::expected<void, Error> SliceDecoder::cavlc_pcm(media::BitReader& r) {
    r.pos = (r.pos + 7) & ~std::uint64_t{7};
    const std::uint64_t byte = r.pos / 8;
    const auto data = r.data();
    if (byte > data.size() || data.size() - byte < 384) return std::unexpected(error::invalid("truncated I_PCM macroblock"));
    write_pcm(std::span<const std::uint8_t, 384>(data.data() + byte, 384));
    r.pos += 3072;
    last_qp_delta_nonzero = false;
    return {};
}

std::expected<void, Error> SliceDecoder::cavlc_macroblock(media::BitReader& r) {
    PLENK_TRY(const std::uint32_t mb_type, read_ue(r));
    clear_scratch();
    const auto out_of_range = [&] {
        return std::unexpected(error::invalid(fmt::format("mb_type {} out of range", mb_type)));
    };
    std::uint32_t t = mb_type;
    bool intra = hdr_.slice_kind == slice::I;
    if (hdr_.slice_kind == slice::P) {
        if (t < 5) {
            static constexpr std::uint8_t SHAPE[5] = {0, 1, 2, 3, 3};
            mb_kind = MB_INTER;
            mb_shape = SHAPE[t];
            part_pred[0] = part_pred[1] = 1;
            ref0 = t == 4;
        } else {
            t -= 5;
            intra = true;
        }
    } else if (hdr_.slice_kind == slice::B) {
        if (t == 0) {
            mb_kind = MB_B_DIRECT;
            part_pred[0] = part_pred[1] = 3;
        } else if (t <= 21) {
            const MbTypeInter& ti = MB_TYPE_B[t];
            mb_kind = MB_INTER;
            mb_shape = ti.num_mb_part == 1 ? 0 : ti.width == 16 ? 1 : 2;
            part_pred[0] = pred_bits(ti.pred_mode_0);
            part_pred[1] = ti.num_mb_part == 1 ? part_pred[0] : pred_bits(ti.pred_mode_1);
        } else if (t == 22) {
            mb_kind = MB_INTER;
            mb_shape = 3;
        } else {
            t -= 23;
            intra = true;
        }
    }
    if (intra) {
        if (t > 25) return out_of_range();
        if (t == 0) {
            mb_kind = MB_I4x4;
        } else if (t == 25) {
            mb_kind = MB_IPCM;
        } else {
            const MbTypeI& ti = MB_TYPE_I[t];
            mb_kind = MB_I16x16;
            i16_pred_mode = static_cast<std::uint8_t>(ti.intra16x16_pred_mode);
            i16_cbp = static_cast<std::uint8_t>((ti.coded_block_pattern_chroma << 4) | ti.coded_block_pattern_luma);
        }
    }
    MbState& m = cur();
    m.kind = mb_kind;
    if (mb_kind == MB_IPCM) return cavlc_pcm(r);

    if (mb_kind == MB_I4x4) {
        if (pps_.transform_8x8_mode_flag) {
            PLENK_TRY(const bool t8, read_flag(r));
            if (t8) mb_kind = MB_I8x8;
            m.kind = mb_kind;
            m.transform_8x8 = t8;
        }
        const unsigned count = mb_kind == MB_I8x8 ? 4 : 16;
        for (unsigned i = 0; i < count; ++i) {
            PLENK_TRY(const bool prev, read_flag(r));
            if (prev) {
                rem_intra_pred_mode[i] = -1;
            } else {
                PLENK_TRY(const std::uint32_t rem, read_u(r, 3));
                rem_intra_pred_mode[i] = static_cast<std::int8_t>(rem);
            }
        }
        derive_intra_modes(mb_kind == MB_I8x8);
    }
    if (is_intra_kind(mb_kind)) {
        PLENK_TRY(const std::uint32_t mode, read_ue(r));
        if (mode > 3) return std::unexpected(error::invalid("intra_chroma_pred_mode out of range"));
        syn().intra_chroma_pred_mode = static_cast<std::uint8_t>(mode);
    } else if (mb_kind == MB_INTER && mb_shape < 3) {
        const unsigned parts = mb_shape == 0 ? 1 : 2;
        for (unsigned l = 0; l < 2; ++l) {
            for (unsigned p = 0; p < parts; ++p) {
                if ((part_pred[p] >> l) & 1) PLENK_CHECK(cavlc_ref_idx(r, l, ref_idx[l][p]));
            }
        }
        for (unsigned l = 0; l < 2; ++l) {
            for (unsigned p = 0; p < parts; ++p) {
                if (!((part_pred[p] >> l) & 1)) continue;
                PLENK_TRY(const std::int32_t x, read_se(r));
                PLENK_TRY(const std::int32_t y, read_se(r));
                mvd[l][p][0] = read_mvd_value(x, y);
            }
        }
    } else if (mb_kind == MB_INTER) {
        const bool is_b = hdr_.slice_kind == slice::B;
        for (unsigned k = 0; k < 4; ++k) {
            PLENK_TRY(const std::uint32_t st, read_ue(r));
            if (st > (is_b ? 12u : 3u)) return std::unexpected(error::invalid(fmt::format("sub_mb_type {} out of range", st)));
            sub_mb[k] = sub_mb_of(is_b, st);
        }
        for (unsigned l = 0; l < 2; ++l) {
            for (unsigned k = 0; k < 4; ++k) {
                if (sub_mb[k].direct || !((sub_mb[k].pred >> l) & 1)) continue;
                if (ref0) ref_idx[l][k] = 0;
                else PLENK_CHECK(cavlc_ref_idx(r, l, ref_idx[l][k]));
            }
        }
        static constexpr unsigned PARTS[4] = {1, 2, 2, 4};
        for (unsigned l = 0; l < 2; ++l) {
            for (unsigned k = 0; k < 4; ++k) {
                if (sub_mb[k].direct || !((sub_mb[k].pred >> l) & 1)) continue;
                for (unsigned j = 0; j < PARTS[sub_mb[k].shape]; ++j) {
                    PLENK_TRY(const std::int32_t x, read_se(r));
                    PLENK_TRY(const std::int32_t y, read_se(r));
                    mvd[l][k][j] = read_mvd_value(x, y);
                }
            }
        }
    }

    if (mb_kind == MB_I16x16) {
        cbp = i16_cbp;
    } else {
        PLENK_TRY(const std::uint32_t code, read_ue(r));
        if (code >= 48) return std::unexpected(error::invalid("coded_block_pattern out of range"));
        const CodedBlockPatternRow& row = CODED_BLOCK_PATTERN[code];
        cbp = is_intra_kind(mb_kind) ? row.intra_chroma_1_2 : row.inter_chroma_1_2;
    }
    syn().cbp = cbp;
    if (!is_intra_kind(mb_kind)) {
        if ((cbp & 15) != 0 && pps_.transform_8x8_mode_flag && no_sub_8x8_lt()) {
            PLENK_TRY(const bool t8, read_flag(r));
            m.transform_8x8 = t8;
        }
        PLENK_CHECK(derive_inter_motion());
    }
    if (cbp != 0 || mb_kind == MB_I16x16) {
        PLENK_TRY(const std::int32_t delta, read_se(r));
        PLENK_CHECK(apply_qp_delta(delta));
        last_qp_delta_nonzero = delta != 0;
    } else {
        last_qp_delta_nonzero = false;
    }
    store_qp();
    PLENK_CHECK(cavlc_residual(r));
    reconstruct_mb();
    return {};
}

std::expected<void, Error> SliceDecoder::cavlc_residual(media::BitReader& r) {
    MbState& m = cur();
    CoeffBuf& cb = *coeffs_;
    const bool intra = is_intra_kind(m.kind);
    const auto q = static_cast<unsigned>(qp_);
    if (m.kind == MB_I16x16) {
        std::int32_t dc[16] = {};
        PLENK_TRY(const std::uint8_t n,
                  cavlc::residual_block(r, 0, 15, 16, nc_luma(0), [&](unsigned i, std::int32_t v) { dc[i & 15] = v; }));
        (void)n;
        put_luma_dc(std::span<std::int32_t, 16>(dc));
    }
    if (m.transform_8x8) {
        const auto scale = level_scale_.scale8x8(intra ? 0 : 1, q % 6);
        for (unsigned b = 0; b < 4; ++b) {
            if (!((cbp >> b) & 1)) continue;
            const unsigned x0 = 2 * (b % 2), y0 = 2 * (b / 2);
            auto block = cb.block8(b);
            bool ac = false, any = false;
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned blk = (y0 + k / 2) * 4 + x0 + k % 2;
                PLENK_TRY(const std::uint8_t n, cavlc::residual_block(r, 0, 15, 16, nc_luma(blk), [&](unsigned i, std::int32_t v) {
                              const unsigned pos = (4 * i + k) & 63;
                              const unsigned rr = ZIGZAG_8X8[pos];
                              block[rr] = dequant<6>(v, scale[rr], q);
                              ac = ac || pos != 0;
                          }));
                syn().total_coeff_luma[blk] = n;
                any = any || n != 0;
            }
            if (any) {
                cb.mark_luma(b, ac);
                m.nonzero_4x4 = static_cast<std::uint16_t>(m.nonzero_4x4 | (0x33u << (y0 * 4 + x0)));
            }
        }
    } else {
        const auto scale = level_scale_.scale4x4(intra ? 0 : 3, q % 6);
        const bool i16 = m.kind == MB_I16x16;
        for (unsigned i = 0; i < 16; ++i) {
            if (!((cbp >> (i / 4)) & 1)) continue;
            const unsigned blk = (2 * (i / 8) + (i % 4) / 2) * 4 + 2 * ((i / 4) % 2) + i % 2;
            auto block = cb.block4(blk);
            bool ac = false;
            std::uint8_t n = 0;
            if (i16) {
                PLENK_TRY(n, cavlc::residual_block(r, 0, 14, 15, nc_luma(blk), [&](unsigned j, std::int32_t v) {
                              const unsigned rr = ZIGZAG_4X4[(j + 1) & 15];
                              block[rr] = dequant<4>(v, scale[rr], q);
                              ac = true;
                          }));
            } else {
                PLENK_TRY(n, cavlc::residual_block(r, 0, 15, 16, nc_luma(blk), [&](unsigned j, std::int32_t v) {
                              const unsigned rr = ZIGZAG_4X4[j & 15];
                              block[rr] = dequant<4>(v, scale[rr], q);
                              ac = ac || j != 0;
                          }));
            }
            syn().total_coeff_luma[blk] = n;
            if (n != 0) {
                cb.mark_luma(blk, ac);
                m.nonzero_4x4 = static_cast<std::uint16_t>(m.nonzero_4x4 | (1u << blk));
            }
        }
    }
    const unsigned chroma = cbp >> 4;
    if (chroma == 1 || chroma == 2) {
        for (unsigned c = 0; c < 2; ++c) {
            std::int32_t dc[4] = {};
            PLENK_TRY(const std::uint8_t n,
                      cavlc::residual_block(r, 0, 3, 4, -1, [&](unsigned i, std::int32_t v) { dc[i & 3] = v; }));
            (void)n;
            put_chroma_dc(c, std::span<const std::int32_t, 4>(dc));
        }
    }
    if (chroma == 2) {
        for (unsigned c = 0; c < 2; ++c) {
            const unsigned qc = m.qp_c[c];
            const auto scale = level_scale_.scale4x4((intra ? 1 : 4) + c, qc % 6);
            for (unsigned k = 0; k < 4; ++k) {
                auto block = cb.chroma4(c, k);
                PLENK_TRY(const std::uint8_t n, cavlc::residual_block(r, 0, 14, 15, nc_chroma(c, k), [&](unsigned j, std::int32_t v) {
                              const unsigned rr = ZIGZAG_4X4[(j + 1) & 15];
                              block[rr] = dequant<4>(v, scale[rr], qc);
                          }));
                syn().total_coeff_chroma[c * 4 + k] = n;
                if (n != 0) {
                    cb.chroma_coded[c] = static_cast<std::uint8_t>(cb.chroma_coded[c] | (1u << k));
                    cb.chroma_ac[c] = static_cast<std::uint8_t>(cb.chroma_ac[c] | (1u << k));
                }
            }
        }
    }
    return {};
}

}  // namespace plenk::video::h264::decode
