// Spatial direct prediction of B macroblocks from hand-made neighbour and co-located records,
// the skip thresholds and cost gates of the mode decision at their boundaries, P macroblocks of
// small made-up pictures through the early skip and the skip-vector rules, and the bit estimates
// of the intra analysis.

#include "decision_picture.hpp"
#include "encoder/slice.hpp"
#include "slice_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plenk::video::encode {
namespace {

using testing::DecisionPicture;
using testing::frame_of;
using testing::reference_of;
using testing::SliceFixture;
using u8 = std::uint8_t;

MbInfo inter_record(MbKind kind, std::int8_t ref0, Mv mv0, std::int8_t ref1, Mv mv1) {
    MbInfo m;
    m.kind = kind;
    m.ref_idx_l0.fill(ref0);
    m.ref_idx_l1.fill(ref1);
    m.mv_l0.fill(ref0 >= 0 ? mv0 : Mv{});
    m.mv_l1.fill(ref1 >= 0 ? mv1 : Mv{});
    return m;
}

MbInfo intra_record() {
    MbInfo m;
    m.kind = MbKind::I16x16;
    return m;
}

TEST(DirectPrediction, ReferenceIndicesVectorsAndColocatedZero) {
    const Mv z{};
    struct Case {
        std::string name;
        std::size_t mb_x, mb_y;
        MbInfo neighbour;  // every neighbour of the macroblock
        MbInfo colocated;
        std::array<std::int8_t, 2> ref;
        std::array<std::array<Mv, 4>, 2> mv;
        bool valid;
    };
    MbInfo col_mixed = inter_record(MbKind::BInter, 0, z, -1, z);
    col_mixed.ref_idx_l0[2] = -1;  // quadrant 2 takes its list-1 motion
    col_mixed.ref_idx_l1[2] = 0;
    col_mixed.mv_l1[12] = Mv{5, 0};
    MbInfo col_small = inter_record(MbKind::PInter, 0, Mv{1, -1}, -1, z);
    col_small.mv_l0[15] = Mv{2, 0};  // quadrant 3 moves too far for colZero
    const Mv far{-4 * 120, 0};
    const std::vector<Case> cases{
        {"intra neighbours", 1, 1, intra_record(), inter_record(MbKind::PInter, 0, z, -1, z), {0, 0}, {}, true},
        {"no neighbours", 0, 0, MbInfo{}, intra_record(), {0, 0}, {}, true},
        {"list 1 only", 1, 1, inter_record(MbKind::BInter, -1, z, 0, Mv{8, 4}), intra_record(), {-1, 0},
         {{{}, {Mv{8, 4}, Mv{8, 4}, Mv{8, 4}, Mv{8, 4}}}}, true},
        {"co-located list-1 data", 1, 1, inter_record(MbKind::PInter, 0, Mv{12, -4}, -1, z), col_mixed, {0, -1},
         {{{z, z, Mv{12, -4}, z}, {}}}, true},
        {"co-located small vectors", 1, 1, inter_record(MbKind::PInter, 0, Mv{12, -4}, -1, z), col_small, {0, -1},
         {{{z, z, z, Mv{12, -4}}, {}}}, true},
        {"reference index 1 ignores colZero", 1, 1, inter_record(MbKind::PInter, 1, Mv{12, -4}, -1, z),
         inter_record(MbKind::PInter, 0, z, -1, z), {1, -1},
         {{{Mv{12, -4}, Mv{12, -4}, Mv{12, -4}, Mv{12, -4}}, {}}}, true},
        {"outside the margin", 1, 1, inter_record(MbKind::PInter, 0, far, 0, Mv{4, 4}), intra_record(), {0, 0},
         {{{far, far, far, far}, {Mv{4, 4}, Mv{4, 4}, Mv{4, 4}, Mv{4, 4}}}}, false},
    };
    for (const Case& c : cases) {
        SliceFixture<u8> fx(CodingParams{}, SliceType::B, 26, true, 4, 3);
        auto col = std::make_shared<RefPic<u8>>();
        col->mbinfo.assign(12, MbInfo{});
        col->mbinfo[c.mb_y * 4 + c.mb_x] = c.colocated;
        fx.frame->ref_l1 = col;
        for (std::size_t i = 0; i < fx.infos.size(); ++i) {
            if (i < c.mb_y * 4 + c.mb_x) fx.infos[i] = c.neighbour;
        }
        const DirectPred d = fx.enc->direct_pred(c.mb_x, c.mb_y);
        EXPECT_EQ(d.ref, c.ref) << c.name;
        EXPECT_EQ(d.mv, c.mv) << c.name;
        EXPECT_EQ(d.valid, c.valid) << c.name;
    }
}

TEST(ModeDecision, SkipThresholds) {
    const QuantTables q;
    // P early skip: SAD below dc_step << 5; B skip: SAD at most 24 dc_step.
    const struct {
        unsigned qp;
        std::uint32_t p_skip, b_skip;
    } cases[] = {{26, 6656, 4992}, {0, 320, 240}, {51, 3584 << 5, 3584 * 24}, {63, 14336 << 5, 14336 * 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(dc_step(q, c.qp) << 5, c.p_skip) << c.qp;
        EXPECT_EQ(dc_step(q, c.qp) * 24, c.b_skip) << c.qp;
    }
}

// Each rule at its boundary: the last value on one side and the first on the other, so that a
// comparison turned from < into <= (or back) fails.
TEST(ModeDecision, RulesAtTheirBoundaries) {
    const QuantTables q;
    const struct {
        unsigned qp;
        std::uint32_t last_trial;  // largest luma SAD that still leads to the P residual trial
        std::uint32_t last_direct;  // largest luma SAD of a direct prediction taken at once
    } skips[] = {{26, 6655, 4992}, {0, 319, 240}, {31, 11263, 8448}, {51, (3584 << 5) - 1, 3584 * 24},
                 {63, (14336 << 5) - 1, 14336 * 24}};
    for (const auto& c : skips) {
        EXPECT_TRUE(early_skip_trial(q, c.qp, c.last_trial)) << "QP' " << c.qp;
        EXPECT_FALSE(early_skip_trial(q, c.qp, c.last_trial + 1)) << "QP' " << c.qp;
        EXPECT_TRUE(early_skip_trial(q, c.qp, 0)) << "QP' " << c.qp;
        EXPECT_TRUE(direct_taken_at_once(q, c.qp, c.last_direct)) << "QP' " << c.qp;
        EXPECT_FALSE(direct_taken_at_once(q, c.qp, c.last_direct + 1)) << "QP' " << c.qp;
        EXPECT_TRUE(direct_taken_at_once(q, c.qp, 0)) << "QP' " << c.qp;
    }
    // Partitions: above 1024 at 8 bits, above 4096 at 10 bits (depth shift 2).
    const struct {
        std::uint64_t cost;
        unsigned shift;
        bool tried;
    } gates[] = {{1024, 0, false}, {1025, 0, true}, {0, 0, false}, {4096, 2, false}, {4097, 2, true}, {1025, 2, false}};
    for (const auto& g : gates) EXPECT_EQ(tries_partitions(g.cost, g.shift), g.tried) << g.cost << " shift " << g.shift;
    // A B partition mode goes on only while its running total is strictly below the best cost.
    const struct {
        std::uint64_t total, best;
        bool alive;
    } modes[] = {{999, 1000, true}, {1000, 1000, false}, {1001, 1000, false}, {0, 1, true}, {0, 0, false}};
    for (const auto& m : modes) EXPECT_EQ(partition_mode_alive(m.total, m.best), m.alive) << m.total << " / " << m.best;
}

// The top-left macroblock of a P picture (skip vector (0, 0)) whose reference is a ramp along x:
// the source is the reference moved left by `shift` samples, so the search finds an exact match
// at (4 shift, 0) while the skip prediction misses by `shift` in every luma sample.
TEST(ModeDecision, EarlySkipComesBeforeTheSearch) {
    const auto ramp = [](int shift) { return [shift](int x, int y) { return 40 + x + shift + 7 * (y % 3); }; };
    const struct {
        const char* name;
        int shift;
        MbKind kind;
        Mv mv;
    } cases[] = {
        {"source equals the reference", 0, MbKind::PSkip, {}},
        // SAD 256 leads to the residual trial; a flat residual of 1 quantises to nothing at
        // QP' 26, so P_Skip wins before the search could find the exact match.
        {"small flat residual", 1, MbKind::PSkip, {}},
        // SAD 768 still leads to the trial, but residual 3 keeps DC levels: the search runs and
        // the exact match wins without residual.
        {"residual that keeps levels", 3, MbKind::PInter, {12, 0}},
    };
    for (const auto& c : cases) {
        for (const bool cabac : {true, false}) {
            CodingParams p;
            p.partitions = 1;
            p.extra_starts = 1;
            p.cabac = cabac ? 1 : 0;
            const auto ref = reference_of(*frame_of(4, 3, ramp(0)));
            DecisionPicture pic(p, SliceType::P, 26, frame_of(4, 3, ramp(c.shift)), ref);
            const MbInfo& m = pic.code(0, 0);
            EXPECT_EQ(m.kind, c.kind) << c.name << (cabac ? " CABAC" : " CAVLC");
            EXPECT_EQ(m.mv_l0[0], c.mv) << c.name;
            EXPECT_EQ(m.mv_l0[15], c.mv) << c.name;
            EXPECT_EQ(m.cbp, 0) << c.name;
            EXPECT_EQ(m.ref_idx_l0[0], 0) << c.name;
            EXPECT_EQ(m.ref_idx_l1[0], -1) << c.name;
            EXPECT_EQ(pic.enc->skip_count, c.kind == MbKind::PSkip ? 1u : 0u) << c.name;
        }
    }
}

// Neighbours that all moved by (2000, 0) quarter samples give that skip vector; it points beyond
// the reference's margin, so the macroblock is not skipped even though its source equals the
// reference where it stands: the (0, 0) start finds it, coded as P_L0_16x16.
TEST(ModeDecision, SkipVectorBeyondTheMarginRulesOutSkip) {
    const auto texture = [](int x, int y) { return 100 + (x * 7 + y * 13) % 40; };
    for (const Mv far : {Mv{2000, 0}, Mv{0, -1999}, Mv{-600, 0}}) {
        CodingParams p;
        p.extra_starts = 1;
        const auto src = frame_of(4, 3, texture);
        DecisionPicture pic(p, SliceType::P, 26, src, reference_of(*src));
        MbInfo moved;
        moved.kind = MbKind::PInter;
        moved.ref_idx_l0.fill(0);
        moved.mv_l0.fill(far);
        for (const std::size_t i : {4u, 1u, 2u}) pic.infos[i] = moved;  // left, above, above-right of (1, 1)
        EXPECT_EQ(pic.enc->pskip_mv(1, 1), far);
        const MbInfo& m = pic.code(1, 1);
        EXPECT_EQ(m.kind, MbKind::PInter) << far.x << "," << far.y;
        EXPECT_EQ(m.mv_l0[0], Mv{}) << far.x << "," << far.y;
        EXPECT_EQ(m.cbp, 0);
    }
}

TEST(IntraBitCosts, SpotValues) {
    const Lambdas l = Lambdas::make();
    const struct {
        unsigned qp;
        std::uint32_t bits6, bits12, bits24, predicted, other;
        std::array<std::uint32_t, 4> chroma;
    } cases[] = {
        {26, 27, 55, 111, 4, 18, {4, 13, 23, 32}},
        {12, 5, 11, 22, 0, 3, {0, 2, 4, 6}},
        {0, 1, 2, 5, 0, 0, {0, 0, 1, 1}},
        {51, 500, 1001, 2002, 83, 333, {83, 250, 417, 584}},
    };
    for (const auto& c : cases) {
        const IntraBitCosts k{l.lambda[c.qp]};
        EXPECT_EQ(k.bits(6), c.bits6) << c.qp;
        EXPECT_EQ(k.bits(12), c.bits12) << c.qp;
        EXPECT_EQ(k.bits(24), c.bits24) << c.qp;
        EXPECT_EQ(k.predicted_mode(), c.predicted) << c.qp;
        EXPECT_EQ(k.other_mode(), c.other) << c.qp;
        for (unsigned m = 0; m < 4; ++m) EXPECT_EQ(k.chroma_mode(m), c.chroma[m]) << c.qp << " mode " << m;
    }
}

}  // namespace
}  // namespace plenk::video::encode
