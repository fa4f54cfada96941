#pragma once
// Intra prediction of the encoder: Intra_4x4, Intra_8x8 with its reference sample filter,
// Intra_16x16 and chroma (4:2:0), from the neighbour samples and availability the caller
// gathers. Predictions are dense blocks, row after row.

#include "encoder/sample_depth.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace plenk::video::encode {

// Neighbours of a 4x4 (N = 4) or 8x8 (N = 8) luma block. Above-right samples that are not
// available hold copies of the last sample above (the caller fills them).
template <class T, std::size_t N>
struct IntraEdge {
    bool top_avail = false;
    bool left_avail = false;
    bool corner_avail = false;
    std::array<T, 2 * N> top{};  // above, then above-right
    std::array<T, N> left{};     // top to bottom
    T corner{};
};

template <class T>
using Edge4 = IntraEdge<T, 4>;
template <class T>
using Edge8 = IntraEdge<T, 8>;

// Modes 0 vertical, 1 horizontal, 2 DC, 3 diagonal down-left, 4 diagonal down-right,
// 5 vertical-right, 6 horizontal-down, 7 vertical-left, 8 horizontal-up. Modes other than DC
// need every neighbour sample they read.
template <class T>
void pred4x4(unsigned mode, const Edge4<T>& edge, const SampleDepth& depth, std::span<T, 16> out);
// Each of `modes` in turn, into 16 samples of out each (the neighbours worked out once).
template <class T>
void pred4x4_modes(const Edge4<T>& edge, const SampleDepth& depth, std::span<const std::uint8_t> modes, T* out);

// The reference sample filter of 8x8 blocks; pred8x8 takes its result.
template <class T>
Edge8<T> filter8(const Edge8<T>& edge);
template <class T>
void pred8x8(unsigned mode, const Edge8<T>& filtered, const SampleDepth& depth, std::span<T, 64> out);
// Each of `modes` in turn, into 64 samples of out each.
template <class T>
void pred8x8_modes(const Edge8<T>& filtered, const SampleDepth& depth, std::span<const std::uint8_t> modes, T* out);

// Modes 0 vertical, 1 horizontal, 2 DC, 3 plane.
template <class T>
void pred16x16(unsigned mode, std::span<const T, 16> top, std::span<const T, 16> left, T corner, bool top_avail,
               bool left_avail, const SampleDepth& depth, std::span<T, 256> out);

// intra_chroma_pred_mode: 0 DC, 1 horizontal, 2 vertical, 3 plane; one 8x8 component.
template <class T>
void pred_chroma(unsigned mode, std::span<const T, 8> top, std::span<const T, 8> left, T corner, bool top_avail,
                 bool left_avail, const SampleDepth& depth, std::span<T, 64> out);

}  // namespace plenk::video::encode
