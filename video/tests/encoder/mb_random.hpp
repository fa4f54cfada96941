#pragma once
// Random but consistent macroblock codings for the entropy writer tests: an MbCode and the
// MbInfo record that the band encoder would store for it, over a small picture of neighbours.

#include "encoder/mb_syntax.hpp"

#include "test_util.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace plenk::video::encode::testing {

struct CodingLimits {
    bool cabac = true;
    bool transform_8x8_mode = false;
    bool allow_b_inter = true;
    int max_level = 3000;  // the largest coefficient magnitude drawn
};

struct CodedMb {
    MbCode code;
    MbInfo info;
};

// A sparse block of n coefficients in scan order, mostly small levels, rarely large ones.
inline void random_levels(Random& rnd, std::span<std::int16_t> out, int max_level, int density) {
    for (auto& v : out) {
        v = 0;
        if (!rnd.chance(density)) continue;
        int mag = rnd.chance(70) ? 1 : (rnd.chance(80) ? rnd.uniform(2, 15) : rnd.uniform(16, std::max(16, max_level)));
        mag = std::min(mag, max_level);
        v = static_cast<std::int16_t>(rnd.chance(50) ? -mag : mag);
    }
}

inline unsigned count_nonzero(std::span<const std::int16_t> v) {
    return static_cast<unsigned>(std::count_if(v.begin(), v.end(), [](std::int16_t x) { return x != 0; }));
}

inline std::int16_t random_mvd(Random& rnd) {
    const int pick = rnd.uniform(0, 9);
    int v = 0;
    if (pick < 3) v = 0;
    else if (pick < 7) v = rnd.uniform(1, 12);
    else if (pick < 9) v = rnd.uniform(13, 200);
    else v = rnd.uniform(201, 2000);
    return static_cast<std::int16_t>(rnd.chance(50) ? -v : v);
}

// Fills the record's per-block fields from the code: counts, DC flags and vector differences.
inline void fill_info(CodedMb& m, bool cabac) {
    MbCode& c = m.code;
    MbInfo& i = m.info;
    i.kind = c.kind;
    i.cbp = is_skip(c.kind) ? 0 : c.cbp;
    i.chroma_mode = is_intra(c.kind) ? c.chroma_mode : 0;
    i.transform_8x8 = c.transform_8x8;
    i.dc_flags = 0;
    i.nnz.fill(0);
    i.nnz_cb.fill(0);
    i.nnz_cr.fill(0);
    if (c.kind == MbKind::I16x16) {
        if (count_nonzero(c.luma_dc) != 0) i.dc_flags |= 1;
        if ((c.cbp & 15) != 0)
            for (unsigned b = 0; b < 16; ++b)
                i.nnz[mb::raster_of_blk(b)] = static_cast<std::uint8_t>(count_nonzero(std::span<const std::int16_t>(c.luma4x4[b]).subspan(1)));
    } else {
        for (unsigned b8 = 0; b8 < 4; ++b8) {
            if (((c.cbp >> b8) & 1) == 0) continue;
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned raster = mb::raster_of_blk(4 * b8 + k);
                if (c.transform_8x8 == 0) {
                    i.nnz[raster] = static_cast<std::uint8_t>(count_nonzero(c.luma4x4[4 * b8 + k]));
                } else if (cabac) {
                    i.nnz[raster] = static_cast<std::uint8_t>(count_nonzero(c.luma8x8[b8]));
                } else {
                    unsigned n = 0;  // the interleaved 4x4 part k
                    for (unsigned j = 0; j < 16; ++j) n += c.luma8x8[b8][4 * j + k] != 0;
                    i.nnz[raster] = static_cast<std::uint8_t>(n);
                }
            }
        }
    }
    if ((c.cbp >> 4) != 0) {
        if (count_nonzero(c.chroma_dc[0]) != 0) i.dc_flags |= 2;
        if (count_nonzero(c.chroma_dc[1]) != 0) i.dc_flags |= 4;
    }
    if ((c.cbp >> 4) == 2) {
        for (unsigned b = 0; b < 4; ++b) {
            i.nnz_cb[b] = static_cast<std::uint8_t>(count_nonzero(std::span<const std::int16_t>(c.chroma_ac[0][b]).subspan(1)));
            i.nnz_cr[b] = static_cast<std::uint8_t>(count_nonzero(std::span<const std::int16_t>(c.chroma_ac[1][b]).subspan(1)));
        }
    }
    for (auto& e : i.mvd_l0) e = {0, 0};
    for (auto& e : i.mvd_l1) e = {0, 0};
    if (is_intra(c.kind) || is_skip(c.kind) || c.kind == MbKind::BDirect) return;
    for (unsigned p = 0; p < mb::partitions(c); ++p) {
        const unsigned corner = mb::partition_corner(c.part_mode, p);
        const unsigned w = c.part_mode == 0 || c.part_mode == 1 ? 4 : 2;
        const unsigned h = c.part_mode == 0 || c.part_mode == 2 ? 4 : 2;
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                const unsigned b = corner + x + 4 * y;
                if (mb::uses_l0(c, p)) i.mvd_l0[b] = {stored_mvd(c.mvd_l0[p].x), stored_mvd(c.mvd_l0[p].y)};
                if (mb::uses_l1(c, p)) i.mvd_l1[b] = {stored_mvd(c.mvd_l1[p].x), stored_mvd(c.mvd_l1[p].y)};
            }
        }
    }
}

// Where the macroblock sits: intra modes that need a missing neighbour sample are avoided so
// that an outside decoder accepts the picture.
struct MbPlace {
    bool top_edge = false;
    bool left_edge = false;
};

inline CodedMb random_mb(Random& rnd, SliceType type, const CodingLimits& lim, MbPlace place = {}) {
    CodedMb m;
    MbCode& c = m.code;
    std::vector<MbKind> kinds{MbKind::I4x4, MbKind::I16x16};
    if (type == SliceType::P) kinds.insert(kinds.end(), {MbKind::PSkip, MbKind::PInter, MbKind::PInter, MbKind::PInter});
    if (type == SliceType::B) {
        kinds.insert(kinds.end(), {MbKind::BSkip, MbKind::BDirect});
        if (lim.allow_b_inter) kinds.insert(kinds.end(), {MbKind::BInter, MbKind::BInter, MbKind::BInter});
    }
    c.kind = kinds[static_cast<std::size_t>(rnd.uniform(0, static_cast<int>(kinds.size()) - 1))];
    if (is_skip(c.kind)) {
        fill_info(m, lim.cabac);
        return m;
    }
    const bool intra = is_intra(c.kind);
    const bool no_top = place.top_edge, no_left = place.left_edge;
    if (c.kind == MbKind::I4x4) {
        c.transform_8x8 = lim.transform_8x8_mode && rnd.chance(50) ? 1 : 0;
        if (c.transform_8x8 != 0) c.kind = MbKind::I8x8;
        const unsigned blocks = c.transform_8x8 != 0 ? 4 : 16;
        for (unsigned b = 0; b < blocks; ++b) {
            const unsigned raster = c.transform_8x8 != 0 ? ((b & 1) * 2 + (b >> 1) * 8) : mb::raster_of_blk(b);
            const bool edge = (no_top && raster < 4) || (no_left && raster % 4 == 0);
            // On a picture edge the predicted mode is DC, which the flag keeps.
            c.intra_modes[b] = edge || rnd.chance(40) ? std::int8_t{-1} : static_cast<std::int8_t>(rnd.uniform(0, 7));
        }
    }
    if (c.kind == MbKind::I16x16) {
        std::vector<std::uint8_t> modes{2};
        if (!no_top) modes.push_back(0);
        if (!no_left) modes.push_back(1);
        if (!no_top && !no_left) modes.push_back(3);
        c.i16_mode = modes[static_cast<std::size_t>(rnd.uniform(0, static_cast<int>(modes.size()) - 1))];
    }
    if (intra) {
        std::vector<std::uint8_t> modes{0};
        if (!no_left) modes.push_back(1);
        if (!no_top) modes.push_back(2);
        if (!no_top && !no_left) modes.push_back(3);
        c.chroma_mode = modes[static_cast<std::size_t>(rnd.uniform(0, static_cast<int>(modes.size()) - 1))];
    }
    if (c.kind == MbKind::PInter) c.part_mode = static_cast<std::uint8_t>(rnd.uniform(0, 3));
    if (c.kind == MbKind::BInter) {
        c.part_mode = static_cast<std::uint8_t>(rnd.uniform(0, 2));
        for (auto& d : c.dirs) d = static_cast<std::uint8_t>(rnd.uniform(0, 2));
    }
    if (!intra && c.kind != MbKind::BDirect) {
        for (unsigned p = 0; p < 4; ++p) {
            c.mvd_l0[p] = {random_mvd(rnd), random_mvd(rnd)};
            c.mvd_l1[p] = {random_mvd(rnd), random_mvd(rnd)};
        }
    }

    const unsigned chroma = static_cast<unsigned>(rnd.uniform(0, 2));
    unsigned luma = static_cast<unsigned>(rnd.uniform(0, 15));
    if (rnd.chance(15)) luma = 0;
    if (c.kind == MbKind::I16x16) luma = rnd.chance(50) ? 15 : 0;
    c.cbp = static_cast<std::uint8_t>(chroma << 4 | luma);
    if (!intra && luma != 0 && lim.transform_8x8_mode) c.transform_8x8 = rnd.chance(50) ? 1 : 0;
    const int density = rnd.uniform(5, 60);
    if (c.kind == MbKind::I16x16) {
        random_levels(rnd, c.luma_dc, lim.max_level, density);
        if (luma != 0)
            for (auto& b : c.luma4x4) random_levels(rnd, std::span<std::int16_t>(b).subspan(1), lim.max_level, density);
    } else {
        for (unsigned b8 = 0; b8 < 4; ++b8) {
            if (((luma >> b8) & 1) == 0) continue;
            if (c.transform_8x8 != 0) {
                random_levels(rnd, c.luma8x8[b8], lim.max_level, density);
                // A coded 8x8 block holds a coefficient.
                if (count_nonzero(c.luma8x8[b8]) == 0) c.luma8x8[b8][static_cast<std::size_t>(rnd.uniform(0, 63))] = 1;
            } else {
                for (unsigned k = 0; k < 4; ++k) random_levels(rnd, c.luma4x4[4 * b8 + k], lim.max_level, density);
            }
        }
    }
    if (chroma != 0)
        for (auto& dc : c.chroma_dc) random_levels(rnd, dc, lim.max_level, density);
    if (chroma == 2)
        for (auto& plane : c.chroma_ac)
            for (auto& b : plane) random_levels(rnd, std::span<std::int16_t>(b).subspan(1), lim.max_level, density);
    if (c.kind == MbKind::I16x16 || c.cbp != 0) c.qp_delta = rnd.chance(60) ? 0 : rnd.uniform(-4, 4);
    fill_info(m, lim.cabac);
    return m;
}

}  // namespace plenk::video::encode::testing
