#pragma once
// The syntax values of one macroblock (MbCode) and the neighbour context its entropy writers read
// (MbNeighbours), with the block geometry both writers share.

#include "encoder/mbinfo.hpp"
#include "encoder/nal.hpp"

#include <array>
#include <cstdint>

namespace plenk::video::encode {

struct MbCode {
    std::array<std::array<std::int16_t, 16>, 16> luma4x4{};  // by luma4x4BlkIdx, scan order (I_16x16: AC from slot 1)
    std::array<std::array<std::int16_t, 64>, 4> luma8x8{};   // 8x8 scan order
    std::array<std::array<std::array<std::int16_t, 16>, 4>, 2> chroma_ac{};  // Cb, Cr; AC from slot 1
    std::array<Mv, 4> mvd_l0{};  // per partition (per 8x8 sub-macroblock for P_8x8)
    std::array<Mv, 4> mvd_l1{};
    std::array<std::int16_t, 16> luma_dc{};  // Intra16x16DCLevel, scan order
    std::array<std::int8_t, 16> intra_modes{};  // -1: prev_intra_pred_mode_flag 1, else rem_intra_pred_mode 0..7
    std::array<std::array<std::int16_t, 4>, 2> chroma_dc{};  // Cb, Cr
    std::array<std::uint8_t, 4> dirs{};  // B partitions: 0 list 0, 1 list 1, 2 both
    std::int32_t qp_delta = 0;
    std::uint8_t i16_mode = 0;
    std::uint8_t chroma_mode = 0;
    std::uint8_t cbp = 0;  // chroma << 4 | luma
    MbKind kind = MbKind::none;
    std::uint8_t part_mode = 0;  // 0 16x16, 1 16x8, 2 8x16, 3 8x8
    std::uint8_t transform_8x8 = 0;
};

struct MbNeighbours {
    const MbInfo* left = nullptr;  // A; null outside the picture or the slice
    const MbInfo* top = nullptr;   // B
    const MbInfo* current = nullptr;  // this macroblock's record, already filled
    SliceType slice_type = SliceType::I;
    bool prev_qp_delta = false;       // the previous macroblock has a nonzero mb_qp_delta
    bool transform_8x8_mode = false;  // the PPS flag
};

namespace mb {

// Raster index x + 4y of the 4x4 luma block with luma4x4BlkIdx i.
constexpr unsigned raster_of_blk(unsigned i) {
    const unsigned b8 = i >> 2, b4 = i & 3;
    return ((b8 & 1) * 2 + (b4 & 1)) + 4 * ((b8 >> 1) * 2 + (b4 >> 1));
}

constexpr unsigned partitions(const MbCode& c) {
    if (c.kind == MbKind::BDirect) return 0;
    return c.part_mode == 0 ? 1u : (c.part_mode == 3 ? 4u : 2u);
}

// Raster 4x4 block at the top-left corner of partition p.
constexpr unsigned partition_corner(unsigned part_mode, unsigned p) {
    switch (part_mode) {
    case 1: return p * 8;
    case 2: return p * 2;
    case 3: return (p & 1) * 2 + (p >> 1) * 8;
    default: return 0;
    }
}

constexpr bool uses_l0(const MbCode& c, unsigned p) { return c.kind == MbKind::PInter || c.dirs[p] != 1; }
constexpr bool uses_l1(const MbCode& c, unsigned p) { return c.kind == MbKind::BInter && c.dirs[p] != 0; }

// The record and raster block that lie left of (dx = -1) or above (dy = -1) raster luma block
// b, or null when that macroblock is absent. `grid` is 4 for luma and 2 for chroma blocks.
struct BlockRef {
    const MbInfo* mb;
    unsigned block;
};

inline BlockRef left_of(const MbNeighbours& n, unsigned b, unsigned grid) {
    if (b % grid != 0) return {n.current, b - 1};
    return {n.left, b + grid - 1};
}

inline BlockRef above(const MbNeighbours& n, unsigned b, unsigned grid) {
    if (b >= grid) return {n.current, b - grid};
    return {n.top, b + grid * (grid - 1)};
}

// Whether raster luma block b of m holds a coefficient; with the 8x8 transform, its 8x8 block.
inline bool luma_coded(const MbInfo& m, unsigned b) {
    if (m.transform_8x8 == 0) return m.nnz[b] != 0;
    const unsigned c = (b & 10);  // top-left 4x4 block of the 8x8 block
    return (m.nnz[c] | m.nnz[c + 1] | m.nnz[c + 4] | m.nnz[c + 5]) != 0;
}

// The B mb_type value of a coded B macroblock (1..21).
constexpr unsigned b_mb_type(const MbCode& c) {
    if (c.kind == MbKind::BDirect) return 0;
    if (c.part_mode == 0) return 1u + c.dirs[0];
    // Direction pairs in the order of the B mb_type values.
    constexpr std::array<std::array<std::uint8_t, 2>, 9> pairs{
        {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}};
    unsigned k = 0;
    while (k < pairs.size() && !(pairs[k][0] == c.dirs[0] && pairs[k][1] == c.dirs[1])) ++k;
    return 4 + 2 * k + (c.part_mode == 2 ? 1u : 0u);
}

}  // namespace mb
}  // namespace plenk::video::encode
