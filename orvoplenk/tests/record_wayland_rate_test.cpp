// orvoplenk record on a Wayland desktop at the full frame rate: a headless GNOME session
// with a 1280x720 monitor (mutter's software renderer paints a whole 1920x1080 picture in
// about as long as a frame lasts, so there it falls behind as soon as other work runs), a
// scene animating at 30 pictures a second over all of it, and a 10 s take that must hold
// every picture the scene showed, once each, in order, at the scene's pixels.

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scene_picture.hpp"
#include "orvo_test_support/wayland_fixture.hpp"
#include "wayland_take_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace orvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = orvo::test_support;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr int kFps = 30;
constexpr std::array<std::uint32_t, 4> kBlocks = {0xC03030, 0x30C030, 0x3030C0, 0xC0C030};

class RecordEveryFrameOnWayland : public WaylandTakeTest<ts::GnomeSession> {
protected:
    ts::WaylandSession::Options session_options() const override { return {.width = kWidth, .height = kHeight}; }
    std::vector<std::string> scene_args() const override {
        std::string blocks;
        for (std::uint32_t b : kBlocks) blocks += (blocks.empty() ? "" : ",") + fmt::format("{:06x}", b);
        return {"--fullscreen", "--fps", std::to_string(kFps), "--blocks", blocks};
    }
};

// The movie's sample times in its own time base, in order.
std::vector<long> sample_times(const fs::path& movie) {
    const auto r = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0",
                            movie.string()});
    std::vector<long> times;
    std::size_t at = 0;
    while (at < r.out.size()) {
        const std::size_t end = std::min(r.out.find('\n', at), r.out.size());
        if (end > at) times.push_back(std::stol(r.out.substr(at, end - at)));
        at = end + 1;
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The frame numbers of the pictures the scene committed, from its "draw FRAME NS" lines.
std::set<long> scene_drawn(const std::string& log) {
    std::set<long> drawn;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("draw ")) drawn.insert(std::stol(line.substr(5)));
    return drawn;
}

// How far a decoded frame (RGB bytes) is from the scene's own picture of frame `frame`: the
// mean difference per colour channel, and the share of pixels with a channel off by more
// than 48 (the encoder's halved colour resolution blurs the edges of the bar and the cells).
std::pair<double, double> distance_from_scene(const std::string& rgb, std::int64_t frame) {
    std::vector<std::uint32_t> want(std::size_t{kWidth} * kHeight);
    ts::paint_scene_picture(want.data(), kWidth, kHeight, kBlocks, frame);
    std::uint64_t sum = 0;
    std::size_t far = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int got = static_cast<unsigned char>(rgb[i * 3 + c]);
            const int d = std::abs(got - int((want[i] >> (16 - 8 * c)) & 0xFF));
            sum += d;
            worst = std::max(worst, d);
        }
        far += worst > 48;
    }
    return {static_cast<double>(sum) / (3.0 * want.size()), static_cast<double>(far) / want.size()};
}

// A 10 s take while the scene animates at 30 pictures a second and the pointer moves: the
// movie has a sample for every picture the scene showed, each the next one, none twice and
// none left out, about 300 in all, on a 30 frames-a-second grid, and each as the scene drew
// it; the pointer's moves are telemetry at exactly the places it went, normalised to the
// 1280x720 monitor.
TEST_F(RecordEveryFrameOnWayland, AThirtyFramesASecondSceneIsRecordedFrameForFrame) {
    const fs::path bundle = out_ / "take.orvoplenk";
    auto take = record("take.orvoplenk", {"--duration", "10"});
    {
        const auto shared = session_->share_in_dialog(45s);
        ASSERT_TRUE(shared) << shared.error() << "\n" << take.text() << session_->log("xdg-desktop-portal-gnome");
    }
    ASSERT_TRUE(take.wait_for("Recording. Press Ctrl+C to finish.", 20s)) << take.text();
    std::this_thread::sleep_for(1s);
    const std::vector<std::pair<int, int>> moves = {{200, 150}, {1000, 600}, {640, 360}, {1279, 719}};
    for (auto [x, y] : moves) {
        ASSERT_TRUE(session_->move_pointer(x, y));
        std::this_thread::sleep_for(1500ms);
    }
    EndedTake ended;
    ASSERT_NO_FATAL_FAILURE(end_take(take, bundle, "10.00", 0, ended));

    // Each move at its place, exact to the pixel, in order.
    std::size_t at = 0;
    for (auto [x, y] : moves) {
        while (at < ended.events.size() &&
               !(ended.events[at].kind == core::EventKind::move && ended.events[at].position.x == x / double(kWidth) &&
                 ended.events[at].position.y == y / double(kHeight)))
            ++at;
        ASSERT_LT(at, ended.events.size()) << "no move to " << x << "," << y;
    }

    const fs::path screen = bundle / "screen.mp4";
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height,time_base",
                                "-of", "csv=p=0", screen.string()});
    ASSERT_EQ(probe.out, fmt::format("{},{},1/60000\n", kWidth, kHeight));
    const auto numbers = ts::scene_frame_numbers(screen, kWidth);
    const auto times = sample_times(screen);
    ASSERT_EQ(numbers.size(), times.size());
    // The movie's 10 s hold about 300 of the scene's pictures (the kept part may start a
    // little after the first sample and end before the last).
    EXPECT_NEAR(numbers.back() - numbers.front() + 1, 10 * kFps, 3) << "pictures from the first sample to the last";
    // Every picture the scene showed while the take ran, once, in order. The scene itself
    // leaves out a number when it wakes a whole frame late (its log says which it drew); the
    // compositor and the recorder may leave out none, but for one before the third sample:
    // while the cast starts, mutter takes about twice a frame's time from a picture's commit
    // to handing it over (seen on a loaded machine: 26 ms to paint, 28 more to reach the stream), and a
    // picture committed meanwhile is painted over by the next one.
    const auto drawn = scene_drawn(scene_->text());
    ASSERT_GE(numbers.front(), 0);
    long skipped_by_scene = 0, lost_at_start = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_GT(numbers[i], numbers[i - 1]) << "sample " << i << " shows the picture of the one before";
        for (long n = numbers[i - 1] + 1; n < numbers[i]; ++n) {
            if (!drawn.contains(n)) {
                ++skipped_by_scene;
            } else {
                ASSERT_LT(i, 3u) << "the scene showed picture " << n << ", the movie has not (sample " << i << ")";
                ++lost_at_start;
            }
        }
    }
    EXPECT_LE(lost_at_start, 1) << "pictures the scene showed left out while the cast started";
    EXPECT_LE(skipped_by_scene, 3) << "the scene fell behind its 30 pictures a second";
    // On a 30 frames-a-second grid: each sample within half a frame of a common grid's point
    // for the picture it shows. The first is left out: its picture came before the stream's
    // first tick (the stream starts with what is on the screen) and takes that tick's time.
    constexpr long kFrame = 60000 / kFps;
    long lowest = 0, highest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const long off = times[i] - (numbers[i] - numbers[1]) * kFrame;
        lowest = i == 1 ? off : std::min(lowest, off);
        highest = i == 1 ? off : std::max(highest, off);
    }
    EXPECT_LT(highest - lowest, kFrame) << "the samples stray from one 30 frames-a-second grid by " << highest - lowest
                                        << " of 60000ths of a second";

    // Every 15th sample against the scene's own picture of the frame it shows (about one in a
    // hundred of the pixels differ from the scene's picture of the frame before or after, where
    // the bar was).
    const auto picked = ts::run({"ffmpeg", "-v", "error", "-i", screen.string(), "-vf", "select='not(mod(n\\,15))'", "-vsync",
                                 "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                ts::Stderr::capture);
    ASSERT_TRUE(picked.ok());
    const std::size_t frame_bytes = std::size_t{kWidth} * kHeight * 3;
    ASSERT_EQ(picked.out.size(), (numbers.size() + 14) / 15 * frame_bytes);
    for (std::size_t k = 0; k * frame_bytes < picked.out.size(); ++k) {
        const auto [mean, far] = distance_from_scene(picked.out.substr(k * frame_bytes, frame_bytes), numbers[k * 15]);
        EXPECT_LT(mean, 1.5) << "sample " << k * 15 << " (scene frame " << numbers[k * 15] << ")";
        EXPECT_LT(far, 0.001) << "sample " << k * 15 << " (scene frame " << numbers[k * 15] << ")";
    }
    fs::create_directories(ORVO_TEST_OUTPUT);
    ts::run({"ffmpeg", "-v", "error", "-y", "-i", screen.string(), "-vf", "select='eq(n\\,150)'", "-vsync", "passthrough",
             "-frames:v", "1", (fs::path(ORVO_TEST_OUTPUT) / "wayland-every-frame.png").string()});
}

}  // namespace
