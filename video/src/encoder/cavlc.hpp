#pragma once
// The CAVLC syntax of one macroblock (entropy_coding_mode_flag 0): the macroblock layer from
// mb_type on, and single residual blocks. The caller writes mb_skip_run.

#include "encoder/mb_syntax.hpp"

#include "plenk_media/bit_writer.hpp"

#include <cstdint>
#include <span>

namespace plenk::video::encode::cavlc {

// The nC of raster luma block b (grid 4) or chroma AC block b (grid 2, plane 0 Cb or 1 Cr):
// the rounded mean of the counts left and above, or the one available, or 0.
int luma_nc(const MbNeighbours& n, unsigned b);
int chroma_nc(const MbNeighbours& n, unsigned plane, unsigned b);

// The codeNum of coded_block_pattern for intra NxN or for inter macroblocks.
std::uint32_t cbp_code_num(std::uint8_t cbp, bool intra);

void write_mb(media::BitWriter& w, const MbNeighbours& n, const MbCode& c);

// Under the 8x8 transform, the luma counts a CAVLC slice keeps: each 4x4 entry takes the count
// of its interleaved part of the 8x8 block's levels (every fourth level), the totals that the
// coeff_token of later blocks is chosen by. Does nothing without the 8x8 transform.
void set_interleaved_counts(MbInfo& info, const MbCode& c);

// One residual_block_cavlc of max_coeff (4, 15 or 16) coefficients in scan order.
void write_residual(media::BitWriter& w, std::span<const std::int16_t> coeffs, unsigned max_coeff, int nc);

}  // namespace plenk::video::encode::cavlc
