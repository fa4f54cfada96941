#pragma once
// The records of motion vector prediction and motion search: a neighbouring block's motion, the
// macroblock being decided as the predictor sees it, partition geometry, search requests and
// results, and the prediction buffers of one macroblock.

#include "encoder/mbinfo.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace plenk::video::encode {

// The motion of one neighbouring 4x4 block in one list.
struct Neighbour {
    bool available = false;
    std::int8_t ref_idx = -1;  // -1: intra, list not used, or not available
    Mv mv{};                   // (0, 0) whenever ref_idx is -1
};

// The macroblock being decided: its working record and the 4x4 blocks whose motion is final.
struct CurMb {
    MbInfo info{};
    std::size_t mb_x = 0;
    std::size_t mb_y = 0;
    std::uint16_t done_mask = 0;  // bit x + 4y
};

// Directional rules of the predictor.
enum PredShape : std::uint8_t {
    shape_median = 0,  // 16x16, 8x8 and whole-macroblock predictions
    shape_upper = 1,   // upper 16x8 partition: B when its index matches
    shape_lower = 2,   // lower 16x8 partition: A
    shape_left = 3,    // left 8x16 partition: A
    shape_right = 4,   // right 8x16 partition: C (or D)
};

// A partition whose predictor is asked for, in 4x4 block units within the macroblock.
struct PartGeom {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 4;
    std::uint8_t shape = shape_median;
};

// One partition of a partition mode, in luma samples relative to the macroblock.
struct PartRect {
    std::uint8_t x, y, w, h, shape;
};

// Partition modes: 0 16x16, 1 16x8, 2 8x16, 3 8x8.
constexpr unsigned part_count(unsigned mode) { return mode == 0 ? 1u : (mode == 3 ? 4u : 2u); }

constexpr PartRect part_rect(unsigned mode, unsigned p) {
    switch (mode) {
        case 1: return {0, static_cast<std::uint8_t>(8 * p), 16, 8, static_cast<std::uint8_t>(p == 0 ? 1 : 2)};
        case 2: return {static_cast<std::uint8_t>(8 * p), 0, 8, 16, static_cast<std::uint8_t>(p == 0 ? 3 : 4)};
        case 3: return {static_cast<std::uint8_t>(8 * (p % 2)), static_cast<std::uint8_t>(8 * (p / 2)), 8, 8, 0};
        default: return {0, 0, 16, 16, 0};
    }
}

constexpr PartGeom part_geom(const PartRect& r) {
    return {r.x / 4, r.y / 4, r.w / 4, r.shape};
}

// Length of the signed Exp-Golomb code of d.
constexpr unsigned se_length(std::int32_t d) {
    const std::uint32_t k = d > 0 ? 2u * static_cast<std::uint32_t>(d) : 1u - 2u * static_cast<std::uint32_t>(d);
    return 2u * (31u - static_cast<unsigned>(std::countl_zero(k))) + 1u;
}

// Bits of the vector difference v - p: the two se(v) code lengths.
constexpr unsigned mv_bits(Mv v, Mv p) {
    return se_length(std::int32_t{v.x} - p.x) + se_length(std::int32_t{v.y} - p.y);
}

// What the mode decision asks of the motion search.
struct SearchReq {
    std::size_t mb_x = 0;
    std::size_t mb_y = 0;
    std::size_t list = 0;
    std::uint32_t lambda = 0;  // 1/256 units
    Mv hint{};
    std::uint8_t mode = 0;
};

struct SearchResult {
    std::array<Mv, 4> mv{};   // chosen vector per partition
    std::array<Mv, 4> mvp{};  // the predictor each was priced against
    std::uint32_t cost = 0;   // sum of the partitions' final costs
};

// Spatial direct prediction of a B macroblock: the reference index of each list (-1: the list
// is not used), the vector of each 8x8 quadrant per list, and whether every vector keeps its
// quadrant inside the margin around the picture.
struct DirectPred {
    std::array<std::int8_t, 2> ref{-1, -1};
    std::array<std::array<Mv, 4>, 2> mv{};
    bool valid = false;
};

// A macroblock's prediction: luma 16 a row, chroma 8 a row.
template <class T>
struct PredBufs {
    std::array<T, 256> luma{};
    std::array<T, 64> cb{};
    std::array<T, 64> cr{};
};

}  // namespace plenk::video::encode
