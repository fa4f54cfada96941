#pragma once
// Dequantisation tables and the inverse transforms that add residuals to predicted samples.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace plenk::video::h264::decode {

// LevelScale8x8 [list 0..5][qP % 6][position 0..63], then LevelScale4x4 [list 0..5][qP % 6][0..15].
// 4x4 lists: Intra Y, Cb, Cr, Inter Y, Cb, Cr; 8x8 lists: Intra Y, Inter Y, Intra Cb, Inter Cb,
// Intra Cr, Inter Cr. Positions are raster positions.
class LevelScale {
public:
    static constexpr std::size_t PART_8X8 = 6 * 6 * 64;
    static constexpr std::size_t SIZE = PART_8X8 + 6 * 6 * 16;

    // `matrices`: six 8x8 weight matrices, then six 4x4, in raster order (480 bytes).
    explicit LevelScale(std::span<const std::uint8_t, 480> matrices);

    std::span<const std::int32_t, 16> scale4x4(unsigned list, unsigned m) const {
        return std::span<const std::int32_t, 16>(table_.data() + PART_8X8 + (list * 6 + m) * 16, 16);
    }
    std::span<const std::int32_t, 64> scale8x8(unsigned list, unsigned m) const {
        return std::span<const std::int32_t, 64>(table_.data() + (list * 6 + m) * 64, 64);
    }
    const std::array<std::int32_t, SIZE>& table() const { return table_; }

private:
    std::array<std::int32_t, SIZE> table_{};
};
using LevelScaleRef = std::shared_ptr<const LevelScale>;

// Intra_16x16 luma DC: inverse Hadamard transform and scaling of the 16 levels in place;
// `scale` is LevelScale4x4 of Intra Y at [qp % 6][0]. qp is 0..51.
void luma_dc_dequant(std::span<std::int32_t, 16> c, unsigned qp, std::int32_t scale);

// Adds the inverse transform of scaled coefficients (raster order) to the block at dst. Rows
// that would not fit inside dst_len bytes are not written, nor any row after them.
void idct4_add(std::span<const std::int32_t, 16> coeffs, std::uint8_t* dst, std::size_t dst_len, std::size_t stride);
void idct8_add(std::span<const std::int32_t, 64> coeffs, std::uint8_t* dst, std::size_t dst_len, std::size_t stride);
// A 4x4 block whose only non-zero coefficient is the DC.
void idct_dc_add(std::int32_t dc, std::uint8_t* dst, std::size_t dst_len, std::size_t stride);

}  // namespace plenk::video::h264::decode
