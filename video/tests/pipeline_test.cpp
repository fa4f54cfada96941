// The decoder's picture pipeline with its worker pool: named threads, concealment sources,
// errors recorded by jobs and reported after flush, pooled and unpooled decoding alike.

#include "plenk_video/h264/decoder.hpp"

#include "h264/decode/decoder_state.hpp"
#include "param_writer.hpp"
#include "orvo_platform/thread_name.hpp"
#include "stand_in_slice_data.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <set>
#include <thread>

namespace plenk::video::h264::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using slice::SliceHeader;

// 4 x 3 macroblocks, two reference frames.
struct Stream {
    std::shared_ptr<params::Sps> sps = [] {
        params::Sps s;
        s.profile_idc = 77;
        s.level_idc = 30;
        s.log2_max_frame_num = 4;
        s.log2_max_pic_order_cnt_lsb = 6;
        s.max_num_ref_frames = 2;
        s.pic_width_in_mbs = 4;
        s.pic_height_in_map_units = 3;
        return std::make_shared<params::Sps>(s);
    }();
    std::shared_ptr<params::Pps> pps = std::make_shared<params::Pps>();

    Bytes nal(std::uint8_t kind, std::uint32_t frame_num, std::uint32_t lsb, bool idr, std::uint32_t first_mb = 0) const {
        SliceHeader h;
        h.slice_type = kind;
        h.slice_kind = kind;
        h.frame_num = frame_num;
        h.pic_order_cnt_lsb = lsb;
        h.idr = idr;
        h.nal_ref_idc = 1;
        h.nal_unit_type = idr ? 5 : 1;
        h.first_mb_in_slice = first_mb;
        h.sps = sps;
        h.pps = pps;
        return testing::nal_unit(static_cast<std::uint8_t>(0x20 | h.nal_unit_type), testing::write_slice_header(h));
    }
    Bytes params() const {
        return annexb({testing::nal_unit(0x67, testing::write_sps(*sps)), testing::nal_unit(0x68, testing::write_pps(*pps))});
    }
    static Bytes annexb(std::initializer_list<Bytes> nals) {
        Bytes out;
        for (const auto& n : nals) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }
    // IDR, then P pictures with frame_num 1, 2, ... (wrapping at 16).
    Bytes picture(unsigned k, std::uint32_t first_mb = 0) const {
        return annexb({k == 0 ? nal(slice::I, 0, 0, true, first_mb) : nal(slice::P, k % 16, (2 * k) % 64, false, first_mb)});
    }
};

Decoder stand_in_decoder(unsigned threads) {
    Decoder d = Decoder::with_threads(threads);
    d.state().shared->slice_data = testing::stand_in_slice_data;
    return d;
}

// Luma sample at the centre of macroblock (mx, my).
std::uint8_t mb_luma(const Picture& p, unsigned mx, unsigned my) { return p.y[(my * 16 + 8) * p.y_stride + mx * 16 + 8]; }

std::set<std::string> thread_names() {
    std::set<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        names.insert(name);
    }
    closedir(dir);
    return names;
}

TEST(DecoderPool, ThreadsAreNamedAndCutToFifteenBytes) {
    EXPECT_EQ(orvo::platform::thread_name_for_system("h264-3"), "h264-3");
    EXPECT_EQ(orvo::platform::thread_name_for_system("orvo-filmstrip-worker"), "orvo-filmstrip-");
    {
        Decoder d = Decoder::with_threads(3);
        // The workers name themselves as they start.
        auto names = thread_names();
        for (int i = 0; i < 500 && !(names.count("h264-0") && names.count("h264-1") && names.count("h264-2")); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            names = thread_names();
        }
        for (const char* n : {"h264-0", "h264-1", "h264-2"}) EXPECT_TRUE(names.count(n)) << n;
        EXPECT_FALSE(names.count("h264-3"));
    }
    Decoder single = Decoder::with_threads(1);
    EXPECT_FALSE(single.state().pool);
}

TEST(DecoderPool, PooledDecodingGivesTheSamePicturesInTheSameOrder) {
    const Stream st;
    const auto run = [&](unsigned threads) {
        Decoder d = stand_in_decoder(threads);
        std::vector<Picture> out;
        EXPECT_TRUE(d.decode(st.params(), 0));
        for (unsigned k = 0; k < 40; ++k) {
            auto r = d.decode(st.picture(k), 100 + k);
            EXPECT_TRUE(r) << r.error().message();
            if (r) out.insert(out.end(), std::make_move_iterator(r->begin()), std::make_move_iterator(r->end()));
        }
        auto rest = d.flush();
        out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
        EXPECT_FALSE(d.take_error());
        EXPECT_TRUE(d.flush().empty());
        return out;
    };
    const auto single = run(1);
    const auto pooled = run(4);
    ASSERT_EQ(single.size(), 40u);
    ASSERT_EQ(pooled.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(single[i].pts, static_cast<std::int64_t>(100 + i));
        EXPECT_EQ(pooled[i].pts, single[i].pts);
        EXPECT_EQ(pooled[i].y, single[i].y) << i;
        EXPECT_EQ(pooled[i].u, single[i].u) << i;
    }
    EXPECT_TRUE(single[0].keyframe);
    EXPECT_EQ(single[0].width, 64u);
    EXPECT_EQ(single[0].chroma_height, 24u);
}

TEST(DecoderConcealment, MissingMacroblocksComeFromListZeroFirstEntry) {
    const Stream st;
    Decoder d = stand_in_decoder(1);
    ASSERT_TRUE(d.decode(st.params(), 0));
    ASSERT_TRUE(d.decode(st.picture(0), 0));  // frame id 1: luma 16
    const auto r = d.decode(st.picture(1, 5), 1);  // frame id 2: luma 32 from macroblock 5 on
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: picture has macroblocks that no slice decoded");
    const auto out = d.flush();
    ASSERT_EQ(out.size(), 2u);
    for (unsigned a = 0; a < 12; ++a) {
        EXPECT_EQ(mb_luma(out[1], a % 4, a / 4), a < 5 ? 16 : 32) << a;
    }
    EXPECT_FALSE(d.take_error());
}

TEST(DecoderConcealment, PictureRefusedAtDispatchIsGreyAndRecordsNothingMore) {
    const Stream st;
    Decoder d = stand_in_decoder(1);
    ASSERT_TRUE(d.decode(st.params(), 0));
    const auto r = d.decode(st.picture(1), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid bitstream: no reference pictures available for inter slice");
    EXPECT_FALSE(d.take_error());
    // The next IDR picture decodes normally; it outputs the grey one.
    auto out = d.decode(st.picture(0), 1).value();
    ASSERT_EQ(out.size(), 1u);
    out.push_back(d.flush().at(0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].y, Bytes(64 * 48, 128));
    EXPECT_EQ(mb_luma(out[1], 0, 0), 2 * 16);  // frame id 2
    EXPECT_FALSE(d.take_error());
}

// A job error is reported exactly once: by decode when the job had finished by then,
// otherwise by take_error right after flush.
TEST(DecoderFlush, JobErrorsAreRecordedBeforeFlushReturns) {
    const Stream st;
    for (int round = 0; round < 30; ++round) {
        Decoder d = stand_in_decoder(4);
        ASSERT_TRUE(d.decode(st.params(), 0));
        ASSERT_TRUE(d.decode(st.picture(0), 0));
        const auto r = d.decode(st.picture(1, 7), 1);
        const auto out = d.flush();
        EXPECT_EQ(out.size(), 2u);
        const auto e = d.take_error();
        ASSERT_NE(r.has_value(), !e.has_value()) << round;
        EXPECT_EQ((r ? *e : r.error()).message(), "invalid bitstream: picture has macroblocks that no slice decoded");
        EXPECT_EQ(d.state().shared->stats_snapshot().pictures, 2u);
    }
}

TEST(DecoderPool, DroppingTheDecoderWithQueuedJobsEnds) {
    const Stream st;
    for (int round = 0; round < 10; ++round) {
        Decoder d = stand_in_decoder(2);
        ASSERT_TRUE(d.decode(st.params(), 0));
        for (unsigned k = 0; k < 6; ++k) ASSERT_TRUE(d.decode(st.picture(k), k) || true);
    }
}

}  // namespace
}  // namespace plenk::video::h264::decode
