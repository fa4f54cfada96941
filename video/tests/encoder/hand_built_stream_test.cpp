// Streams whose headers are written field by field and whose slice data comes from the
// encoder's macroblock writers, for coding tools x264 never uses: direct prediction without
// 8x8 inference, explicit bi-predictive weights, picture order count type 1 and long-term
// references (marked at an IDR and by memory management, reordered into the lists, as
// co-located pictures of both direct modes). Each decodes in our decoder, at 1 and 4 threads,
// to exactly ffmpeg's pictures, with CABAC and with CAVLC. Then hand-made CABAC slice data
// that must be refused: a slice running past the picture, a slice cut short, an mb_qp_delta
// out of range and one too long to code, and a reference index beyond the list.

#include "stream_builder.hpp"

#include "../param_writer.hpp"
#include "plenk_media/nal.hpp"
#include "plenk_video/h264/decoder.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

namespace dec = h264::decode;
namespace dslice = h264::decode::slice;

constexpr unsigned WIDTH_MBS = 5, HEIGHT_MBS = 4;

SliceType encoder_type(std::uint8_t kind) {
    return kind == dslice::B ? SliceType::B : (kind == dslice::P ? SliceType::P : SliceType::I);
}

dec::params::Sps base_sps() {
    dec::params::Sps s;
    s.profile_idc = 100;
    s.level_idc = 30;
    s.log2_max_frame_num = 4;
    s.pic_order_cnt_type = 0;
    s.log2_max_pic_order_cnt_lsb = 6;
    s.max_num_ref_frames = 4;
    s.pic_width_in_mbs = WIDTH_MBS;
    s.pic_height_in_map_units = HEIGHT_MBS;
    s.direct_8x8_inference_flag = true;
    return s;
}

dec::params::Pps base_pps(bool cabac) {
    dec::params::Pps p;
    p.entropy_coding_mode_flag = cabac;
    p.deblocking_filter_control_present_flag = true;
    p.pic_init_qp = 26;
    p.tail_present = true;
    return p;
}

// One picture: its slice header (parameter sets are filled in by the builder).
dslice::SliceHeader picture(std::uint8_t kind, std::uint32_t frame_num, std::uint32_t poc_lsb, std::uint8_t nal_ref_idc) {
    dslice::SliceHeader h;
    h.slice_kind = kind;
    h.slice_type = kind + 5u;  // every slice of the picture has this type
    h.frame_num = frame_num;
    h.pic_order_cnt_lsb = poc_lsb;
    h.nal_ref_idc = nal_ref_idc;
    h.idr = kind == dslice::I && frame_num == 0;
    h.nal_unit_type = h.idr ? 5 : 1;
    h.num_ref_idx_active_override_flag = kind != dslice::I;
    h.num_ref_idx_l0_active = 1;
    h.num_ref_idx_l1_active = 1;
    h.slice_qp_delta = static_cast<std::int32_t>(frame_num % 3) - 1;
    return h;
}

dslice::RefPicListMod long_term(std::uint32_t long_term_pic_num) { return {2, long_term_pic_num}; }

dslice::WeightEntry weight(std::int32_t luma, std::int32_t offset, std::int32_t cb, std::int32_t cr) {
    dslice::WeightEntry e;
    e.luma_weight_flag = true;
    e.luma_weight = luma;
    e.luma_offset = offset;
    e.chroma_weight_flag = true;
    e.chroma_weight = {cb, cr};
    e.chroma_offset = {-offset, offset / 2};
    return e;
}

struct HandStream {
    std::string name;
    dec::params::Sps sps;
    dec::params::Pps pps;
    std::vector<dslice::SliceHeader> pictures;  // decoding order
    // P pictures (by index) made only of 4x4 partitions through a second, CAVLC parameter set,
    // with vector differences up to the given size: co-located vectors that differ inside each
    // 8x8 block (our writers code 8x8 partitions at most), or are all zero.
    std::map<std::size_t, int> p_in_4x4_partitions;
};

// P_8x8 macroblocks split into four 4x4 partitions each, with random small vector
// differences and no residual, in CAVLC.
std::vector<std::uint8_t> p_4x4_slice_data(media::BitWriter w, testing::Random& rnd, unsigned mbs, int mvd_range) {
    for (unsigned a = 0; a < mbs; ++a) {
        w.write_ue(0);  // mb_skip_run
        w.write_ue(3);  // P_8x8
        for (unsigned k = 0; k < 4; ++k) w.write_ue(3);  // P_L0_4x4
        for (unsigned k = 0; k < 32; ++k) w.write_se(rnd.uniform(-mvd_range, mvd_range));
        w.write_ue(0);  // coded_block_pattern 0
    }
    w.rbsp_trailing();
    return w.finish();
}

std::vector<std::uint8_t> build(const HandStream& s, std::uint32_t seed) {
    const auto sps = std::make_shared<const dec::params::Sps>(s.sps);
    const auto pps = std::make_shared<const dec::params::Pps>(s.pps);
    dec::params::Pps pps_4x4_rec = s.pps;
    pps_4x4_rec.pic_parameter_set_id = 1;
    pps_4x4_rec.entropy_coding_mode_flag = false;
    const auto pps_4x4 = std::make_shared<const dec::params::Pps>(pps_4x4_rec);
    std::vector<std::uint8_t> out;
    testing::append_nal(out, dec::testing::nal_unit(0x67, dec::testing::write_sps(*sps)));
    testing::append_nal(out, dec::testing::nal_unit(0x68, dec::testing::write_pps(*pps)));
    testing::append_nal(out, dec::testing::nal_unit(0x68, dec::testing::write_pps(*pps_4x4)));
    const CabacInitTables tables = CabacInitTables::build();
    testing::Random rnd(seed);
    testing::CodingLimits lim;
    lim.cabac = pps->entropy_coding_mode_flag;
    lim.transform_8x8_mode = pps->transform_8x8_mode_flag;
    lim.max_level = 3;  // keeps the inverse transforms inside the range conforming streams use
    for (std::size_t index = 0; index < s.pictures.size(); ++index) {
        dslice::SliceHeader h = s.pictures[index];
        const auto four_by_four = s.p_in_4x4_partitions.find(index);
        const bool p_4x4 = four_by_four != s.p_in_4x4_partitions.end();
        h.sps = sps;
        h.pps = p_4x4 ? pps_4x4 : pps;
        h.pic_parameter_set_id = p_4x4 ? 1 : 0;
        media::BitWriter w;
        dec::testing::write_slice_header_fields(w, h);
        const auto header = static_cast<std::uint8_t>(h.nal_ref_idc << 5 | h.nal_unit_type);
        if (p_4x4) {
            testing::append_nal(out, dec::testing::nal_unit(header, p_4x4_slice_data(std::move(w), rnd, WIDTH_MBS * HEIGHT_MBS,
                                                                                    four_by_four->second)));
            continue;
        }
        testing::PictureExpect expect;
        expect.qp.assign(WIDTH_MBS * HEIGHT_MBS, 0);
        expect.kinds.assign(WIDTH_MBS * HEIGHT_MBS, MbKind::none);
        expect.codes.assign(WIDTH_MBS * HEIGHT_MBS, MbCode{});
        std::vector<MbInfo> infos(WIDTH_MBS * HEIGHT_MBS);
        const testing::SliceDataSpec spec{encoder_type(h.slice_kind), lim.cabac, lim.transform_8x8_mode,
                                          h.slice_qp(), 0, WIDTH_MBS, 0, HEIGHT_MBS};
        const auto rbsp = testing::write_random_slice_data(std::move(w), spec, rnd, lim, tables, expect, infos);
        testing::append_nal(out, dec::testing::nal_unit(header, rbsp));
    }
    return out;
}

struct Decoded {
    std::string samples;  // every picture's planes, in output order
    std::size_t pictures = 0;
    std::string error;
};

Decoded decode_ours(const std::vector<std::uint8_t>& stream, unsigned threads) {
    Decoded d;
    dec::Decoder decoder = dec::Decoder::with_threads(threads);
    std::vector<dec::Picture> out;
    std::int64_t pts = 0;
    for (const auto nal : media::annexb_nals(stream)) {
        auto r = decoder.handle_nal(nal, pts++);
        if (!r) {
            d.error = r.error().message();
            break;
        }
    }
    for (dec::Picture& p : decoder.flush()) out.push_back(std::move(p));
    if (const auto e = decoder.take_error(); e && d.error.empty()) d.error = e->message();
    for (const dec::Picture& p : out) {
        d.samples.append(p.y.begin(), p.y.end());
        d.samples.append(p.u.begin(), p.u.end());
        d.samples.append(p.v.begin(), p.v.end());
    }
    d.pictures = out.size();
    return d;
}

std::vector<HandStream> hand_streams(bool cabac) {
    const std::string coder = cabac ? "-cabac" : "-cavlc";
    std::vector<HandStream> out;
    {
        // B pictures with direct prediction at 4x4 granularity, spatial and temporal, over a P
        // picture of 4x4 partitions. The 8x8 transform stays off: direct macroblocks may not use
        // it without 8x8 inference.
        HandStream s{"direct-without-8x8-inference" + coder, base_sps(), base_pps(cabac), {}, {{1, 24}}};
        s.sps.direct_8x8_inference_flag = false;
        s.pictures.push_back(picture(dslice::I, 0, 0, 3));
        s.pictures.push_back(picture(dslice::P, 1, 8, 2));
        s.pictures.push_back(picture(dslice::B, 2, 4, 0));
        s.pictures.back().direct_spatial_mv_pred_flag = true;
        s.pictures.push_back(picture(dslice::B, 2, 6, 0));
        s.pictures.back().direct_spatial_mv_pred_flag = false;
        out.push_back(s);
    }
    {
        HandStream s{"explicit-weights" + coder, base_sps(), base_pps(cabac), {}, {}};
        s.pps.weighted_pred_flag = true;
        s.pps.weighted_bipred_idc = 1;
        s.pps.transform_8x8_mode_flag = true;
        s.pictures.push_back(picture(dslice::I, 0, 0, 3));
        s.pictures.push_back(picture(dslice::P, 1, 8, 2));
        s.pictures.back().pred_weight_table = dslice::PredWeightTable{5, 4, {{{weight(40, -3, 12, 20)}, {}}}};
        for (const bool spatial : {true, false}) {
            s.pictures.push_back(picture(dslice::B, 2, spatial ? 4 : 6, 0));
            s.pictures.back().direct_spatial_mv_pred_flag = spatial;
            dslice::WeightEntry unweighted;  // default weights for list 1's entry
            unweighted.luma_weight = 1 << 6;
            unweighted.chroma_weight = {1 << 3, 1 << 3};
            s.pictures.back().pred_weight_table =
                dslice::PredWeightTable{6, 3, {{{weight(50, 5, 6, 11)}, {spatial ? unweighted : weight(20, -7, 3, 9)}}}};
        }
        out.push_back(s);
    }
    {
        // Order counts from frame numbers: a cycle of reference offsets {4, 2}, non-reference
        // pictures one earlier, one explicit delta. Pictures: 0, 4, 3, 7, 5.
        HandStream s{"poc-type-1" + coder, base_sps(), base_pps(cabac), {}, {}};
        s.sps.pic_order_cnt_type = 1;
        s.sps.offset_for_non_ref_pic = -1;
        s.sps.offset_for_ref_frame = {4, 2};
        s.pictures.push_back(picture(dslice::I, 0, 0, 3));
        s.pictures.push_back(picture(dslice::P, 1, 0, 2));
        s.pictures.push_back(picture(dslice::B, 2, 0, 0));
        s.pictures.back().direct_spatial_mv_pred_flag = true;
        s.pictures.push_back(picture(dslice::P, 2, 0, 2));
        s.pictures.back().delta_pic_order_cnt[0] = 1;
        s.pictures.push_back(picture(dslice::B, 3, 0, 0));
        s.pictures.back().direct_spatial_mv_pred_flag = false;
        out.push_back(s);
    }
    {
        // The IDR becomes long-term frame 0; the first P picture has zero vectors throughout;
        // the second P picture raises the long-term limit
        // and turns the first P picture into long-term frame 1; the third P picture predicts
        // from it through a list modification. The B pictures take it as list 1's co-located
        // picture (spatial direct: no zero-vector shortcut for a long-term picture) and as the
        // reference of the third P picture's vectors (temporal direct: vectors not scaled).
        HandStream s{"long-term-references" + coder, base_sps(), base_pps(cabac), {}, {{1, 0}}};
        s.pictures.push_back(picture(dslice::I, 0, 0, 3));
        s.pictures.back().long_term_reference_flag = true;
        s.pictures.push_back(picture(dslice::P, 1, 4, 2));
        s.pictures.push_back(picture(dslice::P, 2, 8, 2));
        s.pictures.back().adaptive_ref_pic_marking_mode_flag = true;
        s.pictures.back().mmcos = {dslice::Mmco{4, 0, 0, 0, 2}, dslice::Mmco{3, 0, 0, 1, 0}};
        s.pictures.push_back(picture(dslice::P, 3, 12, 2));
        s.pictures.back().ref_pic_list_mods[0] = {long_term(1)};
        s.pictures.push_back(picture(dslice::B, 4, 9, 0));
        s.pictures.back().direct_spatial_mv_pred_flag = true;
        s.pictures.back().ref_pic_list_mods[1] = {long_term(1)};
        s.pictures.push_back(picture(dslice::B, 4, 10, 0));
        s.pictures.back().direct_spatial_mv_pred_flag = false;
        s.pictures.back().ref_pic_list_mods[0] = {long_term(1)};
        out.push_back(s);
    }
    return out;
}

TEST(HandBuiltStreams, DecodeLikeFfmpeg) {
    orvo::test_support::TempDir dir;
    std::uint32_t seed = 40;
    for (const bool cabac : {true, false}) {
        for (const HandStream& s : hand_streams(cabac)) {
            SCOPED_TRACE(s.name);
            const auto stream = build(s, ++seed);
            const std::string path = (dir / (s.name + ".264")).string();
            orvo::test_support::write_file(path, stream);
            const auto ref = orvo::test_support::run({"ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "rawvideo", "-"});
            ASSERT_TRUE(ref.ok()) << ref.out;
            for (const unsigned threads : {1u, 4u}) {
                SCOPED_TRACE("threads " + std::to_string(threads));
                const Decoded ours = decode_ours(stream, threads);
                ASSERT_EQ(ours.error, "");
                EXPECT_EQ(ours.pictures, s.pictures.size());
                EXPECT_TRUE(ours.samples == ref.out) << "our pictures differ from ffmpeg's (" << ours.samples.size()
                                                        << " and " << ref.out.size() << " bytes)";
            }
        }
    }
}

// A one-macroblock IDR picture followed by one P slice whose CABAC data `body` writes.
std::vector<std::uint8_t> idr_then_p(const std::function<void(CabacEncoder&)>& body, std::uint32_t refs_active) {
    dec::params::Sps sps_rec = base_sps();
    sps_rec.pic_width_in_mbs = 1;
    sps_rec.pic_height_in_map_units = 1;
    const auto sps = std::make_shared<const dec::params::Sps>(sps_rec);
    const auto pps = std::make_shared<const dec::params::Pps>(base_pps(true));
    std::vector<std::uint8_t> out;
    testing::append_nal(out, dec::testing::nal_unit(0x67, dec::testing::write_sps(*sps)));
    testing::append_nal(out, dec::testing::nal_unit(0x68, dec::testing::write_pps(*pps)));
    const CabacInitTables tables = CabacInitTables::build();
    for (const std::uint8_t kind : {dslice::I, dslice::P}) {
        const bool idr = kind == dslice::I;
        dslice::SliceHeader h = picture(kind, idr ? 0 : 1, idr ? 0 : 2, 2);
        h.num_ref_idx_l0_active = refs_active;
        h.sps = sps;
        h.pps = pps;
        h.slice_qp_delta = 0;
        media::BitWriter w;
        dec::testing::write_slice_header_fields(w, h);
        while (!w.is_aligned()) w.write_bit(true);
        CabacEncoder enc(w.finish(), init_contexts(tables.for_slice(encoder_type(kind)), 26));
        if (h.idr) {
            MbInfo info;
            MbCode code;
            code.kind = MbKind::I16x16;
            code.i16_mode = 2;  // DC needs no neighbour
            MbNeighbours n;
            n.current = &info;
            cabac_mb::write_mb(enc, n, code);
            enc.terminate(1);
        } else {
            body(enc);
        }
        testing::append_nal(out, dec::testing::nal_unit(static_cast<std::uint8_t>(2 << 5 | h.nal_unit_type),
                                                    std::move(enc).finish()));
    }
    return out;
}

// The bins of an I_16x16 DC macroblock without residual in a P slice, with `qp_delta`.
void p_slice_intra_mb(CabacEncoder& enc, std::int32_t qp_delta) {
    enc.decision(11, 0);  // mb_skip_flag
    MbInfo info;
    MbCode code;
    code.kind = MbKind::I16x16;
    code.i16_mode = 2;
    code.qp_delta = qp_delta;
    MbNeighbours n;
    n.current = &info;
    n.slice_type = SliceType::P;
    cabac_mb::write_mb(enc, n, code);
}

TEST(HandBuiltStreams, CabacSliceDataRefusals) {
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> stream;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no slice end after the last macroblock",
         [] {
             return idr_then_p([](CabacEncoder& enc) {
                 enc.decision(11, 1);  // P_Skip
                 enc.terminate(0);     // another macroblock follows, beyond the picture
             }, 1);
         },
         "invalid bitstream: macroblock address 1 out of range"},
        {"slice data cut short",
         [] {
             auto s = idr_then_p([](CabacEncoder& enc) { p_slice_intra_mb(enc, 0); enc.terminate(1); }, 1);
             s.resize(s.size() - 3);
             return s;
         },
         "invalid bitstream: CABAC read past end of slice data"},
        {"mb_qp_delta beyond the QP range",
         [] { return idr_then_p([](CabacEncoder& enc) { p_slice_intra_mb(enc, 26); enc.terminate(1); }, 1); },
         "invalid bitstream: mb_qp_delta 26 out of range"},
        {"mb_qp_delta too long to code",
         [] { return idr_then_p([](CabacEncoder& enc) { p_slice_intra_mb(enc, 70); enc.terminate(1); }, 1); },
         "invalid bitstream: mb_qp_delta too large"},
        {"reference index beyond the list",
         [] {
             return idr_then_p([](CabacEncoder& enc) {
                 enc.decision(11, 0);                       // mb_skip_flag
                 for (const unsigned ctx : {14u, 15u, 16u}) enc.decision(ctx, 0);  // P_L0_16x16
                 enc.decision(54, 1);                       // ref_idx_l0 = 2
                 enc.decision(58, 1);
                 enc.decision(59, 0);
                 enc.decision(40, 0);                       // mvd_l0 = (0, 0)
                 enc.decision(47, 0);
                 for (const unsigned ctx : {73u, 74u, 75u, 76u, 77u}) enc.decision(ctx, 0);  // no residual
                 enc.terminate(1);
             }, 2);
         },
         "invalid bitstream: ref_idx 2 out of range (list 0, size 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode_ours(c.stream(), 1);
        EXPECT_EQ(d.error, c.error);
    }
}

}  // namespace
}  // namespace plenk::video::encode
