// The slice decoder on hand-made CAVLC slice data: neighbours, the slice loop's refusals,
// reference index and QP ranges, I_PCM, and the motion helpers.

#include "bit_string.hpp"
#include "h264/decode/slice_decoder.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace plenk::video::h264::decode {
namespace {

using testing::bit_bytes;
using testing::ue_bits;

std::shared_ptr<const LevelScale> flat_scale() {
    std::array<std::uint8_t, 480> m{};
    m.fill(16);
    return std::make_shared<const LevelScale>(std::span<const std::uint8_t, 480>(m));
}

FrameRef grey_reference(std::uint32_t id, std::uint32_t mbw, std::uint32_t mbh, std::int32_t poc = 0) {
    Planes p(mbw * 16, mbh * 16);
    std::fill(p.y.begin(), p.y.end(), std::uint8_t{90});
    return Frame::from_planes(id, poc, p);
}

// A picture of mbw x mbh macroblocks and slices decoded into it one after the other.
class SliceData : public ::testing::Test {
protected:
    void make(std::uint32_t mbw, std::uint32_t mbh) {
        frame = std::make_shared<const Frame>(50, 8, mbw, mbh);
        pic = std::make_unique<PicState>(frame);
        syntax.assign(pic->mbs.size(), MbSyntax{});
    }
    SliceJob job(std::uint8_t kind, std::uint32_t first_mb, const std::string& bits, std::uint32_t refs_active = 1,
                 std::size_t refs = 1) {
        SliceJob j;
        j.header.slice_kind = kind;
        j.header.first_mb_in_slice = first_mb;
        j.header.num_ref_idx_l0_active = refs_active;
        j.header.num_ref_idx_l1_active = refs_active;
        j.header.header_bits = 0;
        j.pps = pps;
        j.sps = sps;
        j.header.pps = pps;
        j.header.sps = sps;
        j.level_scale = flat_scale();
        // The data, then the stop bit.
        j.rbsp = bit_bytes(bits + "1");
        if (kind != slice::I) {
            for (std::size_t i = 0; i < refs; ++i) j.ref_lists.list0.push_back({grey_reference(1 + static_cast<std::uint32_t>(i), frame->mb_width, frame->mb_height())});
        }
        if (kind == slice::B) j.ref_lists.list1.push_back({grey_reference(9, frame->mb_width, frame->mb_height(), 16)});
        return j;
    }
    std::string decode(const SliceJob& j) {
        const auto index = static_cast<std::uint32_t>(pic->slices.size());
        pic->slices.push_back(slice_info(j));
        const auto r = decode_slice_data_keeping(*pic, j, index, syntax);
        return r ? "ok" : r.error().message();
    }

    std::shared_ptr<params::Pps> pps = std::make_shared<params::Pps>();
    std::shared_ptr<params::Sps> sps = std::make_shared<params::Sps>();
    FrameRef frame;
    std::unique_ptr<PicState> pic;
    std::vector<MbSyntax> syntax;  // of every macroblock decoded
};

TEST_F(SliceData, SkipRunsAndTheirLimits) {
    make(4, 1);
    // A run over the whole picture ends the slice without reading further.
    EXPECT_EQ(decode(job(slice::P, 0, ue_bits(4))), "ok");
    EXPECT_EQ(pic->mbs_decoded, 4u);
    EXPECT_EQ(pic->mbs[3].kind, MB_P_SKIP);
    make(4, 1);
    EXPECT_EQ(decode(job(slice::P, 1, ue_bits(4))), "invalid bitstream: mb_skip_run out of range");
    EXPECT_EQ(pic->mbs_decoded, 0u);
}

// A second slice whose skip run covers a macroblock of the first is refused at that
// macroblock, although the picture has not counted all of its macroblocks yet.
TEST_F(SliceData, OverlappingSkipRunIsRefused) {
    make(4, 1);
    EXPECT_EQ(decode(job(slice::P, 0, ue_bits(2))), "ok");
    EXPECT_EQ(decode(job(slice::P, 1, ue_bits(1))),
              "invalid bitstream: slice data overlaps macroblocks already decoded in this picture");
    EXPECT_EQ(pic->mbs[1].slice, 0u);
    EXPECT_EQ(pic->mbs_decoded, 2u);
    EXPECT_EQ(pic->rows_published(), 0u) << "the row is not complete";
    // A coded macroblock over a decoded one is refused the same way.
    EXPECT_EQ(decode(job(slice::P, 0, ue_bits(0) + ue_bits(0))),
              "invalid bitstream: slice data overlaps macroblocks already decoded in this picture");
}

// A slice that runs into the next slice's first macroblock (mb_end) is refused there: that
// macroblock is the next slice's, which another thread may be decoding.
TEST_F(SliceData, SliceStopsAtTheNextSlicesFirstMacroblock) {
    make(4, 1);
    SliceJob first = job(slice::P, 0, ue_bits(3));
    first.mb_end = 2;
    EXPECT_EQ(decode(first), "invalid bitstream: slice data overlaps macroblocks already decoded in this picture");
    EXPECT_EQ(pic->mbs_decoded, 2u);
    EXPECT_FALSE(pic->mbs[2].decoded());
    SliceJob second = job(slice::P, 2, ue_bits(2));
    EXPECT_EQ(decode(second), "ok");
    EXPECT_EQ(pic->mbs[2].slice, 1u);
    EXPECT_EQ(pic->rows_deblocked(), 1u) << "the row is complete";
}

TEST_F(SliceData, ReferenceIndexIsTestedBeforeNarrowing) {
    for (const std::uint32_t idx : {256u, 1u, 3u}) {
        make(2, 1);
        // mb_skip_run 0, P_L0_16x16, ref_idx as ue (three active references, one in the list).
        const auto j = job(slice::P, 0, ue_bits(0) + ue_bits(0) + ue_bits(idx) + "1" + "1" + ue_bits(0), 3, 1);
        EXPECT_EQ(decode(j), "invalid bitstream: ref_idx " + std::to_string(idx) + " out of range (list 0, size 1)");
    }
    // Two active references: one bit, 1 meaning index 0.
    make(1, 1);
    EXPECT_EQ(decode(job(slice::P, 0, ue_bits(0) + ue_bits(0) + "1" + "1" + "1" + ue_bits(0), 2, 2)), "ok");
    EXPECT_EQ(pic->mbs[0].ref_idx[0][0], 0);
    EXPECT_EQ(pic->mbs[0].kind, MB_INTER);
}

TEST_F(SliceData, MacroblockTypeAndPatternRanges) {
    const struct {
        std::uint8_t kind;
        std::uint32_t mb_type;
        const char* want;
    } cases[] = {
        {slice::I, 26, "invalid bitstream: mb_type 26 out of range"},
        {slice::P, 31, "invalid bitstream: mb_type 31 out of range"},
        {slice::B, 49, "invalid bitstream: mb_type 49 out of range"},
        {slice::I, 25, "invalid bitstream: truncated I_PCM macroblock"},
        {slice::P, 30, "invalid bitstream: truncated I_PCM macroblock"},
        {slice::B, 48, "invalid bitstream: truncated I_PCM macroblock"},
    };
    for (const auto& c : cases) {
        make(1, 1);
        const std::string skip = c.kind == slice::I ? "" : ue_bits(0);
        EXPECT_EQ(decode(job(c.kind, 0, skip + ue_bits(c.mb_type))), c.want) << c.mb_type;
    }
    make(1, 1);
    // I_NxN, sixteen predicted modes, chroma mode 4.
    EXPECT_EQ(decode(job(slice::I, 0, ue_bits(0) + std::string(16, '1') + ue_bits(4))),
              "invalid bitstream: intra_chroma_pred_mode out of range");
    make(1, 1);
    EXPECT_EQ(decode(job(slice::I, 0, ue_bits(0) + std::string(16, '1') + ue_bits(0) + ue_bits(48))),
              "invalid bitstream: coded_block_pattern out of range");
}

TEST_F(SliceData, PcmSamplesAndTheQuantiserAroundThem) {
    make(2, 1);
    pps->chroma_qp_index_offset = pps->second_chroma_qp_index_offset = 3;
    // I_PCM (mb_type 25) at 7 bits, alignment to the byte, 384 samples, then an Intra_16x16
    // macroblock (mb_type 1: prediction mode 0, no coded blocks) with chroma mode 0,
    // mb_qp_delta +2 and an empty DC block, whose nC of 16 comes from the I_PCM neighbour
    // (the 6-bit code "000011" of TotalCoeff 0).
    std::string bits = ue_bits(25) + std::string(7, '0');
    for (int i = 0; i < 384; ++i) {
        const int v = i < 256 ? i : 200;
        for (int b = 7; b >= 0; --b) bits += ((v >> b) & 1) ? '1' : '0';
    }
    bits += ue_bits(1) + ue_bits(0) + ue_bits(3) /* se: +2 */ + "000011";
    EXPECT_EQ(decode(job(slice::I, 0, bits)), "ok");
    const MbState& pcm = pic->mbs[0];
    EXPECT_EQ(pcm.kind, MB_IPCM);
    EXPECT_EQ(pcm.qp, 0);
    EXPECT_EQ(pcm.qp_c[0], 3);
    EXPECT_EQ(syntax[0].total_coeff_luma[5], 16);
    EXPECT_EQ(syntax[0].cbp, 0x2F);
    // The next macroblock's QP comes from the slice QP (26), not from the I_PCM record.
    EXPECT_EQ(pic->mbs[1].kind, MB_I16x16);
    EXPECT_EQ(pic->mbs[1].qp, 28);
    // The samples went in unchanged (row 0 is published with the final flush only).
    pic->flush_rows(true);
    EXPECT_EQ(frame->wait_row(0).luma[32 + 1], 17);
    EXPECT_EQ(frame->wait_row(0).cb[0], 200);
}

TEST_F(SliceData, QpDeltaRange) {
    make(1, 1);
    pps->pic_init_qp = 26;
    SliceJob j = job(slice::I, 0, "");
    j.header.slice_qp_delta = 25;
    pic->slices.push_back(slice_info(j));
    SliceDecoder sd(j, *pic, 0);
    EXPECT_TRUE(sd.apply_qp_delta(25).has_value());
    EXPECT_EQ(sd.qp(), 24);
    EXPECT_EQ(sd.apply_qp_delta(26).error().message(), "invalid bitstream: mb_qp_delta 26 out of range");
    EXPECT_EQ(sd.apply_qp_delta(-27).error().message(), "invalid bitstream: mb_qp_delta -27 out of range");
    EXPECT_EQ(sd.qp(), 24);
    j.header.slice_qp_delta = -26;
    SliceDecoder zero(j, *pic, 0);
    EXPECT_TRUE(zero.apply_qp_delta(-26).has_value());
    EXPECT_EQ(zero.qp(), 26);
}

TEST_F(SliceData, NeighboursBelongToTheSameSlice) {
    make(3, 3);
    SliceJob j = job(slice::I, 0, "");
    pic->slices.push_back(slice_info(j));
    pic->slices.push_back(slice_info(j));
    SliceDecoder first(j, *pic, 0);
    for (std::uint32_t a = 0; a < 4; ++a) first.start_mb(a);  // slice 0: macroblocks 0..3
    SliceDecoder second(j, *pic, 1);
    second.start_mb(4);
    EXPECT_FALSE(second.mb_addr_a.has_value()) << "the left macroblock belongs to slice 0";
    EXPECT_FALSE(second.mb_addr_b.has_value());
    first.start_mb(8);
    EXPECT_FALSE(first.mb_addr_c.has_value()) << "last column";
    EXPECT_FALSE(first.mb_addr_a.has_value()) << "macroblock 7 was never decoded";
    first.start_mb(5);
    EXPECT_FALSE(first.mb_addr_a.has_value()) << "macroblock 4 is slice 1's";
    EXPECT_EQ(first.mb_addr_b, 2u);
    EXPECT_FALSE(first.mb_addr_c.has_value());
    EXPECT_EQ(first.mb_addr_d, 1u);
    first.start_mb(0);
    EXPECT_FALSE(first.mb_addr_a || first.mb_addr_b || first.mb_addr_c || first.mb_addr_d);
}

// The syntax records the entropy decoding reads of neighbours A and B are the ones those
// macroblocks wrote, whether the decoder keeps only its last row of them (a ring around
// which the slots wrap) or one per macroblock, over widths where the ring is short and
// slices that start inside a row (B not available along their first row).
TEST_F(SliceData, NeighbourSyntaxIsWhatTheNeighbourWrote) {
    struct Case {
        std::uint32_t mbw, mbh, first_mb;
    };
    for (const Case c : {Case{1, 4, 0}, Case{2, 3, 0}, Case{3, 3, 1}, Case{5, 4, 7}, Case{7, 2, 0}}) {
        for (const bool keep_all : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.mbw << "x" << c.mbh << " from " << c.first_mb
                                              << (keep_all ? ", every record kept" : ", ring"));
            make(c.mbw, c.mbh);
            SliceJob j = job(slice::I, c.first_mb, "");
            pic->slices.push_back(slice_info(j));
            SliceDecoder sd(j, *pic, 0, keep_all ? std::span<MbSyntax>(syntax) : std::span<MbSyntax>());
            const auto tag = [](std::uint32_t addr) { return static_cast<std::uint8_t>(addr + 1); };
            for (std::uint32_t a = c.first_mb; a < c.mbw * c.mbh; ++a) {
                sd.start_mb(a);
                EXPECT_EQ(sd.syn().cbp, 0) << "a blank record at " << a;
                EXPECT_EQ(sd.syn().intra_modes[5], 2) << "a blank record at " << a;
                const std::uint32_t x = a % c.mbw;
                const bool has_a = x > 0 && a > c.first_mb, has_b = a >= c.first_mb + c.mbw;
                ASSERT_EQ(sd.syn_a() != nullptr, has_a) << a;
                ASSERT_EQ(sd.syn_b() != nullptr, has_b) << a;
                if (has_a) {
                    EXPECT_EQ(sd.syn_a()->cbp, tag(a - 1)) << a;
                }
                if (has_b) {
                    EXPECT_EQ(sd.syn_b()->cbp, tag(a - c.mbw)) << a;
                    EXPECT_EQ(sd.syn_b()->total_coeff_luma[12], tag(a - c.mbw)) << a;
                }
                sd.syn().cbp = tag(a);
                sd.syn().total_coeff_luma[12] = tag(a);
            }
            if (keep_all) {
                for (std::uint32_t a = c.first_mb; a < c.mbw * c.mbh; ++a) EXPECT_EQ(syntax[a].cbp, tag(a));
            }
        }
    }
}

// A row is filtered as soon as it is complete; the row below predicts from its bottom lines
// as they were decoded, which the filter has changed in the plane. The slice decoder keeps
// them as each macroblock ends, whether its row is filtered yet or not (another slice's
// thread may complete and filter it at any time).
TEST_F(SliceData, RowBelowPredictsFromTheUnfilteredLine) {
    make(2, 3);
    SliceJob j = job(slice::I, 0, "");
    pic->slices.push_back(slice_info(j));
    SliceDecoder sd(j, *pic, 0);
    PlaneViews& p = pic->planes;
    const std::size_t w = p.width, cw = p.chroma_width;
    // Flat intra macroblocks, luma and chroma: the value of each row's two differs by 6 and
    // 10 across their shared edge, which the filter smooths.
    const auto decode = [&](std::uint32_t addr, std::uint8_t luma, std::uint8_t chroma) {
        sd.start_mb(addr);
        MbState& m = sd.cur();
        m.kind = MB_I16x16;
        m.qp = 26;
        m.qp_c[0] = m.qp_c[1] = 26;
        const std::size_t x = addr % 2, y = addr / 2;
        for (std::size_t line = 0; line < 16; ++line) std::memset(&p.y[(y * 16 + line) * w + x * 16], luma, 16);
        for (std::size_t line = 0; line < 8; ++line) {
            std::memset(&p.u[(y * 8 + line) * cw + x * 8], chroma, 8);
            std::memset(&p.v[(y * 8 + line) * cw + x * 8], chroma + 4, 8);
        }
        ASSERT_TRUE(sd.finish_mb());
    };
    const auto line = [](const std::uint8_t* at, std::size_t n) { return std::vector<std::uint8_t>(at, at + n); };
    const auto halves = [](std::size_t n, std::uint8_t left, std::uint8_t right) {
        std::vector<std::uint8_t> v(n, left);
        std::fill(v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end(), right);
        return v;
    };
    for (const std::uint8_t base : {60, 90}) {
        const std::uint32_t row = base == 60 ? 0 : 1;
        SCOPED_TRACE(::testing::Message() << "row " << row);
        decode(row * 2, base, static_cast<std::uint8_t>(base + 40));
        EXPECT_EQ(pic->rows_deblocked(), row);
        decode(row * 2 + 1, static_cast<std::uint8_t>(base + 6), static_cast<std::uint8_t>(base + 50));
        EXPECT_EQ(pic->rows_deblocked(), row + 1);
        sd.start_mb(row * 2 + 2);
        const std::size_t y = row + 1;
        ASSERT_NE(sd.line_above(0), nullptr);
        EXPECT_EQ(line(sd.line_above(0), w), halves(w, base, static_cast<std::uint8_t>(base + 6)));
        EXPECT_NE(line(&p.y[(y * 16 - 1) * w], w), line(sd.line_above(0), w)) << "the edge between the two was filtered";
        EXPECT_EQ(line(sd.line_above(1), cw), halves(cw, static_cast<std::uint8_t>(base + 40), static_cast<std::uint8_t>(base + 50)));
        EXPECT_NE(line(&p.u[(y * 8 - 1) * cw], cw), line(sd.line_above(1), cw));
        EXPECT_EQ(line(sd.line_above(2), cw), halves(cw, static_cast<std::uint8_t>(base + 44), static_cast<std::uint8_t>(base + 54)));
    }
    sd.start_mb(0);
    EXPECT_EQ(sd.line_above(0), nullptr) << "the top row";
}

TEST_F(SliceData, IntraAvailabilityOfBlocks) {
    make(3, 2);
    SliceJob j = job(slice::I, 0, "");
    pic->slices.push_back(slice_info(j));
    SliceDecoder sd(j, *pic, 0);
    for (std::uint32_t a = 0; a < 4; ++a) {
        sd.start_mb(a);
        sd.cur().kind = a == 1 ? MB_INTER : MB_I4x4;
    }
    sd.start_mb(4);  // A = 3 (intra), B = 1 (inter), C = 2, D = 0
    // Above-right inside the macroblock by the coding order; (3, y) never has it.
    EXPECT_EQ(sd.luma_avail4(1, 1), (Avail4{1, 1, 1, 0}));
    EXPECT_EQ(sd.luma_avail4(0, 1), (Avail4{1, 1, 1, 1}));
    EXPECT_EQ(sd.luma_avail4(1, 2), (Avail4{1, 1, 1, 1}));
    EXPECT_EQ(sd.luma_avail4(3, 2), (Avail4{1, 1, 1, 0}));
    EXPECT_EQ(sd.luma_avail4(3, 0), (Avail4{1, 1, 1, 1}));
    pps->constrained_intra_pred_flag = true;
    EXPECT_EQ(sd.luma_avail4(0, 0), (Avail4{1, 0, 1, 0})) << "the inter macroblock above is not used";
    EXPECT_EQ(sd.luma_avail4(3, 0), (Avail4{1, 0, 0, 1}));
}

TEST_F(SliceData, MedianPredictionAndDirectionalRules) {
    make(3, 2);
    SliceJob j = job(slice::P, 0, "");
    pic->slices.push_back(slice_info(j));
    SliceDecoder sd(j, *pic, 0);
    const auto put = [&](std::uint32_t addr, std::int8_t ref, Mv mv) {
        sd.start_mb(addr);
        for (auto& r : sd.cur().ref_idx[0]) r = ref;
        for (auto& v : sd.cur().mv[0]) v = mv;
    };
    put(0, 0, {4, 4});    // D
    put(1, 1, {8, -8});   // B
    put(2, 0, {-2, 6});   // C
    put(3, 0, {20, 0});   // A
    sd.start_mb(4);
    // One neighbour with the index: its vector; otherwise the median.
    EXPECT_EQ(sd.mvp(0, 0, 0, 4, 1, 0, false), (Mv{8, -8}));
    EXPECT_EQ(sd.mvp(0, 0, 0, 4, 0, 0, false), (Mv{8, 0}));
    // 16x8 lower partition takes A when A's index matches; 8x16 right partition takes C.
    EXPECT_EQ(sd.mvp(0, 0, 2, 4, 0, 1, true), (Mv{20, 0}));
    EXPECT_EQ(sd.mvp(0, 2, 0, 2, 0, 2, true), (Mv{-2, 6}));
    // An intra left neighbour is available with index -1.
    sd.start_mb(3);
    sd.cur().kind = MB_I16x16;
    sd.start_mb(4);
    EXPECT_EQ(sd.nb_motion(0, -1, 0).ref, -1);
    EXPECT_TRUE(sd.nb_motion(0, -1, 0).available);
}

TEST_F(SliceData, TemporalDirectScaledVectorsSaturate) {
    make(1, 1);
    SliceJob j = job(slice::B, 0, "");
    j.header.direct_spatial_mv_pred_flag = false;
    // Current picture at order count 8, list 0 at 0 and list 1 at 2: DistScaleFactor 1023,
    // so every scaled vector leaves the 16-bit range.
    Planes p(16, 16);
    auto col = std::make_shared<Frame>(9, 2, 1, 1);
    MbState m;
    m.slice = 0;
    m.kind = MB_INTER;
    for (auto& r : m.ref_idx[0]) r = 0;
    for (auto& v : m.mv[0]) v = {-32768, 32767};
    std::vector<MbState> mbs{m};
    const auto map = [](const void*, const MbState&, unsigned, int) -> std::int32_t { return 1; };
    col->publish(0, Frame::make_row(p, 0, mbs, map, nullptr));
    j.ref_lists.list1 = {{col}};
    pic->slices.push_back(slice_info(j));
    SliceDecoder sd(j, *pic, 0);
    ASSERT_EQ(sd.direct_scale().size(), 1u);
    EXPECT_EQ(sd.direct_scale()[0].first, 1023);
    sd.start_mb(0);
    sd.mb_kind = MB_B_DIRECT;
    sd.derive_direct(15);
    const MbState& out = pic->mbs[0];
    EXPECT_EQ(out.ref_idx[0][0], 0);
    EXPECT_EQ(out.mv[0][5], (Mv{-32768, 32767}));
    // mvL1 = the unclamped mvL0 - mvCol: -130944 + 32768 and 130940 - 32767, saturated.
    EXPECT_EQ(out.mv[1][5], (Mv{-32768, 32767}));
    EXPECT_EQ(out.ref_idx[1][3], 0);
    EXPECT_EQ(sd.syn().direct_8x8, 15);
}

}  // namespace
}  // namespace plenk::video::h264::decode
