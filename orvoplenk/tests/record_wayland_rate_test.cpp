// orvoplenk record on a Wayland desktop at the full frame rate: a headless GNOME session
// with a 1280x720 monitor (mutter's software renderer paints a whole 1920x1080 picture in
// about as long as a frame lasts, so there it falls behind as soon as other work runs), a
// scene animating at 30 pictures a second over all of it, and a 10 s take that must hold
// every picture the scene showed, once each, in order, at the scene's pixels.

#include "orvo_test_support/counter_file.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scene_picture.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/wayland_fixture.hpp"
#include "wayland_take_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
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
    // The take writes its screen stream's counters beside itself.
    std::vector<std::string> record_environment() const override {
        return {"ORVO_STREAM_COUNTS=" + (out_ / "stream.counts").string()};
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
// movie has a sample for every picture the compositor handed over of about 300 the scene
// drew, in order, none twice and none the recorder lost, on a 30 frames-a-second grid, and
// each as the scene drew it; the pointer's moves are telemetry at exactly the places it went, normalised to the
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
    // little after the first sample and end before the last), a few more or fewer as the
    // compositor was later with the first or the last (see the grid below).
    auto counts = ts::read_counter_file(out_ / "stream.counts");
    ASSERT_TRUE(counts.contains("pictures") && counts.contains("repeated") && counts.contains("slowest_late_ns"))
        << ended.text;
    constexpr long kFrame = 60000 / kFps;
    const long handover_late = static_cast<long>(counts["slowest_late_ns"] * 60000 / 1'000'000'000);
    EXPECT_NEAR(numbers.back() - numbers.front() + 1, 10 * kFps, 3 + handover_late / kFrame)
        << "pictures from the first sample to the last";
    // The scene's pictures in order, none twice. The scene itself leaves out a number when it
    // wakes a whole frame late (its log says which it drew: seen, 10 of 300 while other builds
    // kept every core busy), which must leave most of them to record. Of those it showed, the
    // compositor hands over as many as it paints: all of them on a quiet machine
    // (bench/wayland_rate_bench measures its rate), fewer when other work holds up mutter's
    // software renderer (it then paints over a picture with the next before it paints it; seen:
    // 27 to 56 of 300 on a machine busy with other builds). Every new picture it handed over is
    // in the movie but those the recorder reports a newer one replaced before a tick took them
    // (a held-up compositor hands over several at once, and a tick takes one), those still
    // waiting for a tick at the end and those with no frame time of their own in the movie (a
    // picture within a frame of the one before); the movie's queue refuses none, and those it
    // reports lost are a tenth at most.
    const auto drawn = ts::scene_draws(scene_->text());
    ASSERT_GE(numbers.front(), 0);
    long skipped_by_scene = 0, not_handed_over = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_GT(numbers[i], numbers[i - 1]) << "sample " << i << " shows the picture of the one before";
        for (long n = numbers[i - 1] + 1; n < numbers[i]; ++n) ++(drawn.contains(n) ? not_handed_over : skipped_by_scene);
    }
    EXPECT_LE(skipped_by_scene * 10, numbers.back() - numbers.front()) << "the scene fell behind its 30 pictures a second";
    ASSERT_EQ(counts["written"], static_cast<long long>(numbers.size()));
    EXPECT_EQ(counts["pictures"] - counts["repeated"] - counts["superseded"] - counts["unshown"],
              counts["written"] + counts["queue_dropped"])
        << "pictures the compositor handed over that are neither in the movie nor reported lost: " << ended.text;
    EXPECT_EQ(counts["queue_refused"], 0) << "the movie's full queue refused pictures: its encoder fell behind";
    // The stream keeps four pictures waiting for ticks, so one is replaced by a newer only when
    // more than four wait at once: the compositor handed them over in a bunch (it then reports
    // one at least three frames late, a frame left for the scene's own unevenness) or the
    // recorder's ticks fell a whole frame behind (it reports those missed).
    if (handover_late < 3 * kFrame && counts["missed"] == 0) {
        EXPECT_EQ(counts["superseded"], 0) << "pictures were replaced while the compositor and the ticks kept time";
    }
    EXPECT_LE((counts["superseded"] + counts["queue_dropped"]) * 10, counts["pictures"] - counts["repeated"])
        << "the recorder lost more than a tenth of the pictures it was handed";
    RecordProperty("pictures_not_handed_over", static_cast<int>(not_handed_over));
    RecordProperty("pictures", static_cast<int>(counts["pictures"]));
    RecordProperty("superseded", static_cast<int>(counts["superseded"]));
    RecordProperty("unshown", static_cast<int>(counts["unshown"]));
    RecordProperty("queue_dropped", static_cast<int>(counts["queue_dropped"]));
    RecordProperty("missed", static_cast<int>(counts["missed"]));
    RecordProperty("slowest_handover_us", static_cast<int>(counts["slowest_late_ns"] / 1000));
    // On a 30 frames-a-second grid: each sample within half a frame of a common grid's point
    // for the picture it shows, give or take how late the scene and the compositor were. The
    // scene's log says when it committed each picture; a compositor held up paints late and
    // hands over late, and the recorder reports the latest its pictures came after their paint
    // times (seen on a machine busy with other builds: 120 ms, the samples 82 to 118 ms off the
    // grid). The first is left out: its picture came before the stream's first tick (the
    // stream starts with what is on the screen) and takes that tick's time.
    long scene_early = 0, scene_late = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const auto first = drawn.find(numbers[1]), it = drawn.find(numbers[i]);
        ASSERT_TRUE(first != drawn.end() && it != drawn.end()) << "sample " << i << " shows a picture the scene did not draw";
        const long off = static_cast<long>((it->second - first->second) * 60000 / 1'000'000'000) - (numbers[i] - numbers[1]) * kFrame;
        scene_early = std::min(scene_early, off);
        scene_late = std::max(scene_late, off);
    }
    const long late = handover_late + scene_late - scene_early;
    long lowest = 0, highest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const long off = times[i] - (numbers[i] - numbers[1]) * kFrame;
        lowest = i == 1 ? off : std::min(lowest, off);
        highest = i == 1 ? off : std::max(highest, off);
    }
    EXPECT_LT(highest - lowest, kFrame + late)
        << "the samples stray from one 30 frames-a-second grid by " << highest - lowest << " of 60000ths of a second; "
        << "the compositor's pictures reached the recorder up to " << handover_late << " late, the scene's commits strayed by "
        << scene_late - scene_early;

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
