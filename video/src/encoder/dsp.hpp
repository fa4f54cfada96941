#pragma once
// Block distortion metrics: the sum of absolute differences of two 16x16 blocks and the sum of
// absolute 4x4 Hadamard-transformed differences of two blocks of any size.

#include <cstddef>
#include <cstdint>
#include <span>

namespace plenk::video::encode {

// a and b hold 16 rows of 16 samples each (stride 16).
template <class T>
std::uint32_t sad16(std::span<const T, 256> a, std::span<const T, 256> b);

// Sum over the ceil(width / 4) x ceil(height / 4) blocks of 4x4 samples from the start of a and
// of b of half the sum of the absolute Hadamard coefficients of a - b; 0 for an empty area.
// Each list must hold every sample the blocks touch (the process stops otherwise).
template <class T>
std::uint32_t satd(std::span<const T> a, std::size_t stride_a, std::span<const T> b, std::size_t stride_b,
                   std::size_t width, std::size_t height);

// SATD of the 4x4 block at the start of a (rows stride_a apart) against each dense 4x4 block
// of `blocks` (16 samples each, blocks.size() / 16 of them): out[i] for block i.
template <class T>
void satd4_batch(std::span<const T> a, std::size_t stride_a, std::span<const T> blocks, std::span<std::uint32_t> out);

}  // namespace plenk::video::encode
