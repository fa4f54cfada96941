#pragma once
// Block distortion metrics: the sum of absolute differences of two 16x16 blocks and the sum of
// absolute 4x4 Hadamard-transformed differences of two blocks of any size.

#include "encoder/check.hpp"
#include "encoder/kernels.hpp"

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
// Inline, as it runs for every block the searches and the intra analyses compare; widths other
// than 4, 8 and 16 (after rounding up) go to satd_bands.
template <class T>
std::uint32_t satd_bands(const T* a, std::size_t stride_a, const T* b, std::size_t stride_b, std::size_t w,
                         std::size_t h);
template <class T>
inline std::uint32_t satd(std::span<const T> a, std::size_t stride_a, std::span<const T> b, std::size_t stride_b,
                          std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) return 0;
    const std::size_t w = (width + 3) & ~std::size_t{3}, h = (height + 3) & ~std::size_t{3};
    require((h - 1) * stride_a + w <= a.size(), "satd: block a outside its samples");
    require((h - 1) * stride_b + w <= b.size(), "satd: block b outside its samples");
    const auto& k = pixel_kernels_held<T>();
    switch (w) {
        case 4: return k.satd[0](a.data(), stride_a, b.data(), stride_b, h);
        case 8: return k.satd[1](a.data(), stride_a, b.data(), stride_b, h);
        case 16: return k.satd[2](a.data(), stride_a, b.data(), stride_b, h);
        default: return satd_bands(a.data(), stride_a, b.data(), stride_b, w, h);
    }
}

// SATD of the 4x4 block at the start of a (rows stride_a apart) against each dense 4x4 block
// of `blocks` (16 samples each, blocks.size() / 16 of them): out[i] for block i.
template <class T>
void satd4_batch(std::span<const T> a, std::size_t stride_a, std::span<const T> blocks, std::span<std::uint32_t> out);

}  // namespace plenk::video::encode
