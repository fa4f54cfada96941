// Motion vector prediction: the motion of neighbouring blocks, the median predictor with the
// directional rules of 16x8 and 8x16 partitions, and the P_Skip vector. A neighbour above the
// band's first row belongs to another slice and is never available.

#include "encoder/check.hpp"
#include "encoder/slice.hpp"

#include <algorithm>

namespace plenk::video::encode {

namespace {

std::int16_t median(std::int16_t a, std::int16_t b, std::int16_t c) {
    return std::min(std::max(a, b), std::max(std::min(a, b), c));
}

Neighbour block_motion(const MbInfo& m, unsigned bx, unsigned by, unsigned list) {
    if (is_intra(m.kind)) return {true, -1, {}};
    const std::int8_t ref = (list == 0 ? m.ref_idx_l0 : m.ref_idx_l1)[2 * (by / 2) + bx / 2];
    if (ref < 0) return {true, ref, {}};
    return {true, ref, (list == 0 ? m.mv_l0 : m.mv_l1)[bx + 4 * by]};
}

}  // namespace

template <class T>
const MbInfo* SliceEnc<T>::coded_mb(std::ptrdiff_t col, std::ptrdiff_t row) const {
    const auto width = static_cast<std::ptrdiff_t>(params().mb_width);
    if (col < 0 || col >= width || row < static_cast<std::ptrdiff_t>(row0)) return nullptr;
    const std::size_t i = static_cast<std::size_t>(row - static_cast<std::ptrdiff_t>(row0)) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(col);
    require(i < mbinfo.size(), "nb_part: neighbour outside the band's records");
    return &mbinfo[i];
}

template <class T>
Neighbour SliceEnc<T>::nb_part(const CurMb& cur, int x, int y, unsigned list) const {
    require(list < 2 && x >= -1 && x <= 4 && y >= -1 && y <= 3, "nb_part: position or list out of range");
    if (x >= 0 && x <= 3 && y >= 0) {
        const unsigned b = static_cast<unsigned>(x + 4 * y);
        if (((cur.done_mask >> b) & 1u) == 0) return {};
        const Neighbour n = block_motion(cur.info, static_cast<unsigned>(x), static_cast<unsigned>(y), list);
        return n;
    }
    if (x == 4 && y >= 0) return {};
    const auto mx = static_cast<std::ptrdiff_t>(cur.mb_x) + (x < 0 ? -1 : (x == 4 ? 1 : 0));
    const auto my = static_cast<std::ptrdiff_t>(cur.mb_y) + (y < 0 ? -1 : 0);
    const MbInfo* m = coded_mb(mx, my);
    if (m == nullptr) return {};
    return block_motion(*m, static_cast<unsigned>((x + 4) % 4), static_cast<unsigned>((y + 4) % 4), list);
}

template <class T>
Mv SliceEnc<T>::mvp(const CurMb& cur, const PartGeom& part, unsigned list, int ref) const {
    Neighbour a = nb_part(cur, part.x - 1, part.y, list);
    Neighbour b = nb_part(cur, part.x, part.y - 1, list);
    Neighbour c = nb_part(cur, part.x + part.w, part.y - 1, list);
    if (!c.available) c = nb_part(cur, part.x - 1, part.y - 1, list);
    if (!b.available && !c.available && a.available) b = c = a;
    const Neighbour* directional = nullptr;
    switch (part.shape) {
        case shape_upper: directional = &b; break;
        case shape_lower:
        case shape_left: directional = &a; break;
        case shape_right: directional = &c; break;
        default: break;
    }
    if (directional != nullptr && directional->ref_idx == ref) return directional->mv;
    const int matches = (a.ref_idx == ref) + (b.ref_idx == ref) + (c.ref_idx == ref);
    if (matches == 1) {
        if (a.ref_idx == ref) return a.mv;
        return b.ref_idx == ref ? b.mv : c.mv;
    }
    return {median(a.mv.x, b.mv.x, c.mv.x), median(a.mv.y, b.mv.y, c.mv.y)};
}

template <class T>
Mv SliceEnc<T>::pskip_mv(std::size_t mb_x, std::size_t mb_y) const {
    CurMb cur;
    cur.mb_x = mb_x;
    cur.mb_y = mb_y;
    const Neighbour a = nb_part(cur, -1, 0, 0);
    const Neighbour b = nb_part(cur, 0, -1, 0);
    const auto zero = [](const Neighbour& n) { return n.ref_idx == 0 && n.mv == Mv{}; };
    if (!a.available || !b.available || zero(a) || zero(b)) return {};
    return mvp(cur, PartGeom{}, 0, 0);
}

#define PLENK_MV_PRED_INSTANTIATE(T)                                                              \
    template const MbInfo* SliceEnc<T>::coded_mb(std::ptrdiff_t, std::ptrdiff_t) const;            \
    template Neighbour SliceEnc<T>::nb_part(const CurMb&, int, int, unsigned) const;              \
    template Mv SliceEnc<T>::mvp(const CurMb&, const PartGeom&, unsigned, int) const;             \
    template Mv SliceEnc<T>::pskip_mv(std::size_t, std::size_t) const;
PLENK_MV_PRED_INSTANTIATE(std::uint8_t)
PLENK_MV_PRED_INSTANTIATE(std::uint16_t)

}  // namespace plenk::video::encode
