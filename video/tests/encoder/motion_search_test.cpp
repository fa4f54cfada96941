// Motion search on a smooth textured reference whose shifted copies are made with the reference's
// own quarter-sample prediction, its range, start rules and ties, the partition searches, the
// prediction of a partition and the motion fields of a candidate.

#include "encoder/slice.hpp"
#include "slice_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace plenk::video::encode {
namespace {

using testing::SliceFixture;
using u8 = std::uint8_t;

constexpr std::size_t MBW = 8, MBH = 6;

// A smooth, everywhere-sloped picture: low-frequency waves along x, y and a diagonal.
template <class F>
RefPic<u8> make_ref(F&& sample) {
    RefPic<u8> ref;
    ref.frame = Frame<u8>(16 * MBW, 16 * MBH);
    for (auto* plane : {&ref.frame.luma, &ref.frame.cb, &ref.frame.cr}) {
        for (std::size_t y = 0; y < plane->height; ++y) {
            for (std::size_t x = 0; x < plane->width; ++x) {
                plane->data[plane->index(static_cast<std::ptrdiff_t>(x), static_cast<std::ptrdiff_t>(y))] =
                    sample(static_cast<double>(x), static_cast<double>(y));
            }
        }
        plane->extend_edges();
    }
    ref.hpel = build_hpel(ref.frame.luma, SampleDepth::for_bit_depth(8));
    return ref;
}

u8 smooth(double x, double y) {
    const double t = 2 * std::numbers::pi;
    const double v = 128 + 45 * std::sin(t * x / 29 + 0.3) + 45 * std::sin(t * y / 27 + 1.1) +
                     30 * std::sin(t * x / 17) * std::sin(t * y / 15);
    return static_cast<u8>(std::lround(v));
}

CodingParams params_for(unsigned preset, unsigned range) {
    CodingParams p;
    p.preset = static_cast<std::uint8_t>(preset);
    p.search_range = range;
    p.subpel_level = 2;
    return p;
}

// The source block of macroblock (mx, my): partition p of `mode` moved by vectors[p].
std::array<u8, 256> shifted_block(const RefPic<u8>& ref, std::size_t mx, std::size_t my, unsigned mode,
                                  const std::array<Mv, 4>& vectors) {
    std::array<u8, 256> out{};
    for (unsigned p = 0; p < part_count(mode); ++p) {
        const PartRect r = part_rect(mode, p);
        ref.mc_luma(static_cast<std::ptrdiff_t>(16 * mx + r.x), static_cast<std::ptrdiff_t>(16 * my + r.y), r.w, r.h,
                    vectors[p].x, vectors[p].y, std::span<u8>(out).subspan(r.x + 16u * r.y), 16);
    }
    return out;
}

SearchReq request(std::size_t mx, std::size_t my, std::uint32_t lambda, std::uint8_t mode = 0, Mv hint = {}) {
    SearchReq r;
    r.mb_x = mx;
    r.mb_y = my;
    r.list = 0;
    r.lambda = lambda;
    r.hint = hint;
    r.mode = mode;
    return r;
}

// Whether one half-sample step on one axis and one quarter-sample step on one axis reach the
// fraction of v from the nearest whole-sample vector.
bool one_half_one_quarter(Mv v) {
    const int fx = v.x & 3, fy = v.y & 3;
    const bool half_x = fx == 2, half_y = fy == 2;
    const bool quarter_x = (fx & 1) != 0, quarter_y = (fy & 1) != 0;
    return !(half_x && half_y) && !(quarter_x && quarter_y);
}

TEST(MotionSearch, FindsQuarterSampleShiftsByPreset) {
    const RefPic<u8> ref = make_ref(smooth);
    const std::uint8_t qp = 4;
    for (const unsigned preset : {0u, 2u}) {
        SliceFixture<u8> fx(params_for(preset, 8u + 8u * preset), SliceType::P, qp, true, MBW, MBH);
        const std::uint32_t lambda = fx.frame->lambdas->lambda[qp];
        int found = 0, total = 0;
        for (int vy = -20; vy <= 20; ++vy) {
            for (int vx = -20; vx <= 20; ++vx) {
                const Mv v{static_cast<std::int16_t>(vx), static_cast<std::int16_t>(vy)};
                const auto src = shifted_block(ref, 3, 2, 0, {v});
                const SearchResult res = fx.enc->search_part(ref, request(3, 2, lambda), src, {});
                const bool want = preset == 2 || one_half_one_quarter(v);
                const std::string what = "preset " + std::to_string(preset) + " vector (" + std::to_string(vx) + "," +
                                         std::to_string(vy) + ") found (" + std::to_string(res.mv[0].x) + "," +
                                         std::to_string(res.mv[0].y) + ")";
                EXPECT_EQ(res.mv[0] == v, want) << what;
                EXPECT_EQ(res.mvp[0], Mv{}) << what;
                if (res.mv[0] == v) {
                    // An exact match costs only its vector bits.
                    EXPECT_EQ(res.cost, (mv_bits(v, Mv{}) * lambda) >> 8) << what;
                    ++found;
                }
                ++total;
            }
        }
        if (preset == 0) {
            EXPECT_LT(found, total);
        }
    }
}

TEST(MotionSearch, WholeSampleSearchStaysNearItsRange) {
    const RefPic<u8> ref = make_ref(smooth);
    const Mv far{44, 0};  // 11 samples to the right
    const auto src = shifted_block(ref, 3, 2, 0, {far});
    for (const unsigned range : {8u, 16u}) {
        SliceFixture<u8> fx(params_for(0, range), SliceType::P, 4, true, MBW, MBH);
        const SearchResult res = fx.enc->search_part(ref, request(3, 2, fx.frame->lambdas->lambda[4]), src, {});
        if (range == 16) {
            EXPECT_EQ(res.mv[0], far);
        } else {
            // Eight samples of hexagon steps, two square steps beyond, then half and quarter steps.
            EXPECT_LE(res.mv[0].x, 43);
            EXPECT_GE(res.mv[0].x, 40);
        }
    }
}

TEST(MotionSearch, StartVectorsAndTies) {
    // A flat picture and no rate term: every position costs the same, so the search never
    // leaves its integer start, the rounded predictor (or (0, 0) when that is not usable).
    const RefPic<u8> ref = make_ref([](double, double) { return u8{77}; });
    const std::array<u8, 256> src = shifted_block(ref, 3, 0, 0, {Mv{}});
    const struct {
        Mv pred;
        Mv want;
    } cases[] = {
        {{-7, 5}, {-8, 4}},
        {{-6, -5}, {-4, -4}},
        {{6, 2}, {8, 4}},
        {{-4 * 92, 0}, {-4 * 92, 0}},  // left edge exactly 44 samples outside
        {{-4 * 93, 0}, {0, 0}},        // 45 samples outside: not usable
        {{0, 4 * 124}, {0, 4 * 124}},  // bottom edge 44 samples below the picture
        {{0, 4 * 125}, {0, 0}},
        {{1998, 0}, {0, 0}},           // rounds to 2000
    };
    for (const auto& c : cases) {
        SliceFixture<u8> fx(params_for(2, 24), SliceType::P, 26, true, MBW, MBH);
        // The left neighbour supplies the only predictor (no macroblock above in row 0).
        MbInfo& left = fx.infos[2];
        left.kind = MbKind::PInter;
        left.ref_idx_l0.fill(0);
        left.mv_l0.fill(c.pred);
        const std::array<Mv, 3> starts{Mv{40, 40}, Mv{-12, 8}, Mv{4, 4}};
        const SearchResult res = fx.enc->search_part(ref, request(3, 0, 0, 0, Mv{16, 16}), src, starts);
        EXPECT_EQ(res.mvp[0], c.pred) << c.pred.x << "," << c.pred.y;
        EXPECT_EQ(res.mv[0], c.want) << c.pred.x << "," << c.pred.y;
        EXPECT_EQ(res.cost, 0u);
    }
}

TEST(MotionSearch, StaysAboveTheReferenceRowLimit) {
    // The flat picture of the test above, row 0: with the band's reference rows limited to 40,
    // a start whose block (and the row below it that quarter samples and chroma read) ends above
    // row 40 is kept, one a row lower falls back to (0, 0), and so does every later step.
    const RefPic<u8> ref = make_ref([](double, double) { return u8{77}; });
    const std::array<u8, 256> src = shifted_block(ref, 3, 0, 0, {Mv{}});
    const struct {
        Mv pred;
        std::ptrdiff_t limit;
        Mv want;
    } cases[] = {
        {{0, 4 * 23}, 40, {0, 4 * 23}},    // rows 23 .. 38, and 39 read too
        {{0, 4 * 24}, 40, {0, 0}},
        {{0, -4 * 20}, 17, {0, -4 * 20}},  // above the picture: no limit there
        {{0, 4 * 24}, 41, {0, 4 * 24}},
    };
    for (const auto& c : cases) {
        SliceFixture<u8> fx(params_for(2, 24), SliceType::P, 26, true, MBW, MBH);
        fx.enc->ref_row_limit = c.limit;
        MbInfo& left = fx.infos[2];
        left.kind = MbKind::PInter;
        left.ref_idx_l0.fill(0);
        left.mv_l0.fill(c.pred);
        const SearchResult res = fx.enc->search_part(ref, request(3, 0, 0, 0, Mv{}), src, {});
        EXPECT_EQ(res.mv[0], c.want) << c.pred.y << " below " << c.limit;
        EXPECT_EQ(res.cost, 0u);
        EXPECT_EQ(fx.enc->usable(c.pred, 48, 0, 16, 16), c.want == c.pred);
    }
    // A quarter-sample vector whose block starts at row 23 reads rows 23 .. 39 (its last whole
    // row and the one below); the next whole row down is refused.
    SliceFixture<u8> fx(params_for(2, 24), SliceType::P, 26, true, MBW, MBH);
    fx.enc->ref_row_limit = 40;
    EXPECT_TRUE(fx.enc->usable(Mv{0, 4 * 23 + 3}, 48, 0, 16, 16));
    EXPECT_FALSE(fx.enc->usable(Mv{0, 4 * 24 + 1}, 48, 0, 16, 16));
}

TEST(MotionSearch, CostSpotValues) {
    EXPECT_EQ(se_length(0), 1u);
    EXPECT_EQ(se_length(1), 3u);
    EXPECT_EQ(se_length(-1), 3u);
    EXPECT_EQ(se_length(2), 5u);
    EXPECT_EQ(se_length(-300), 19u);
    // A vector equal to its predictor costs two bits: (2 lambda) >> 8 at QP' 26 is 9.
    EXPECT_EQ(mv_bits(Mv{5, -3}, Mv{5, -3}), 2u);
    EXPECT_EQ((mv_bits(Mv{5, -3}, Mv{5, -3}) * Lambdas::make().lambda[26]) >> 8, 9u);
    EXPECT_EQ(mv_bits(Mv{4, 0}, Mv{0, 0}), 7u + 1u);
}

TEST(MotionSearch, PartitionsSeeTheirPredecessors) {
    const RefPic<u8> ref = make_ref(smooth);
    // Whole-sample vectors: an 8x8 block sees too little of the texture for every quarter-sample
    // fraction to lie on an axis-step path, and this test is about the predictors.
    const std::array<Mv, 4> vectors{Mv{8, -4}, Mv{-8, 4}, Mv{4, 12}, Mv{-4, -8}};
    for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        SliceFixture<u8> fx(params_for(2, 16), SliceType::P, 4, true, MBW, MBH);
        // An inter macroblock above with a vector of its own, so the predictors differ.
        MbInfo& above = fx.infos[1 * MBW + 3];
        above.kind = MbKind::PInter;
        above.ref_idx_l0.fill(0);
        above.mv_l0.fill(Mv{3, 1});
        const auto src = shifted_block(ref, 3, 2, mode, vectors);
        const std::uint32_t lambda = fx.frame->lambdas->lambda[4];
        const SearchResult res = fx.enc->search_part(ref, request(3, 2, lambda, mode), src, {});
        CurMb cur;
        cur.mb_x = 3;
        cur.mb_y = 2;
        std::uint32_t cost = 0;
        for (unsigned p = 0; p < part_count(mode); ++p) {
            const PartRect r = part_rect(mode, p);
            EXPECT_EQ(res.mv[p], vectors[p]) << "mode " << int{mode} << " part " << p;
            const Mv pred = fx.enc->mvp(cur, part_geom(r), 0, 0);
            EXPECT_EQ(res.mvp[p], pred) << "mode " << int{mode} << " part " << p;
            cost += (mv_bits(res.mv[p], pred) * lambda) >> 8;
            for (unsigned by = r.y / 4u; by < (r.y + r.h) / 4u; ++by) {
                for (unsigned bx = r.x / 4u; bx < (r.x + r.w) / 4u; ++bx) {
                    cur.info.mv_l0[bx + 4 * by] = res.mv[p];
                    cur.info.ref_idx_l0[2 * (by / 2) + bx / 2] = 0;
                    cur.done_mask = static_cast<std::uint16_t>(cur.done_mask | (1u << (bx + 4 * by)));
                }
            }
        }
        EXPECT_EQ(res.cost, cost) << "mode " << int{mode};
        for (unsigned p = part_count(mode); p < 4; ++p) EXPECT_EQ(res.mv[p], Mv{});
        // Partition 1 is priced against a predictor that sees partition 0.
        EXPECT_NE(res.mvp[1], Mv{}) << "mode " << int{mode};
    }
}

TEST(MotionSearch, PartitionPredictionAndMotionFields) {
    const RefPic<u8> ref = make_ref(smooth);
    PredBufs<u8> bufs;
    bufs.luma.fill(1);
    bufs.cb.fill(1);
    bufs.cr.fill(1);
    SliceEnc<u8>::pred_block(ref, 48, 32, 8, 8, 8, 8, 5, -3, bufs);
    std::array<u8, 64> want_y{}, want_cb{}, want_cr{};
    ref.mc_luma(56, 40, 8, 8, 5, -3, want_y, 8);
    ref.mc_chroma(28, 20, 4, 4, 5, -3, want_cb, want_cr, 4);
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned x = i % 16, y = i / 16;
        const bool inside = x >= 8 && y >= 8;
        EXPECT_EQ(bufs.luma[i], inside ? want_y[(y - 8) * 8 + (x - 8)] : 1) << i;
    }
    EXPECT_EQ(bufs.luma[136], want_y[0]);
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned x = i % 8, y = i / 8;
        const bool inside = x >= 4 && y >= 4;
        EXPECT_EQ(bufs.cb[i], inside ? want_cb[(y - 4) * 4 + (x - 4)] : 1) << i;
        EXPECT_EQ(bufs.cr[i], inside ? want_cr[(y - 4) * 4 + (x - 4)] : 1) << i;
    }
    EXPECT_EQ(bufs.cb[36], want_cb[0]);

    // 16x8: the upper partition in list 0, the lower one in list 1 only.
    MbCand<u8> cand;
    const std::array<std::int8_t, 8> refs{0, -1, -1, -1, -1, 0, -1, -1};
    const std::array<Mv, 8> mvs{Mv{10, -2}, Mv{7, 7}, {}, {}, Mv{9, 9}, Mv{-4, 12}, {}, {}};
    const std::array<Mv, 8> mvds{Mv{-300, 90}, Mv{5, 5}, {}, {}, Mv{1, 1}, Mv{-2, 127}, {}, {}};
    SliceEnc<u8>::cand_inter_info(cand, 1, refs, mvs, mvds);
    for (unsigned b = 0; b < 16; ++b) {
        const bool upper = b < 8;
        EXPECT_EQ(cand.info.mv_l0[b], (upper ? Mv{10, -2} : Mv{})) << b;
        EXPECT_EQ(cand.info.mvd_l0[b], (upper ? std::array<u8, 2>{127, 90} : std::array<u8, 2>{0, 0})) << b;
        EXPECT_EQ(cand.info.mv_l1[b], (upper ? Mv{} : Mv{-4, 12})) << b;
        EXPECT_EQ(cand.info.mvd_l1[b], (upper ? std::array<u8, 2>{0, 0} : std::array<u8, 2>{2, 127})) << b;
    }
    EXPECT_EQ(cand.info.ref_idx_l0, (std::array<std::int8_t, 4>{0, 0, -1, -1}));
    EXPECT_EQ(cand.info.ref_idx_l1, (std::array<std::int8_t, 4>{-1, -1, 0, 0}));
    EXPECT_EQ(cand.info.intra_modes[0], -1) << "other fields stay as they were";
}


}  // namespace
}  // namespace plenk::video::encode
