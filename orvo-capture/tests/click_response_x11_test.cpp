// Click response on a real screen: the screen stream of an Xvfb server feeds
// the sampler while a still scene window answers an xdotool click by turning
// a box magenta 0.2 s later; the click's region is the box's tiles.

#include "orvo_capture/click_response.hpp"
#include "orvo_capture/host_clock.hpp"

#include "orvo_platform/screen_stream.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::click_response;
using namespace std::chrono_literals;
namespace ts = orvo::test_support;

ts::X11Server* server = nullptr;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

TEST(ClickResponseLive, TheBoxThatAnswersAClickIsItsRegion) {
    ASSERT_NE(server, nullptr);
    // 256 x 192 captured at its own size: each tile is 16 x 16 pixels, and the
    // scene's 64 x 64 box in the middle covers tile columns 6 to 9, rows 4 to 7.
    ts::SceneWindow w;
    w.geometry = "400,300,256,192";
    w.title = "Click Box";
    w.click_box_ms = 200;
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {w});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    const std::uint32_t id = scene->windows()[0];

    auto sampler = FrameSampler::start();
    ASSERT_TRUE(sampler.has_value());
    std::mutex slot;  // the sampler slot of the screen handler
    std::optional<std::int64_t> first;
    Tick last;
    int offered = 0;
    platform::ScreenStreamConfig config;
    config.source = platform::ScreenStreamConfig::Display{{0, 0, 1920, 1080}, {}};
    config.source_rect = platform::x11::Area{400, 300, 256, 192};
    config.width = 256;
    config.height = 192;
    config.frame_rate = 30;
    auto stream = platform::ScreenStream::create(
        config,
        [&](const platform::ScreenFrame& frame) {
            if (frame.status != platform::FrameStatus::complete && frame.status != platform::FrameStatus::started) return;
            std::lock_guard lock(slot);
            if (!first) first = frame.host_time_ns;
            const auto at = take_time(frame.host_time_ns, *first);
            if (!at) return;
            last = *at;
            ++offered;
            sampler->offer(*at, frame);
        },
        [](const std::string&) {});
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(600ms);  // a still picture first

    auto clicked = server->client("xdotool", {"mousemove", "528", "396", "click", "1"});
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    std::optional<std::int64_t> click_ns, box_ns;
    for (int i = 0; i < 200 && !box_ns; ++i) {
        auto line = scene->next_line(5000ms);
        ASSERT_TRUE(line.has_value());
        unsigned window = 0;
        long long ns = 0;
        if (std::sscanf(line->c_str(), "click %u %lld", &window, &ns) == 2 && window == id) click_ns = ns;
        if (std::sscanf(line->c_str(), "box %u %lld", &window, &ns) == 2 && window == id) box_ns = ns;
    }
    ASSERT_TRUE(click_ns && box_ns);
    EXPECT_GE(*box_ns - *click_ns, 200'000'000);
    std::this_thread::sleep_for(500ms);
    stream->stop();

    std::vector<core::Event> events(1);
    {
        std::lock_guard lock(slot);
        ASSERT_TRUE(first.has_value());
        events[0].kind = core::EventKind::click;
        events[0].button = core::MouseButton::left;
        events[0].at = *take_time(*click_ns, *first);
        events[0].position = {0.5, 0.5};
    }
    EXPECT_GE(offered, 2);
    FrameSampler::finish(std::move(*sampler), events, last + Tick::from_seconds(0.5));
    ASSERT_TRUE(events[0].click_region.has_value());
    EXPECT_EQ(*events[0].click_region, (core::ClickRegion{{6 / 16.0, 4 / 12.0}, {10 / 16.0, 8 / 12.0}}));
}

}  // namespace
