#pragma once
// The CABAC syntax of one macroblock, from mb_type to its last residual block, written into any
// bin sink: the slice's CabacEncoder or a CabacEstimator pricing a candidate. One template per
// syntax element, so both sinks code the same bins with the same contexts.

#include "encoder/cabac.hpp"
#include "encoder/mb_syntax.hpp"

#include "plenk_video/tables.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenk::video::encode::cabac_mb {

enum class MvdComponent : std::uint8_t { horizontal = 0, vertical = 1 };

namespace detail {

inline unsigned cond(const MbInfo* n, bool (*test)(const MbInfo&)) { return n != nullptr && test(*n) ? 1u : 0u; }

// The coded-block condition of a neighbouring block: its flag, or for an absent macroblock 1
// when the current one is intra.
inline unsigned coded_cond(const MbInfo* mb, bool coded, bool current_intra) {
    if (mb == nullptr) return current_intra ? 1u : 0u;
    return coded ? 1u : 0u;
}

struct CatCtx {
    std::uint16_t coded_block_flag;
    std::uint16_t significant;
    std::uint16_t last;
    std::uint16_t abs_level;
};

// Context offsets of the residual block categories 0..5 (frame macroblocks).
inline constexpr std::array<CatCtx, 6> CAT_CTX{{{85, 105, 166, 227},
                                                {89, 120, 181, 237},
                                                {93, 134, 195, 247},
                                                {97, 149, 210, 257},
                                                {101, 152, 213, 266},
                                                {0, 402, 417, 426}}};

// Bit i set where coeffs[i] is nonzero, for count (4 to 64) coefficients.
inline std::uint64_t nonzero_mask(std::span<const std::int16_t> coeffs, unsigned count) {
#if defined(__SSE2__)
    if (count >= 8) {
        const __m128i zero = _mm_setzero_si128();
        std::uint64_t zeros = 0;
        // Groups of eight (a bit per zero coefficient); the last group ends at count and may
        // overlap the one before.
        for (unsigned at = 0; at < count; at += 8) {
            const unsigned from = std::min(at, count - 8);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs.data() + from));
            const __m128i z = _mm_cmpeq_epi16(v, zero);
            zeros |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(z, z)) & 0xFF) << from;
        }
        const std::uint64_t all = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        return ~zeros & all;
    }
#endif
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < count; ++i) bits |= std::uint64_t{coeffs[i] != 0} << i;
    return bits;
}

// The I-slice mb_type suffix of I_NxN or I_16x16 whose bins sit at `base` (3 in I slices, 17 in
// P slices, 32 in B slices); `first_ctx` is the context of bin 0.
template <BinSink S>
void write_intra_type(S& s, const MbCode& c, unsigned first_ctx, unsigned base, bool i_slice) {
    if (c.kind != MbKind::I16x16) {
        s.decision(first_ctx, 0);
        return;
    }
    s.decision(first_ctx, 1);
    s.terminate(0);  // not I_PCM
    const unsigned chroma = c.cbp >> 4;
    // In I slices the later bins sit 3 further on: luma at base + 3, else base + 1.
    const unsigned luma_ctx = i_slice ? base + 3 : base + 1;
    const unsigned chroma_ctx = i_slice ? base + 4 : base + 2;
    const unsigned chroma2_ctx = i_slice ? base + 5 : base + 2;
    const unsigned mode_ctx = i_slice ? base + 6 : base + 3;
    s.decision(luma_ctx, (c.cbp & 15) != 0 ? 1 : 0);
    s.decision(chroma_ctx, chroma != 0 ? 1 : 0);
    if (chroma != 0) s.decision(chroma2_ctx, chroma == 2 ? 1 : 0);
    s.decision(mode_ctx, (c.i16_mode >> 1) & 1);
    s.decision(i_slice ? mode_ctx + 1 : mode_ctx, c.i16_mode & 1);
}

}  // namespace detail

// mb_skip_flag with its neighbour context; outside I slices only.
template <BinSink S>
void write_skip_flag(S& s, const MbNeighbours& n, bool skip) {
    const auto coded = [](const MbInfo& m) { return !is_skip(m.kind); };
    const unsigned base = n.slice_type == SliceType::B ? 24 : 11;
    s.decision(base + detail::cond(n.left, coded) + detail::cond(n.top, coded), skip ? 1 : 0);
}

// A B-slice mb_type bin string of `count` bins, first bin in the highest bit of `bins`.
template <BinSink S>
void write_b_bins(S& s, const MbInfo* left, const MbInfo* top, std::uint32_t bins, unsigned count) {
    const auto counts = [](const MbInfo& m) { return m.kind != MbKind::BSkip && m.kind != MbKind::BDirect; };
    std::uint32_t b1 = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned bin = (bins >> (count - 1 - i)) & 1;
        unsigned ctx = 32;
        if (i == 0) {
            ctx = 27 + detail::cond(left, counts) + detail::cond(top, counts);
        } else if (i == 1) {
            ctx = 30;
            b1 = bin;
        } else if (i == 2) {
            ctx = b1 != 0 ? 31 : 32;
        }
        s.decision(ctx, bin);
    }
}

// One motion vector difference component; `neighbour_sum` is absMvdComp of the blocks left of
// and above the partition's corner.
template <BinSink S>
void write_mvd(S& s, MvdComponent component, std::int32_t mvd, std::uint32_t neighbour_sum) {
    const unsigned base = component == MvdComponent::horizontal ? 40 : 47;
    const unsigned inc0 = neighbour_sum < 3 ? 0 : (neighbour_sum <= 32 ? 1 : 2);
    const std::uint32_t a = static_cast<std::uint32_t>(mvd < 0 ? -static_cast<std::int64_t>(mvd) : mvd);
    s.decision(base + inc0, a != 0 ? 1 : 0);
    if (a == 0) return;
    const std::uint32_t prefix = std::min<std::uint32_t>(a, 9);
    for (unsigned i = 1; i < 9; ++i) {
        const unsigned ctx = base + std::min(i + 2, 6u);
        const unsigned bin = i < prefix ? 1 : 0;
        s.decision(ctx, bin);
        if (bin == 0) break;
    }
    if (a >= 9) s.exp_golomb_bypass(a - 9, 3);
    s.bypass(mvd < 0 ? 1 : 0);
}

// One residual block of category 0..5, `coeffs` in scan order (`count` of them).
template <BinSink S>
void write_residual(S& sink, unsigned cat, std::span<const std::int16_t> coeffs, unsigned count, unsigned cbf_inc) {
    const detail::CatCtx& ctx = detail::CAT_CTX[cat];
    auto s = open_block(sink);
    // Which coefficients are nonzero, found a vector at a time: the significance map reads its
    // bins from it and the level pass visits only the set bits.
    const std::uint64_t mask = detail::nonzero_mask(coeffs, count);
    if (mask == 0) {
        if (cat != 5) s.decision(ctx.coded_block_flag + cbf_inc, 0);
        return;
    }
    if (cat != 5) s.decision(ctx.coded_block_flag + cbf_inc, 1);
    const auto sig_inc = [cat](unsigned i) {
        if (cat == 3) return std::min(i, 2u);
        if (cat == 5) return unsigned{SIG_LAST_CTX_IDX_INC_8X8[i].significant_frame};
        return i;
    };
    const auto last_inc = [cat](unsigned i) {
        if (cat == 3) return std::min(i, 2u);
        if (cat == 5) return unsigned{SIG_LAST_CTX_IDX_INC_8X8[i].last};
        return i;
    };
    // Before the last nonzero coefficient every position has its significance bin, and each
    // nonzero one a last bin 0; the last one has both bins 1 unless it is the block's final
    // position, where both are implied.
    const unsigned last = 63u - static_cast<unsigned>(std::countl_zero(mask));
    for (unsigned i = 0; i < last; ++i) {
        const unsigned sig = static_cast<unsigned>(mask >> i) & 1u;
        s.decision(ctx.significant + sig_inc(i), sig);
        if (sig != 0) s.decision(ctx.last + last_inc(i), 0);
    }
    if (last + 1 < count) {
        s.decision(ctx.significant + sig_inc(last), 1);
        s.decision(ctx.last + last_inc(last), 1);
    }
    const unsigned gt1_cap = cat == 3 ? 3 : 4;
    unsigned eq1 = 0, gt1 = 0;
    for (std::uint64_t rest = mask; rest != 0;) {
        const unsigned i = 63u - static_cast<unsigned>(std::countl_zero(rest));
        rest ^= std::uint64_t{1} << i;
        const int c = coeffs[i];
        const std::uint32_t a = static_cast<std::uint32_t>(c < 0 ? -c : c);
        const std::uint32_t v = a - 1;  // coeff_abs_level_minus1
        s.decision(ctx.abs_level + (gt1 != 0 ? 0 : std::min(4u, 1 + eq1)), v != 0 ? 1 : 0);
        if (v != 0) {
            const unsigned rest_ctx = ctx.abs_level + 5 + std::min(gt1_cap, gt1);
            const std::uint32_t ones = std::min<std::uint32_t>(v, 14) - 1;
            s.unary(rest_ctx, ones, v < 14);
            if (v >= 14) s.exp_golomb_bypass(v - 14, 0);
        }
        s.bypass(c < 0 ? 1 : 0);
        if (a == 1) {
            ++eq1;
        } else {
            ++gt1;
        }
    }
}

namespace detail {

template <BinSink S>
void write_mb_type(S& s, const MbNeighbours& n, const MbCode& c) {
    const bool intra = is_intra(c.kind);
    switch (n.slice_type) {
    case SliceType::I: {
        const auto counts = [](const MbInfo& m) { return m.kind != MbKind::I4x4 && m.kind != MbKind::I8x8; };
        write_intra_type(s, c, 3 + cond(n.left, counts) + cond(n.top, counts), 3, true);
        return;
    }
    case SliceType::P:
        if (intra) {
            s.decision(14, 1);
            write_intra_type(s, c, 17, 17, false);
            return;
        }
        {
            // P_L0_16x16 "000", P_L0_L0_16x8 "011", P_L0_L0_8x16 "010", P_8x8 "001".
            const Code bins = MB_TYPE_P_B_BINARIZATION[c.part_mode].bins;
            const unsigned b1 = (bins.value >> 1) & 1;
            s.decision(14, (bins.value >> 2) & 1);
            s.decision(15, b1);
            s.decision(b1 != 0 ? 17 : 16, bins.value & 1);
        }
        return;
    case SliceType::B: {
        if (intra) {
            write_b_bins(s, n.left, n.top, 0x3D, 6);  // "111101"
            write_intra_type(s, c, 32, 32, false);
            return;
        }
        const unsigned type = mb::b_mb_type(c);
        for (const TypeBinarization& row : MB_TYPE_P_B_BINARIZATION) {
            if (row.slice_type == 'B' && row.first_type == type) {
                write_b_bins(s, n.left, n.top, row.bins.value, row.bins.length);
                return;
            }
        }
        return;
    }
    }
}

template <BinSink S>
void write_transform_flag(S& s, const MbNeighbours& n, const MbCode& c) {
    const auto on = [](const MbInfo& m) { return m.transform_8x8 != 0; };
    s.decision(399 + cond(n.left, on) + cond(n.top, on), c.transform_8x8 != 0 ? 1 : 0);
}

template <BinSink S>
void write_cbp(S& s, const MbNeighbours& n, const MbCode& c) {
    const unsigned luma = c.cbp & 15;
    // condTerm of a neighbouring 8x8 block: 0 when its macroblock is absent or its bit is set.
    const auto term = [](const MbInfo* m, unsigned cbp, unsigned b8) -> unsigned {
        if (m == nullptr) return 0;
        return ((cbp >> b8) & 1) != 0 ? 0u : 1u;
    };
    const unsigned left_cbp = n.left != nullptr ? n.left->cbp : 0;
    const unsigned top_cbp = n.top != nullptr ? n.top->cbp : 0;
    const MbInfo* self = n.current;
    for (unsigned b8 = 0; b8 < 4; ++b8) {
        unsigned a = 0, b = 0;
        switch (b8) {
        case 0: a = term(n.left, left_cbp, 1); b = term(n.top, top_cbp, 2); break;
        case 1: a = term(self, luma, 0); b = term(n.top, top_cbp, 3); break;
        case 2: a = term(n.left, left_cbp, 3); b = term(self, luma, 0); break;
        default: a = term(self, luma, 2); b = term(self, luma, 1); break;
        }
        s.decision(73 + a + 2 * b, (luma >> b8) & 1);
    }
    const unsigned chroma = c.cbp >> 4;
    const auto chroma_term = [](const MbInfo* m, unsigned at_least) -> unsigned {
        return m != nullptr && !is_skip(m->kind) && (m->cbp >> 4) >= at_least ? 1u : 0u;
    };
    s.decision(77 + chroma_term(n.left, 1) + 2 * chroma_term(n.top, 1), chroma != 0 ? 1 : 0);
    if (chroma != 0) s.decision(81 + chroma_term(n.left, 2) + 2 * chroma_term(n.top, 2), chroma == 2 ? 1 : 0);
}

template <BinSink S>
void write_qp_delta(S& s, const MbNeighbours& n, std::int32_t v) {
    const std::uint32_t k = v > 0 ? static_cast<std::uint32_t>(2 * v - 1) : static_cast<std::uint32_t>(-2 * static_cast<std::int64_t>(v));
    s.decision(60 + (n.prev_qp_delta ? 1 : 0), k != 0 ? 1 : 0);
    for (std::uint32_t i = 1; i <= k; ++i) s.decision(i == 1 ? 62 : 63, i < k ? 1 : 0);
}

// absMvdComp of the blocks left of and above raster block b.
inline std::uint32_t mvd_sum(const MbNeighbours& n, unsigned b, bool l1, unsigned comp) {
    std::uint32_t sum = 0;
    for (const mb::BlockRef r : {mb::left_of(n, b, 4), mb::above(n, b, 4)}) {
        if (r.mb == nullptr) continue;
        sum += (l1 ? r.mb->mvd_l1 : r.mb->mvd_l0)[r.block][comp];
    }
    return sum;
}

template <BinSink S>
void write_mvds(S& s, const MbNeighbours& n, const MbCode& c, bool l1) {
    const std::array<Mv, 4>& mvds = l1 ? c.mvd_l1 : c.mvd_l0;
    for (unsigned p = 0; p < mb::partitions(c); ++p) {
        if (l1 ? !mb::uses_l1(c, p) : !mb::uses_l0(c, p)) continue;
        const unsigned corner = mb::partition_corner(c.part_mode, p);
        write_mvd(s, MvdComponent::horizontal, mvds[p].x, mvd_sum(n, corner, l1, 0));
        write_mvd(s, MvdComponent::vertical, mvds[p].y, mvd_sum(n, corner, l1, 1));
    }
}

template <BinSink S>
void write_luma_residual(S& s, const MbNeighbours& n, const MbCode& c) {
    const bool intra = is_intra(c.kind);
    const auto cbf_inc = [&](unsigned raster) {
        const mb::BlockRef a = mb::left_of(n, raster, 4), b = mb::above(n, raster, 4);
        return coded_cond(a.mb, a.mb != nullptr && mb::luma_coded(*a.mb, a.block), intra) +
               2 * coded_cond(b.mb, b.mb != nullptr && mb::luma_coded(*b.mb, b.block), intra);
    };
    if (c.kind == MbKind::I16x16) {
        const auto dc = [](const MbInfo* m) { return m != nullptr && (m->dc_flags & 1) != 0; };
        write_residual(s, 0, c.luma_dc, 16, coded_cond(n.left, dc(n.left), true) + 2 * coded_cond(n.top, dc(n.top), true));
        if ((c.cbp & 15) == 0) return;
        for (unsigned i = 0; i < 16; ++i)
            write_residual(s, 1, std::span<const std::int16_t>(c.luma4x4[i]).subspan(1), 15, cbf_inc(mb::raster_of_blk(i)));
        return;
    }
    for (unsigned b8 = 0; b8 < 4; ++b8) {
        if (((c.cbp >> b8) & 1) == 0) continue;
        if (c.transform_8x8 != 0) {
            write_residual(s, 5, c.luma8x8[b8], 64, 0);
            continue;
        }
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned i = 4 * b8 + k;
            write_residual(s, 2, c.luma4x4[i], 16, cbf_inc(mb::raster_of_blk(i)));
        }
    }
}

template <BinSink S>
void write_chroma_residual(S& s, const MbNeighbours& n, const MbCode& c) {
    const unsigned chroma = c.cbp >> 4;
    if (chroma == 0) return;
    const bool intra = is_intra(c.kind);
    for (unsigned p = 0; p < 2; ++p) {
        const unsigned bit = 2u << p;
        const auto dc = [bit](const MbInfo* m) { return m != nullptr && (m->dc_flags & bit) != 0; };
        write_residual(s, 3, c.chroma_dc[p], 4, coded_cond(n.left, dc(n.left), intra) + 2 * coded_cond(n.top, dc(n.top), intra));
    }
    if (chroma != 2) return;
    for (unsigned p = 0; p < 2; ++p) {
        for (unsigned b = 0; b < 4; ++b) {
            const mb::BlockRef a = mb::left_of(n, b, 2), t = mb::above(n, b, 2);
            const auto coded = [p](const mb::BlockRef& r) {
                return r.mb != nullptr && (p == 0 ? r.mb->nnz_cb : r.mb->nnz_cr)[r.block] != 0;
            };
            const unsigned inc = coded_cond(a.mb, coded(a), intra) + 2 * coded_cond(t.mb, coded(t), intra);
            write_residual(s, 4, std::span<const std::int16_t>(c.chroma_ac[p][b]).subspan(1), 15, inc);
        }
    }
}

}  // namespace detail

// The macroblock layer of a macroblock that is not skipped, from mb_type on.
template <BinSink S>
void write_mb(S& s, const MbNeighbours& n, const MbCode& c) {
    const bool intra = is_intra(c.kind);
    detail::write_mb_type(s, n, c);
    if (c.kind == MbKind::PInter && c.part_mode == 3)
        for (unsigned i = 0; i < 4; ++i) s.decision(21, 1);  // P_L0_8x8
    if (c.kind == MbKind::I4x4 || c.kind == MbKind::I8x8) {
        if (n.transform_8x8_mode) detail::write_transform_flag(s, n, c);
        const unsigned blocks = c.transform_8x8 != 0 ? 4 : 16;
        for (unsigned i = 0; i < blocks; ++i) {
            const int mode = c.intra_modes[i];
            s.decision(68, mode < 0 ? 1 : 0);
            if (mode >= 0)
                for (unsigned bit = 0; bit < 3; ++bit) s.decision(69, (static_cast<unsigned>(mode) >> bit) & 1);
        }
    }
    if (intra) {
        const auto counts = [](const MbInfo& m) { return is_intra(m.kind) && m.chroma_mode != 0; };
        s.decision(64 + detail::cond(n.left, counts) + detail::cond(n.top, counts), c.chroma_mode != 0 ? 1 : 0);
        if (c.chroma_mode != 0) {
            s.decision(67, c.chroma_mode != 1 ? 1 : 0);
            if (c.chroma_mode > 1) s.decision(67, c.chroma_mode == 3 ? 1 : 0);
        }
    } else {
        detail::write_mvds(s, n, c, false);
        detail::write_mvds(s, n, c, true);
    }
    if (c.kind != MbKind::I16x16) {
        detail::write_cbp(s, n, c);
        if (!intra && (c.cbp & 15) != 0 && n.transform_8x8_mode) detail::write_transform_flag(s, n, c);
        if (c.cbp == 0) return;
    }
    detail::write_qp_delta(s, n, c.qp_delta);
    detail::write_luma_residual(s, n, c);
    detail::write_chroma_residual(s, n, c);
}

}  // namespace plenk::video::encode::cabac_mb
