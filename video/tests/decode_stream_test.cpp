// The decoder on real CAVLC streams made here with Debian's x264: output order against
// ffprobe, the per-call picture limit, the memory budget, the hold-back rule and flushing.

#include "h264/decode/decoder_state.hpp"
#include "h264_input.hpp"
#include "plenk_video/h264/decoder.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace plenk::video::h264::decode {
namespace {

using orvo::test_support::TempDir;
using tools::H264Sample;

std::string make_stream(const TempDir& dir, const std::string& name, const std::string& size, int frames,
                        const std::string& x264_args) {
    const std::string y4m = (dir / (name + ".y4m")).string(), out = (dir / (name + ".264")).string();
    const auto src = orvo::test_support::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
                                               "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", "-f",
                                               "yuv4mpegpipe", "-y", y4m},
                                              orvo::test_support::Stderr::join);
    EXPECT_TRUE(src.ok()) << src.out;
    std::vector<std::string> x264{"x264", "--quiet", "--no-progress", "--no-cabac"};
    for (std::string& word : orvo::test_support::words(x264_args)) x264.push_back(std::move(word));
    x264.insert(x264.end(), {"-o", out, y4m});
    const auto enc = orvo::test_support::run(x264, orvo::test_support::Stderr::join);
    EXPECT_TRUE(enc.ok()) << enc.out;
    return out;
}

std::vector<H264Sample> access_units(const std::string& path) {
    auto input = tools::read_h264_input(path);
    EXPECT_TRUE(input.has_value());
    return input ? input->samples : std::vector<H264Sample>{};
}

std::string ffmpeg_pictures(const std::string& path) {
    const auto r = orvo::test_support::run({"ffmpeg", "-v", "error", "-flags", "unaligned", "-i", path, "-f", "rawvideo", "-"});
    EXPECT_TRUE(r.ok());
    return r.out;
}

void append(std::string& out, const std::vector<Picture>& pictures, std::vector<std::int64_t>* order = nullptr) {
    for (const Picture& p : pictures) {
        for (const auto* plane : {&p.y, &p.u, &p.v}) out.append(plane->begin(), plane->end());
        if (order) order->push_back(p.pts);
    }
}

struct Decoded {
    std::string bytes;
    std::vector<std::int64_t> order;  // pts = access unit index
};

Decoded decode_all(const std::vector<H264Sample>& aus, unsigned threads) {
    Decoder d = Decoder::with_threads(threads);
    Decoded out;
    for (const H264Sample& au : aus) {
        auto pictures = d.decode(au.bytes, au.pts);
        EXPECT_TRUE(pictures.has_value()) << pictures.error().message();
        if (pictures) append(out.bytes, *pictures, &out.order);
    }
    append(out.bytes, d.flush(), &out.order);
    const auto e = d.take_error();
    EXPECT_FALSE(e.has_value()) << e->message();
    return out;
}

TEST(RealStreams, OutputOrderIsFfprobes) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"pyramid", "--bframes 3 --b-pyramid normal --ref 3"},
        {"temporal", "--bframes 3 --b-pyramid strict --direct temporal --ref 2"},
        {"p-only", "--bframes 0 --ref 3"},
    };
    for (const auto& [name, args] : streams) {
        SCOPED_TRACE(name);
        const std::string path = make_stream(dir, name, "96x64", 12, args);
        const auto probe = orvo::test_support::run({"ffprobe", "-v", "error", "-show_entries", "frame=coded_picture_number", "-of", "flat", path});
        ASSERT_TRUE(probe.ok());
        std::vector<std::int64_t> expected;
        const std::regex field(R"(\.coded_picture_number=(\d+))");
        for (auto it = std::sregex_iterator(probe.out.begin(), probe.out.end(), field);
             it != std::sregex_iterator(); ++it) {
            expected.push_back(std::stoll((*it)[1].str()));
        }
        ASSERT_EQ(expected.size(), 12u);
        const auto aus = access_units(path);
        ASSERT_EQ(aus.size(), 12u);
        for (unsigned threads : {1u, 4u}) {
            EXPECT_EQ(decode_all(aus, threads).order, expected) << threads << " threads";
        }
    }
}

// With a worker pool the buffers go to each picture as it is submitted (its job copies it out
// as it finishes): every picture's planes are spares the caller held when it was submitted.
TEST(RealStreams, RecycledBuffersGoToEachPictureAtItsSubmission) {
    TempDir dir;
    const std::string path = make_stream(dir, "recycled", "96x64", 24, "--bframes 3 --b-pyramid normal --ref 3");
    const auto aus = access_units(path);
    Decoder d = Decoder::with_threads(4);
    std::string got;
    std::map<std::int64_t, std::set<const std::uint8_t*>> spares_at_submission;
    unsigned reused = 0;
    const auto take = [&](std::vector<Picture>& pictures) {
        append(got, pictures);
        for (Picture& p : pictures) {
            const auto& spares = spares_at_submission.at(p.pts);
            unsigned from_spares = 0;
            for (const auto* plane : {&p.y, &p.u, &p.v}) from_spares += spares.count(plane->data()) != 0;
            EXPECT_EQ(from_spares, std::min<std::size_t>(3, spares.size())) << p.pts;
            reused += from_spares;
            d.recycle(std::move(p));
        }
    };
    for (const H264Sample& au : aus) {
        auto& held = spares_at_submission[au.pts];
        for (const auto& plane : d.state().spare_planes) held.insert(plane.data());
        auto pictures = d.decode(au.bytes, au.pts);
        ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
        take(*pictures);
    }
    auto rest = d.flush();
    take(rest);
    EXPECT_FALSE(d.take_error().has_value());
    EXPECT_EQ(got, ffmpeg_pictures(path));
    // How many pictures come back before the later ones are submitted depends on when their
    // jobs end; past twice the in-flight limit the decoder hands out pictures anyway.
    EXPECT_GT(reused, 0u);
}

// Pictures given back all at once (as a caller does with the pictures of one call) keep their
// buffers for as many later pictures as may be in flight with the decoder's threads.
TEST(RealStreams, BuffersGivenBackAtOnceServeEveryPictureInFlight) {
    TempDir dir;
    const std::string path = make_stream(dir, "burst", "96x64", 24, "--bframes 3 --b-pyramid normal --ref 3");
    const auto aus = access_units(path);
    const std::string expected = ffmpeg_pictures(path);
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        Decoder d = Decoder::with_threads(threads);
        const auto decode_all = [&] {
            std::vector<Picture> all;
            for (const H264Sample& au : aus) {
                auto pictures = d.decode(au.bytes, au.pts);
                EXPECT_TRUE(pictures.has_value());
                if (pictures) std::move(pictures->begin(), pictures->end(), std::back_inserter(all));
            }
            for (Picture& p : d.flush()) all.push_back(std::move(p));
            return all;
        };
        std::vector<Picture> first = decode_all();
        ASSERT_EQ(first.size(), aus.size());
        for (Picture& p : first) d.recycle(std::move(p));
        // Every picture in flight (the threads and two more) has its three planes from them.
        const std::size_t kept = std::max<std::size_t>(12, 3 * (threads + 2));
        EXPECT_EQ(d.state().spare_planes.size(), kept);
        // Those kept stay alive (as spares, then in the pictures below), so no new allocation
        // can share an address with one; those dropped beyond the limit may.
        std::set<const std::uint8_t*> spares;
        for (const auto& plane : d.state().spare_planes) spares.insert(plane.data());
        // The stream again from its first (IDR) picture: the first pictures submitted take them.
        std::string got;
        const std::vector<Picture> second = decode_all();
        append(got, second);
        std::size_t reused = 0;
        for (const Picture& p : second) {
            for (const auto* plane : {&p.y, &p.u, &p.v}) reused += spares.count(plane->data());
        }
        EXPECT_EQ(reused, kept);
        EXPECT_EQ(got, expected);
    }
}

// Pictures given back after use lend their buffers to later pictures, whose samples are still
// ffmpeg's; unwanted leftovers are only kept up to the limit.
TEST(RealStreams, RecycledPictureBuffersServeLaterPictures) {
    TempDir dir;
    const std::string path = make_stream(dir, "recycled", "96x64", 12, "--bframes 3 --b-pyramid normal --ref 3");
    const auto aus = access_units(path);
    const std::string expected = ffmpeg_pictures(path);
    for (unsigned threads : {1u}) {
        SCOPED_TRACE(threads);
        Decoder d = Decoder::with_threads(threads);
        std::string got;
        std::set<const std::uint8_t*> given_back;
        unsigned reused = 0;
        // The addresses of the spares the decoder holds now: alive, so no new allocation can share
        // one (a plane dropped beyond the limit is freed, and its address may serve a new one).
        const auto spares_held = [&] {
            std::set<const std::uint8_t*> held;
            for (const auto& plane : d.state().spare_planes) held.insert(plane.data());
            return held;
        };
        // Each call's pictures take the spares held before it, as many as they need.
        const auto take = [&](std::vector<Picture>& pictures, const std::set<const std::uint8_t*>& spares_before) {
            append(got, pictures);
            unsigned batch_reused = 0;
            for (const Picture& p : pictures) {
                for (const auto* plane : {&p.y, &p.u, &p.v}) batch_reused += spares_before.count(plane->data()) != 0;
            }
            EXPECT_EQ(batch_reused, std::min(3 * pictures.size(), spares_before.size()));
            for (const auto* spare : spares_before) EXPECT_EQ(given_back.count(spare), 1u);
            reused += batch_reused;
            for (Picture& p : pictures) {
                for (const auto* plane : {&p.y, &p.u, &p.v}) given_back.insert(plane->data());
                d.recycle(std::move(p));
                EXPECT_TRUE(p.y.empty() && p.u.empty() && p.v.empty());
            }
        };
        for (const H264Sample& au : aus) {
            const auto spares = spares_held();
            auto pictures = d.decode(au.bytes, au.pts);
            ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
            take(*pictures, spares);
        }
        const auto spares = spares_held();
        auto rest = d.flush();
        take(rest, spares);
        EXPECT_FALSE(d.take_error().has_value());
        EXPECT_EQ(got, expected);
        EXPECT_GT(reused, 0u);
        EXPECT_LE(d.state().spare_planes.size(), d.state().max_spare_planes);
    }
}

TEST(RealStreams, SixtyFourPicturesInOneSampleDecodeTheSixtyFifthFails) {
    TempDir dir;
    const std::string path = make_stream(dir, "many", "32x32", 65, "--bframes 0 --keyint 30");
    const auto aus = access_units(path);
    ASSERT_EQ(aus.size(), 65u);
    const std::string reference = ffmpeg_pictures(path);
    const std::size_t picture = 32 * 32 * 3 / 2;
    ASSERT_EQ(reference.size(), 65 * picture);

    std::vector<std::uint8_t> first64, all65;
    for (std::size_t i = 0; i < aus.size(); ++i) {
        if (i < 64) first64.insert(first64.end(), aus[i].bytes.begin(), aus[i].bytes.end());
        all65.insert(all65.end(), aus[i].bytes.begin(), aus[i].bytes.end());
    }
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        Decoder ok = Decoder::with_threads(threads);
        std::string got;
        auto pictures = ok.decode(first64, 0);
        ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
        append(got, *pictures);
        append(got, ok.flush());
        EXPECT_FALSE(ok.take_error().has_value());
        EXPECT_EQ(got, reference.substr(0, 64 * picture));

        Decoder over = Decoder::with_threads(threads);
        auto refused = over.decode(all65, 0);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "invalid bitstream: too many pictures in one chunk");
        got.clear();
        append(got, over.flush());
        EXPECT_FALSE(over.take_error().has_value());
        EXPECT_EQ(got, reference.substr(0, 64 * picture)) << "the first 64 were started and decoded";
    }
}

TEST(RealStreams, MemoryBudgetRefusesPictureStartAndAdmitsTheExactNeed) {
    TempDir dir;
    const std::string path = make_stream(dir, "budget", "64x48", 3, "--bframes 0");
    const auto aus = access_units(path);
    ASSERT_EQ(aus.size(), 3u);

    Decoder d = Decoder::with_threads(2);
    d.state().memory_budget = 1;
    auto refused = d.decode(aus[0].bytes, 0);
    ASSERT_FALSE(refused.has_value());
    const std::string text = refused.error().message();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(
        R"(invalid bitstream: 64x48 pictures with (\d+) bytes in the decoder exceed the memory budget)")))
        << text;
    EXPECT_FALSE(d.state().pending.has_value());
    const std::uint64_t need = std::stoull(m[1].str());
    // One picture of 4,608 bytes now, the buffer at its nominal size and the in-flight limit.
    EXPECT_EQ(need % 4608, 0u);

    d.state().memory_budget = need;
    std::string got;
    for (const auto& au : aus) {
        auto pictures = d.decode(au.bytes, au.pts);
        ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
        append(got, *pictures);
    }
    append(got, d.flush());
    EXPECT_FALSE(d.take_error().has_value());
    EXPECT_EQ(got, ffmpeg_pictures(path));
}

TEST(RealStreams, HoldBackReorderingAndFlush) {
    TempDir dir;
    const std::string path = make_stream(dir, "reorder", "80x48", 12, "--bframes 3 --b-pyramid normal");
    const auto aus = access_units(path);
    const std::string reference = ffmpeg_pictures(path);
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        Decoder d = Decoder::with_threads(threads);
        std::string got;
        for (std::size_t i = 0; i < aus.size(); ++i) {
            auto pictures = d.decode(aus[i].bytes, aus[i].pts);
            ASSERT_TRUE(pictures.has_value()) << pictures.error().message();
            // The first picture is not due yet: the buffer still reorders.
            if (i == 0) {
                EXPECT_TRUE(pictures->empty());
            }
            if (threads == 1) {
                EXPECT_TRUE(d.state().output_queue.empty()) << "without a pool every released picture is complete";
            } else {
                EXPECT_LE(d.state().output_queue.size(), 2u * d.state().max_in_flight);
            }
            append(got, *pictures);
        }
        const auto rest = d.flush();
        EXPECT_FALSE(rest.empty());
        append(got, rest);
        EXPECT_TRUE(d.flush().empty());
        EXPECT_FALSE(d.take_error().has_value());
        EXPECT_EQ(got, reference);
    }
}

}  // namespace
}  // namespace plenk::video::h264::decode
