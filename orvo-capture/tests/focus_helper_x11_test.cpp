// The typing-focus client against the real orvo-focus, on Xvfb with openbox and the GTK
// typing window on a private accessibility bus: answers at the caret, the cases the helper
// leaves silent, no bus, and window raising.

#include "orvo_capture/focus.hpp"
#include "orvo_capture/helper_command.hpp"
#include "orvo_capture/host_clock.hpp"
#include "orvo_capture/pointer_tap.hpp"
#include "orvo_platform/evdev_input.hpp"
#include "orvo_platform/run_loop.hpp"

#include "accessibility_bus.hpp"

#include "orvo_test_support/input_devices_stand_in.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace orvo::capture::focus {
namespace {

namespace ts = test_support;
using namespace std::chrono_literals;
using capture::testing::OnAccessibilityBus;
using ts::TypingApp;

ts::X11Server* server = nullptr;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({.window_manager = true}, server));

std::string message(const auto& result) { return result ? std::string() : result.error().to_string(); }

class RealFocusHelper : public ::testing::Test {
protected:
    void SetUp() override {
        camera::set_helper_folder_for_tests(std::nullopt);
        auto started = TypingApp::start(*server);
        ASSERT_TRUE(started.has_value()) << started.error();
        app.emplace(std::move(*started));
        bus.emplace(*app);
        auto activated = server->client("xdotool", {"windowactivate", "--sync", std::to_string(app->window())});
        ASSERT_TRUE(activated.has_value()) << activated.error();
        app_pid = app->pid();
    }
    void TearDown() override {
        bus.reset();
        app.reset();
    }

    // Focuses a widget of the window and puts its caret at `offset`; the caret's rectangle.
    TypingApp::Box caret_in(const std::string& widget, int offset) {
        auto focused = app->focus(widget);
        EXPECT_TRUE(focused.has_value()) << focused.error();
        auto placed = app->position(offset);
        EXPECT_TRUE(placed.has_value()) << placed.error();
        auto caret = app->caret();
        EXPECT_TRUE(caret.has_value()) << caret.error();
        return caret.value_or(TypingApp::Box{});
    }

    // One probe through a client of its own: the events the helper answered with.
    std::vector<core::Event> one_probe(std::optional<std::uint32_t> window, std::int32_t process, pointer::Rect rect) {
        auto client = Focus::start(window, false);
        EXPECT_TRUE(client.has_value()) << message(client);
        if (!client) return {};
        client->probe(Tick{7}, host_time_ns(), process, rect);
        auto events = client->finish();
        EXPECT_TRUE(events.has_value()) << message(events);
        return events.value_or(std::vector<core::Event>{});
    }

    std::optional<TypingApp> app;
    std::optional<OnAccessibilityBus> bus;
    std::int32_t app_pid = 0;
};

TEST_F(RealFocusHelper, AnswersAreTheCaretCentreInTheCaptureRectangle) {
    for (const auto& [widget, offset] : {std::pair{"entry", 5}, std::pair{"text", 14}}) {
        SCOPED_TRACE(widget);
        const auto c = caret_in(widget, offset);
        const double cx = c.x + c.width / 2, cy = c.y + c.height / 2;
        // A rectangle around the caret, and the whole screen.
        const pointer::Rect rects[] = {{cx - 100, cy - 50, 400, 200}, {0, 0, 1920, 1080}};
        for (const pointer::Rect& r : rects) {
            const auto events = one_probe(std::nullopt, app_pid, r);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, core::EventKind::typing);
            EXPECT_EQ(events[0].at, Tick{7});
            EXPECT_NEAR(events[0].position.x, (cx - r.x) / r.width, 1.0 / r.width);
            EXPECT_NEAR(events[0].position.y, (cy - r.y) / r.height, 1.0 / r.height);
        }
    }
    // The window given is the focused one: answered as well.
    caret_in("entry", 2);
    EXPECT_EQ(one_probe(app->window(), 0, {0, 0, 1920, 1080}).size(), 1u);
}

// A Wayland desktop: keys from the stand-in evdev keyboard probe the real helper, which finds
// the frontmost application on the bus. Its window does not fill the screen, so the caret's
// place in it is no place on the screen: each key is left for the take to put at the pointer.
TEST_F(RealFocusHelper, OnAWaylandDesktopStandInKeysInAWindowNotFillingTheScreenAreLeftForThePointer) {
    const auto c = caret_in("entry", 4);
    const double cx = c.x + c.width / 2, cy = c.y + c.height / 2;
    ts::InputDevicesStandIn devices;
    devices.add_pointer("event0");
    devices.add_keyboard("event1");
    ts::ScopedEnv folder("ORVO_INPUT_DEVICES", devices.folder().string());
    ts::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-orvo-stand-in");
    ts::ScopedEnv backend("ORVO_CAPTURE_BACKEND", nullptr);
    platform::input::session_cursor().set({cx, cy});
    const pointer::Rect screen{0, 0, 1920, 1080};
    pointer::Geometry g(screen, std::nullopt, std::nullopt);
    auto client = Focus::start(std::nullopt, false);
    ASSERT_TRUE(client.has_value()) << message(client);
    pointer::TapSetup setup;
    setup.focus = &*client;
    const auto turn = [](std::chrono::milliseconds length) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) platform::RunLoop::current().run_for(5ms);
    };
    auto out = pointer::with_pointer(false, g, setup, Devices{}, [&](bool inside_tap) -> std::expected<void, Error> {
        EXPECT_TRUE(inside_tap);
        g.first_screen_host_time.set(host_time_ns());
        turn(100ms);
        devices.key("event1", KEY_H, 1);
        devices.key("event1", KEY_H, 0);
        turn(400ms);
        devices.key("event1", KEY_I, 1);
        turn(400ms);
        return {};
    });
    platform::input::session_cursor().clear();
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    const auto events = client->finish();
    ASSERT_TRUE(events.has_value()) << message(events);
    EXPECT_TRUE(events->empty());
    const auto& ticks = client->typed_at_pointer();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_GT(ticks[0], Tick::zero());
    EXPECT_GE(ticks[1] - ticks[0], Tick::from_seconds(0.3));
}

TEST_F(RealFocusHelper, TheHelperStaysSilentWhereItMust) {
    const auto c = caret_in("entry", 3);
    const pointer::Rect screen{0, 0, 1920, 1080};
    // Another process than the frontmost one, another window, a caret outside the rectangle.
    EXPECT_TRUE(one_probe(std::nullopt, app_pid + 100000, screen).empty());
    EXPECT_TRUE(one_probe(12345, 0, screen).empty());
    EXPECT_TRUE(one_probe(std::nullopt, 0, {c.x + 50, c.y, 300, 300}).empty());
    // The password entry never.
    ASSERT_TRUE(app->focus("password").has_value());
    EXPECT_TRUE(one_probe(std::nullopt, 0, screen).empty());
}

TEST_F(RealFocusHelper, WithoutTheBusTheFinishAsksForAccessibility) {
    bus.reset();
    const capture::testing::NoAccessibilityBus no_bus;
    auto client = Focus::start(std::nullopt, false);
    ASSERT_TRUE(client.has_value()) << message(client);
    client->probe(Tick{1}, host_time_ns(), 0, {0, 0, 1920, 1080});
    EXPECT_EQ(message(client->finish()),
              "Для зуму під час введення увімкніть допоміжні технології (шину доступності AT-SPI) у налаштуваннях стільниці.");
}

TEST_F(RealFocusHelper, RaisingTheFrontmostWindowIsDoneAndAnotherProcesssWindowIsGone) {
    const auto outcome = [](WindowFocus& raising) {
        auto polled = raising.poll();
        for (int i = 0; i < 400 && polled && !*polled; ++i) {
            std::this_thread::sleep_for(10ms);
            polled = raising.poll();
        }
        return polled;
    };
    auto frontmost = WindowFocus::prepare(app->window(), app_pid);
    ASSERT_TRUE(frontmost.has_value()) << message(frontmost);
    const auto done = outcome(*frontmost);
    ASSERT_TRUE(done.has_value()) << done.error().to_string();
    EXPECT_EQ(*done, app_pid);

    auto other = WindowFocus::prepare(app->window(), app_pid + 100000);
    ASSERT_TRUE(other.has_value()) << message(other);
    const auto gone = outcome(*other);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().to_string(), "Вікно більше недоступне. Оновіть список вікон.");
}

}  // namespace
}  // namespace orvo::capture::focus
