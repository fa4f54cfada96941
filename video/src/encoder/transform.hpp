#pragma once
// Forward and inverse integer transforms, quantisation and dequantisation of the encoder, with
// flat scaling matrices. Every QP here is qP' (QP + QpBdOffset), 0 .. 63; q = qP' % 6 and
// s6 = qP' / 6.

#include <array>
#include <cstdint>
#include <span>

namespace plenk::video::encode {

// Rounding numerators: the rounding offset of the forward quantiser is r / 256 of a step.
inline constexpr std::uint32_t INTRA_ROUNDING = 85;
inline constexpr std::uint32_t INTER_ROUNDING = 43;

struct QuantTables {
    std::array<std::array<std::uint32_t, 64>, 6> quant8{};  // by q, raster position 8 row + column
    std::array<std::array<std::int32_t, 64>, 6> dequant8{};  // normAdjust8x8
    std::array<std::array<std::int32_t, 16>, 6> quant4{};    // by q, raster position 4 row + column
    std::array<std::array<std::int32_t, 16>, 6> dequant4{};  // normAdjust4x4

    // The largest sum of residual magnitudes of a block whose levels are all certain to be zero,
    // by rounding (0 INTER_ROUNDING, 1 INTRA_ROUNDING) and qP'. The forward transforms are
    // linear, so no coefficient exceeds its largest basis product times that sum. A bound only:
    // a larger sum may still quantise to zero levels.
    std::array<std::array<std::uint32_t, 64>, 2> zero_sum8{};     // 8x8, all 64 levels
    std::array<std::array<std::uint32_t, 64>, 2> zero_sum4{};     // 4x4, all 16 levels
    std::array<std::array<std::uint32_t, 64>, 2> zero_sum4_ac{};  // 4x4 but its DC level

    QuantTables();
};

// The table index of a rounding numerator in QuantTables' zero sums.
inline unsigned rounding_index(std::uint32_t r) { return r == INTRA_ROUNDING ? 1 : 0; }

// Estimated bits of one coefficient level of magnitude m < 256: 0.4 for 0, else 2 log2(m) + 3.
const std::array<double, 256>& level_bits_table();

using Block4 = std::span<const std::int32_t, 16>;
using Block4Out = std::span<std::int32_t, 16>;
using Block8 = std::span<const std::int32_t, 64>;
using Block8Out = std::span<std::int32_t, 64>;

// Core transforms, raster in and out.
void fdct4(Block4 residual, Block4Out coef);
void idct4(Block4 coef, Block4Out residual);  // with the final (x + 32) >> 6
void fdct8(Block8 residual, Block8Out coef);
void idct8(Block8 coef, Block8Out residual);  // with the final (x + 32) >> 6

// 4x4 luma or chroma AC block; returns the count of nonzero levels.
std::uint32_t quant4x4(Block4 coef, const QuantTables& t, unsigned qp, std::uint32_t r, Block4Out levels);
void dequant4x4(Block4 levels, const QuantTables& t, unsigned qp, Block4Out coef);
std::uint32_t quant8x8(Block8 coef, const QuantTables& t, unsigned qp, std::uint32_t r, Block8Out levels);
void dequant8x8(Block8 levels, const QuantTables& t, unsigned qp, Block8Out coef);

// Intra 16x16 luma DC: dc[4 i + j] is the DC of the 4x4 block in block row i, column j.
std::uint32_t quant_luma_dc(Block4 dc, const QuantTables& t, unsigned qp, std::uint64_t r, Block4Out levels);
void dequant_luma_dc(Block4 levels, const QuantTables& t, unsigned qp, Block4Out dc);

// Chroma DC of one component, blocks in raster order (top-left, top-right, bottom-left, bottom-right).
std::uint32_t quant_chroma_dc(std::span<const std::int32_t, 4> dc, const QuantTables& t, unsigned qp,
                              std::uint64_t r, std::span<std::int32_t, 4> levels);
void dequant_chroma_dc(std::span<const std::int32_t, 4> levels, const QuantTables& t, unsigned qp,
                       std::span<std::int32_t, 4> dc);

// Baseline streams: levels of 4x4 and DC blocks limited to -2047 .. 2047.
void clamp_baseline_levels(std::span<std::int32_t> levels);

}  // namespace plenk::video::encode
