// Deblocking: boundary strengths, edge parameters and the plain edge filters.

#include "h264/decode/deblock.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/kernels.hpp"
#include "h264/decode/slicedec.hpp"
#include "plenk_video/tables.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenk::video::h264::decode {

namespace {

int clip3(int lo, int hi, int v) { return std::clamp(v, lo, hi); }
std::uint8_t deblock_clip1(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// One line across an edge: sample k (k = -4 .. 3, q0 at 0) at pix[k * across].
template <bool Chroma>
void line_normal(std::uint8_t* pix, std::ptrdiff_t across, int alpha, int beta, int tc0) {
    const int p0 = pix[-across], p1 = pix[-2 * across], q0 = pix[0], q1 = pix[across];
    if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
    if constexpr (Chroma) {
        const int tc = tc0 + 1;
        const int d = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
        pix[-across] = deblock_clip1(p0 + d);
        pix[0] = deblock_clip1(q0 - d);
    } else {
        const int p2 = pix[-3 * across], q2 = pix[2 * across];
        const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
        const int tc = tc0 + ap + aq;
        const int d = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
        pix[-across] = deblock_clip1(p0 + d);
        pix[0] = deblock_clip1(q0 - d);
        if (ap) pix[-2 * across] = static_cast<std::uint8_t>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
        if (aq) pix[across] = static_cast<std::uint8_t>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
    }
}

template <bool Chroma>
void line_strong(std::uint8_t* pix, std::ptrdiff_t across, int alpha, int beta) {
    const int p0 = pix[-across], p1 = pix[-2 * across], q0 = pix[0], q1 = pix[across];
    if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
    if constexpr (Chroma) {
        pix[-across] = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        pix[0] = static_cast<std::uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    } else {
        const int p2 = pix[-3 * across], p3 = pix[-4 * across], q2 = pix[2 * across], q3 = pix[3 * across];
        const bool near = std::abs(p0 - q0) < ((alpha >> 2) + 2);
        if (std::abs(p2 - p0) < beta && near) {
            pix[-across] = static_cast<std::uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            pix[-2 * across] = static_cast<std::uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
            pix[-3 * across] = static_cast<std::uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
        } else {
            pix[-across] = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        }
        if (std::abs(q2 - q0) < beta && near) {
            pix[0] = static_cast<std::uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            pix[across] = static_cast<std::uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
            pix[2 * across] = static_cast<std::uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
        } else {
            pix[0] = static_cast<std::uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

// Dir 0: vertical edge, lines are rows; dir 1: horizontal edge, lines are columns.
template <int Dir, bool Chroma>
void edge_normal(std::uint8_t* pix, std::size_t stride, int alpha, int beta, const std::int8_t* tc0) {
    const auto s = static_cast<std::ptrdiff_t>(stride);
    const std::ptrdiff_t along = Dir == 0 ? s : 1, across = Dir == 0 ? 1 : s;
    const int lines = Chroma ? 8 : 16, shift = Chroma ? 1 : 2;
    for (int i = 0; i < lines; ++i) {
        const int t = tc0[i >> shift];
        if (t >= 0) line_normal<Chroma>(pix + i * along, across, alpha, beta, t);
    }
}

template <int Dir, bool Chroma>
void edge_strong(std::uint8_t* pix, std::size_t stride, int alpha, int beta) {
    const auto s = static_cast<std::ptrdiff_t>(stride);
    const std::ptrdiff_t along = Dir == 0 ? s : 1, across = Dir == 0 ? 1 : s;
    for (int i = 0; i < (Chroma ? 8 : 16); ++i) line_strong<Chroma>(pix + i * along, across, alpha, beta);
}

struct Side {
    const MbState* mb = nullptr;
    const SliceInfo* slice = nullptr;
    int qp = 0;
};

// Reference identity of one list and 8x8 partition.
std::uint32_t identity(const MbState& mb, const SliceInfo& s, unsigned list, unsigned part) {
    const int idx = mb.ref_idx[list][part];
    if (idx < 0) return NO_REF_ID;
    if (static_cast<std::size_t>(idx) >= s.ref_ids[list].size()) return OUT_OF_RANGE_REF_ID;
    return s.ref_ids[list][static_cast<std::size_t>(idx)];
}

Side make_side(const PicState& pic, const MbState& mb) {
    return {&mb, &pic.slices[checked(mb.slice, pic.slices.size())], mb.kind == MB_IPCM ? 0 : mb.qp};
}

unsigned part_of(unsigned block) { return ((block >> 1) & 1) | ((block >> 2) & 2); }

PartMotion motion_of(const Side& s, unsigned block) {
    PartMotion m;
    const unsigned part = part_of(block);
    for (unsigned l = 0; l < 2; ++l) {
        m.ref_id[l] = identity(*s.mb, *s.slice, l, part);
        m.mv[l].x = s.mb->mv[l][block].x;
        m.mv[l].y = s.mb->mv[l][block].y;
        m.count = static_cast<std::uint8_t>(m.count + (m.ref_id[l] != NO_REF_ID));
    }
    return m;
}

// Bit k set where lane k of an equality test of four words holds (lanes are all ones or
// zero).
template <class Words>
unsigned lane_mask(Words eq) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(eq))));
#else
    const Words m = eq & Words{1, 2, 4, 8};
    return static_cast<unsigned>(m[0] | m[1] | m[2] | m[3]);
#endif
}

// Both lists' vectors of one 4x4 block, and both lists' reference indices of one 8x8
// partition, each as one word for equality tests.
std::uint64_t block_motion(const MbState& mb, unsigned block) {
    std::uint32_t w[2];
    std::memcpy(&w[0], &mb.mv[0][block], 4);
    std::memcpy(&w[1], &mb.mv[1][block], 4);
    return w[0] | std::uint64_t{w[1]} << 32;
}

unsigned part_refs(const MbState& mb, unsigned part) {
    return static_cast<std::uint8_t>(mb.ref_idx[0][part]) | unsigned{static_cast<std::uint8_t>(mb.ref_idx[1][part])} << 8;
}

// The strengths of the four segments of the left (Dir 0) or top (Dir 1) edge of inter
// macroblock q against inter neighbour p, as masks over the segments: 2 where either block
// has coefficients, 0 where the slice, both reference indices and both vectors are the same,
// the motion test elsewhere.
template <unsigned Dir>
void outer_bs(const Side& p, const Side& q, std::uint8_t (&out)[4]) {
    const MbState& pm = *p.mb;
    const MbState& qm = *q.mb;
    const unsigned pnz = pm.nonzero_4x4, qnz = qm.nonzero_4x4;
    unsigned two, same = 0;
    if constexpr (Dir == 0) {
        // Column 0 of q and column 3 of p: bits 0, 4, 8 and 12 gathered into bits 0 to 3.
        const auto column = [](unsigned nz) { return ((nz & 0x1111u) * 0x1248u >> 12) & 0xFu; };
        two = column(qnz) | column(pnz >> 3);
        for (unsigned k = 0; k < 4; ++k) same |= unsigned{block_motion(pm, 4 * k + 3) == block_motion(qm, 4 * k)} << k;
    } else {
        // Row 0 of q and row 3 of p: four vectors side by side in each list.
        two = (qnz | pnz >> 12) & 0xFu;
        using Row = std::uint32_t __attribute__((vector_size(16)));
        Row pr[2], qr[2];
        for (unsigned l = 0; l < 2; ++l) {
            std::memcpy(&pr[l], &pm.mv[l][12], sizeof(Row));
            std::memcpy(&qr[l], &qm.mv[l][0], sizeof(Row));
        }
        same = lane_mask((pr[0] == qr[0]) & (pr[1] == qr[1]));
    }
    // Segments 0 and 1 lie in q's first partition along the edge, 2 and 3 in its second.
    const unsigned p_parts[2] = {Dir == 0 ? 1u : 2u, 3u}, q_parts[2] = {0u, Dir == 0 ? 2u : 1u};
    const unsigned refs = (part_refs(pm, p_parts[0]) == part_refs(qm, q_parts[0]) ? 0x3u : 0u) |
                          (part_refs(pm, p_parts[1]) == part_refs(qm, q_parts[1]) ? 0xCu : 0u);
    same &= refs & (pm.slice == qm.slice ? 0xFu : 0u);
    unsigned rest = 0xFu & ~two & ~same;
    unsigned one = 0;
    while (rest != 0) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(rest));
        rest &= rest - 1;
        const unsigned qb = Dir == 0 ? 4 * k : k, pb = Dir == 0 ? 4 * k + 3 : k + 12;
        if (motion_bs(motion_of(p, pb), motion_of(q, qb))) one |= 1u << k;
    }
    // Bit k of each mask spread to byte k, then 2 * two + one per byte.
    const auto spread = [](unsigned m) { return (m * 0x0020'4081u) & 0x0101'0101u; };
    const std::uint32_t bytes = 2 * spread(two) + spread(one);
    for (unsigned k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(bytes >> 8 * k);
}

// The boundary strengths of the internal edges of an inter macroblock (edges 1 to 3 of both
// directions; only edge 2 with the 8x8 transform), from whole-macroblock bit masks over the
// q-side block b = y * 4 + x of each segment: strength 2 where either block has coefficients,
// 0 where both have the same reference indices and vectors, the motion test elsewhere.
void inner_bs(const Side& q, std::uint8_t (&bs)[2][4][4]) {
    const MbState& mb = *q.mb;
    // One row of four blocks' vectors per vector register, both lists side by side.
    using Row = std::uint32_t __attribute__((vector_size(16)));
    Row rows[2][4];
    static_assert(sizeof rows == sizeof mb.mv);
    std::memcpy(rows, mb.mv, sizeof rows);
    const auto bits = [](auto eq) { return lane_mask(eq); };
    unsigned same[2] = {0, 0};
    for (unsigned y = 0; y < 4; ++y) {
        const Row left0 = __builtin_shufflevector(rows[0][y], rows[0][y], 0, 0, 1, 2);
        const Row left1 = __builtin_shufflevector(rows[1][y], rows[1][y], 0, 0, 1, 2);
        same[0] |= bits(reinterpret_cast<Row>((rows[0][y] == left0) & (rows[1][y] == left1))) << 4 * y;
        if (y > 0) {
            same[1] |= bits(reinterpret_cast<Row>((rows[0][y] == rows[0][y - 1]) & (rows[1][y] == rows[1][y - 1])))
                       << 4 * y;
        }
    }
    const auto refs_equal = [&](unsigned a, unsigned b) { return part_refs(mb, a) == part_refs(mb, b); };
    // Segments crossing an 8x8 partition boundary also need equal reference indices.
    if (!refs_equal(0, 1)) same[0] &= ~0x0044u;
    if (!refs_equal(2, 3)) same[0] &= ~0x4400u;
    if (!refs_equal(0, 2)) same[1] &= ~0x0300u;
    if (!refs_equal(1, 3)) same[1] &= ~0x0C00u;
    const unsigned nz = mb.nonzero_4x4;
    const unsigned edges[2] = {mb.transform_8x8 ? 0x4444u : 0xEEEEu, mb.transform_8x8 ? 0x0F00u : 0xFFF0u};
    const unsigned two[2] = {(nz | nz << 1) & edges[0], (nz | nz << 4) & edges[1]};
    for (unsigned dir = 0; dir < 2; ++dir) {
        const unsigned step = dir == 0 ? 1 : 4;
        unsigned rest = edges[dir] & ~two[dir] & ~same[dir];
        unsigned one = 0;
        while (rest != 0) {
            const unsigned b = static_cast<unsigned>(std::countr_zero(rest));
            rest &= rest - 1;
            if (motion_bs(motion_of(q, b - step), motion_of(q, b))) one |= 1u << b;
        }
        const unsigned set = two[dir] | one;
        if (set == 0) continue;
        for (unsigned e = 1; e < 4; ++e) {
            if ((set & (dir == 0 ? 0x1111u << e : 0xFu << 4 * e)) == 0) continue;
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned b = dir == 0 ? e + 4 * k : 4 * e + k;
                bs[dir][e][k] = static_cast<std::uint8_t>(((two[dir] >> b) & 1) * 2 + ((one >> b) & 1));
            }
        }
    }
}

struct EdgeParams {
    int alpha = 0, beta = 0, index_a = 0;
    bool skip = true;
};

EdgeParams edge_params(int qp_p, int qp_q, const SliceInfo& s) {
    EdgeParams e;
    const int av = (qp_p + qp_q + 1) >> 1;
    const int a = av + s.filter_offset_a, b = av + s.filter_offset_b;
    if (a < 16 || b < 16) return e;
    e.index_a = clip3(0, 51, a);
    e.alpha = ALPHA_PRIME[static_cast<std::size_t>(e.index_a)];
    e.beta = BETA_PRIME[static_cast<std::size_t>(clip3(0, 51, b))];
    e.skip = false;
    return e;
}

bool mv_differs(std::int16_t ax, std::int16_t ay, std::int16_t bx, std::int16_t by) {
    return std::abs(std::int32_t{ax} - bx) >= 4 || std::abs(std::int32_t{ay} - by) >= 4;
}

}  // namespace

bool motion_bs(const PartMotion& p, const PartMotion& q) {
    const auto differs = [](const auto& a, const auto& b) { return mv_differs(a.x, a.y, b.x, b.y); };
    if (p.ref_id[0] == q.ref_id[0] && p.ref_id[1] == q.ref_id[1] && p.mv[0].x == q.mv[0].x &&
        p.mv[0].y == q.mv[0].y && p.mv[1].x == q.mv[1].x && p.mv[1].y == q.mv[1].y) {
        return false;
    }
    if (p.count != q.count) return true;
    if (p.count == 0) return false;
    if (p.count == 1) {
        const unsigned pl = p.ref_id[0] != NO_REF_ID ? 0 : 1, ql = q.ref_id[0] != NO_REF_ID ? 0 : 1;
        if (p.ref_id[pl] != q.ref_id[ql]) return true;
        return differs(p.mv[pl], q.mv[ql]);
    }
    const bool straight = p.ref_id[0] == q.ref_id[0];
    if (straight ? p.ref_id[1] != q.ref_id[1] : (p.ref_id[0] != q.ref_id[1] || p.ref_id[1] != q.ref_id[0])) return true;
    if (p.ref_id[0] == p.ref_id[1]) {
        const bool straight_close = !differs(p.mv[0], q.mv[0]) && !differs(p.mv[1], q.mv[1]);
        const bool crossed_close = !differs(p.mv[0], q.mv[1]) && !differs(p.mv[1], q.mv[0]);
        return !(straight_close || crossed_close);
    }
    if (straight) return differs(p.mv[0], q.mv[0]) || differs(p.mv[1], q.mv[1]);
    return differs(p.mv[0], q.mv[1]) || differs(p.mv[1], q.mv[0]);
}

void deblock_mb(PicState& pic, std::uint32_t mb_addr, std::uint32_t width_mbs) {
    require(width_mbs != 0 && mb_addr < pic.mbs.size());
    const MbState& cur = pic.mbs[mb_addr];
    if (!cur.decoded()) return;
    const Side q = make_side(pic, cur);
    const SliceInfo& slice = *q.slice;
    if (slice.disable_deblocking_filter_idc == 1) return;
    const std::uint32_t mb_x = mb_addr % width_mbs, mb_y = mb_addr / width_mbs;
    const auto usable = [&](bool inside, std::uint32_t addr) {
        if (!inside) return false;
        const MbState& n = pic.mbs[checked(addr, pic.mbs.size())];
        return n.decoded() && (slice.disable_deblocking_filter_idc != 2 || n.slice == cur.slice);
    };
    // A row that starts a run of the pipeline never filters across its top edge (see
    // PicState::split_rows), and the row above may still be decoding then.
    const bool avail[2] = {usable(mb_x > 0, mb_addr - 1), usable(mb_y > 0 && !pic.starts_run(mb_y), mb_addr - width_mbs)};
    Side nb[2];
    if (avail[0]) nb[0] = make_side(pic, pic.mbs[mb_addr - 1]);
    if (avail[1]) nb[1] = make_side(pic, pic.mbs[mb_addr - width_mbs]);

    std::uint8_t bs[2][4][4] = {};
    const bool intra = is_intra_kind(cur.kind);
    for (int dir = 0; dir < 2; ++dir) {
        if (intra) {
            if (avail[dir]) std::fill_n(bs[dir][0], 4, std::uint8_t{4});
            for (int e = 1; e < 4; ++e) {
                if (!cur.transform_8x8 || e == 2) std::fill_n(bs[dir][e], 4, std::uint8_t{3});
            }
            continue;
        }
        if (avail[dir]) {
            if (is_intra_kind(nb[dir].mb->kind)) {
                std::fill_n(bs[dir][0], 4, std::uint8_t{4});
            } else if (dir == 0) {
                outer_bs<0>(nb[0], q, bs[0][0]);
            } else {
                outer_bs<1>(nb[1], q, bs[1][0]);
            }
        }
    }
    if (!intra) inner_bs(q, bs);
    std::uint64_t any[4];
    static_assert(sizeof any == sizeof bs);
    std::memcpy(any, bs, sizeof bs);
    if ((any[0] | any[1] | any[2] | any[3]) == 0) return;

    const DecodeKernels& k = kernels();
    const auto all_zero = [](const std::uint8_t* s) {
        std::uint32_t w;
        std::memcpy(&w, s, 4);
        return w == 0;
    };
    // The internal edges of a plane share one set of parameters (both sides have q's qp).
    const EdgeParams luma_inner = edge_params(q.qp, q.qp, slice);
    // Luma.
    {
        const std::size_t stride = pic.planes.width;
        const std::span<std::uint8_t> y = pic.planes.y;
        const std::size_t origin = std::size_t{mb_y} * 16 * stride + std::size_t{mb_x} * 16;
        for (int dir = 0; dir < 2; ++dir) {
            for (int e = 0; e < 4; ++e) {
                const std::uint8_t* s = bs[dir][e];
                if (all_zero(s)) continue;
                const EdgeParams ep = e == 0 ? edge_params(nb[dir].qp, q.qp, slice) : luma_inner;
                if (ep.skip) continue;
                const std::size_t at = origin + (dir == 0 ? std::size_t(4 * e) : std::size_t(4 * e) * stride);
                const std::size_t back = dir == 0 ? 4 : 4 * stride;
                const std::size_t last = dir == 0 ? at + 15 * stride + 3 : at + 3 * stride + 15;
                if (at < back || last >= y.size()) continue;
                if (s[0] == 4) {
                    k.luma_edge_strong[dir](y.data() + at, stride, ep.alpha, ep.beta);
                } else {
                    std::int8_t tc0[4];
                    for (int i = 0; i < 4; ++i) {
                        tc0[i] = s[i] ? static_cast<std::int8_t>(TC0_PRIME[static_cast<std::size_t>(ep.index_a)][s[i] - 1]) : -1;
                    }
                    k.luma_edge[dir](y.data() + at, stride, ep.alpha, ep.beta, tc0);
                }
            }
        }
    }
    // Chroma: Cb, then Cr; chroma edge c follows luma edge 2c.
    for (int c = 0; c < 2; ++c) {
        const std::size_t stride = pic.planes.chroma_width;
        const std::span<std::uint8_t> plane = c == 0 ? pic.planes.u : pic.planes.v;
        const std::size_t origin = std::size_t{mb_y} * 8 * stride + std::size_t{mb_x} * 8;
        const int qp_q = cur.qp_c[c];
        const EdgeParams inner = edge_params(qp_q, qp_q, slice);
        for (int dir = 0; dir < 2; ++dir) {
            for (int e = 0; e < 2; ++e) {
                const std::uint8_t* s = bs[dir][2 * e];
                if (all_zero(s)) continue;
                const EdgeParams ep = e == 0 ? edge_params(nb[dir].mb->qp_c[c], qp_q, slice) : inner;
                if (ep.skip) continue;
                const std::size_t at = origin + (dir == 0 ? std::size_t(4 * e) : std::size_t(4 * e) * stride);
                const std::size_t back = dir == 0 ? 4 : 4 * stride;
                const std::size_t last = dir == 0 ? at + 7 * stride + 3 : at + 3 * stride + 7;
                if (at < back || last >= plane.size()) continue;
                if (s[0] == 4) {
                    k.chroma_edge_strong[dir](plane.data() + at, stride, ep.alpha, ep.beta);
                } else {
                    std::int8_t tc0[4];
                    for (int i = 0; i < 4; ++i) {
                        tc0[i] = s[i] ? static_cast<std::int8_t>(TC0_PRIME[static_cast<std::size_t>(ep.index_a)][s[i] - 1]) : -1;
                    }
                    k.chroma_edge[dir](plane.data() + at, stride, ep.alpha, ep.beta, tc0);
                }
            }
        }
    }
}

void fill_plain_deblock(DecodeKernels& k) {
    k.luma_edge[0] = edge_normal<0, false>;
    k.luma_edge[1] = edge_normal<1, false>;
    k.luma_edge_strong[0] = edge_strong<0, false>;
    k.luma_edge_strong[1] = edge_strong<1, false>;
    k.chroma_edge[0] = edge_normal<0, true>;
    k.chroma_edge[1] = edge_normal<1, true>;
    k.chroma_edge_strong[0] = edge_strong<0, true>;
    k.chroma_edge_strong[1] = edge_strong<1, true>;
}

}  // namespace plenk::video::h264::decode
