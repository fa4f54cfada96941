// The screen movie from synthetic BGRX frames, read back with ffprobe and ffmpeg: its stream
// description, every frame decoded once at its time on the 1/60000 s grid, frames without new
// pixels adding nothing, the last sample lasting to the stop, the movie box after the media
// data, the queue dropping and counting when full, and failures as notices.
#include "orvo_capture/recording_output.hpp"

#include "orvo_capture/channel.hpp"
#include "orvo_capture/notice.hpp"
#include "orvo_encode/yuv.hpp"
#include "orvo_platform/camera.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include "export_probe.hpp"
#include "movie_probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace orvo::capture {
namespace {

using platform::FrameStatus;
using platform::ScreenFrame;
using test_support::run;

constexpr int kBits = 8;            // the frame id, drawn as bands across the top half
constexpr std::size_t kPadding = 64;  // bytes after each row
constexpr std::uint32_t kSmallW = 96, kSmallH = 54;  // what the frames are scaled to when read back

// Frames made for the test, whose pool slots count their releases.
struct Frames {
    std::uint32_t width, height;
    std::shared_ptr<std::atomic<int>> released = std::make_shared<std::atomic<int>>(0);

    // Top half: the id's bits as white and black bands, least significant first; bottom
    // half: pure red, which shows whether blue and red kept their places.
    ScreenFrame make(int id, std::int64_t host_ns, FrameStatus status = FrameStatus::complete) const {
        ScreenFrame f;
        f.status = status;
        f.host_time_ns = host_ns;
        if (status != FrameStatus::complete && status != FrameStatus::started) return f;
        const std::size_t stride = std::size_t{width} * 4 + kPadding;
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(stride * height, 0x55);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = pixels->data() + y * stride + 4 * x;
                const bool bit = (id >> (x * kBits / width)) & 1;
                const std::uint8_t level = bit ? 255 : 0;
                if (y < height / 2) {
                    p[0] = p[1] = p[2] = level;
                } else {
                    p[0] = 0, p[1] = 0, p[2] = 255;  // B, G, R
                }
                p[3] = 0x99;
            }
        }
        f.pixels = *pixels;
        f.width = width;
        f.height = height;
        f.stride = stride;
        auto counter = released;
        f.slot = std::shared_ptr<const void>(pixels.get(), [pixels, counter](const void*) { ++*counter; });
        return f;
    }
};

// The decoded frames in presentation order: their ids, whether the bottom half is red, and the
// presentation times and durations on the movie's grid.
struct Decoded {
    std::vector<int> ids;
    std::vector<bool> red;
    std::vector<std::int64_t> pts, durations;
};

Decoded read_back(const std::string& path) {
    Decoded d;
    auto listed = testing::packets(path);
    d.pts = std::move(listed.pts);
    d.durations = std::move(listed.durations);
    const auto raw = run({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-vf",
                          "scale=" + std::to_string(kSmallW) + ":" + std::to_string(kSmallH), "-pix_fmt", "rgb24", "-f",
                          "rawvideo", "-"});
    const std::size_t frame = std::size_t{kSmallW} * kSmallH * 3;
    EXPECT_EQ(raw.out.size() % frame, 0u);
    for (std::size_t at = 0; at + frame <= raw.out.size(); at += frame) {
        auto px = [&](std::uint32_t x, std::uint32_t y, int c) {
            return static_cast<std::uint8_t>(raw.out[at + (std::size_t{y} * kSmallW + x) * 3 + std::size_t(c)]);
        };
        int id = 0;
        for (int b = 0; b < kBits; ++b) {
            const auto x = static_cast<std::uint32_t>((2 * b + 1) * kSmallW / (2 * kBits));
            if (px(x, kSmallH / 4, 1) > 128) id |= 1 << b;
        }
        d.ids.push_back(id);
        const std::uint32_t y = 3 * kSmallH / 4, x = kSmallW / 2;
        d.red.push_back(px(x, y, 0) > 200 && px(x, y, 1) < 60 && px(x, y, 2) < 60);
    }
    return d;
}

std::string notice_text(const std::optional<Notice>& n) {
    if (!n) return "no notice";
    if (const auto* f = std::get_if<Notice::Failed>(&n->value)) return "failed: " + f->message;
    return "finished";
}

constexpr std::int64_t kHostStart = 5'000'000'000'123;  // an arbitrary host clock reading

TEST(RecordingOutputTest, FramesBecomeSamplesAtTheirHostTimes) {
    struct Step {
        std::int64_t after_ns;  // since the previous frame
        FrameStatus status;
    };
    struct Case {
        std::uint32_t width, height, fps;
        std::vector<Step> steps;
        std::int64_t stop_after_ns;  // after the last frame
    };
    const std::int64_t t30 = 33'333'333, t60 = 16'666'667;
    std::vector<Step> busy, still;
    for (int i = 0; i < 75; ++i) busy.push_back({i == 0 ? 0 : t30 + (i % 3) * 1'000'123, FrameStatus::complete});
    // A scene that stops changing for a second and a half, then moves again; idle, blank and
    // suspended ticks come between.
    for (int i = 0; i < 10; ++i) still.push_back({i == 0 ? 0 : t60, FrameStatus::complete});
    for (int i = 0; i < 90; ++i) still.push_back({t60, i % 30 == 7 ? FrameStatus::blank : FrameStatus::idle});
    still.push_back({t60, FrameStatus::suspended});
    for (int i = 0; i < 20; ++i) still.push_back({t60, i == 0 ? FrameStatus::started : FrameStatus::complete});
    const Case cases[] = {
        {640, 360, 30, busy, 500'000'000},
        {322, 182, 60, still, 2'000'000'000},  // a size not a multiple of 16, a long last sample
        {1920, 1080, 30, std::vector<Step>(busy.begin(), busy.begin() + 12), t30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        test_support::TempDir dir;
        const std::string path = dir.file("screen.mp4");
        auto [sender, receiver] = make_channel<Notice>();
        auto output = RecordingOutput::start({dir / "screen.mp4", c.width, c.height, c.fps, 256}, sender);
        ASSERT_TRUE(output) << output.error().to_string();
        const Frames frames{c.width, c.height};
        std::int64_t t = kHostStart;
        std::vector<std::int64_t> want_pts;
        int pushed = 0;
        for (const Step& s : c.steps) {
            t += s.after_ns;
            const bool pixels = s.status == FrameStatus::complete || s.status == FrameStatus::started;
            ASSERT_TRUE((*output)->push(frames.make(pixels ? int(want_pts.size()) : 0, t, s.status)));
            if (pixels) want_pts.push_back(grid_ticks(t - kHostStart));
            pushed += pixels;
        }
        const std::int64_t stop = t + c.stop_after_ns;
        (*output)->stop(stop);
        EXPECT_EQ(notice_text(receiver.receive_for(std::chrono::seconds(60))), "finished");
        EXPECT_EQ((*output)->counts().written, std::uint64_t(pushed));
        EXPECT_EQ((*output)->counts().dropped, 0u);
        EXPECT_EQ(frames.released->load(), pushed) << "every pool slot given back";

        auto v = encode::testing::probe(path, {"-select_streams", "v:0", "-show_streams"});
        encode::testing::expect_h264_description(v);
        EXPECT_EQ(v["streams_stream_0_time_base"], "1/60000");
        EXPECT_EQ(v["streams_stream_0_width"], std::to_string(c.width));
        EXPECT_EQ(v["streams_stream_0_height"], std::to_string(c.height));
        EXPECT_EQ(v["streams_stream_0_duration_ts"], std::to_string(grid_ticks(stop - kHostStart)));
        encode::testing::expect_silent_variable_rate_decode(path);
        EXPECT_EQ(testing::top_boxes(path), (std::vector<std::string>{"ftyp", "free", "mdat", "moov"}));

        const Decoded d = read_back(path);
        std::vector<int> want_ids(want_pts.size());
        for (std::size_t i = 0; i < want_ids.size(); ++i) want_ids[i] = int(i);
        EXPECT_EQ(d.ids, want_ids) << "every frame once, in order";
        EXPECT_EQ(d.red, std::vector<bool>(want_pts.size(), true));
        EXPECT_EQ(d.pts, want_pts);
        ASSERT_EQ(d.durations.size(), want_pts.size());
        EXPECT_EQ(d.durations.back(), grid_ticks(stop - kHostStart) - want_pts.back()) << "the last lasts to the stop";
        for (std::size_t i = 0; i + 1 < want_pts.size(); ++i) {
            ASSERT_EQ(d.durations[i], want_pts[i + 1] - want_pts[i]) << i;
        }
    }
}

// Frames pushed faster than the encoder takes them: those a full queue refuses are counted,
// their slots given back at once, and the movie holds exactly the frames that were taken.
TEST(RecordingOutputTest, AFullQueueDropsAndCountsTheFrame) {
    test_support::TempDir dir;
    const std::string path = dir.file("screen.mp4");
    auto [sender, receiver] = make_channel<Notice>();
    auto output = RecordingOutput::start({dir / "screen.mp4", 1280, 720, 30, 2}, sender);
    ASSERT_TRUE(output) << output.error().to_string();
    const Frames frames{1280, 720};
    constexpr int kPushed = 40;
    std::vector<ScreenFrame> made;
    for (int i = 0; i < kPushed; ++i) made.push_back(frames.make(i, kHostStart + i * std::int64_t{33'333'333}));
    std::vector<int> taken;
    std::uint64_t refused = 0;
    for (int i = 0; i < kPushed; ++i) {
        const int before = frames.released->load();
        if ((*output)->push(std::move(made[std::size_t(i)]))) {
            taken.push_back(i);
        } else {
            ++refused;
            EXPECT_GT(frames.released->load(), before) << "a refused frame's slot comes back with the refusal";
        }
    }
    EXPECT_GT(refused, 0u) << "forty frames in a row overflow a queue of two";
    (*output)->stop(kHostStart + kPushed * std::int64_t{33'333'333});
    EXPECT_EQ(notice_text(receiver.receive_for(std::chrono::seconds(60))), "finished");
    EXPECT_FALSE((*output)->push(frames.make(99, kHostStart + 99 * std::int64_t{33'333'333}))) << "after the stop";
    EXPECT_EQ((*output)->counts().dropped, refused + 1);
    EXPECT_EQ((*output)->counts().written, taken.size());
    EXPECT_EQ(frames.released->load(), kPushed + 1);
    EXPECT_EQ(read_back(path).ids, taken);
}

TEST(RecordingOutputTest, FailuresArriveAsNotices) {
    struct Case {
        const char* name;
        std::vector<ScreenFrame> frames;
        std::string notice;
    };
    const Frames right{64, 48}, wrong{64, 50};
    std::vector<Case> cases;
    cases.push_back({"no frame before the stop", {}, "failed: the screen recording received no frame"});
    {
        std::vector<ScreenFrame> f;
        f.push_back(right.make(0, kHostStart));
        f.push_back(wrong.make(1, kHostStart + 40'000'000));
        f.push_back(right.make(2, kHostStart + 80'000'000));
        cases.push_back({"a frame of another size", std::move(f),
                         "failed: a screen frame's size differs from the recording's"});
    }
    {
        std::vector<ScreenFrame> f;
        f.push_back(right.make(0, kHostStart));
        f.back().pixels = f.back().pixels.first(f.back().pixels.size() - 65);
        cases.push_back({"a frame shorter than its rows", std::move(f), "failed: BGRX frame has 15295 bytes; expected 15296"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        auto [sender, receiver] = make_channel<Notice>();
        auto output = RecordingOutput::start({dir / "screen.mp4", 64, 48, 30, 8}, sender);
        ASSERT_TRUE(output) << output.error().to_string();
        for (ScreenFrame& f : c.frames) (*output)->push(std::move(f));
        (*output)->stop(kHostStart + 1'000'000'000);
        EXPECT_EQ(notice_text(receiver.receive_for(std::chrono::seconds(30))), c.notice);
        EXPECT_EQ(notice_text(receiver.receive_for(std::chrono::milliseconds(200))), "no notice") << "one notice only";
    }
    {
        // Dropped without a stop: the thread ends, every slot comes back and nothing is announced.
        test_support::TempDir dir;
        auto [sender, receiver] = make_channel<Notice>();
        auto output = RecordingOutput::start({dir / "screen.mp4", 64, 48, 30, 8}, sender);
        ASSERT_TRUE(output) << output.error().to_string();
        const Frames frames{64, 48};
        for (int i = 0; i < 5; ++i) (*output)->push(frames.make(i, kHostStart + i * 40'000'000));
        output->reset();
        EXPECT_EQ(frames.released->load(), 5);
        EXPECT_EQ(notice_text(receiver.receive_for(std::chrono::milliseconds(200))), "no notice");
    }
    test_support::TempDir dir;
    dir.write("screen.mp4", "taken");
    auto [sender, receiver] = make_channel<Notice>();
    auto existing = RecordingOutput::start({dir / "screen.mp4", 64, 48, 30, 8}, sender);
    ASSERT_FALSE(existing);
    EXPECT_EQ(existing.error().to_string(), "File exists");
    EXPECT_EQ(dir.read("screen.mp4"), "taken");
}

// Camera pictures whose times bring two nearer than a frame: a picture woken late, then one on
// time. ffmpeg counting the movie in frames at its rate (as its null output does) must see each
// at a frame time of its own; a picture that would share one with the picture before is left
// out, every other keeps its own time.
TEST(RecordingOutputTest, ACameraPictureNearerThePictureBeforesFrameTimeThanItsOwnIsLeftOut) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> at_ns;  // after the first picture
        std::vector<int> kept;           // the pictures in the movie
    };
    const std::int64_t f = 33'333'333;
    const std::vector<Case> cases = {
        {"on its cadence", {0, f, 2 * f, 4 * f, 5 * f}, {0, 1, 2, 3, 4}},
        {"one late, then one on time", {0, f, 2 * f + 20'000'000, 3 * f, 4 * f, 5 * f}, {0, 1, 2, 4, 5}},
        {"evenly late", {0, f + 20'000'000, 2 * f + 20'000'000, 3 * f + 20'000'000, 4 * f + 20'000'000}, {0, 1, 2, 3, 4}},
        {"evenly late, then one on time", {0, f + 20'000'000, 2 * f + 20'000'000, 3 * f}, {0, 1, 2}},
        {"a gap and one nearly a frame late", {0, 3 * f + 30'000'000, 4 * f, 5 * f}, {0, 1, 3}},
        {"jitter", {0, f + 2'000'000, 2 * f - 3'000'000, 3 * f + 25'000'000, 4 * f + 1'000'000, 5 * f}, {0, 1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const std::string path = dir.file("webcam.mp4");
        auto [sender, receiver] = make_channel<Notice>();
        auto output = RecordingOutput::start({dir / "webcam.mp4", 64, 48, 30, 64}, sender);
        ASSERT_TRUE(output) << output.error().to_string();
        const Frames frames{64, 48};
        for (std::size_t i = 0; i < c.at_ns.size(); ++i) {
            // The picture of frame i, as a camera gives it.
            const ScreenFrame drawn = frames.make(int(i), 0);
            encode::YuvPicture yuv = encode::YuvPicture::with_size(64, 48);
            ASSERT_TRUE(encode::bgrx_to_yuv420(drawn.pixels, drawn.stride, yuv));
            auto picture = std::make_shared<platform::CameraPicture>(platform::CameraPicture::with_size(64, 48));
            picture->y = yuv.y;
            picture->u = yuv.u;
            picture->v = yuv.v;
            picture->host_time_ns = kHostStart + c.at_ns[i];
            picture->duration_ns = f;
            ASSERT_TRUE((*output)->push(std::move(picture)));
        }
        (*output)->stop(kHostStart + c.at_ns.back() + f);
        EXPECT_EQ(notice_text(receiver.receive_for(std::chrono::seconds(30))), "finished");
        EXPECT_EQ((*output)->counts().written, c.kept.size());
        EXPECT_EQ((*output)->counts().dropped, c.at_ns.size() - c.kept.size());
        std::vector<std::int64_t> want_pts;
        for (const int k : c.kept) want_pts.push_back(grid_ticks(c.at_ns[std::size_t(k)]));
        const Decoded d = read_back(path);
        EXPECT_EQ(d.ids, c.kept);
        EXPECT_EQ(d.pts, want_pts) << "the pictures kept keep their times";
        const auto decoded = run({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, test_support::Stderr::join);
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.out, "");
    }
}

TEST(RecordingOutputTest, HostTimesRoundToTheNearestTick) {
    struct Case {
        std::int64_t ns, ticks;
    };
    for (const Case& c : {Case{0, 0}, Case{8'333, 0}, Case{8'334, 1}, Case{16'666, 1}, Case{1'000'000'000, 60000},
                          Case{-8'334, -1}, Case{3'600'000'000'000, 216'000'000}}) {
        EXPECT_EQ(grid_ticks(c.ns), c.ticks) << c.ns;
    }
}

}  // namespace
}  // namespace orvo::capture
