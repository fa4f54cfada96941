#include "encoder/mbinfo.hpp"
#include "encoder/sample_depth.hpp"

#include <gtest/gtest.h>

namespace plenk::video::encode {
namespace {

TEST(MbInfo, SkipAndIntraTestsHoldForTheirKindsOnly) {
    for (int v = 0; v <= 8; ++v) {
        const auto kind = static_cast<MbKind>(v);
        EXPECT_EQ(is_skip(kind), v == 4 || v == 6) << v;
        EXPECT_EQ(is_intra(kind), v >= 1 && v <= 3) << v;
    }
}

TEST(MbInfo, FreshRecordHasNoVectorsAndNoModes) {
    const MbInfo m;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.mv_l0[i], Mv{});
        EXPECT_EQ(m.mv_l1[i], Mv{});
        EXPECT_EQ(m.mvd_l0[i][0] | m.mvd_l0[i][1] | m.mvd_l1[i][0] | m.mvd_l1[i][1], 0);
        EXPECT_EQ(m.nnz[i], 0);
        EXPECT_EQ(m.intra_modes[i], -1);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.ref_idx_l0[i], -1);
        EXPECT_EQ(m.ref_idx_l1[i], -1);
        EXPECT_EQ(m.nnz_cb[i] | m.nnz_cr[i], 0);
    }
    EXPECT_EQ(m.kind, MbKind::none);
    EXPECT_EQ(m.slice | m.qp | m.cbp | m.chroma_mode | m.dc_flags | m.transform_8x8, 0);
}

TEST(MbInfo, VectorDifferencesAreStoredAsCappedMagnitudes) {
    EXPECT_EQ(stored_mvd(-300), 127);
    EXPECT_EQ(stored_mvd(90), 90);
    EXPECT_EQ(stored_mvd(-90), 90);
    EXPECT_EQ(stored_mvd(127), 127);
    EXPECT_EQ(stored_mvd(128), 127);
    EXPECT_EQ(stored_mvd(0), 0);
}

TEST(MbInfo, EightByEightCountFillsItsFourEntries) {
    MbInfo m;
    m.set_nnz_8x8(3, 5);  // bottom-right 8x8 block: 4x4 blocks 10, 11, 14, 15
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.nnz[i], (i == 10 || i == 11 || i == 14 || i == 15) ? 5 : 0) << i;
    m.set_nnz_8x8(1, 2);  // top-right: 2, 3, 6, 7
    EXPECT_EQ(m.nnz[2], 2);
    EXPECT_EQ(m.nnz[7], 2);
    EXPECT_EQ(m.nnz[0], 0);
}

TEST(SampleDepth, FollowsTheBitDepth) {
    struct Case {
        std::uint8_t b;
        SampleDepth want;
    };
    for (const Case& c : {Case{8, {255, 128, 0, 0, 8}}, Case{9, {511, 256, 6, 1, 9}}, Case{10, {1023, 512, 12, 2, 10}}}) {
        const SampleDepth d = SampleDepth::for_bit_depth(c.b);
        EXPECT_EQ(d.max_sample, c.want.max_sample);
        EXPECT_EQ(d.mid_sample, c.want.mid_sample);
        EXPECT_EQ(d.qp_bd_offset, c.want.qp_bd_offset);
        EXPECT_EQ(d.depth_shift, c.want.depth_shift);
        EXPECT_EQ(d.bit_depth, c.want.bit_depth);
    }
}

}  // namespace
}  // namespace plenk::video::encode
