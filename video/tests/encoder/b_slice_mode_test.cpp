// B macroblocks of small made-up pictures through the decision: a direct prediction without
// residual taken before any search, the direct prediction from list 1 alone, and the choice
// between the lists of a 16x16 candidate when both searches cost the same.

#include "decision_picture.hpp"
#include "encoder/slice.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plenk::video::encode {
namespace {

using testing::DecisionPicture;
using testing::frame_of;
using testing::LumaPattern;
using testing::reference_of;

constexpr std::size_t MBW = 4, MBH = 3;

LumaPattern ramp(int shift) {
    return [shift](int x, int y) { return 40 + x + shift + 7 * (y % 3); };
}

MbInfo list1_only(Mv mv) {
    MbInfo m;
    m.kind = MbKind::BInter;
    m.ref_idx_l1.fill(0);
    m.mv_l1.fill(mv);
    return m;
}

// The top-left macroblock has no neighbours: direct mode uses both lists with zero vectors, so
// its prediction is the reference where the macroblock stands. Both references are the same ramp
// along x and the source is it moved left by `shift` samples, so each list's search finds an
// exact match at (4 shift, 0).
TEST(BSliceModes, DirectWithoutResidualComesBeforeTheSearches) {
    const struct {
        const char* name;
        int shift;
        MbKind kind;
        std::array<std::int8_t, 2> ref;  // reference index of each list in every 8x8 block
        Mv mv_l0;
    } cases[] = {
        {"source equals the references", 0, MbKind::BSkip, {0, 0}, {}},
        // SAD 256: a flat residual of 1 quantises to nothing and B_Skip wins at once.
        {"small flat residual", 1, MbKind::BSkip, {0, 0}, {}},
        // Residual 3 keeps DC levels: both 16x16 searches find the match at the same cost, bi-
        // prediction costs the vector bits of a second list, so list 0 alone wins.
        {"residual that keeps levels", 3, MbKind::BInter, {0, -1}, {12, 0}},
    };
    for (const auto& c : cases) {
        for (const unsigned preset : {0u, 1u, 2u}) {
            CodingParams p;
            p.preset = static_cast<std::uint8_t>(preset);
            p.partitions = preset >= 1 ? 1 : 0;
            p.rd_decision = preset >= 2 ? 1 : 0;
            const auto ref = reference_of(*frame_of(MBW, MBH, ramp(0)));
            DecisionPicture pic(p, SliceType::B, 26, frame_of(MBW, MBH, ramp(c.shift)), ref, ref);
            const MbInfo& m = pic.code(0, 0);
            const std::string what = std::string(c.name) + ", preset " + std::to_string(preset);
            EXPECT_EQ(m.kind, c.kind) << what;
            EXPECT_EQ(m.cbp, 0) << what;
            EXPECT_EQ(m.ref_idx_l0, (std::array<std::int8_t, 4>{c.ref[0], c.ref[0], c.ref[0], c.ref[0]})) << what;
            EXPECT_EQ(m.ref_idx_l1, (std::array<std::int8_t, 4>{c.ref[1], c.ref[1], c.ref[1], c.ref[1]})) << what;
            EXPECT_EQ(m.mv_l0[0], c.mv_l0) << what;
            EXPECT_EQ(m.mv_l0[15], c.mv_l0) << what;
            EXPECT_EQ(m.mv_l1[0], Mv{}) << what;
        }
    }
}

// Neighbours that predict from list 1 only, by (8, 4): direct mode predicts from list 1 alone
// with that vector, and the record keeps reference index -1 for list 0. List 0 is a picture the
// source resembles nowhere, so any use of it would leave a residual.
TEST(BSliceModes, DirectFromListOneAlone) {
    const auto texture = [](int x, int y) { return 60 + (x * 11 + y * 5) % 90 + ((x / 3 + y / 2) % 2) * 20; };
    const Mv mv{8, 4};
    for (const bool cabac : {true, false}) {
        CodingParams p;
        p.cabac = cabac ? 1 : 0;
        const auto ref1 = reference_of(*frame_of(MBW, MBH, texture));
        const auto ref0 = reference_of(*frame_of(MBW, MBH, [](int x, int y) { return 250 - ((x * y) % 37); }));
        DecisionPicture pic(p, SliceType::B, 26, frame_of(MBW, MBH, [&](int x, int y) { return texture(x + 2, y + 1); }),
                            ref0, ref1);
        for (const std::size_t i : {4u, 1u, 2u}) pic.infos[i] = list1_only(mv);  // left, above, above-right of (1, 1)
        const DirectPred d = pic.enc->direct_pred(1, 1);
        ASSERT_EQ(d.ref, (std::array<std::int8_t, 2>{-1, 0}));
        const MbInfo& m = pic.code(1, 1);
        EXPECT_EQ(m.kind, MbKind::BSkip) << (cabac ? "CABAC" : "CAVLC");
        EXPECT_EQ(m.ref_idx_l0, (std::array<std::int8_t, 4>{-1, -1, -1, -1}));
        EXPECT_EQ(m.ref_idx_l1, (std::array<std::int8_t, 4>{0, 0, 0, 0}));
        for (unsigned b = 0; b < 16; ++b) {
            EXPECT_EQ(m.mv_l1[b], mv) << "block " << b;
            EXPECT_EQ(m.mv_l0[b], Mv{}) << "block " << b;
        }
        // The skipped macroblock's reconstruction is the list-1 prediction, here the source.
        for (std::size_t y = 16; y < 32; ++y) {
            for (std::size_t x = 16; x < 32; ++x) {
                const auto px = static_cast<std::ptrdiff_t>(x), py = static_cast<std::ptrdiff_t>(y);
                ASSERT_EQ(pic.recon.luma.data[pic.recon.luma.index(px, py)],
                          pic.frame->source->luma.data[pic.frame->source->luma.index(px, py)])
                    << x << "," << y;
            }
        }
        EXPECT_EQ(pic.enc->skip_count, 1u);
    }
}

}  // namespace
}  // namespace plenk::video::encode
