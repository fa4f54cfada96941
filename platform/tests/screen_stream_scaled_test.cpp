// The screen stream scaling a 2560x1440 screen to 1920x1080 (the standard
// size for it): the scene's frame-number cells stay readable in every
// changed frame, and dirty rectangles come in output pixels.

#include "screen_stream_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <thread>

namespace {

using namespace orvo::platform;
using namespace orvo::platform::stream_check;
using namespace std::chrono_literals;
namespace ts = orvo::test_support;

TEST(ScreenStreamScaled, A2560By1440ScreenAt1920By1080KeepsItsFrameNumbersReadable) {
    auto server = ts::X11Server::start({.window_manager = false, .width = 2560, .height = 1440});
    ASSERT_TRUE(server.has_value()) << server.error();
    ts::SceneWindow window;
    window.geometry = "0,0,2560,1440";
    window.kind = "override";
    window.animate = true;
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {window}, 15);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    Recorder::Options options;
    options.barcode = Barcode{0, 0, 0.75};
    Recorder recorder(options);
    auto stream = ScreenStream::create(stream_config(ScreenStreamConfig::Display{{0, 0, 2560, 1440}, {}}, 1920, 1080), recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    // Two seconds, or longer on a slow machine (a sanitizer build) until a few
    // changed frames have come; each one is checked below.
    auto complete_frames = [&] {
        const auto seen = recorder.seen();
        return std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.status == FrameStatus::complete; });
    };
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    while (complete_frames() < 4 && std::chrono::steady_clock::now() - started < 20s)
        std::this_thread::sleep_for(100ms);
    stream->stop();
    const auto draws = draw_times(*scene, scene->windows().at(0), host_time_ns());
    const auto seen = recorder.seen();

    EXPECT_TRUE(recorder.error().empty()) << recorder.error();
    std::size_t complete = 0;
    for (const Seen& s : seen) {
        if (s.status != FrameStatus::complete) continue;
        ++complete;
        ASSERT_TRUE(s.frame_number.has_value());
        // A number the scene drew (its first draw precedes the log).
        EXPECT_TRUE(*s.frame_number == 0 || draws.contains(*s.frame_number)) << *s.frame_number;
        const PixelRect box = bounds(s.dirty);
        EXPECT_GE(box.x, 0);
        EXPECT_GE(box.y, 0);
        EXPECT_LE(box.x + static_cast<std::int32_t>(box.width), 1920);
        EXPECT_LE(box.y + static_cast<std::int32_t>(box.height), 1080);
    }
    EXPECT_GT(complete, 2u) << "the scene changes, so frames after the first are complete";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(bounds(seen.front().dirty), (PixelRect{0, 0, 1920, 1080}));
}

}  // namespace
