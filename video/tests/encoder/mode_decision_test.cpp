// Spatial direct prediction of B macroblocks from hand-made neighbour and co-located records,
// the skip thresholds of the mode decision and the bit estimates of the intra analysis.

#include "encoder/slice.hpp"
#include "slice_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plenk::video::encode {
namespace {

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
