#pragma once
// Analysis of every input picture as it is admitted: a half-resolution 8-bit luma copy, the
// picture's intra and best (intra or previous-picture) cost sums, and the per-macroblock
// adaptive-quantisation offsets. Row work runs on the pool of the calling task
// (DataPool::current()), or in sequence outside every pool.

#include "encoder/picture.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenk::video::encode {

struct LowRes {
    std::vector<std::uint8_t> pixels;  // width x height, row-major, no margin
    std::size_t width = 0;             // luma width / 2
    std::size_t height = 0;            // luma height / 2

    // The 2x2 means of the luma plane, brought to 8 bits (shift = bit depth - 8).
    template <class T>
    static LowRes make(const Plane<T>& luma, int shift);
};

struct Complexity {
    std::uint64_t intra = 0;  // sum of the blocks' intra costs
    std::uint64_t best = 0;   // sum of min(intra, inter) costs; equals intra without a previous picture
    bool operator==(const Complexity&) const = default;
};

inline constexpr std::uint32_t INTRA_PENALTY = 16;
inline constexpr std::uint32_t INTER_PENALTY = 8;

// Sum of absolute differences of two 8x8 blocks of 8-bit samples (SSE2), and its plain twin.
std::uint32_t sad8x8(const std::uint8_t* a, std::size_t stride_a, const std::uint8_t* b, std::size_t stride_b);
std::uint32_t sad8x8_plain(const std::uint8_t* a, std::size_t stride_a, const std::uint8_t* b, std::size_t stride_b);

// One row of 2x2 means of 8-bit samples: dst[x] = (r0[2x] + r0[2x+1] + r1[2x] + r1[2x+1] + 2) >> 2
// for x < n (SSE2), and its plain twin.
void half_row(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* dst, std::size_t n);
void half_row_plain(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* dst, std::size_t n);

// Sum and sum of squares of an n x n block (n 8 or 16) of 8-bit samples, rows `stride` apart
// (SSE2), and its plain twin.
struct BlockSums {
    std::uint32_t sum = 0;
    std::uint32_t squares = 0;
    bool operator==(const BlockSums&) const = default;
};
BlockSums block_sums_u8(const std::uint8_t* p, std::size_t stride, std::size_t n);
BlockSums block_sums_u8_plain(const std::uint8_t* p, std::size_t stride, std::size_t n);

// The cost sums of cur's 8x8 blocks, against prev when there is one.
Complexity complexity(const LowRes& cur, const LowRes* prev);

// One offset per macroblock in raster order, each within [-8, 8]: the macroblock's log-energy
// minus the picture mean, times strength.
template <class T>
std::vector<float> aq_offsets(const Frame<T>& frame, std::size_t mb_width, std::size_t mb_height, float strength,
                              int shift);

}  // namespace plenk::video::encode
