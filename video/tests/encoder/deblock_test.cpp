#include "encoder/deblock.hpp"
#include "encoder/picture.hpp"
#include "plenk_video/tables.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::Random;

// ---- a whole-picture filter written from clause 8.7 --------------------------------------

struct Motion {
    std::map<std::int32_t, int> pictures;  // reference picture -> how many vectors use it
    std::vector<std::pair<std::int32_t, Mv>> vectors;
};

Motion motion_of(const MbInfo& m, int blk, std::int32_t ref0, std::int32_t ref1) {
    const int b8 = (blk / 8) * 2 + (blk % 4) / 2;
    Motion mo;
    if (m.ref_idx_l0[b8] >= 0) mo.vectors.push_back({ref0, m.mv_l0[blk]});
    if (m.ref_idx_l1[b8] >= 0) mo.vectors.push_back({ref1, m.mv_l1[blk]});
    for (const auto& v : mo.vectors) ++mo.pictures[v.first];
    return mo;
}

bool differ(Mv a, Mv b) { return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4; }

// Clause 8.7.2.1 for frame macroblocks of a progressive picture.
int clause_bs(const MbInfo& p, int pb, const MbInfo& q, int qb, bool mb_edge, std::int32_t ref0, std::int32_t ref1) {
    if (is_intra(p.kind) || is_intra(q.kind)) return mb_edge ? 4 : 3;
    const auto coefficients = [](const MbInfo& m, int b) {
        if (!m.transform_8x8) return m.nnz[b] != 0;
        const int x8 = (b % 4) / 2, y8 = b / 8;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                if (m.nnz[(2 * y8 + y) * 4 + 2 * x8 + x]) return true;
            }
        }
        return false;
    };
    if (coefficients(p, pb) || coefficients(q, qb)) return 2;
    const Motion a = motion_of(p, pb, ref0, ref1), b = motion_of(q, qb, ref0, ref1);
    if (a.pictures != b.pictures) return 1;  // different reference pictures or number of vectors
    if (a.vectors.empty()) return 0;
    if (a.vectors.size() == 1) return differ(a.vectors[0].second, b.vectors[0].second) ? 1 : 0;
    if (a.pictures.size() == 2) {
        // Two different pictures: compare the vectors that refer to the same picture.
        for (const auto& [pic, mv] : a.vectors) {
            for (const auto& [qpic, qmv] : b.vectors) {
                if (pic == qpic && differ(mv, qmv)) return 1;
            }
        }
        return 0;
    }
    const bool straight = differ(a.vectors[0].second, b.vectors[0].second) || differ(a.vectors[1].second, b.vectors[1].second);
    const bool crossed = differ(a.vectors[0].second, b.vectors[1].second) || differ(a.vectors[1].second, b.vectors[0].second);
    return straight && crossed ? 1 : 0;
}

template <class T>
struct ClauseFilter {
    const DeblockParams& dp;
    int max;

    // Clauses 8.7.2.2 to 8.7.2.4 on one line of samples p[i] = *(q0 - (i + 1) step), q[i] = *(q0 + i step).
    void line(T* q0, std::ptrdiff_t step, int bs, int qpav, bool chroma) const {
        const int index_a = std::clamp(qpav + dp.offset_a, 0, 51), index_b = std::clamp(qpav + dp.offset_b, 0, 51);
        const int alpha = ALPHA_PRIME[index_a] * (1 << dp.depth.depth_shift), beta = BETA_PRIME[index_b] * (1 << dp.depth.depth_shift);
        int p[4], q[4];
        const int n = chroma ? 2 : 4;
        for (int i = 0; i < n; ++i) {
            p[i] = q0[-(i + 1) * step];
            q[i] = q0[i * step];
        }
        if (!(bs > 0 && std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta && std::abs(q[1] - q[0]) < beta)) return;
        const auto clip1 = [this](int v) { return std::clamp(v, 0, max); };
        int np[3] = {p[0], p[1], chroma ? 0 : p[2]}, nq[3] = {q[0], q[1], chroma ? 0 : q[2]};
        if (bs < 4) {
            const int tc0 = TC0_PRIME[index_a][bs - 1] * (1 << dp.depth.depth_shift);
            const int ap = chroma ? 0 : std::abs(p[2] - p[0]), aq = chroma ? 0 : std::abs(q[2] - q[0]);
            const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta) + (aq < beta);
            const int delta = std::clamp(((q[0] - p[0]) * 4 + (p[1] - q[1]) + 4) >> 3, -tc, tc);
            np[0] = clip1(p[0] + delta);
            nq[0] = clip1(q[0] - delta);
            if (!chroma && ap < beta) np[1] = p[1] + std::clamp((p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] * 2)) >> 1, -tc0, tc0);
            if (!chroma && aq < beta) nq[1] = q[1] + std::clamp((q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] * 2)) >> 1, -tc0, tc0);
        } else {
            const auto strong = [&](const int* a, const int* b, int* out) {
                const int ap = std::abs(a[2] - a[0]);
                if (!chroma && ap < beta && std::abs(a[0] - b[0]) < ((alpha >> 2) + 2)) {
                    out[0] = (a[2] + 2 * a[1] + 2 * a[0] + 2 * b[0] + b[1] + 4) >> 3;
                    out[1] = (a[2] + a[1] + a[0] + b[0] + 2) >> 2;
                    out[2] = (2 * a[3] + 3 * a[2] + a[1] + a[0] + b[0] + 4) >> 3;
                } else {
                    out[0] = (2 * a[1] + a[0] + b[1] + 2) >> 2;
                }
            };
            strong(p, q, np);
            strong(q, p, nq);
        }
        for (int i = 0; i < (chroma ? 1 : 3); ++i) {
            q0[-(i + 1) * step] = static_cast<T>(np[i]);
            q0[i * step] = static_cast<T>(nq[i]);
        }
    }
};

// Deblocks a whole picture: disable_deblocking_filter_idc 0 filters every macroblock edge
// inside the picture, idc 2 none between macroblocks of different slices.
template <class T>
void clause_deblock(Frame<T>& f, const std::vector<MbInfo>& mbs, int w, int h, int idc, const DeblockParams& dp) {
    const ClauseFilter<T> filter{dp, sizeof(T) == 1 ? 255 : dp.depth.max_sample};
    const int bd = dp.depth.qp_bd_offset;
    const auto qpc = [&](const MbInfo& m) {
        const int qpi = std::clamp(m.qp - bd + dp.chroma_qp_offset, -bd, 51);
        return qpi < 30 ? qpi : int{QPC[qpi]};
    };
    for (int my = 0; my < h; ++my) {
        for (int mx = 0; mx < w; ++mx) {
            const MbInfo& q = mbs[my * w + mx];
            for (int vertical = 1; vertical >= 0; --vertical) {
                const bool has = vertical ? mx > 0 : my > 0;
                const MbInfo* left_or_top = has ? &mbs[vertical ? my * w + mx - 1 : (my - 1) * w + mx] : nullptr;
                const bool filter_mb_edge = has && !(idc == 2 && left_or_top->slice != q.slice);
                int strengths[4][16] = {};
                for (int e = 0; e < 4; ++e) {
                    if (e == 0 && !filter_mb_edge) continue;
                    if ((e == 1 || e == 3) && q.transform_8x8) continue;
                    const MbInfo& p = e == 0 ? *left_or_top : q;
                    for (int k = 0; k < 16; ++k) {
                        // Sample k along the edge: the 4x4 blocks holding p0 and q0.
                        const int qx = vertical ? 4 * e : k, qy = vertical ? k : 4 * e;
                        const int px = vertical ? (e == 0 ? 15 : qx - 1) : qx, py = vertical ? qy : (e == 0 ? 15 : qy - 1);
                        const int bs = clause_bs(p, (py / 4) * 4 + px / 4, q, (qy / 4) * 4 + qx / 4, e == 0, dp.ref_l0, dp.ref_l1);
                        strengths[e][k] = bs;
                        const int qpav = (p.qp - bd + q.qp - bd + 1) >> 1;
                        const int x = 16 * mx + qx, y = 16 * my + qy;
                        T* s = f.luma.data.data() + f.luma.index(x, y);
                        filter.line(s, vertical ? 1 : static_cast<std::ptrdiff_t>(f.luma.stride), bs, qpav, false);
                    }
                }
                for (int ce = 0; ce < 2; ++ce) {
                    const int e = 2 * ce;  // the luma edge at the same position
                    if (e == 0 && !filter_mb_edge) continue;
                    const MbInfo& p = e == 0 ? *left_or_top : q;
                    const int qpav = (qpc(p) + qpc(q) + 1) >> 1;
                    for (Plane<T>* plane : {&f.cb, &f.cr}) {
                        for (int k = 0; k < 8; ++k) {
                            const int x = 8 * mx + (vertical ? 4 * ce : k), y = 8 * my + (vertical ? k : 4 * ce);
                            T* s = plane->data.data() + plane->index(x, y);
                            // Chroma sample k lies beside luma samples 2k and 2k + 1 of the edge.
                            filter.line(s, vertical ? 1 : static_cast<std::ptrdiff_t>(plane->stride), strengths[e][2 * k], qpav, true);
                        }
                    }
                }
            }
        }
    }
}

// ---- random pictures and records ------------------------------------------------------------

template <class T>
void smooth_fill(Plane<T>& p, Random& rng, int max) {
    for (std::size_t y = 0; y < p.height; ++y) {
        int base = rng.uniform(0, max);
        for (std::size_t x = 0; x < p.width; ++x) {
            if (rng.chance(4)) base = rng.uniform(0, max);
            const int noise = max / 40;
            p.data[p.index(static_cast<int>(x), static_cast<int>(y))] = static_cast<T>(std::clamp(base + rng.uniform(-noise, noise), 0, max));
        }
    }
}

std::vector<MbInfo> random_records(Random& rng, int count, int qp_lo, int qp_hi) {
    std::vector<MbInfo> mbs(static_cast<std::size_t>(count));
    for (auto& m : mbs) {
        const int kinds[] = {1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 8};
        m.kind = static_cast<MbKind>(kinds[rng.uniform(0, 10)]);
        m.qp = static_cast<std::uint8_t>(rng.uniform(qp_lo, qp_hi));
        m.transform_8x8 = rng.chance(30);
        for (auto& n : m.nnz) n = rng.chance(15) ? static_cast<std::uint8_t>(rng.uniform(1, 16)) : 0;
        if (!is_intra(m.kind)) {
            for (int i = 0; i < 4; ++i) {
                m.ref_idx_l0[i] = rng.chance(75) ? 0 : -1;
                m.ref_idx_l1[i] = rng.chance(40) ? 0 : -1;
            }
            for (int i = 0; i < 16; ++i) {
                m.mv_l0[i] = Mv{static_cast<std::int16_t>(rng.uniform(-5, 5)), static_cast<std::int16_t>(rng.uniform(-5, 5))};
                m.mv_l1[i] = Mv{static_cast<std::int16_t>(rng.uniform(-5, 5)), static_cast<std::int16_t>(rng.uniform(-5, 5))};
            }
        }
    }
    return mbs;
}

template <class T>
BandView<T> band_view(Plane<T>& p, std::size_t first_row) {
    const std::size_t start = (first_row + p.pad) * p.stride;
    return BandView<T>{std::span<T>(p.data).subspan(start), p.stride, p.pad};
}

template <class T>
class Deblocking : public ::testing::Test {};
using SampleTypes = ::testing::Types<std::uint8_t, std::uint16_t>;
TYPED_TEST_SUITE(Deblocking, SampleTypes);

// One band (idc 0) and several bands (idc 2, band tops not filtered) against the clause filter.
TYPED_TEST(Deblocking, BandsEqualTheStandardsFilter) {
    using T = TypeParam;
    const int bits = sizeof(T) == 1 ? 8 : 10, max = (1 << bits) - 1;
    Random rng(51);
    for (int trial = 0; trial < 12; ++trial) {
        const int w = 5, h = 4;
        DeblockParams dp;
        dp.depth = SampleDepth::for_bit_depth(static_cast<std::uint8_t>(bits));
        dp.ref_l0 = 7;
        dp.ref_l1 = trial % 3 == 0 ? 7 : 9;  // list 1 naming the list-0 picture on some trials
        dp.chroma_qp_offset = trial % 4 == 1 ? 3 : 0;
        Frame<T> input(16 * w, 16 * h);
        for (Plane<T>* p : {&input.luma, &input.cb, &input.cr}) smooth_fill(*p, rng, max);
        auto mbs = random_records(rng, w * h, 16 + dp.depth.qp_bd_offset, 51 + dp.depth.qp_bd_offset);
        const std::vector<std::pair<int, int>> splits[2] = {{{0, h}}, {{0, 2}, {2, 3}, {3, 4}}};
        for (int multi = 0; multi < 2; ++multi) {
            for (std::size_t b = 0; b < splits[multi].size(); ++b) {
                for (int r = splits[multi][b].first; r < splits[multi][b].second; ++r) {
                    for (int c = 0; c < w; ++c) mbs[static_cast<std::size_t>(r * w + c)].slice = static_cast<std::uint16_t>(b + 1);
                }
            }
            Frame<T> want = input, got = input;
            clause_deblock(want, mbs, w, h, multi ? 2 : 0, dp);
            for (const auto& [r0, r1] : splits[multi]) {
                deblock_band(band_view(got.luma, 16 * r0), band_view(got.cb, 8 * r0), band_view(got.cr, 8 * r0),
                             std::span<const MbInfo>(mbs).subspan(static_cast<std::size_t>(r0 * w)), w, r1 - r0, dp);
            }
            ASSERT_EQ(got.luma.data, want.luma.data) << "trial " << trial << " multi " << multi;
            ASSERT_EQ(got.cb.data, want.cb.data) << "trial " << trial << " multi " << multi;
            ASSERT_EQ(got.cr.data, want.cr.data) << "trial " << trial << " multi " << multi;
            EXPECT_NE(got.luma.data, input.luma.data);
        }
    }
}

// Records of inter macroblocks each with one motion throughout and mostly no coefficients, as
// still content gives: neighbours whose vectors are equal, less than a sample apart, a sample
// apart, or that use other lists, against the clause filter.
TYPED_TEST(Deblocking, UniformMotionNeighboursEqualTheStandardsFilter) {
    using T = TypeParam;
    const int bits = sizeof(T) == 1 ? 8 : 10, max = (1 << bits) - 1;
    Random rng(52);
    const Mv vectors[] = {{0, 0}, {3, 0}, {4, 0}, {0, -3}, {0, -4}, {-3, 3}};
    for (int trial = 0; trial < 8; ++trial) {
        const int w = 6, h = 4;
        DeblockParams dp;
        dp.depth = SampleDepth::for_bit_depth(static_cast<std::uint8_t>(bits));
        dp.ref_l0 = 7;
        dp.ref_l1 = trial % 2 == 0 ? 7 : 9;
        Frame<T> input(16 * w, 16 * h);
        for (Plane<T>* p : {&input.luma, &input.cb, &input.cr}) smooth_fill(*p, rng, max);
        std::vector<MbInfo> mbs(static_cast<std::size_t>(w * h));
        for (auto& m : mbs) {
            m.kind = rng.chance(8) ? MbKind::I16x16 : rng.chance(50) ? MbKind::PSkip : MbKind::PInter;
            m.qp = static_cast<std::uint8_t>(rng.uniform(30, 51) + dp.depth.qp_bd_offset);
            m.slice = 1;
            if (is_intra(m.kind)) continue;
            if (rng.chance(15)) m.nnz[static_cast<std::size_t>(rng.uniform(0, 15))] = 1;
            const bool l0 = trial < 4 || rng.chance(80), l1 = trial >= 4 && (!l0 || rng.chance(40));
            m.ref_idx_l0.fill(l0 ? 0 : -1);
            m.ref_idx_l1.fill(l1 ? 0 : -1);
            if (l0) m.mv_l0.fill(vectors[rng.uniform(0, 5)]);
            if (l1) m.mv_l1.fill(vectors[rng.uniform(0, 5)]);
        }
        Frame<T> want = input, got = input;
        clause_deblock(want, mbs, w, h, 0, dp);
        deblock_band(band_view(got.luma, 0), band_view(got.cb, 0), band_view(got.cr, 0), mbs, w, h, dp);
        ASSERT_EQ(got.luma.data, want.luma.data) << "trial " << trial;
        ASSERT_EQ(got.cb.data, want.cb.data) << "trial " << trial;
        ASSERT_EQ(got.cr.data, want.cr.data) << "trial " << trial;
        EXPECT_NE(got.luma.data, input.luma.data);
    }
}

// A picture of 2 x 2 macroblocks with a step of 3 at every fourth column (columns) or row
// (rows), and different samples in the padding left of the picture.
struct StepPicture {
    Frame<std::uint8_t> f{32, 32};
    explicit StepPicture(bool columns) {
        for (int y = 0; y < 32; ++y) {
            for (int x = -8; x < 32; ++x) {
                const int step = 3 * (((columns ? x : y) / 4) % 2);
                f.luma.data[f.luma.index(x, y)] = static_cast<std::uint8_t>(x < 0 ? 130 : 100 + step);
            }
        }
    }
    int at(int x, int y) const { return f.luma.data[f.luma.index(x, y)]; }
};

// Inter macroblocks with coefficients everywhere (bS 2), the second with the 8x8 transform.
std::vector<MbInfo> coded_inter() {
    std::vector<MbInfo> mbs(4);
    for (auto& m : mbs) {
        m.kind = MbKind::PInter;
        m.qp = 40;
        m.ref_idx_l0 = {0, 0, 0, 0};
        m.nnz.fill(1);
    }
    mbs[1].transform_8x8 = 1;
    return mbs;
}

TEST(DeblockingEdges, LeftEdgeAndEightByEightTransform) {
    StepPicture p(true);
    const StepPicture ref(true);
    const auto mbs = coded_inter();
    deblock_band(band_view(p.f.luma, 0), band_view(p.f.cb, 0), band_view(p.f.cr, 0), mbs, 2, 2, DeblockParams{});
    for (int y = 0; y < 32; ++y) {
        // The picture's left edge stays (columns 0 and 1 only that edge could change); the edge
        // at column 4 is filtered.
        EXPECT_EQ(p.at(0, y), ref.at(0, y)) << y;
        EXPECT_EQ(p.at(1, y), ref.at(1, y)) << y;
        EXPECT_NE(p.at(3, y), ref.at(3, y)) << y;
    }
    for (int y = 0; y < 16; ++y) {
        // Macroblock 1 (columns 16..31) has the 8x8 transform: edges 1 and 3 stay, edge 2 not.
        EXPECT_EQ(p.at(19, y), ref.at(19, y));
        EXPECT_EQ(p.at(20, y), ref.at(20, y));
        EXPECT_EQ(p.at(27, y), ref.at(27, y));
        EXPECT_EQ(p.at(28, y), ref.at(28, y));
        EXPECT_NE(p.at(24, y), ref.at(24, y));
        EXPECT_NE(p.at(23, y), ref.at(23, y));
    }
}

TEST(DeblockingEdges, BandTopsStay) {
    StepPicture one(false), two(false);
    const StepPicture ref(false);
    const auto mbs = coded_inter();
    deblock_band(band_view(one.f.luma, 0), band_view(one.f.cb, 0), band_view(one.f.cr, 0), mbs, 2, 2, DeblockParams{});
    deblock_band(band_view(two.f.luma, 0), band_view(two.f.cb, 0), band_view(two.f.cr, 0), mbs, 2, 1, DeblockParams{});
    deblock_band(band_view(two.f.luma, 16), band_view(two.f.cb, 8), band_view(two.f.cr, 8),
                 std::span<const MbInfo>(mbs).subspan(2), 2, 1, DeblockParams{});
    for (int x = 0; x < 32; ++x) {
        // Rows 15 and 16 are changed only by the edge at row 16, the second band's top.
        EXPECT_NE(one.at(x, 15), ref.at(x, 15)) << x;
        EXPECT_NE(one.at(x, 16), ref.at(x, 16)) << x;
        EXPECT_EQ(two.at(x, 15), ref.at(x, 15)) << x;
        EXPECT_EQ(two.at(x, 16), ref.at(x, 16)) << x;
        // The band's internal edges are filtered as in the single band.
        EXPECT_EQ(two.at(x, 20), one.at(x, 20)) << x;
        EXPECT_NE(two.at(x, 20), ref.at(x, 20)) << x;
    }
}

TEST(DeblockingEdges, LowQpFiltersNothing) {
    StepPicture p(true);
    std::vector<MbInfo> mbs(4);
    for (auto& m : mbs) {
        m.kind = MbKind::I16x16;
        m.qp = 15;  // indexA 15: alpha' 0
    }
    deblock_band(band_view(p.f.luma, 0), band_view(p.f.cb, 0), band_view(p.f.cr, 0), mbs, 2, 2, DeblockParams{});
    EXPECT_EQ(p.f.luma.data, StepPicture(true).f.luma.data);
    mbs[3].qp = 16;  // (15 + 16 + 1) >> 1 = 16 on its edges
    deblock_band(band_view(p.f.luma, 0), band_view(p.f.cb, 0), band_view(p.f.cr, 0), mbs, 2, 2, DeblockParams{});
    EXPECT_NE(p.f.luma.data, StepPicture(true).f.luma.data);
    // Nothing at all for an empty band.
    deblock_band(band_view(p.f.luma, 0), band_view(p.f.cb, 0), band_view(p.f.cr, 0), {}, 0, 0, DeblockParams{});
}

TEST(BoundaryStrength, InterCases) {
    MbInfo p, q;
    p.kind = q.kind = MbKind::PInter;
    p.ref_idx_l0 = q.ref_idx_l0 = {0, 0, 0, 0};
    const std::int32_t r0 = 3, r1 = 5;
    EXPECT_EQ(bs_inter(p, 3, q, 0, r0, r1), 0);
    q.mv_l0[0] = Mv{3, -3};
    EXPECT_EQ(bs_inter(p, 3, q, 0, r0, r1), 0);
    q.mv_l0[0] = Mv{4, 0};
    EXPECT_EQ(bs_inter(p, 3, q, 0, r0, r1), 1);
    q.mv_l0[0] = Mv{0, -4};
    EXPECT_EQ(bs_inter(p, 3, q, 0, r0, r1), 1);
    q.mv_l0[0] = Mv{};
    // Coefficients on either side: 2; with the 8x8 transform any entry of the 8x8 block counts.
    p.nnz[3] = 1;
    EXPECT_EQ(bs_inter(p, 3, q, 0, r0, r1), 2);
    p.nnz[3] = 0;
    q.transform_8x8 = 1;
    q.nnz[5] = 2;
    EXPECT_EQ(bs_inter(p, 3, q, 0, r0, r1), 2);
    q.nnz[5] = 0;
    q.transform_8x8 = 0;
    // Different numbers of lists: 1; neither side using a list: 0.
    q.ref_idx_l1[0] = 0;
    EXPECT_EQ(bs_inter(p, 3, q, 0, r0, r1), 1);
    MbInfo none_p, none_q;
    EXPECT_EQ(bs_inter(none_p, 0, none_q, 0, r0, r1), 0);
    // One list each, different pictures (list 0 against list 1): 1.
    MbInfo l1 = q;
    l1.ref_idx_l0 = {-1, -1, -1, -1};
    EXPECT_EQ(bs_inter(p, 3, l1, 0, r0, r1), 1);
    EXPECT_EQ(bs_inter(p, 3, l1, 0, r0, r0), 0);  // both lists name the same picture
    // Bi-prediction from the same picture twice: 0 when the vectors match straight or crossed.
    MbInfo bp = p, bq = p;
    bp.ref_idx_l1 = bq.ref_idx_l1 = {0, 0, 0, 0};
    bp.mv_l0[3] = Mv{10, 0};
    bp.mv_l1[3] = Mv{-10, 0};
    bq.mv_l0[0] = Mv{-10, 0};
    bq.mv_l1[0] = Mv{10, 0};
    EXPECT_EQ(bs_inter(bp, 3, bq, 0, r0, r0), 0);  // crossed
    EXPECT_EQ(bs_inter(bp, 3, bq, 0, r0, r1), 1);  // two pictures: straight only, and it fails
    bq.mv_l0[0] = Mv{10, 0};
    bq.mv_l1[0] = Mv{-10, 0};
    EXPECT_EQ(bs_inter(bp, 3, bq, 0, r0, r1), 0);
}

TEST(BoundaryStrengthDeathTest, ViewsSmallerThanTheBandStop) {
    Frame<std::uint8_t> f(32, 16);
    std::vector<MbInfo> mbs(2);
    auto luma = band_view(f.luma, 0);
    luma.samples = luma.samples.first(15 * luma.stride + luma.pad + 31);
    EXPECT_DEATH(deblock_band(luma, band_view(f.cb, 0), band_view(f.cr, 0), mbs, 2, 1, DeblockParams{}), "luma view");
    EXPECT_DEATH(deblock_band(band_view(f.luma, 0), band_view(f.cb, 0), band_view(f.cr, 0), std::span<const MbInfo>(mbs).first(1),
                              2, 1, DeblockParams{}),
                 "fewer records");
}

}  // namespace
}  // namespace plenk::video::encode
