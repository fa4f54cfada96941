#include "h264/decode/slice.hpp"

#include "param_writer.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace plenk::video::h264::decode {
namespace {

using slice::SliceHeader;

struct Sets {
    std::shared_ptr<params::Sps> sps = std::make_shared<params::Sps>();
    std::shared_ptr<params::Pps> pps = std::make_shared<params::Pps>();
    Sets() {
        sps->profile_idc = 100;
        sps->log2_max_frame_num = 4;
        sps->log2_max_pic_order_cnt_lsb = 4;
        sps->max_num_ref_frames = 4;
        sps->pic_width_in_mbs = 20;
        sps->pic_height_in_map_units = 15;
        pps->entropy_coding_mode_flag = true;
        pps->deblocking_filter_control_present_flag = true;
    }
    slice::ParamLookup lookup() const {
        return [this](std::uint32_t) -> std::expected<slice::ParamSets, Error> { return slice::ParamSets{pps, sps}; };
    }
    SliceHeader header(std::uint32_t slice_type, std::uint8_t nal_ref_idc = 1, bool idr = false) const {
        SliceHeader h;
        h.slice_type = slice_type;
        h.slice_kind = static_cast<std::uint8_t>(slice_type % 5);
        h.nal_ref_idc = nal_ref_idc;
        h.idr = idr;
        h.nal_unit_type = idr ? 5 : 1;
        h.pps = pps;
        h.sps = sps;
        return h;
    }
    std::expected<SliceHeader, Error> parse(const SliceHeader& h) const {
        return SliceHeader::parse(testing::write_slice_header(h), h.nal_ref_idc, h.nal_unit_type, lookup());
    }
};

TEST(SliceHeaderParse, FieldsRoundTrip) {
    Sets s;
    SliceHeader h = s.header(6);  // B
    h.frame_num = 9;
    h.pic_order_cnt_lsb = 11;
    h.direct_spatial_mv_pred_flag = true;
    h.num_ref_idx_active_override_flag = true;
    h.num_ref_idx_l0_active = 3;
    h.num_ref_idx_l1_active = 2;
    h.ref_pic_list_mods[1] = {{0, 2}, {2, 1}};
    h.adaptive_ref_pic_marking_mode_flag = true;
    h.mmcos = {{1, 4, 0, 0, 0}, {3, 0, 0, 1, 0}, {4, 0, 0, 0, 2}, {6, 0, 0, 2, 0}, {2, 0, 7, 0, 0}, {5, 0, 0, 0, 0}};
    h.cabac_init_idc = 2;
    h.slice_qp_delta = -3;
    h.disable_deblocking_filter_idc = 2;
    h.slice_alpha_c0_offset_div2 = -6;
    h.slice_beta_offset_div2 = 6;
    const auto p = s.parse(h);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->slice_kind, slice::B);
    EXPECT_EQ(p->frame_num, 9u);
    EXPECT_EQ(p->pic_order_cnt_lsb, 11u);
    EXPECT_EQ(p->num_ref_idx_l0_active, 3u);
    EXPECT_EQ(p->num_ref_idx_l1_active, 2u);
    EXPECT_TRUE(p->ref_pic_list_mods[0].empty());
    EXPECT_EQ(p->ref_pic_list_mods[1], h.ref_pic_list_mods[1]);
    EXPECT_EQ(p->mmcos, h.mmcos);
    EXPECT_TRUE(p->has_mmco5());
    EXPECT_EQ(p->cabac_init_idc, 2u);
    EXPECT_EQ(p->slice_qp(), 23);
    EXPECT_EQ(p->slice_alpha_c0_offset_div2, -6);
    EXPECT_EQ(p->slice_beta_offset_div2, 6);
    // Slice data (the byte after the header) starts at header_bits.
    const auto rbsp = testing::write_slice_header(h);
    media::BitReader after(rbsp);
    after.pos = p->header_bits;
    EXPECT_EQ(after.read_bits(8).value(), 0xA5u);
}

TEST(SliceHeaderParse, SliceTypesAbove4ReduceModulo5) {
    Sets s;
    const auto i = s.parse(s.header(7));
    ASSERT_TRUE(i);
    EXPECT_EQ(i->slice_kind, slice::I);
    EXPECT_EQ(i->num_ref_idx_l0_active, 0u);
    SliceHeader si = s.header(9);
    si.slice_qs_delta = -5;
    const auto parsed = s.parse(si);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->slice_kind, slice::SI);
    EXPECT_EQ(parsed->slice_qs_delta, -5);
}

// List 1 belongs to B slices: a P slice does not inherit the PPS's list-1 default, however
// large, and is not refused for it.
TEST(SliceHeaderParse, ListOneDefaultOnlyMattersForBSlices) {
    Sets s;
    s.pps->num_ref_idx_l1_default_active = 17;
    const auto p = s.parse(s.header(0));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->num_ref_idx_l0_active, 1u);
    EXPECT_EQ(p->num_ref_idx_l1_active, 0u);

    const auto b = s.parse(s.header(1));
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "invalid bitstream: num_ref_idx_active out of range");

    SliceHeader over = s.header(1);
    over.num_ref_idx_active_override_flag = true;
    over.num_ref_idx_l0_active = 2;
    over.num_ref_idx_l1_active = 16;
    const auto ok = s.parse(over);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->num_ref_idx_l1_active, 16u);

    SliceHeader p17 = s.header(5);
    p17.num_ref_idx_active_override_flag = true;
    p17.num_ref_idx_l0_active = 17;
    const auto bad = s.parse(p17);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "invalid bitstream: num_ref_idx_active out of range");
}

TEST(SliceHeaderParse, RangeChecksTable) {
    struct Case {
        std::function<void(Sets&, SliceHeader&)> change;
        const char* text;  // nullptr: parses
    };
    const Case cases[] = {
        {[](Sets&, SliceHeader& h) { h.slice_type = 10; }, "invalid bitstream: slice_type out of range"},
        {[](Sets&, SliceHeader& h) { h.pic_parameter_set_id = 256; }, "invalid bitstream: pic_parameter_set_id out of range"},
        {[](Sets&, SliceHeader& h) { h.slice_qp_delta = -27; }, "invalid bitstream: slice QP -1 out of range"},
        {[](Sets&, SliceHeader& h) { h.slice_qp_delta = 25; }, nullptr},
        {[](Sets&, SliceHeader& h) { h.slice_qp_delta = 26; }, "invalid bitstream: slice QP 52 out of range"},
        {[](Sets& s, SliceHeader& h) { s.pps->pic_init_qp = 1; h.slice_qp_delta = std::numeric_limits<std::int32_t>::max(); },
         "invalid bitstream: slice QP out of range"},
        {[](Sets&, SliceHeader& h) { h.cabac_init_idc = 3; }, "invalid bitstream: cabac_init_idc out of range"},
        {[](Sets&, SliceHeader& h) { h.disable_deblocking_filter_idc = 3; },
         "invalid bitstream: disable_deblocking_filter_idc out of range"},
        {[](Sets&, SliceHeader& h) { h.slice_beta_offset_div2 = 7; }, "invalid bitstream: deblocking offsets out of range"},
        {[](Sets&, SliceHeader& h) { h.ref_pic_list_mods[0] = {{6, 0}}; },
         "invalid bitstream: modification_of_pic_nums_idc out of range"},
        {[](Sets&, SliceHeader& h) { h.ref_pic_list_mods[0].assign(66, {0, 0}); }, nullptr},
        {[](Sets&, SliceHeader& h) { h.ref_pic_list_mods[0].assign(67, {0, 0}); },
         "invalid bitstream: too many ref_pic_list_modification entries"},
        {[](Sets&, SliceHeader& h) { h.adaptive_ref_pic_marking_mode_flag = true; h.mmcos.assign(66, {1, 0, 0, 0, 0}); },
         nullptr},
        {[](Sets&, SliceHeader& h) { h.adaptive_ref_pic_marking_mode_flag = true; h.mmcos.assign(67, {1, 0, 0, 0, 0}); },
         "invalid bitstream: too many MMCOs"},
        {[](Sets&, SliceHeader& h) { h.adaptive_ref_pic_marking_mode_flag = true; h.mmcos = {{7, 0, 0, 0, 0}}; },
         "invalid bitstream: memory_management_control_operation out of range"},
    };
    for (const auto& c : cases) {
        Sets s;
        SliceHeader h = s.header(0);
        c.change(s, h);
        h.slice_kind = static_cast<std::uint8_t>(h.slice_type % 5);
        const auto p = s.parse(h);
        if (c.text == nullptr) {
            EXPECT_TRUE(p) << p.error().message();
        } else {
            ASSERT_FALSE(p) << c.text;
            EXPECT_EQ(p.error().message(), c.text);
        }
    }
}

TEST(SliceHeaderParse, LookupErrorEndsTheParse) {
    const slice::ParamLookup missing = [](std::uint32_t id) -> std::expected<slice::ParamSets, Error> {
        return std::unexpected(error::missing_parameter_set("PPS " + std::to_string(id)));
    };
    Sets s;
    SliceHeader h = s.header(2);
    h.pic_parameter_set_id = 4;
    const auto p = SliceHeader::parse(testing::write_slice_header(h), 1, 1, missing);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "missing parameter set: PPS 4");
}

TEST(PredWeightTable, DefaultsAndRanges) {
    Sets s;
    media::BitWriter w;
    w.write_ue(5);  // luma denom
    w.write_ue(3);  // chroma denom
    w.write_bit(true);
    w.write_se(-7);
    w.write_se(9);
    w.write_bit(false);
    w.write_bit(false);  // entry 1: nothing coded
    w.write_bit(true);
    w.write_se(1);
    w.write_se(2);
    w.write_se(3);
    w.write_se(-4);
    const auto bytes = w.finish();
    media::BitReader r(bytes);
    const auto t = SliceHeader::parse_pred_weight_table(r, *s.sps, slice::P, 2, 5);
    ASSERT_TRUE(t) << t.error().message();
    ASSERT_EQ(t->entries[0].size(), 2u);
    EXPECT_TRUE(t->entries[1].empty());
    EXPECT_EQ(t->entries[0][0].luma_weight, -7);
    EXPECT_EQ(t->entries[0][0].luma_offset, 9);
    EXPECT_EQ(t->entries[0][0].chroma_weight[0], 8);
    EXPECT_EQ(t->entries[0][1].luma_weight, 32);
    EXPECT_EQ(t->entries[0][1].chroma_weight[0], 1);
    EXPECT_EQ(t->entries[0][1].chroma_offset[0], 2);
    EXPECT_EQ(t->entries[0][1].chroma_weight[1], 3);
    EXPECT_EQ(t->entries[0][1].chroma_offset[1], -4);

    media::BitWriter bad;
    bad.write_ue(8);
    const auto bb = bad.finish();
    media::BitReader rb(bb);
    const auto e = SliceHeader::parse_pred_weight_table(rb, *s.sps, slice::P, 1, 0);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "invalid bitstream: luma_log2_weight_denom out of range");

    media::BitWriter big;
    big.write_ue(0);
    big.write_ue(0);
    big.write_bit(true);
    big.write_se(0);
    big.write_se(128);
    const auto bg = big.finish();
    media::BitReader rg(bg);
    const auto g = SliceHeader::parse_pred_weight_table(rg, *s.sps, slice::P, 1, 0);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().message(), "invalid bitstream: luma weight out of range");
}

TEST(NewPicture, DetectionRules) {
    Sets s;
    const SliceHeader a = s.header(0);
    struct Case {
        std::function<void(SliceHeader&)> change;
        std::uint32_t poc_type;
        bool new_picture;
    };
    const Case cases[] = {
        {[](SliceHeader& h) { h.first_mb_in_slice = 40; h.slice_type = 5; }, 0, false},
        {[](SliceHeader& h) { h.redundant_pic_cnt = 1; }, 0, false},
        {[](SliceHeader& h) { h.frame_num = 1; }, 0, true},
        {[](SliceHeader& h) { h.pic_parameter_set_id = 1; }, 0, true},
        {[](SliceHeader& h) { h.nal_ref_idc = 0; }, 0, true},
        {[](SliceHeader& h) { h.nal_ref_idc = 3; }, 0, false},
        {[](SliceHeader& h) { h.idr = true; }, 0, true},
        {[](SliceHeader& h) { h.pic_order_cnt_lsb = 2; }, 0, true},
        {[](SliceHeader& h) { h.pic_order_cnt_lsb = 2; }, 2, false},
        {[](SliceHeader& h) { h.delta_pic_order_cnt_bottom = 1; }, 0, true},
        {[](SliceHeader& h) { h.delta_pic_order_cnt[1] = 1; }, 1, true},
        {[](SliceHeader& h) { h.delta_pic_order_cnt[1] = 1; }, 0, false},
    };
    for (const auto& c : cases) {
        SliceHeader b = a;
        c.change(b);
        EXPECT_EQ(slice::is_new_picture(a, b, c.poc_type), c.new_picture);
    }
    SliceHeader i1 = s.header(2, 1, true), i2 = i1;
    i2.idr_pic_id = 1;
    EXPECT_TRUE(slice::is_new_picture(i1, i2, 2));
}

// Picture order counts: one row per picture, the state carried from row to row.
TEST(PocState, Type0LsbWrapTable) {
    Sets s;  // MaxPicOrderCntLsb 16
    struct Row {
        std::int32_t prev_msb, prev_lsb;
        std::uint32_t lsb;
        bool idr;
        std::int32_t msb, top;
    };
    const Row rows[] = {
        {0, 14, 2, false, 16, 18},    // wraps forward
        {16, 2, 14, false, 0, 14},    // back by 16 (difference 12 > 8)
        {0, 0, 8, false, 0, 8},       // difference 8 is not above 8
        {0, 8, 0, false, 16, 16},     // 8 >= 8 forward
        {32, 14, 2, true, 0, 2},      // IDR starts from zero
        {std::numeric_limits<std::int32_t>::max() - 4, 15, 1, false, std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int32_t>::max()},  // saturates
    };
    for (const auto& r : rows) {
        PocState st{r.prev_msb, r.prev_lsb, 0, 0};
        SliceHeader h = s.header(0, 1, r.idr);
        h.pic_order_cnt_lsb = r.lsb;
        h.delta_pic_order_cnt_bottom = -1;
        const Poc p = st.compute(h, *s.sps);
        EXPECT_EQ(p.pic_order_cnt_msb, r.msb) << r.lsb;
        EXPECT_EQ(p.top, r.top) << r.lsb;
        EXPECT_EQ(p.bottom, r.top - 1);
        EXPECT_EQ(p.min(), p.bottom);
    }
}

TEST(PocState, Type1And2) {
    Sets s;
    s.sps->pic_order_cnt_type = 2;
    PocState st;
    SliceHeader ref = s.header(0, 1);
    ref.frame_num = 3;
    EXPECT_EQ(st.compute(ref, *s.sps).top, 6);
    SliceHeader nonref = s.header(0, 0);
    nonref.frame_num = 3;
    EXPECT_EQ(st.compute(nonref, *s.sps).top, 5);
    EXPECT_EQ(st.compute(s.header(2, 1, true), *s.sps), Poc{});
    // frame_num wrapping below the previous one adds MaxFrameNum (16).
    st.prev_frame_num = 15;
    SliceHeader wrapped = s.header(0, 1);
    wrapped.frame_num = 1;
    const Poc w = st.compute(wrapped, *s.sps);
    EXPECT_EQ(w.frame_num_offset, 16);
    EXPECT_EQ(w.top, 34);

    s.sps->pic_order_cnt_type = 1;
    s.sps->offset_for_non_ref_pic = -3;
    s.sps->offset_for_top_to_bottom_field = 1;
    PocState st1;
    // Empty cycle: only the non-reference offset and the deltas count.
    EXPECT_EQ(st1.compute(nonref, *s.sps).top, -3);
    EXPECT_EQ(st1.compute(ref, *s.sps).top, 0);
    s.sps->offset_for_ref_frame = {4, 6};
    SliceHeader r1 = ref;
    r1.delta_pic_order_cnt = {1, 2};
    // absFrameNum 3: one full cycle (10) plus offset[0] (4), delta 1; bottom adds 1 + 2.
    const Poc p = st1.compute(r1, *s.sps);
    EXPECT_EQ(p.top, 15);
    EXPECT_EQ(p.bottom, 18);
    // Non-reference frame_num 3: absFrameNum 2 gives 4 + 6, then -3.
    EXPECT_EQ(st1.compute(nonref, *s.sps).top, 7);
    // Huge offsets clamp to the 32-bit range instead of wrapping.
    s.sps->offset_for_ref_frame = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
    EXPECT_EQ(st1.compute(ref, *s.sps).top, std::numeric_limits<std::int32_t>::max());
}

TEST(PocState, UpdateAfterPicturesAndMmco5) {
    Sets s;
    PocState st;
    SliceHeader h = s.header(0, 1);
    h.frame_num = 7;
    h.pic_order_cnt_lsb = 12;
    st.update(h, Poc{12, 12, 16, 0});
    EXPECT_EQ(st, (PocState{16, 12, 0, 7}));
    SliceHeader nonref = s.header(0, 0);
    nonref.frame_num = 8;
    nonref.pic_order_cnt_lsb = 3;
    st.update(nonref, Poc{3, 3, 99, 5});
    EXPECT_EQ(st, (PocState{16, 12, 5, 8}));  // only the frame number part moves

    SliceHeader five = s.header(0, 1);
    five.adaptive_ref_pic_marking_mode_flag = true;
    five.mmcos = {{5, 0, 0, 0, 0}};
    st.update(five, Poc{10, 12, 0, 0});
    EXPECT_EQ(st, (PocState{0, 0, 0, 0}));
    st.update(five, Poc{12, 10, 0, 0});
    EXPECT_EQ(st.prev_pic_order_cnt_lsb, 2);

    PocState g{0, 0, 0, 14};
    EXPECT_EQ(g.advance(15, 16), 0);
    EXPECT_EQ(g.advance(0, 16), 16);
    EXPECT_EQ(g.prev_frame_num, 0u);
}

}  // namespace
}  // namespace plenk::video::h264::decode
