#pragma once
// The record the encoder keeps for every coded macroblock of a picture, in raster order: read by
// neighbouring macroblocks, the entropy writers, the deblocking filter and, through a reference
// picture, by later pictures. It holds no samples, so 8-bit and 16-bit cores share it.

#include <array>
#include <cstdint>
#include <cstdlib>

namespace plenk::video::encode {

// Horizontal then vertical component, in quarter luma samples.
struct Mv {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const Mv&, const Mv&) = default;
};

enum class MbKind : std::uint8_t {
    none = 0,     // not coded yet
    I4x4 = 1,     // intra NxN with the 4x4 transform
    I8x8 = 2,     // intra NxN with the 8x8 transform
    I16x16 = 3,
    PSkip = 4,
    PInter = 5,   // P_L0_16x16, P_L0_L0_16x8, P_L0_L0_8x16 or P_8x8
    BSkip = 6,
    BDirect = 7,  // B_Direct_16x16
    BInter = 8,   // coded B macroblock with 16x16, 16x8 or 8x16 partitions
};

constexpr bool is_intra(MbKind kind) {
    const auto k = static_cast<std::uint8_t>(kind);
    return k >= 1 && k <= 3;
}

constexpr bool is_skip(MbKind kind) { return (static_cast<std::uint8_t>(kind) & 0xD) == 4; }

// The stored form of a vector difference component: its magnitude, at most 127.
constexpr std::uint8_t stored_mvd(int mvd) {
    const int m = mvd < 0 ? -mvd : mvd;
    return static_cast<std::uint8_t>(m > 127 ? 127 : m);
}

struct MbInfo {
    std::array<Mv, 16> mv_l0{};   // per 4x4 luma block, index x + 4y
    std::array<Mv, 16> mv_l1{};
    std::array<std::array<std::uint8_t, 2>, 16> mvd_l0{};  // |mvd| horizontal, vertical, each <= 127
    std::array<std::array<std::uint8_t, 2>, 16> mvd_l1{};
    // Per 4x4 luma block. With the 8x8 transform, CABAC slices may keep the 8x8 count in its four
    // entries; CAVLC slices keep in each entry the count of its interleaved 4x4 part, the nA/nB
    // that later blocks' coeff_token tables need. Readers of "coded" OR the four entries.
    std::array<std::uint8_t, 16> nnz{};
    std::array<std::int8_t, 16> intra_modes = filled<std::int8_t, 16>(-1);  // -1 unless intra NxN
    std::array<std::uint8_t, 4> nnz_cb{};  // per chroma 4x4 block, index x + 2y
    std::array<std::uint8_t, 4> nnz_cr{};
    std::array<std::int8_t, 4> ref_idx_l0 = filled<std::int8_t, 4>(-1);  // per 8x8 block, index x + 2y
    std::array<std::int8_t, 4> ref_idx_l1 = filled<std::int8_t, 4>(-1);
    std::uint16_t slice = 0;       // slice index of the band that coded it, plus 1
    std::uint8_t qp = 0;           // QP'
    std::uint8_t cbp = 0;          // chroma << 4 | luma; 0 for the skip kinds
    std::uint8_t chroma_mode = 0;  // intra_chroma_pred_mode
    std::uint8_t dc_flags = 0;     // bit 0 Intra16x16 luma DC, bit 1 Cb DC, bit 2 Cr DC: a nonzero level
    MbKind kind = MbKind::none;
    std::uint8_t transform_8x8 = 0;

    // Stores the nonzero count of 8x8 block b8 (index x + 2y) in its four 4x4 entries.
    void set_nnz_8x8(unsigned b8, std::uint8_t count) {
        const unsigned b = (b8 & 1) * 2 + (b8 >> 1) * 8;
        nnz[b] = nnz[b + 1] = nnz[b + 4] = nnz[b + 5] = count;
    }

private:
    template <class V, std::size_t N>
    static constexpr std::array<V, N> filled(V v) {
        std::array<V, N> a{};
        a.fill(v);
        return a;
    }
};

}  // namespace plenk::video::encode
