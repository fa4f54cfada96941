#include "encoder/cavlc.hpp"

#include "plenk_video/tables.hpp"

#include <array>
#include <cstdlib>

namespace plenk::video::encode::cavlc {

namespace {

// coeff_token code words by table column (0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, nC = -1),
// TotalCoeff and TrailingOnes.
using TokenTable = std::array<std::array<std::array<Code, 4>, 17>, 4>;

const TokenTable& token_table() {
    static const TokenTable table = [] {
        TokenTable t{};
        constexpr std::array<unsigned, 4> columns{0, 1, 2, 4};
        for (const CoeffToken& row : COEFF_TOKEN)
            for (unsigned k = 0; k < columns.size(); ++k) t[k][row.total_coeff][row.trailing_ones] = row.code[columns[k]];
        return t;
    }();
    return table;
}

// The inverse of the coded_block_pattern mapping of 4:2:0: codeNum by pattern, intra then inter.
using CbpTable = std::array<std::array<std::uint8_t, 48>, 2>;

const CbpTable& cbp_table() {
    static const CbpTable table = [] {
        CbpTable t{};
        for (unsigned k = 0; k < CODED_BLOCK_PATTERN.size(); ++k) {
            t[0][CODED_BLOCK_PATTERN[k].intra_chroma_1_2] = static_cast<std::uint8_t>(k);
            t[1][CODED_BLOCK_PATTERN[k].inter_chroma_1_2] = static_cast<std::uint8_t>(k);
        }
        return t;
    }();
    return table;
}

void put(media::BitWriter& w, const Code& c) { w.write_bits(c.value, c.length); }

int combine(bool has_a, int a, bool has_b, int b) {
    if (has_a && has_b) return (a + b + 1) >> 1;
    if (has_a) return a;
    if (has_b) return b;
    return 0;
}

void write_level(media::BitWriter& w, std::uint32_t level_code, unsigned suffix_length) {
    std::uint32_t t = 0;
    if (suffix_length == 0) {
        if (level_code < 14) {
            w.write_bits(1, level_code + 1);  // level_prefix zeros and a one
            return;
        }
        if (level_code < 30) {
            w.write_bits(1, 15);
            w.write_bits(level_code - 14, 4);
            return;
        }
        t = level_code - 30;
    } else {
        if (level_code < (15u << suffix_length)) {
            w.write_bits(1, (level_code >> suffix_length) + 1);
            w.write_bits(level_code & ((1u << suffix_length) - 1), suffix_length);
            return;
        }
        t = level_code - (15u << suffix_length);
    }
    if (t < 4096) {
        w.write_bits(1, 16);  // level_prefix 15
        w.write_bits(t, 12);
        return;
    }
    const std::uint64_t u = std::uint64_t{t} + 4096;
    unsigned p = 16;
    while (u >= (std::uint64_t{1} << (p - 2))) ++p;
    w.write_bits(1, p + 1);
    w.write_bits(static_cast<std::uint32_t>(u - (std::uint64_t{1} << (p - 3))), p - 3);
}

}  // namespace

int luma_nc(const MbNeighbours& n, unsigned b) {
    const mb::BlockRef a = mb::left_of(n, b, 4), t = mb::above(n, b, 4);
    return combine(a.mb != nullptr, a.mb != nullptr ? a.mb->nnz[a.block] : 0, t.mb != nullptr,
                   t.mb != nullptr ? t.mb->nnz[t.block] : 0);
}

int chroma_nc(const MbNeighbours& n, unsigned plane, unsigned b) {
    const mb::BlockRef a = mb::left_of(n, b, 2), t = mb::above(n, b, 2);
    const auto count = [plane](const mb::BlockRef& r) {
        return r.mb == nullptr ? 0 : (plane == 0 ? r.mb->nnz_cb : r.mb->nnz_cr)[r.block];
    };
    return combine(a.mb != nullptr, count(a), t.mb != nullptr, count(t));
}

std::uint32_t cbp_code_num(std::uint8_t cbp, bool intra) { return cbp_table()[intra ? 0 : 1][cbp % 48]; }

void write_residual(media::BitWriter& w, std::span<const std::int16_t> coeffs, unsigned max_coeff, int nc) {
    std::array<int, 16> levels{};
    std::array<unsigned, 16> pos{};
    unsigned total = 0;
    for (unsigned i = max_coeff; i-- > 0;) {
        if (coeffs[i] != 0 && total < 16) {
            levels[total] = coeffs[i];
            pos[total++] = i;
        }
    }
    unsigned t1 = 0;
    while (t1 < total && t1 < 3 && std::abs(levels[t1]) == 1) ++t1;

    if (nc >= 8) {
        w.write_bits(total == 0 ? 3u : (total - 1) * 4 + t1, 6);
    } else {
        const unsigned column = nc == -1 ? 3 : (nc < 2 ? 0 : (nc < 4 ? 1 : 2));
        put(w, token_table()[column][total][t1]);
    }
    if (total == 0) return;
    for (unsigned i = 0; i < t1; ++i) w.write_bit(levels[i] < 0);

    unsigned suffix_length = total > 10 && t1 < 3 ? 1 : 0;
    for (unsigned i = t1; i < total; ++i) {
        const std::int64_t level = levels[i];
        std::int64_t code = level > 0 ? 2 * level - 2 : -2 * level - 1;
        if (i == t1 && t1 < 3) code -= 2;
        write_level(w, static_cast<std::uint32_t>(code), suffix_length);
        if (suffix_length == 0) suffix_length = 1;
        if (suffix_length < 6 && std::abs(level) > (3 << (suffix_length - 1))) ++suffix_length;
    }

    unsigned zeros_left = pos[0] + 1 - total;
    if (total < max_coeff) {
        if (max_coeff == 4) {
            put(w, TOTAL_ZEROS_CHROMA_DC_420[zeros_left][total - 1]);
        } else {
            put(w, TOTAL_ZEROS_4X4[zeros_left][total - 1]);
        }
    }
    for (unsigned i = 0; i + 1 < total && zeros_left > 0; ++i) {
        const unsigned run = pos[i] - pos[i + 1] - 1;
        put(w, RUN_BEFORE[run][(zeros_left < 7 ? zeros_left : 7) - 1]);
        zeros_left -= run;
    }
}

void write_mb(media::BitWriter& w, const MbNeighbours& n, const MbCode& c) {
    const bool intra = is_intra(c.kind);
    const bool nxn = c.kind == MbKind::I4x4 || c.kind == MbKind::I8x8;
    const unsigned luma = c.cbp & 15, chroma = c.cbp >> 4;

    const unsigned intra_offset = n.slice_type == SliceType::I ? 0 : (n.slice_type == SliceType::P ? 5 : 23);
    if (nxn) {
        w.write_ue(intra_offset);
    } else if (c.kind == MbKind::I16x16) {
        w.write_ue(intra_offset + 1 + c.i16_mode + 4 * chroma + (luma != 0 ? 12 : 0));
    } else if (c.kind == MbKind::PInter) {
        w.write_ue(c.part_mode);
    } else {
        w.write_ue(mb::b_mb_type(c));
    }
    if (c.kind == MbKind::PInter && c.part_mode == 3)
        for (unsigned i = 0; i < 4; ++i) w.write_ue(0);  // P_L0_8x8

    if (nxn) {
        if (n.transform_8x8_mode) w.write_bit(c.transform_8x8 != 0);
        const unsigned blocks = c.transform_8x8 != 0 ? 4 : 16;
        for (unsigned i = 0; i < blocks; ++i) {
            const int mode = c.intra_modes[i];
            w.write_bit(mode < 0);
            if (mode >= 0) w.write_bits(static_cast<std::uint32_t>(mode), 3);
        }
    }
    if (intra) {
        w.write_ue(c.chroma_mode);
    } else {
        for (unsigned p = 0; p < mb::partitions(c); ++p) {
            if (!mb::uses_l0(c, p)) continue;
            w.write_se(c.mvd_l0[p].x);
            w.write_se(c.mvd_l0[p].y);
        }
        for (unsigned p = 0; p < mb::partitions(c); ++p) {
            if (!mb::uses_l1(c, p)) continue;
            w.write_se(c.mvd_l1[p].x);
            w.write_se(c.mvd_l1[p].y);
        }
    }
    if (c.kind != MbKind::I16x16) {
        w.write_ue(cbp_code_num(c.cbp, intra));
        if (!intra && luma != 0 && n.transform_8x8_mode) w.write_bit(c.transform_8x8 != 0);
        if (c.cbp == 0) return;
    }
    w.write_se(c.qp_delta);

    if (c.kind == MbKind::I16x16) {
        write_residual(w, c.luma_dc, 16, luma_nc(n, 0));
        if (luma != 0)
            for (unsigned i = 0; i < 16; ++i)
                write_residual(w, std::span<const std::int16_t>(c.luma4x4[i]).subspan(1), 15,
                               luma_nc(n, mb::raster_of_blk(i)));
    } else {
        for (unsigned b8 = 0; b8 < 4; ++b8) {
            if (((luma >> b8) & 1) == 0) continue;
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned i = 4 * b8 + k;
                if (c.transform_8x8 != 0) {
                    std::array<std::int16_t, 16> part{};
                    for (unsigned j = 0; j < 16; ++j) part[j] = c.luma8x8[b8][4 * j + k];
                    write_residual(w, part, 16, luma_nc(n, mb::raster_of_blk(i)));
                } else {
                    write_residual(w, c.luma4x4[i], 16, luma_nc(n, mb::raster_of_blk(i)));
                }
            }
        }
    }
    if (chroma == 0) return;
    for (unsigned p = 0; p < 2; ++p) write_residual(w, c.chroma_dc[p], 4, -1);
    if (chroma != 2) return;
    for (unsigned p = 0; p < 2; ++p)
        for (unsigned b = 0; b < 4; ++b)
            write_residual(w, std::span<const std::int16_t>(c.chroma_ac[p][b]).subspan(1), 15, chroma_nc(n, p, b));
}

void set_interleaved_counts(MbInfo& info, const MbCode& c) {
    if (c.transform_8x8 == 0) return;
    for (unsigned b8 = 0; b8 < 4; ++b8) {
        for (unsigned k = 0; k < 4; ++k) {
            unsigned n = 0;
            for (unsigned j = 0; j < 16; ++j) n += c.luma8x8[b8][4 * j + k] != 0 ? 1u : 0u;
            info.nnz[mb::raster_of_blk(4 * b8 + k)] = static_cast<std::uint8_t>(n);
        }
    }
}

}  // namespace plenk::video::encode::cavlc
