#include "plenk_video/tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

namespace plenk::video {
namespace {

// True when no code word of the list (empty cells skipped) is a prefix of another.
bool prefix_free(const std::vector<Code>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (std::size_t j = 0; j < codes.size(); ++j) {
            const Code a = codes[i], b = codes[j];
            if (i == j || a.length == 0 || b.length == 0 || a.length > b.length) continue;
            if ((b.value >> (b.length - a.length)) == a.value) return false;
        }
    }
    return true;
}

template <std::size_t N>
bool is_permutation_of_indices(const std::array<std::uint8_t, N>& scan) {
    std::vector<std::uint8_t> sorted(scan.begin(), scan.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < N; ++i) {
        if (sorted[i] != i) return false;
    }
    return true;
}

TEST(H264Tables, ScansAreThePermutationsTheCodecsQuote) {
    const std::array<std::uint8_t, 16> zigzag4 = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
    EXPECT_EQ(ZIGZAG_4X4, zigzag4);
    const std::uint8_t zigzag8_start[] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5};
    EXPECT_TRUE(std::equal(std::begin(zigzag8_start), std::end(zigzag8_start), ZIGZAG_8X8.begin()));
    EXPECT_EQ(ZIGZAG_8X8[61], 55);
    EXPECT_EQ(ZIGZAG_8X8[62], 62);
    EXPECT_EQ(ZIGZAG_8X8[63], 63);
    EXPECT_TRUE(is_permutation_of_indices(ZIGZAG_4X4));
    EXPECT_TRUE(is_permutation_of_indices(FIELD_SCAN_4X4));
    EXPECT_TRUE(is_permutation_of_indices(ZIGZAG_8X8));
    EXPECT_TRUE(is_permutation_of_indices(FIELD_SCAN_8X8));
    EXPECT_EQ(FIELD_SCAN_4X4[1], 4);  // row 1, column 0
}

TEST(H264Tables, ChromaQpAndDeblockingThresholds) {
    for (int q = 0; q < 30; ++q) EXPECT_EQ(QPC[q], q);
    const std::uint8_t high[] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
    EXPECT_TRUE(std::equal(std::begin(high), std::end(high), QPC.begin() + 30));
    EXPECT_EQ(QPC[39], 35);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ALPHA_PRIME[i], 0);
        EXPECT_EQ(BETA_PRIME[i], 0);
    }
    EXPECT_GT(ALPHA_PRIME[51], ALPHA_PRIME[16]);
    EXPECT_TRUE(std::is_sorted(ALPHA_PRIME.begin(), ALPHA_PRIME.end()));
    EXPECT_TRUE(std::is_sorted(BETA_PRIME.begin(), BETA_PRIME.end()));
    for (const auto& row : TC0_PRIME) EXPECT_TRUE(row[0] <= row[1] && row[1] <= row[2]);
    EXPECT_EQ(TC0_PRIME.size(), 52u);
}

TEST(H264Tables, NormAdjustAndDefaultScalingLists) {
    EXPECT_EQ(NORM_ADJUST_4X4[0], (std::array<std::uint8_t, 3>{10, 16, 13}));
    EXPECT_EQ(NORM_ADJUST_4X4[5], (std::array<std::uint8_t, 3>{18, 29, 23}));
    const std::uint8_t column1[] = {10, 11, 13, 14, 16, 18};
    for (int m = 0; m < 6; ++m) EXPECT_EQ(NORM_ADJUST_4X4[m][0], column1[m]);
    EXPECT_EQ(NORM_ADJUST_8X8.size(), 6u);
    EXPECT_EQ(NORM_ADJUST_8X8[0][0], 20);
    EXPECT_EQ(DEFAULT_4X4_INTRA[0], 6);
    EXPECT_EQ(DEFAULT_4X4_INTER[0], 10);
    EXPECT_EQ(DEFAULT_8X8_INTRA[0], 6);
    EXPECT_EQ(DEFAULT_8X8_INTER[0], 9);
    // The default weights grow towards the high frequencies along the scan.
    EXPECT_TRUE(std::is_sorted(DEFAULT_4X4_INTRA.begin(), DEFAULT_4X4_INTRA.end()));
    EXPECT_TRUE(std::is_sorted(DEFAULT_4X4_INTER.begin(), DEFAULT_4X4_INTER.end()));
}

TEST(H264Tables, CabacEngineTables) {
    EXPECT_EQ(RANGE_TAB_LPS[0], (std::array<std::uint8_t, 4>{128, 176, 208, 240}));
    EXPECT_EQ(RANGE_TAB_LPS[63], (std::array<std::uint8_t, 4>{2, 2, 2, 2}));
    for (int s = 0; s < 63; ++s) {
        EXPECT_EQ(TRANS_IDX_MPS[s], s + 1 < 63 ? s + 1 : 62) << s;
        EXPECT_LE(TRANS_IDX_LPS[s], s);
    }
    EXPECT_EQ(TRANS_IDX_LPS[63], 63);
    EXPECT_EQ(TRANS_IDX_MPS[63], 63);
    for (int set = 0; set < 4; ++set) {
        EXPECT_EQ(CABAC_INIT_MN[set][0].m, 20);
        EXPECT_EQ(CABAC_INIT_MN[set][0].n, -15);
        EXPECT_EQ(CABAC_INIT_MN[set][276].m, 0);
        EXPECT_EQ(CABAC_INIT_MN[set][276].n, 0);
        for (int ctx = 60; ctx < 70; ++ctx) {
            EXPECT_EQ(CABAC_INIT_MN[set][ctx].m, CABAC_INIT_MN[0][ctx].m);
            EXPECT_EQ(CABAC_INIT_MN[set][ctx].n, CABAC_INIT_MN[0][ctx].n);
        }
    }
    for (int ctx = 11; ctx < 60; ++ctx) {
        EXPECT_EQ(CABAC_INIT_MN[3][ctx].m, 0);
        EXPECT_EQ(CABAC_INIT_MN[3][ctx].n, 0);
    }
}

TEST(H264Tables, ContextRangesCoverEveryContextOnce) {
    std::vector<int> uses(1024, 0);
    for (const CtxIdxRange& r : CTX_IDX_OFFSET) {
        EXPECT_EQ(r.first, r.ctx_idx_offset);
        ASSERT_LE(r.first, r.last);
        ASSERT_LT(r.last, 1024);
        for (int c = r.first; c <= r.last; ++c) ++uses[c];
    }
    for (int c = 0; c < 1024; ++c) {
        // The mb_type suffix ranges lie inside their prefix ranges.
        const bool overlap = (c >= 17 && c <= 20) || (c >= 32 && c <= 35);
        EXPECT_EQ(uses[c], overlap ? 2 : 1) << c;
    }
    // Context bases of the residual elements: Table 9-34 offset + ctxBlockCatOffset.
    const int cbf[] = {85, 89, 93, 97, 101}, sig[] = {105, 120, 134, 149, 152}, last[] = {166, 181, 195, 210, 213},
              abs[] = {227, 237, 247, 257, 266};
    for (int cat = 0; cat < 5; ++cat) {
        EXPECT_EQ(85 + CTX_BLOCK_CAT_OFFSET[cat][0], cbf[cat]);
        EXPECT_EQ(105 + CTX_BLOCK_CAT_OFFSET[cat][1], sig[cat]);
        EXPECT_EQ(166 + CTX_BLOCK_CAT_OFFSET[cat][2], last[cat]);
        EXPECT_EQ(227 + CTX_BLOCK_CAT_OFFSET[cat][3], abs[cat]);
    }
    EXPECT_EQ(CTX_BLOCK_CAT[3].max_num_coeff, 4);
    EXPECT_TRUE(CTX_BLOCK_CAT[3].times_num_c8x8);
    EXPECT_EQ(CTX_BLOCK_CAT[5].max_num_coeff, 64);
    EXPECT_EQ(SIG_LAST_CTX_IDX_INC_8X8.size(), 63u);
    EXPECT_EQ(CTX_IDX_INC_BY_BIN_IDX.size(), 22u);
    EXPECT_EQ(CTX_IDX_INC_BY_BIN_IDX[1].ctx_idx_offset, 3);
    EXPECT_EQ(CTX_IDX_INC_BY_BIN_IDX[1].bin_idx[1].rule, CtxIdxIncRule::terminate);
}

Code bins(const char* s) {
    Code c;
    for (; *s; ++s) c = {(c.value << 1) | static_cast<std::uint32_t>(*s - '0'), static_cast<std::uint8_t>(c.length + 1)};
    return c;
}

void expect_code(Code got, const char* want) {
    const Code w = bins(want);
    EXPECT_EQ(got.value, w.value) << want;
    EXPECT_EQ(got.length, w.length) << want;
}

TEST(H264Tables, MacroblockTypesAndTheirBinStrings) {
    ASSERT_EQ(MB_TYPE_I.size(), 26u);
    for (int t = 1; t <= 24; ++t) {
        EXPECT_EQ(MB_TYPE_I[t].pred_mode, MbPartPredMode::Intra_16x16);
        EXPECT_EQ(MB_TYPE_I[t].intra16x16_pred_mode, (t - 1) % 4);
        EXPECT_EQ(MB_TYPE_I[t].coded_block_pattern_chroma, ((t - 1) / 4) % 3);
        EXPECT_EQ(MB_TYPE_I[t].coded_block_pattern_luma, t >= 13 ? 15 : 0);
    }
    EXPECT_EQ(MB_TYPE_I[25].name, "I_PCM");
    EXPECT_EQ(MB_TYPE_P.size(), 5u);
    ASSERT_EQ(MB_TYPE_B.size(), 23u);
    EXPECT_EQ(MB_TYPE_B[0].num_mb_part, -1);
    EXPECT_EQ(MB_TYPE_B[22].name, "B_8x8");
    EXPECT_EQ(SUB_MB_TYPE_P.size(), 4u);
    ASSERT_EQ(SUB_MB_TYPE_B.size(), 13u);
    EXPECT_EQ(SUB_MB_TYPE_B[12].pred_mode, MbPartPredMode::BiPred);

    const char* p_bins[] = {"000", "011", "010", "001"};
    for (int t = 0; t < 4; ++t) expect_code(MB_TYPE_P_B_BINARIZATION[t].bins, p_bins[t]);
    EXPECT_EQ(MB_TYPE_P_B_BINARIZATION[4].bins.length, 0);  // P_8x8ref0 has no CABAC form
    struct BCase { int type; const char* bins; };
    for (BCase c : {BCase{0, "0"}, {1, "100"}, {2, "101"}, {3, "110000"}, {12, "1110000"}, {21, "1111001"}}) {
        const auto* row = std::find_if(MB_TYPE_P_B_BINARIZATION.begin(), MB_TYPE_P_B_BINARIZATION.end(),
                                       [&](const TypeBinarization& b) { return b.slice_type == 'B' && b.first_type == c.type; });
        ASSERT_NE(row, MB_TYPE_P_B_BINARIZATION.end());
        expect_code(row->bins, c.bins);
    }
    const TypeBinarization& b_intra = MB_TYPE_P_B_BINARIZATION.back();
    EXPECT_EQ(b_intra.first_type, 23);
    EXPECT_EQ(b_intra.last_type, 48);
    expect_code(b_intra.bins, "111101");
    const char* sub_p[] = {"1", "00", "011", "010"};
    for (int t = 0; t < 4; ++t) expect_code(SUB_MB_TYPE_BINARIZATION[t].bins, sub_p[t]);
    EXPECT_EQ(SUB_MB_TYPE_BINARIZATION.size(), 17u);
    EXPECT_EQ(MB_TYPE_I_BINARIZATION.size(), 26u);
    expect_code(MB_TYPE_I_BINARIZATION[0], "0");
}

TEST(H264Tables, CavlcCodesArePrefixFreePerTable) {
    ASSERT_EQ(COEFF_TOKEN.size(), 62u);
    for (int col = 0; col < 6; ++col) {
        std::vector<Code> codes;
        for (const CoeffToken& t : COEFF_TOKEN) codes.push_back(t.code[col]);
        EXPECT_TRUE(prefix_free(codes)) << "coeff_token column " << col;
    }
    for (const CoeffToken& t : COEFF_TOKEN) {
        // The 8 <= nC column is a 6-bit fixed-length code.
        const std::uint32_t flc = t.total_coeff == 0 ? 3 : (t.total_coeff - 1) * 4u + t.trailing_ones;
        EXPECT_EQ(t.code[3].length, 6);
        EXPECT_EQ(t.code[3].value, flc);
    }
    for (int tz = 0; tz < 15; ++tz) {
        std::vector<Code> codes;
        for (int z = 0; z < 16; ++z) codes.push_back(TOTAL_ZEROS_4X4[z][tz]);
        EXPECT_TRUE(prefix_free(codes)) << "total_zeros " << tz + 1;
        EXPECT_EQ(std::count_if(codes.begin(), codes.end(), [](Code c) { return c.length > 0; }), 16 - tz);
    }
    for (int zl = 0; zl < 7; ++zl) {
        std::vector<Code> codes;
        for (int r = 0; r < 15; ++r) codes.push_back(RUN_BEFORE[r][zl]);
        EXPECT_TRUE(prefix_free(codes)) << "run_before " << zl + 1;
    }
    for (int tz = 0; tz < 3; ++tz) {
        std::vector<Code> codes;
        for (int z = 0; z < 4; ++z) codes.push_back(TOTAL_ZEROS_CHROMA_DC_420[z][tz]);
        EXPECT_TRUE(prefix_free(codes));
    }
    for (int tz = 0; tz < 7; ++tz) {
        std::vector<Code> codes;
        for (int z = 0; z < 8; ++z) codes.push_back(TOTAL_ZEROS_CHROMA_DC_422[z][tz]);
        EXPECT_TRUE(prefix_free(codes));
    }
    // Coded block pattern: each column is a permutation of the patterns.
    std::set<int> intra, inter;
    for (const CodedBlockPatternRow& r : CODED_BLOCK_PATTERN) {
        intra.insert(r.intra_chroma_1_2);
        inter.insert(r.inter_chroma_1_2);
    }
    EXPECT_EQ(intra.size(), 48u);
    EXPECT_EQ(inter.size(), 48u);
    EXPECT_EQ(CODED_BLOCK_PATTERN[0].intra_chroma_1_2, 47);
    EXPECT_EQ(CODED_BLOCK_PATTERN[0].inter_chroma_1_2, 0);
    EXPECT_EQ(CODED_BLOCK_PATTERN[16].intra_chroma_0_3, -1);
}

TEST(H264Tables, LevelsProfilesAndAspectRatios) {
    ASSERT_EQ(LEVEL_LIMITS.size(), 20u);
    EXPECT_EQ(LEVEL_LIMITS[1].level, "1b");
    EXPECT_EQ(LEVEL_LIMITS[1].level_idc, 9);
    EXPECT_EQ(LEVEL_LIMITS.back().level_idc, 62);
    for (std::size_t i = 1; i < LEVEL_LIMITS.size(); ++i) {
        EXPECT_GE(LEVEL_LIMITS[i].max_dpb_mbs, LEVEL_LIMITS[i - 1].max_dpb_mbs);
        EXPECT_GE(LEVEL_LIMITS[i].max_fs, LEVEL_LIMITS[i - 1].max_fs);
    }
    EXPECT_EQ(LEVEL_LIMITS[0].max_mvs_per_2mb, 0);  // no limit below level 3
    EXPECT_EQ(CPB_BR_FACTORS[0].profile_idc, 66);
    EXPECT_EQ(CPB_BR_FACTORS[0].cpb_br_vcl_factor, 1000);
    EXPECT_EQ(CPB_BR_FACTORS[1].cpb_br_vcl_factor, 1000);
    EXPECT_EQ(CPB_BR_FACTORS[3].cpb_br_vcl_factor, 1250);
    EXPECT_EQ(CPB_BR_FACTORS[4].cpb_br_vcl_factor, 3000);
    EXPECT_EQ(CPB_BR_FACTORS[4].profile, "High 10");
    ASSERT_EQ(SAMPLE_ASPECT_RATIO.size(), 17u);
    EXPECT_EQ(SAMPLE_ASPECT_RATIO[0].sar_width, 0);
    EXPECT_EQ(SAMPLE_ASPECT_RATIO[1].sar_width, 1);
    EXPECT_EQ(SAMPLE_ASPECT_RATIO[2].sar_width, 12);
    EXPECT_EQ(SAMPLE_ASPECT_RATIO[2].sar_height, 11);
}

}  // namespace
}  // namespace plenk::video
