// The screen stream on a real X server: Xvfb with the scene program, whose
// logged draw times and frame-number cells are read back from the delivered
// pixels; xdotool moves windows and the pointer, and the server's own XFixes
// cursor image is the pointer's expected picture.

#include "screen_stream_check.hpp"
#include "orvo_platform/x11.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <map>
#include <thread>

namespace {

using namespace orvo::platform;
using namespace orvo::platform::stream_check;
using namespace std::chrono_literals;
namespace ts = orvo::test_support;

ts::X11Server* server = nullptr;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

ScreenStreamConfig display_config(std::uint32_t width, std::uint32_t height) {
    return stream_config(ScreenStreamConfig::Display{{0, 0, 1920, 1080}, {}}, width, height);
}

ts::SceneWindow scene_window(std::string geometry, std::string kind, std::string blocks, bool animate) {
    ts::SceneWindow w;
    w.geometry = std::move(geometry);
    w.kind = std::move(kind);
    w.blocks = std::move(blocks);
    w.animate = animate;
    return w;
}

Recorder::Options reading(std::optional<Barcode> barcode, bool keep_last, bool hold = false) {
    Recorder::Options o;
    o.barcode = barcode;
    o.keep_last = keep_last;
    o.hold = hold;
    return o;
}

void xdotool(const std::vector<std::string>& args) {
    auto out = server->client("xdotool", args);
    ASSERT_TRUE(out.has_value()) << out.error();
}

TEST(ScreenStream, EverySceneFrameArrivesSoonAfterItsDrawAndStillTicksAreIdle) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {scene_window("0,0,1920,1080", "override", "", true)}, 15);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    Recorder recorder(reading(Barcode{0, 0, 1.0}, false));
    auto stream = ScreenStream::create(display_config(1920, 1080), recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(5s);
    stream->stop();
    const auto draws = draw_times(*scene, scene->windows().at(0), host_time_ns());
    const auto seen = recorder.seen();
    const auto counters = stream->counters();

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().status, FrameStatus::complete);
    ASSERT_EQ(seen.front().dirty.size(), 1u);
    EXPECT_EQ(seen.front().dirty[0], (PixelRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(recorder.error().empty()) << recorder.error();
    EXPECT_EQ(counters.ticks, counters.complete + counters.idle + counters.dropped + counters.overtaken);
    EXPECT_EQ(counters.complete + counters.idle, seen.size());
    EXPECT_GT(counters.idle, counters.ticks / 4) << "a scene at half the tick rate leaves ticks without change";
    EXPECT_EQ(counters.dropped, 0u);

    // A frame bears the deadline of its tick (ticks every 1/30 s from the first), as a
    // display's refresh times are; the picture is asked for right after it. A tick that ran
    // more than half a frame late bears the tick time nearest its picture, after its own and
    // never one a frame before it already bears: every frame lies on the grid, a frame or
    // more after the one before.
    const std::int64_t period = 1'000'000'000 / 30, half = period / 2;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        // In 1/30 ns: how far past the tick before, and from the nearest tick.
        const std::int64_t since = (s.host_time_ns - seen.front().host_time_ns) * 30;
        const std::int64_t past = since % 1'000'000'000, off = std::min(past, 1'000'000'000 - past);
        EXPECT_LE(off, 2 * 30) << "frame " << i << " off the tick grid";
        if (i > 0) {
            EXPECT_GE(s.host_time_ns - seen[i - 1].host_time_ns, period) << "frames less than a frame apart: " << i;
        }
        // Only a late tick's frame bears a time after its handing over, by less than half a frame.
        EXPECT_LE(s.host_time_ns - s.arrived_ns, half) << "frame " << i << " bears a time long after it was handed over";
    }

    // Every frame drawn while the stream ran is shown, each first after its
    // logged draw and before the draw of the next frame. The scene logs after
    // a round trip of its own, so a grab the server did just after the drawing
    // may come a little before the log line: 2 ms are allowed for that at both
    // ends. A frame's time is its tick's, within half a frame of the grab:
    // where a draw fell between the two, only its arrival is after the draw.
    std::map<std::uint64_t, std::int64_t> first_shown, first_arrived;
    for (const Seen& s : seen) {
        if (s.status != FrameStatus::complete) {
            EXPECT_EQ(s.status, FrameStatus::idle);
            EXPECT_TRUE(s.dirty.empty());
            continue;
        }
        ASSERT_TRUE(s.frame_number.has_value());
        first_shown.try_emplace(*s.frame_number, s.host_time_ns);
        first_arrived.try_emplace(*s.frame_number, s.arrived_ns);
    }
    ASSERT_GT(first_shown.size(), 60u);
    // The scene's first draw is reported before it says it is ready, so its log starts later.
    ASSERT_FALSE(draws.empty());
    const std::uint64_t first = std::max(first_shown.begin()->first, draws.begin()->first);
    const std::uint64_t last = first_shown.rbegin()->first;
    for (std::uint64_t f = first; f <= last; ++f) {
        ASSERT_TRUE(first_shown.contains(f)) << "scene frame " << f << " never shown";
        ASSERT_TRUE(draws.contains(f)) << f;
        EXPECT_GE(first_arrived[f] - draws.at(f), -2'000'000) << "frame " << f;
        EXPECT_GE(first_shown[f] - draws.at(f), -2'000'000 - half) << "frame " << f;
        if (draws.contains(f + 1)) {
            // A late tick's frame bears the tick time nearest its grab, up to half a frame after it.
            EXPECT_LE(first_shown[f] - draws.at(f + 1), 2'000'000 + half) << "frame " << f;
        }
    }
}

TEST(ScreenStream, DirtyRectanglesAreTheChangedWindowInOutputPixels) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {scene_window("800,400,320,240", "override", "", true)}, 15);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    Recorder recorder(reading(std::nullopt, false));
    auto stream = ScreenStream::create(display_config(960, 540), recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(1500ms);
    stream->stop();
    const auto seen = recorder.seen();
    std::size_t changed = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].status != FrameStatus::complete) continue;
        ++changed;
        const PixelRect box = bounds(seen[i].dirty);
        // The window at half size; the moving bar may leave a part unchanged.
        EXPECT_GE(box.x, 400);
        EXPECT_GE(box.y, 200);
        EXPECT_LE(box.x + static_cast<std::int32_t>(box.width), 560);
        EXPECT_LE(box.y + static_cast<std::int32_t>(box.height), 320);
    }
    EXPECT_GT(changed, 15u);
}

// An excluded window is not in the composed picture, so what it draws is no change of the
// frame; a window of the picture stacked over it still changes it there.
TEST(ScreenStream, WhatAnExcludedWindowDrawsIsNoChangeButAWindowAboveItIs) {
    const PixelRect excluded{800, 400, 320, 240}, above{1000, 500, 320, 240};
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE,
                                  {scene_window("800,400,320,240", "override", "", true),
                                   scene_window("100,100,320,240", "override", "808080,808080,808080,808080", false)},
                                  30);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    auto run = [&](std::vector<std::uint32_t> left_out) {
        Recorder recorder(reading(std::nullopt, false));
        auto stream = ScreenStream::create(
            stream_config(ScreenStreamConfig::Display{{0, 0, 1920, 1080}, std::move(left_out)}, 1920, 1080),
            recorder.handler(), recorder.errors());
        EXPECT_TRUE(stream.has_value()) << stream.error();
        if (!stream) return std::vector<Seen>{};
        EXPECT_TRUE(stream->start().has_value());
        std::this_thread::sleep_for(1500ms);
        stream->stop();
        EXPECT_TRUE(recorder.error().empty()) << recorder.error();
        return recorder.seen();
    };
    auto changed = [](const std::vector<Seen>& seen) {
        std::size_t n = 0;
        for (std::size_t i = 1; i < seen.size(); ++i) n += seen[i].status == FrameStatus::complete ? 1 : 0;
        return n;
    };
    const std::uint32_t moving = scene->windows().at(0);
    EXPECT_GT(changed(run({})), 15u) << "in the picture, the moving window changes it";
    EXPECT_LE(changed(run({moving})), 1u) << "left out, it changes nothing";

    // A moving window of the picture over the excluded one: its changes count, inside the
    // excluded window's place too; the excluded window's own part stays unchanged.
    auto over = ts::Scene::start(*server, ORVO_X11_SCENE, {scene_window("1000,500,320,240", "override", "", true)}, 30);
    ASSERT_TRUE(over.has_value()) << over.error();
    const auto seen = run({moving});
    EXPECT_GT(changed(seen), 15u);
    auto meets = [](const PixelRect& a, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        return a.x < x1 && a.y < y1 && a.x + static_cast<std::int32_t>(a.width) > x0 &&
               a.y + static_cast<std::int32_t>(a.height) > y0;
    };
    bool inside_overlap = false;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        for (const PixelRect& r : seen[i].dirty) {
            EXPECT_FALSE(meets(r, excluded.x, excluded.y, above.x, excluded.y + 240))
                << "a change reported in the excluded window's own part at " << r.x << "," << r.y;
            inside_overlap = inside_overlap || meets(r, above.x, above.y, excluded.x + 320, excluded.y + 240);
        }
    }
    EXPECT_TRUE(inside_overlap) << "the window above changes the picture where it covers the excluded one";
}

// The screen as it shows is read without redirecting any window (the server would draw each
// one twice); only a stream that leaves windows out needs their own pictures. Whether a window
// is redirected is seen from another client: only then does it have a pixmap to name.
TEST(ScreenStream, OnlyAStreamThatLeavesWindowsOutRedirectsThem) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE,
                                  {scene_window("100,100,320,240", "override", "", true),
                                   scene_window("600,100,320,240", "override", "808080,808080,808080,808080", false)},
                                  30);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    auto observer = x11::Connection::open();
    ASSERT_TRUE(observer.has_value()) << observer.error().text;
    xcb_connection_t* c = observer->raw();
    const std::uint32_t moving = scene->windows().at(0), still = scene->windows().at(1);
    auto has_own_pixmap = [&](std::uint32_t window) {
        const std::uint32_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        if (error == nullptr) xcb_free_pixmap(c, pixmap);
        std::free(error);
        return error == nullptr;
    };
    auto redirected_while_running = [&](std::vector<std::uint32_t> left_out) {
        Recorder recorder(reading(std::nullopt, false));
        auto stream = ScreenStream::create(
            stream_config(ScreenStreamConfig::Display{{0, 0, 1920, 1080}, std::move(left_out)}, 1920, 1080),
            recorder.handler(), recorder.errors());
        EXPECT_TRUE(stream.has_value()) << stream.error();
        if (!stream) return false;
        EXPECT_TRUE(stream->start().has_value());
        std::this_thread::sleep_for(300ms);
        const bool redirected = has_own_pixmap(still);
        stream->stop();
        EXPECT_TRUE(recorder.error().empty()) << recorder.error();
        EXPECT_GT(recorder.seen().size(), 2u);
        return redirected;
    };
    EXPECT_FALSE(has_own_pixmap(still)) << "nothing redirects the windows before a stream runs";
    EXPECT_FALSE(redirected_while_running({}));
    EXPECT_TRUE(redirected_while_running({moving}));
}

TEST(ScreenStream, ARegionShowsOnlyItsBlocks) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE,
                                  {scene_window("200,200,400,300", "override", "FF0000,00FF00,0000FF,FFFF00", false),
                                   scene_window("700,200,400,300", "override", "00FFFF,FF00FF,FFFFFF,808080", false)});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    Recorder recorder(reading(std::nullopt, true));
    ScreenStreamConfig config = display_config(200, 150);
    config.source_rect = x11::Area{200, 200, 400, 300};
    auto stream = ScreenStream::create(config, recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(300ms);
    stream->stop();
    const Picture last = recorder.last();
    ASSERT_EQ(last.width, 200u);
    ASSERT_EQ(last.height, 150u);
    const std::uint32_t corners[][3] = {{50, 37, 0xFF0000}, {150, 37, 0x00FF00}, {50, 112, 0x0000FF}, {150, 112, 0xFFFF00}};
    for (const auto& c : corners) EXPECT_EQ(last.rgb(c[0], c[1]), c[2]) << c[0] << "," << c[1];
    std::size_t foreign = 0;
    for (std::uint32_t y = 0; y < last.height; ++y) {
        for (std::uint32_t x = 0; x < last.width; ++x) {
            const std::uint32_t p = last.rgb(x, y);
            foreign += p != 0xFF0000 && p != 0x00FF00 && p != 0x0000FF && p != 0xFFFF00;
        }
    }
    EXPECT_EQ(foreign, 0u);
}

TEST(ScreenStream, AHalfCoveredWindowShowsItsOwnContentAndFollowsItsMoves) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE,
                                  {scene_window("100,100,640,360", "normal", "FF0000,00FF00,0000FF,FFFF00", false)});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    const std::uint32_t id = scene->windows().at(0);
    auto cover = ts::OwnWindow::open(420, 50, 700, 500, 0x00FFFF, "cover", true);
    ASSERT_TRUE(cover.has_value()) << cover.error();
    Recorder recorder(reading(std::nullopt, true));
    auto stream = ScreenStream::create(stream_config(ScreenStreamConfig::Window{id}, 640, 360), recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(300ms);
    const Picture before = recorder.last();
    xdotool({"windowmove", std::to_string(id), "300", "250"});
    std::this_thread::sleep_for(300ms);
    xdotool({"windowunmap", "--sync", std::to_string(id)});
    std::this_thread::sleep_for(200ms);
    const auto unmapped = recorder.seen().back();
    stream->stop();
    const auto seen = recorder.seen();

    const std::uint32_t corners[][3] = {{160, 90, 0xFF0000}, {480, 90, 0x00FF00}, {160, 270, 0x0000FF}, {480, 270, 0xFFFF00}};
    for (const auto& c : corners) EXPECT_EQ(before.rgb(c[0], c[1]), c[2]) << c[0] << "," << c[1];
    ASSERT_TRUE(seen.front().screen_rect.has_value());
    EXPECT_EQ(*seen.front().screen_rect, (ScreenRect{100, 100, 640, 360}));
    bool moved = false;
    for (const Seen& s : seen) {
        if (s.screen_rect && *s.screen_rect == ScreenRect{300, 250, 640, 360}) moved = true;
    }
    EXPECT_TRUE(moved) << "no frame carried the moved window's rectangle";
    EXPECT_EQ(unmapped.status, FrameStatus::suspended);
    EXPECT_TRUE(recorder.error().empty()) << recorder.error();
}

// A window destroyed while it is captured ends the stream: one last frame says it stopped,
// nothing comes after it, and it is no error.
TEST(ScreenStream, AClosedWindowEndsTheStreamWithAStoppedFrame) {
    std::optional<ts::OwnWindow> window;
    auto opened = ts::OwnWindow::open(100, 100, 320, 200, 0x20A040, "closing");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    window.emplace(std::move(*opened));
    Recorder recorder(reading(std::nullopt, false));
    auto stream = ScreenStream::create(stream_config(ScreenStreamConfig::Window{window->id()}, 320, 200),
                                       recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(300ms);
    window.reset();
    std::this_thread::sleep_for(300ms);
    const std::size_t count = recorder.seen().size();
    std::this_thread::sleep_for(200ms);
    const auto seen = recorder.seen();
    stream->stop();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.size(), count) << "frames came after the stream ended";
    EXPECT_EQ(seen.back().status, FrameStatus::stopped);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.status == FrameStatus::stopped; }), 1);
    EXPECT_TRUE(recorder.error().empty()) << recorder.error();
}

// The server's own picture of the pointer.
struct ServerCursor {
    std::int32_t hot_x, hot_y;
    std::uint32_t width, height;
    std::vector<std::uint32_t> argb;
};
ServerCursor server_cursor() {
    xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    auto* r = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    ServerCursor out{};
    if (r != nullptr) {
        const std::uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(r);
        out = {r->xhot, r->yhot, r->width, r->height, std::vector<std::uint32_t>(p, p + std::size_t{r->width} * r->height)};
        std::free(r);
    }
    xcb_disconnect(c);
    return out;
}

TEST(ScreenStream, ShownPointerIsTheServersImageAtItsPlaceAndHiddenLeavesNone) {
    constexpr std::uint32_t kGrey = 0x404040;
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {scene_window("0,0,1920,1080", "override", "404040,404040,404040,404040", false)});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    xdotool({"mousemove", "600", "500"});
    const ServerCursor cursor = server_cursor();
    ASSERT_GT(cursor.width * cursor.height, 0u);
    Recorder recorder(reading(std::nullopt, true));
    ScreenStreamConfig config = display_config(1920, 1080);
    config.shows_cursor = true;
    auto stream = ScreenStream::create(config, recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(300ms);
    const Picture shown = recorder.last();
    stream->set_shows_cursor(false);
    std::this_thread::sleep_for(300ms);
    const Picture hidden = recorder.last();
    stream->set_shows_cursor(true);
    std::this_thread::sleep_for(200ms);
    const std::size_t before_move = recorder.seen().size();
    xdotool({"mousemove", "900", "700"});
    std::this_thread::sleep_for(300ms);
    stream->stop();
    const auto seen = recorder.seen();

    // Opaque cursor pixels are the image's, clear ones the background.
    std::size_t opaque = 0;
    for (std::uint32_t y = 0; y < cursor.height; ++y) {
        for (std::uint32_t x = 0; x < cursor.width; ++x) {
            const std::uint32_t p = cursor.argb[std::size_t{y} * cursor.width + x];
            const std::uint32_t fx = 600 - cursor.hot_x + x, fy = 500 - cursor.hot_y + y;
            if (p >> 24 == 0xFF) {
                ++opaque;
                EXPECT_EQ(shown.rgb(fx, fy), p & 0xFFFFFF) << x << "," << y;
            } else if (p >> 24 == 0) {
                EXPECT_EQ(shown.rgb(fx, fy), kGrey) << x << "," << y;
            }
            EXPECT_EQ(hidden.rgb(fx, fy), kGrey) << x << "," << y;
        }
    }
    EXPECT_GT(opaque, 0u);
    // The move makes a complete frame whose dirty rectangles are the old and new boxes.
    bool move_frame = false;
    for (std::size_t i = before_move; i < seen.size(); ++i) {
        if (seen[i].status != FrameStatus::complete) continue;
        const PixelRect old_box{600 - cursor.hot_x, 500 - cursor.hot_y, cursor.width, cursor.height};
        const PixelRect new_box{900 - cursor.hot_x, 700 - cursor.hot_y, cursor.width, cursor.height};
        EXPECT_EQ(seen[i].dirty, (std::vector<PixelRect>{old_box, new_box}));
        move_frame = true;
    }
    EXPECT_TRUE(move_frame);
}

TEST(ScreenStream, ATickWithoutAFreePoolBlockIsDroppedAndCounted) {
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE, {scene_window("0,0,1920,1080", "override", "", true)}, 15);
    ASSERT_TRUE(scene.has_value()) << scene.error();
    Recorder recorder(reading(Barcode{0, 0, 1.0}, false, true));
    ScreenStreamConfig config = display_config(1920, 1080);
    config.pool_size = 2;
    auto stream = ScreenStream::create(config, recorder.handler(), recorder.errors());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(stream->start().has_value());
    std::this_thread::sleep_for(1s);
    const auto held = stream->counters();
    recorder.release();
    std::this_thread::sleep_for(500ms);
    stream->stop();
    const auto after = stream->counters();

    EXPECT_EQ(held.complete, 2u);
    EXPECT_GT(held.dropped, 5u);
    EXPECT_EQ(after.ticks, after.complete + after.idle + after.dropped);
    EXPECT_GT(after.complete, 4u) << "frames flow again once the blocks come back";
    // The held frames kept their pixels: the two show different scene frames.
    const auto seen = recorder.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NE(recorder.held_numbers().at(0), recorder.held_numbers().at(1));
}

}  // namespace
