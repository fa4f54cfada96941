#pragma once
// The in-loop deblocking filter of the encoder, applied to one slice band right after it has
// been coded. The band's top edge and the picture's left edge are never filtered.

#include "encoder/mbinfo.hpp"
#include "encoder/sample_depth.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plenk::video::encode {

struct DeblockParams {
    std::int32_t ref_l0 = -1;  // ref_id of the list-0 reference picture, -1 without one
    std::int32_t ref_l1 = -1;
    std::int32_t offset_a = 0;  // FilterOffsetA
    std::int32_t offset_b = 0;  // FilterOffsetB
    std::int32_t chroma_qp_offset = 0;
    SampleDepth depth;
};

// One plane's rows of a band: sample (x, y), counted from the picture's first column and the
// band's first row, lies at samples[y * stride + pad + x].
template <class T>
struct BandView {
    std::span<T> samples;
    std::size_t stride = 0;
    std::size_t pad = 0;
};

// Filters the band of `rows` macroblock rows of `width` macroblocks in place; mbs holds the
// band's records row after row. Nothing is done when rows or width is 0.
template <class T>
void deblock_band(BandView<T> luma, BandView<T> cb, BandView<T> cr, std::span<const MbInfo> mbs, std::size_t width,
                  std::size_t rows, const DeblockParams& params);

// Boundary strength (0, 1 or 2) of the edge segment between 4x4 block pb of p and qb of q when
// neither macroblock is intra.
std::uint8_t bs_inter(const MbInfo& p, unsigned pb, const MbInfo& q, unsigned qb, std::int32_t ref_l0,
                      std::int32_t ref_l1);

}  // namespace plenk::video::encode
