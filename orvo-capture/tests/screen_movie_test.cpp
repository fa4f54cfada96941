// The screen stream and the recording output together, as the recorder program drives them on
// Xvfb: the scene program's full-screen window changes at 15 frames a second and then stands
// still, the stream ticks at 30. The movie is read back with ffprobe and ffmpeg: its stream
// description, a silent decode, the scene's frame numbers from its cells in the decoded frames,
// each sample's time against the scene's logged draw, the box order, and the still end.
#include "orvo_capture/recording_output.hpp"
#include "orvo_test_support/movie_cells.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include "export_probe.hpp"
#include "movie_probe.hpp"
#include "screen_stream_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::capture {
namespace {

namespace ts = orvo::test_support;

constexpr unsigned kCells = 32;  // frame-number cells read back, 16 pixels each along the top

// The recorder's "KEY VALUE" lines.
std::map<std::string, std::string> report(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return out;
}

// The frame numbers in the decoded frames' cells, in presentation order.
std::vector<std::uint64_t> decoded_numbers(const std::string& path) {
    const auto frames = ts::movie_cell_frames(path, kCells);
    EXPECT_TRUE(frames.has_value()) << frames.error();
    std::vector<std::uint64_t> out;
    if (frames)
        for (const ts::CellFrame& f : *frames) out.push_back(f.number);
    return out;
}

// The scene's window over the whole screen, animated up to `last_frame` and still from then on.
ts::SceneWindow full_screen_until(std::uint64_t last_frame) {
    ts::SceneWindow window;
    window.geometry = "0,0,1920,1080";
    window.kind = "override";
    window.animate = true;
    window.last_frame = last_frame;
    return window;
}

TEST(ScreenMovieTest, AChangingThenStillScreenBecomesOneSamplePerSceneFrame) {
    auto server = ts::X11Server::start({});
    ASSERT_TRUE(server) << server.error();
    constexpr std::uint64_t kLastFrame = 60;  // four seconds at 15 frames a second, then still
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {full_screen_until(kLastFrame)}, 15);
    ASSERT_TRUE(scene) << scene.error();
    ts::TempDir dir;
    const std::string path = dir.file("screen.mp4");
    const auto recorded = ts::run({ORVO_SCREEN_RECORD, "--out", path, "--size", "1920x1080", "--fps", "30",
                                   "--seconds", "5"});
    auto r = report(recorded.out);
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    ASSERT_TRUE(r.contains("finished")) << recorded.out;
    const std::int64_t first = std::stoll(r["first"]), stop = std::stoll(r["stop"]);
    const auto draws = platform::stream_check::scene_draws(*scene, scene->windows().at(0), stop);

    auto v = encode::testing::probe(path, {"-select_streams", "v:0", "-show_streams"});
    encode::testing::expect_h264_description(v);
    EXPECT_EQ(v["streams_stream_0_width"], "1920");
    EXPECT_EQ(v["streams_stream_0_height"], "1080");
    encode::testing::expect_silent_variable_rate_decode(path);
    EXPECT_EQ(testing::top_boxes(path), (std::vector<std::string>{"ftyp", "free", "mdat", "moov"}));

    // Nothing was lost on the way, and ticks without change gave no frame.
    EXPECT_EQ(r["pool_dropped"], "0");
    EXPECT_EQ(r["queue_dropped"], "0");
    EXPECT_EQ(r["written"], r["complete"]);
    EXPECT_GT(std::stoull(r["idle"]), std::stoull(r["ticks"]) / 3) << recorded.out;

    const auto numbers = decoded_numbers(path);
    const auto p = testing::packets(path);
    ASSERT_EQ(p.pts.size(), numbers.size());
    ASSERT_EQ(std::to_string(numbers.size()), r["written"]);
    ASSERT_GT(numbers.size(), 50u);
    // How late the recorder ran in this run, by its own report: the deadlines it passed while
    // still at work, the longest from a tick's deadline to the end of its grab, and the longest
    // a grab took from being asked for.
    const std::uint64_t missed = std::stoull(r["missed"]);
    const std::int64_t late = std::stoll(r["slowest_late_ns"]), grab = std::stoll(r["slowest_grab_ns"]);
    ASSERT_GT(grab, 0) << recorded.out;
    ASSERT_GE(late, grab) << recorded.out;
    constexpr std::int64_t kFrame = 1'000'000'000 / 30, kHalfFrame = kFrame / 2;
    // A sample's host time, exact to a unit of the movie's time base.
    const auto sample_ns = [&](std::size_t i) { return first + p.pts[i] * 1'000'000'000 / RecordingOutput::kTimescale; };
    const std::int64_t unit = (1'000'000'000 + RecordingOutput::kTimescale - 1) / RecordingOutput::kTimescale;

    // Every scene frame from the first shown to the last drawn, once and in order. A frame may
    // be left out only when it was surely on the screen (from the end of its draw's round trip
    // to the start of the next draw) for less than the longest two of the run's grabs can lie
    // apart: a frame, one more for each deadline passed, and the slowest "late". A frame shown
    // twice was drawn between the earlier tick's reading of the damage and its grab, so that its
    // damage gave the next tick a frame too: it was drawn after that tick's deadline, which is
    // the earlier sample's time or, for a tick more than half a frame late, no more than the
    // slowest "late" and half a frame before it.
    EXPECT_EQ(numbers.back(), kLastFrame);
    // The first sample is grabbed at the start whatever the damage says; the damage of the
    // draw it shows may still arrive after it on a loaded machine and give that frame once more.
    const std::size_t from = numbers.size() > 1 && numbers[1] == numbers[0] ? 2 : 1;
    const std::int64_t apart = static_cast<std::int64_t>(1 + missed) * kFrame + late;
    const std::int64_t read_before = late > kHalfFrame ? late + kHalfFrame : 0;
    for (std::size_t i = from; i < numbers.size(); ++i) {
        if (numbers[i] == numbers[i - 1]) {
            const auto drawn = draws.find(numbers[i]);
            ASSERT_TRUE(drawn != draws.end()) << "frame " << numbers[i] << ", shown twice, has no logged draw";
            EXPECT_GT(drawn->second.done_ns, sample_ns(i - 1) - read_before - unit)
                << "frame " << numbers[i] << " is in samples " << i - 1 << " and " << i
                << " but was drawn before the first of them read the damage (slowest late " << late << " ns)";
            continue;
        }
        ASSERT_GT(numbers[i], numbers[i - 1]) << "sample " << i;
        for (std::uint64_t n = numbers[i - 1] + 1; n < numbers[i]; ++n) {
            const auto shown = draws.find(n), replaced = draws.find(n + 1);
            ASSERT_TRUE(shown != draws.end() && replaced != draws.end()) << "frame " << n << ", left out, has no logged draw";
            EXPECT_LT(replaced->second.begun_ns - shown->second.done_ns, apart)
                << "frame " << n << " was on the screen long enough to be grabbed but is not in the movie (sample " << i
                << "; missed " << missed << ", slowest late " << late << " ns)";
        }
    }
    // Each sample's time is when the screen was grabbed, however late the machine ran the grab:
    // after the scene began drawing the frame it shows, and before the next one, which it does
    // not show, was surely on the screen. How far from its time a picture may be grabbed comes
    // from the recorder's report: a frame of a tick up to half a frame late bears the tick's
    // deadline, its picture grabbed by the deadline plus the slowest "late"; a later tick's bears
    // the grid point nearest the moment it asked for the picture, within half a frame either
    // way, the picture grabbed by then plus the slowest "grab". Both ends allow one unit of the
    // movie's time base for its rounding. The first sample shows what was on the screen when
    // the recording started, drawn before it.
    const std::int64_t behind = std::min(late, kHalfFrame + grab), ahead = std::min(late, kHalfFrame);
    std::size_t timed = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto drawn = draws.find(numbers[i]);
        if (drawn == draws.end()) {
            EXPECT_EQ(i, 0u) << "frame " << numbers[i] << " has no logged draw";
            continue;
        }
        EXPECT_GE(sample_ns(i) - drawn->second.begun_ns, -(behind + unit))
            << "frame " << numbers[i] << " (slowest late " << late << " ns, grab " << grab << " ns)";
        const auto next = draws.find(numbers[i] + 1);
        if (i > 0 && next != draws.end()) {
            EXPECT_LE(sample_ns(i) - next->second.done_ns, ahead + unit)
                << "frame " << numbers[i] << ", sample " << i << " (slowest late " << late << " ns)";
        }
        ++timed;
    }
    EXPECT_GE(timed + 1, numbers.size());
    // The still second added nothing: the last scene frame is the last sample, lasting to the stop.
    const std::int64_t end = grid_ticks(stop - first);
    EXPECT_EQ(p.pts.back() + p.durations.back(), end);
    EXPECT_EQ(v["streams_stream_0_duration_ts"], std::to_string(end));
    ASSERT_TRUE(draws.contains(kLastFrame));
    EXPECT_GT(stop - draws.at(kLastFrame).logged_ns, 700'000'000) << "the scene stood still for the end of the take";
}

// The recorder's raw mode, as the capture benchmark's peer reads it: one picture a tick from the
// first picture to the stop, each the area's pixels exactly (nothing between frames), and a tick
// with nothing new (the scene changing at 15 a second, then standing still) the last picture
// again, so ffmpeg reading it at the rate sees the scene's frames in order, each twice while it
// moves, and the still end as long as it lasted.
TEST(ScreenMovieTest, TheRawModeWritesOnePictureATickRepeatingTheLastWhenNoneIsNew) {
    auto server = ts::X11Server::start({});
    ASSERT_TRUE(server) << server.error();
    constexpr std::uint64_t kLastFrame = 30;  // two seconds at 15 frames a second, then still
    constexpr unsigned kWidth = 640, kHeight = 64;
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {full_screen_until(kLastFrame)}, 15);
    ASSERT_TRUE(scene) << scene.error();
    ts::TempDir dir;
    const auto recorded = ts::run({ORVO_SCREEN_RECORD, "--raw", "--area", "0,0,640,64", "--size", "640x64", "--fps",
                                   "30", "--seconds", "3"},
                                  ts::Stderr::capture);
    auto r = report(recorded.err);
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    ASSERT_TRUE(r.contains("finished")) << recorded.err;
    EXPECT_EQ(r["queue_dropped"], "0");
    const std::size_t written = std::stoull(r["written"]);
    constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
    ASSERT_EQ(recorded.out.size(), written * kFrameBytes) << "frames of exactly the area's pixels, nothing else";
    // One a tick: from the first picture's tick to the last tick before the stop.
    const std::int64_t first = std::stoll(r["first"]), stop = std::stoll(r["stop"]);
    const auto ticks = static_cast<std::size_t>((stop - first) * 30 / 1'000'000'000) + 1;
    EXPECT_NEAR(double(written), double(ticks), 1.0) << recorded.err;

    const std::string raw = dir.file("frames.bgr0"), movie = dir.file("frames.mkv");
    {
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(recorded.out.data(), 1, recorded.out.size(), f), recorded.out.size());
        std::fclose(f);
    }
    const auto lossless = ts::run({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s", "640x64",
                                   "-framerate", "30", "-i", raw, "-c:v", "ffv1", movie},
                                  ts::Stderr::capture);
    ASSERT_TRUE(lossless.ok()) << lossless.err;
    const auto numbers = decoded_numbers(movie);
    ASSERT_EQ(numbers.size(), written);
    // The scene's frames in order, none left out; while it moves each lasts two ticks or so.
    std::map<std::uint64_t, std::size_t> shown;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            ASSERT_GE(numbers[i], numbers[i - 1]) << "frame " << i;
        }
        ++shown[numbers[i]];
    }
    ASSERT_EQ(numbers.back(), kLastFrame);
    EXPECT_EQ(shown.size(), kLastFrame - numbers.front() + 1) << "a scene frame is missing";
    std::size_t twice = 0;
    for (const auto& [number, times] : shown) twice += number != kLastFrame && times >= 2;
    EXPECT_GE(twice, (shown.size() - 1) * 3 / 4) << "a moving frame lasts two ticks of the recorder";
    // The still end: the last picture, once a tick, for the second and more the scene stood still.
    const auto draws = platform::stream_check::scene_draws(*scene, scene->windows().at(0), stop);
    ASSERT_TRUE(draws.contains(kLastFrame));
    const auto still_ticks = static_cast<std::size_t>((stop - draws.at(kLastFrame).done_ns) * 30 / 1'000'000'000);
    EXPECT_GE(shown[kLastFrame] + 1, still_ticks);
    EXPECT_GT(shown[kLastFrame], 20u);
}

}  // namespace
}  // namespace orvo::capture
