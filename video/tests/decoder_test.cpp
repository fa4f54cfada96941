#include "plenk_video/h264/decoder.hpp"

#include "h264/decode/decoder_state.hpp"
#include "param_writer.hpp"
#include "pinned_cpus.hpp"
#include "stand_in_slice_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace plenk::video::h264::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using slice::SliceHeader;

params::Sps test_sps() {
    params::Sps s;
    s.profile_idc = 77;
    s.level_idc = 30;
    s.log2_max_frame_num = 4;
    s.log2_max_pic_order_cnt_lsb = 5;
    s.max_num_ref_frames = 2;
    s.pic_width_in_mbs = 4;
    s.pic_height_in_map_units = 3;
    s.direct_8x8_inference_flag = true;
    return s;
}

params::Pps test_pps() {
    params::Pps p;
    p.deblocking_filter_control_present_flag = true;
    return p;
}

Bytes sps_nal(const params::Sps& s) { return testing::nal_unit(0x67, testing::write_sps(s)); }
Bytes pps_nal(const params::Pps& p) { return testing::nal_unit(0x68, testing::write_pps(p)); }

struct Stream {
    std::shared_ptr<params::Sps> sps = std::make_shared<params::Sps>(test_sps());
    std::shared_ptr<params::Pps> pps = std::make_shared<params::Pps>(test_pps());

    SliceHeader header(std::uint8_t kind, std::uint32_t frame_num, std::uint32_t lsb, bool idr = false,
                       std::uint8_t nal_ref_idc = 1) const {
        SliceHeader h;
        h.slice_type = kind;
        h.slice_kind = kind;
        h.frame_num = frame_num;
        h.pic_order_cnt_lsb = lsb;
        h.idr = idr;
        h.nal_ref_idc = nal_ref_idc;
        h.nal_unit_type = idr ? 5 : 1;
        h.sps = sps;
        h.pps = pps;
        return h;
    }
    Bytes nal(const SliceHeader& h) const {
        const std::uint8_t header = static_cast<std::uint8_t>((h.nal_ref_idc << 5) | h.nal_unit_type);
        return testing::nal_unit(header, testing::write_slice_header(h));
    }
    Bytes idr(std::uint32_t first_mb = 0) const {
        SliceHeader h = header(slice::I, 0, 0, true);
        h.first_mb_in_slice = first_mb;
        return nal(h);
    }
};

Bytes annexb(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const auto& n : nals) {
        for (const std::uint8_t b : {0, 0, 0, 1}) out.push_back(b);
        for (const std::uint8_t b : n) out.push_back(b);
    }
    return out;
}

// An avcC record with the given entries and lengthSizeMinusOne.
Bytes avcc(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, std::uint8_t length_minus1 = 3) {
    Bytes r{1, 77, 0, 30, static_cast<std::uint8_t>(0xFC | length_minus1), static_cast<std::uint8_t>(0xE0 | sps.size())};
    const auto put = [&](const Bytes& e) {
        r.push_back(static_cast<std::uint8_t>(e.size() >> 8));
        r.push_back(static_cast<std::uint8_t>(e.size()));
        r.insert(r.end(), e.begin(), e.end());
    };
    for (const auto& e : sps) put(e);
    r.push_back(static_cast<std::uint8_t>(pps.size()));
    for (const auto& e : pps) put(e);
    return r;
}

bool tables_empty(const DecoderState& s) {
    for (const auto& e : s.sps_table) {
        if (e) return false;
    }
    for (const auto& e : s.pps_table) {
        if (e) return false;
    }
    return true;
}

TEST(ConfigureAvcc, MalformedRecordsStoreNothing) {
    const Bytes sps = sps_nal(test_sps());
    const Bytes pps = pps_nal(test_pps());
    Bytes truncated_payload = avcc({sps}, {pps});
    truncated_payload.resize(truncated_payload.size() - 1);
    Bytes no_pps_count = avcc({sps}, {});
    no_pps_count.pop_back();
    Bytes bad_sps = sps;
    bad_sps.resize(3);
    struct Case {
        const char* name;
        Bytes record;
        const char* text;
    };
    const Case cases[] = {
        {"6 bytes", {1, 77, 0, 30, 0xFF, 0xE0}, "invalid bitstream: avcC too short"},
        {"version 2", {2, 77, 0, 30, 0xFF, 0xE0, 0}, "invalid bitstream: unsupported avcC version 2"},
        {"one SPS announced, none there", {1, 77, 0, 30, 0xFF, 0xE1, 0}, "invalid bitstream: avcC truncated"},
        {"PPS payload cut", truncated_payload, "invalid bitstream: avcC truncated"},
        {"no PPS count", no_pps_count, "invalid bitstream: avcC truncated"},
        {"empty PPS entry", avcc({sps}, {Bytes{}}), "invalid bitstream: empty avcC parameter set"},
        {"PPS where an SPS belongs", avcc({pps, sps}, {pps}), "invalid bitstream: avcC parameter set has NAL type 8, expected 7"},
        {"SPS where a PPS belongs", avcc({sps}, {pps, sps}), "invalid bitstream: avcC parameter set has NAL type 7, expected 8"},
        {"bad SPS after a good one", avcc({sps, bad_sps}, {pps}), "bitstream error: unexpected end of bitstream"},
    };
    for (const auto& c : cases) {
        Decoder d = Decoder::with_threads(1);
        const auto r = d.configure_avcc(c.record);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.text) << c.name;
        EXPECT_FALSE(d.state().nal_length_size) << c.name;
        if (std::string_view(c.text).starts_with("invalid")) {
            EXPECT_TRUE(tables_empty(d.state())) << c.name;
        }
        const auto built = Decoder::from_avcc(c.record);
        ASSERT_FALSE(built) << c.name;
        EXPECT_EQ(built.error(), r.error()) << c.name;
    }
}

TEST(ConfigureAvcc, EmptyRecordOnlySetsTheLengthSize) {
    Decoder d = Decoder::with_threads(1);
    ASSERT_TRUE(d.configure_avcc(Bytes{1, 0, 0, 0, 0xFD, 0xE0, 0}));
    EXPECT_EQ(d.state().nal_length_size, 2u);
    EXPECT_TRUE(tables_empty(d.state()));
}

TEST(ConfigureAvcc, OneByteLengthPrefixes) {
    Stream st;
    auto d = Decoder::from_avcc(avcc({sps_nal(*st.sps)}, {pps_nal(*st.pps)}, 0));
    ASSERT_TRUE(d) << d.error().message();
    d->state().shared->slice_data = testing::stand_in_slice_data;
    EXPECT_TRUE(d->state().sps_table[0]);
    EXPECT_TRUE(d->state().pps_table[0]);
    const Bytes slice = st.idr();
    Bytes sample{static_cast<std::uint8_t>(slice.size())};
    for (const std::uint8_t b : slice) sample.push_back(b);
    ASSERT_TRUE(d->decode(sample, 40)) << d->decode(sample, 40).error().message();
    EXPECT_EQ(d->state().dpb.entries.size(), 1u);
    // A length that runs past the sample fails the whole sample at once.
    sample[0] = 200;
    const auto r = d->decode(sample, 80);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bitstream error: unexpected end of bitstream");
    EXPECT_EQ(d->state().dpb.entries.size(), 1u);
}

TEST(ConfigureAvcc, ThreadsFollowTheCpusTheCallingThreadMayRunOn) {
    // This thread pinned to two of its CPUs: a decoder from a configuration record gets two
    // threads; with the mask restored, as many as the CPUs then allowed (at most 16).
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "this thread may run on fewer than three CPUs";
    Stream st;
    const Bytes record = avcc({sps_nal(*st.sps)}, {pps_nal(*st.pps)});
    const auto pinned = video::testing::made_on_cpus(all, 2, [&] { return Decoder::from_avcc(record); });
    ASSERT_TRUE(pinned) << pinned.error().message();
    EXPECT_EQ(pinned->state().threads, 2u);
    const auto free = Decoder::from_avcc(record);
    ASSERT_TRUE(free) << free.error().message();
    EXPECT_EQ(free->state().threads, std::min(16u, static_cast<unsigned>(CPU_COUNT(&all))));
}

class Dispatch : public ::testing::Test {
protected:
    Stream st;
    Decoder d = Decoder::with_threads(1);
    void SetUp() override {
        d.state().shared->slice_data = testing::stand_in_slice_data;
        ASSERT_TRUE(d.handle_nal(sps_nal(*st.sps), 0));
        ASSERT_TRUE(d.handle_nal(pps_nal(*st.pps), 0));
    }
    std::string fails(const Bytes& sample) {
        const auto r = d.decode(sample, 0);
        return r ? std::string("ok") : r.error().message();
    }
    std::uint32_t pictures_started() const { return d.state().next_frame_id - 1; }
};

TEST_F(Dispatch, IgnoredUnitsStartNothing) {
    const Bytes sei{0x06, 0x05, 0x01, 0x00, 0x80};
    const Bytes aud{0x09, 0xF0};
    EXPECT_EQ(fails(annexb({sei, aud, Bytes{0x0C, 0xFF}})), "ok");
    EXPECT_EQ(pictures_started(), 0u);
}

TEST_F(Dispatch, RefusalsTable) {
    params::Pps fmo = test_pps();
    fmo.pic_parameter_set_id = 1;
    fmo.num_slice_groups = 2;
    fmo.slice_group_map_type = 1;
    params::Sps deep = test_sps();
    deep.profile_idc = 110;
    deep.seq_parameter_set_id = 1;
    deep.bit_depth_luma = deep.bit_depth_chroma = 10;
    params::Pps deep_pps = test_pps();
    deep_pps.pic_parameter_set_id = 2;
    deep_pps.seq_parameter_set_id = 1;
    ASSERT_TRUE(d.handle_nal(pps_nal(fmo), 0));
    ASSERT_TRUE(d.handle_nal(sps_nal(deep), 0));
    ASSERT_TRUE(d.handle_nal(pps_nal(deep_pps), 0));

    SliceHeader h = st.header(slice::I, 0, 0, true);
    h.pic_parameter_set_id = 1;
    const Bytes fmo_slice = st.nal(h);
    h.pic_parameter_set_id = 2;
    const Bytes deep_slice = st.nal(h);
    h.pic_parameter_set_id = 3;
    const Bytes missing = st.nal(h);
    SliceHeader sp = st.header(slice::SP, 1, 2);
    const Bytes sp_slice = st.nal(sp);

    struct Case {
        Bytes sample;
        const char* text;
    };
    const Case cases[] = {
        {annexb({Bytes{0x85, 0x00}}), "invalid bitstream: forbidden_zero_bit set"},
        {annexb({Bytes{0x22, 0x00}}), "unsupported: data partitioning (Extended profile)"},
        {annexb({Bytes{0x24, 0x00}}), "unsupported: data partitioning (Extended profile)"},
        {annexb({fmo_slice}), "unsupported: slice groups (FMO)"},
        {annexb({deep_slice}), "unsupported: bit depth luma 10 chroma 10 (only 8-bit is implemented)"},
        {annexb({missing}), "missing parameter set: PPS 3"},
        {annexb({sp_slice}), "unsupported: SP/SI slices"},
        {annexb({st.idr(5)}), "invalid bitstream: stream does not start with the first slice of a picture"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails(c.sample), c.text);
    EXPECT_EQ(pictures_started(), 0u);
    // After a decoded picture, a slice that does not start at macroblock 0 starts a new picture;
    // its first five macroblocks are concealed and reported.
    EXPECT_EQ(fails(annexb({st.idr()})), "ok");
    SliceHeader later = st.header(slice::I, 1, 2);
    later.first_mb_in_slice = 5;
    EXPECT_EQ(fails(annexb({st.nal(later)})), "invalid bitstream: picture has macroblocks that no slice decoded");
    EXPECT_EQ(pictures_started(), 2u);
}

TEST_F(Dispatch, StreamStartingWithPAndRecovery) {
    EXPECT_EQ(fails(annexb({st.nal(st.header(slice::P, 1, 2))})),
              "invalid bitstream: no reference pictures available for inter slice");
    // The picture was started and submitted without slices.
    EXPECT_EQ(pictures_started(), 1u);
    EXPECT_FALSE(d.state().pending);
    EXPECT_EQ(fails(annexb({st.idr()})), "ok");
    EXPECT_EQ(fails(annexb({st.nal(st.header(slice::P, 1, 2))})), "ok");
    EXPECT_EQ(pictures_started(), 3u);
}

TEST_F(Dispatch, SlicesGroupIntoPictures) {
    SliceHeader second = st.header(slice::I, 0, 0, true);
    second.first_mb_in_slice = 6;
    second.slice_type = 7;
    ASSERT_TRUE(d.handle_nal(st.idr(), 0));
    ASSERT_TRUE(d.handle_nal(st.nal(second), 0));
    ASSERT_TRUE(d.state().pending);
    EXPECT_EQ(d.state().pending->slices.size(), 2u);
    // first_mb_in_slice 0 always begins a new picture, even with an equal header.
    ASSERT_TRUE(d.handle_nal(st.idr(), 0));
    EXPECT_EQ(d.state().pending->slices.size(), 1u);
    EXPECT_EQ(pictures_started(), 2u);
    // A redundant slice is dropped.
    st.pps->redundant_pic_cnt_present_flag = true;
    st.pps->pic_parameter_set_id = 4;
    ASSERT_TRUE(d.handle_nal(pps_nal(*st.pps), 0));
    SliceHeader red = st.header(slice::I, 0, 0, true);
    red.pic_parameter_set_id = 4;
    red.redundant_pic_cnt = 1;
    ASSERT_TRUE(d.handle_nal(st.nal(red), 0));
    EXPECT_EQ(pictures_started(), 2u);
    EXPECT_EQ(d.state().pending->slices.size(), 1u);
}

TEST_F(Dispatch, ReferenceListsReachTheSlices) {
    ASSERT_EQ(fails(annexb({st.idr()})), "ok");
    ASSERT_EQ(fails(annexb({st.nal(st.header(slice::P, 1, 4))})), "ok");
    SliceHeader b = st.header(slice::B, 2, 2, false, 0);
    b.num_ref_idx_active_override_flag = true;
    b.num_ref_idx_l0_active = 2;
    b.num_ref_idx_l1_active = 2;
    ASSERT_TRUE(d.handle_nal(st.nal(b), 0));
    const auto& job = d.state().pending->slices.at(0);
    ASSERT_EQ(job.ref_lists.list0.size(), 2u);
    ASSERT_EQ(job.ref_lists.list1.size(), 2u);
    EXPECT_EQ(job.ref_lists.list0[0].frame->poc, 0);  // before the current POC 2
    EXPECT_EQ(job.ref_lists.list1[0].frame->poc, 4);  // after it
    // A modification list longer than the list fails the slice and leaves the picture.
    SliceHeader bad = b;
    bad.first_mb_in_slice = 3;
    bad.ref_pic_list_mods[0] = {{0, 0}, {0, 0}, {0, 0}};
    const auto r = d.handle_nal(st.nal(bad), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: too many ref_pic_list_modification entries");
    EXPECT_EQ(d.state().pending->slices.size(), 1u);
}

// P slices are not refused for a list-1 default above 16 in their PPS.
TEST_F(Dispatch, PSlicesIgnoreTheListOneDefault) {
    st.pps->num_ref_idx_l1_default_active = 17;
    ASSERT_TRUE(d.handle_nal(pps_nal(*st.pps), 0));
    EXPECT_EQ(fails(annexb({st.idr()})), "ok");
    EXPECT_EQ(fails(annexb({st.nal(st.header(slice::P, 1, 2))})), "ok");
    EXPECT_EQ(fails(annexb({st.nal(st.header(slice::B, 2, 1, false, 0))})),
              "invalid bitstream: num_ref_idx_active out of range");
}

TEST_F(Dispatch, ResentSpsKeepsTheBuffer) {
    ASSERT_EQ(fails(annexb({st.idr()})), "ok");
    const auto first = d.state().sps_table[0];
    ASSERT_EQ(fails(annexb({sps_nal(*st.sps), pps_nal(*st.pps), st.nal(st.header(slice::P, 1, 2))})), "ok");
    EXPECT_NE(d.state().sps_table[0], first);
    EXPECT_EQ(d.state().dpb.entries.size(), 2u);
    // Another size empties it.
    params::Sps wider = *st.sps;
    wider.pic_width_in_mbs = 5;
    st.sps = std::make_shared<params::Sps>(wider);
    const auto out = d.decode(annexb({sps_nal(wider), pps_nal(*st.pps), st.idr()}), 0);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(d.state().dpb.entries.size(), 1u);
    // Both earlier pictures were output, finished, in order (without a pool every picture is
    // complete when decode returns).
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ(out->at(0).width, 64u);
    EXPECT_TRUE(d.state().output_queue.empty());
}

TEST_F(Dispatch, FrameNumGapIsFilled) {
    ASSERT_EQ(fails(annexb({st.idr()})), "ok");
    // frame_num 0 -> 3: two placeholders (max_num_ref_frames 2), picture order state advanced.
    ASSERT_EQ(fails(annexb({st.nal(st.header(slice::P, 3, 6))})), "ok");
    int placeholders = 0;
    for (const auto& e : d.state().dpb.entries) placeholders += e.non_existing;
    EXPECT_EQ(placeholders, 1);  // the current picture's window removed the older one
    EXPECT_EQ(d.state().prev_ref_frame_num, 3u);
    EXPECT_EQ(d.state().poc_state.prev_frame_num, 3u);
}

}  // namespace
}  // namespace plenk::video::h264::decode
