#include "encoder/deblock.hpp"

#include "encoder/check.hpp"
#include "encoder/kernels.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace plenk::video::encode {

namespace {

bool coded(const MbInfo& m, unsigned b) {
    if (m.transform_8x8) {
        const unsigned b8 = b & ~5u;
        return m.nnz[b8] | m.nnz[b8 + 1] | m.nnz[b8 + 4] | m.nnz[b8 + 5];
    }
    return m.nnz[b] != 0;
}

// An inter macroblock without coefficients whose 4x4 blocks all share one motion: every edge
// inside it has strength 0.
bool still_inside(const MbInfo& m) {
    if (is_intra(m.kind)) return false;
    // Every entry equals the first when each equals the next: the array against itself moved
    // by one entry (the entries are plain bytes and 16-bit pairs without padding).
    const auto same = [](const auto& a) { return std::memcmp(a.data(), a.data() + 1, (a.size() - 1) * sizeof(a[0])) == 0; };
    static_assert(sizeof(Mv) == 4 && std::has_unique_object_representations_v<Mv>);
    return m.nnz[0] == 0 && same(m.nnz) && same(m.ref_idx_l0) && same(m.ref_idx_l1) && same(m.mv_l0) && same(m.mv_l1);
}

bool far_apart(Mv a, Mv b) { return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4; }

// For two macroblocks that are each still inside: they predict from the same lists with vectors
// less than a sample apart, so every segment of the edge between them has strength 0.
bool calm_between(const MbInfo& p, const MbInfo& q) {
    const bool l0 = p.ref_idx_l0[0] >= 0, l1 = p.ref_idx_l1[0] >= 0;
    if (l0 != (q.ref_idx_l0[0] >= 0) || l1 != (q.ref_idx_l1[0] >= 0)) return false;
    return (!l0 || !far_apart(p.mv_l0[0], q.mv_l0[0])) && (!l1 || !far_apart(p.mv_l1[0], q.mv_l1[0]));
}

struct Side {
    bool l0 = false, l1 = false;
    std::int32_t pic0 = -1, pic1 = -1;
    Mv mv0{}, mv1{};
};

Side side_of(const MbInfo& m, unsigned b, std::int32_t ref_l0, std::int32_t ref_l1) {
    const unsigned b8 = 2 * ((b / 4) / 2) + (b % 4) / 2;
    Side s;
    s.l0 = m.ref_idx_l0[b8] >= 0;
    s.l1 = m.ref_idx_l1[b8] >= 0;
    if (s.l0) {
        s.pic0 = ref_l0;
        s.mv0 = m.mv_l0[b];
    }
    if (s.l1) {
        s.pic1 = ref_l1;
        s.mv1 = m.mv_l1[b];
    }
    return s;
}

struct Thresholds {
    int alpha = 0, beta = 0, index_a = 0;
};

Thresholds thresholds(int qpav, const DeblockParams& dp) {
    Thresholds t;
    t.index_a = std::clamp(qpav + dp.offset_a, 0, 51);
    const int index_b = std::clamp(qpav + dp.offset_b, 0, 51);
    t.alpha = ALPHA_PRIME[t.index_a] << dp.depth.depth_shift;
    t.beta = BETA_PRIME[index_b] << dp.depth.depth_shift;
    return t;
}

int chroma_qp(const MbInfo& m, const DeblockParams& dp) {
    const int qpi = std::clamp(int{m.qp} - dp.depth.qp_bd_offset + dp.chroma_qp_offset, -dp.depth.qp_bd_offset, 51);
    return qpi < 30 ? qpi : QPC[static_cast<std::size_t>(qpi)];
}

using Strengths = std::array<std::uint8_t, 4>;

bool any(const Strengths& s) { return (s[0] | s[1] | s[2] | s[3]) != 0; }

template <class T, class EdgeFn, class IntraFn>
void filter_edge(T* q0, std::ptrdiff_t stride, const Strengths& bs, const Thresholds& t, int shift, int max_sample,
                 EdgeFn edge, IntraFn intra) {
    if (t.alpha == 0 || t.beta == 0) return;
    if (bs[0] == 4) {
        intra(q0, stride, t.alpha, t.beta, max_sample);
        return;
    }
    std::int8_t tc0[4];
    for (int k = 0; k < 4; ++k) {
        tc0[k] = bs[k] == 0 ? std::int8_t{-1}
                            : static_cast<std::int8_t>(TC0_PRIME[static_cast<std::size_t>(t.index_a)][bs[k] - 1u] << shift);
    }
    edge(q0, stride, t.alpha, t.beta, tc0, max_sample);
}

template <class T>
void require_view(const BandView<T>& v, std::size_t width, std::size_t lines, const char* message) {
    require(v.stride >= v.pad + width && (lines - 1) * v.stride + v.pad + width <= v.samples.size(), message);
}

}  // namespace

std::uint8_t bs_inter(const MbInfo& p, unsigned pb, const MbInfo& q, unsigned qb, std::int32_t ref_l0,
                      std::int32_t ref_l1) {
    if (coded(p, pb) || coded(q, qb)) return 2;
    const Side a = side_of(p, pb, ref_l0, ref_l1), b = side_of(q, qb, ref_l0, ref_l1);
    const int na = a.l0 + a.l1, nb = b.l0 + b.l1;
    if (na != nb) return 1;
    if (na == 0) return 0;
    if (na == 1) {
        const std::int32_t pa = a.l0 ? a.pic0 : a.pic1, pq = b.l0 ? b.pic0 : b.pic1;
        if (pa != pq) return 1;
        return far_apart(a.l0 ? a.mv0 : a.mv1, b.l0 ? b.mv0 : b.mv1) ? 1 : 0;
    }
    const bool straight = !far_apart(a.mv0, b.mv0) && !far_apart(a.mv1, b.mv1);
    const bool cross = !far_apart(a.mv0, b.mv1) && !far_apart(a.mv1, b.mv0);
    const std::int32_t p0 = a.pic0, p1 = a.pic1, q0 = b.pic0, q1 = b.pic1;
    if (p0 == p1 && p0 == q0 && p0 == q1) return straight || cross ? 0 : 1;
    if (p0 == q0 && p1 == q1 && p0 != p1) return straight ? 0 : 1;
    if (p0 == q1 && p1 == q0 && p0 != p1) return cross ? 0 : 1;
    return 1;
}

template <class T>
void deblock_band(BandView<T> luma, BandView<T> cb, BandView<T> cr, std::span<const MbInfo> mbs, std::size_t width,
                  std::size_t rows, const DeblockParams& dp) {
    if (width == 0 || rows == 0) return;
    require(mbs.size() >= width * rows, "deblock_band: fewer records than macroblocks");
    require_view(luma, 16 * width, 16 * rows, "deblock_band: luma view smaller than the band");
    require_view(cb, 8 * width, 8 * rows, "deblock_band: Cb view smaller than the band");
    require_view(cr, 8 * width, 8 * rows, "deblock_band: Cr view smaller than the band");
    const auto& k = pixel_kernels<T>();
    const int shift = dp.depth.depth_shift, bd = dp.depth.qp_bd_offset;
    const int max_sample = sizeof(T) == 1 ? 255 : dp.depth.max_sample;
    const auto ls = static_cast<std::ptrdiff_t>(luma.stride);
    std::vector<std::uint8_t> stills(width * rows);
    for (std::size_t i = 0; i < stills.size(); ++i) stills[i] = still_inside(mbs[i]) ? 1 : 0;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            const MbInfo& q = mbs[r * width + c];
            const bool still = stills[r * width + c] != 0;
            for (int dir = 0; dir < 2; ++dir) {  // 0: vertical edges, 1: horizontal edges
                const bool has_neighbour = dir == 0 ? c > 0 : r > 0;
                const std::size_t at = has_neighbour ? (dir == 0 ? r * width + c - 1 : (r - 1) * width + c) : 0;
                const MbInfo& neighbour = has_neighbour ? mbs[at] : q;
                const bool calm_edge = has_neighbour && still && stills[at] != 0 && calm_between(neighbour, q);
                std::array<Strengths, 4> bs{};
                for (unsigned e = 0; e < 4; ++e) {
                    if ((e == 0 && (!has_neighbour || calm_edge)) || ((e & 1) && q.transform_8x8) || (e != 0 && still)) {
                        continue;
                    }
                    const MbInfo& p = e == 0 ? neighbour : q;
                    for (unsigned s = 0; s < 4; ++s) {
                        if (e == 0 && (is_intra(p.kind) || is_intra(q.kind))) {
                            bs[e][s] = 4;
                        } else if (is_intra(q.kind)) {
                            bs[e][s] = 3;
                        } else if (dir == 0) {
                            bs[e][s] = bs_inter(p, e == 0 ? 3 + 4 * s : e - 1 + 4 * s, q, e + 4 * s, dp.ref_l0, dp.ref_l1);
                        } else {
                            bs[e][s] = bs_inter(p, e == 0 ? 12 + s : 4 * (e - 1) + s, q, 4 * e + s, dp.ref_l0, dp.ref_l1);
                        }
                    }
                    if (!any(bs[e])) continue;
                    const Thresholds t = thresholds((int{p.qp} + q.qp + 1 - 2 * bd) >> 1, dp);
                    const std::size_t x = 16 * c + (dir == 0 ? 4 * e : 0), y = 16 * r + (dir == 0 ? 0 : 4 * e);
                    T* q0 = luma.samples.data() + y * luma.stride + luma.pad + x;
                    filter_edge(q0, ls, bs[e], t, shift, max_sample, k.luma_edge[dir], k.luma_edge_intra[dir]);
                }
                for (unsigned ce = 0; ce < 2; ++ce) {
                    const Strengths& s = bs[2 * ce];
                    if (!any(s)) continue;
                    const MbInfo& p = ce == 0 ? neighbour : q;
                    const Thresholds t = thresholds((chroma_qp(p, dp) + chroma_qp(q, dp) + 1) >> 1, dp);
                    const std::size_t x = 8 * c + (dir == 0 ? 4 * ce : 0), y = 8 * r + (dir == 0 ? 0 : 4 * ce);
                    for (BandView<T>* v : {&cb, &cr}) {
                        T* q0 = v->samples.data() + y * v->stride + v->pad + x;
                        filter_edge(q0, static_cast<std::ptrdiff_t>(v->stride), s, t, shift, max_sample, k.chroma_edge[dir], k.chroma_edge_intra[dir]);
                    }
                }
            }
        }
    }
}

template void deblock_band<std::uint8_t>(BandView<std::uint8_t>, BandView<std::uint8_t>, BandView<std::uint8_t>,
                                         std::span<const MbInfo>, std::size_t, std::size_t, const DeblockParams&);
template void deblock_band<std::uint16_t>(BandView<std::uint16_t>, BandView<std::uint16_t>, BandView<std::uint16_t>,
                                          std::span<const MbInfo>, std::size_t, std::size_t, const DeblockParams&);

}  // namespace plenk::video::encode
