// Pointer telemetry on a Wayland desktop from a stand-in folder of evdev
// devices (FIFOs with capability descriptions; these machines have no
// /dev/input): clicks, a drag, wheel steps and typing probes at the positions
// the screen stream's cursor gave, in the order and at the times they came,
// and the system-pointer notice when the devices cannot be read.

#include "orvo_capture/host_clock.hpp"
#include "orvo_capture/permissions.hpp"
#include "orvo_capture/pointer_tap.hpp"
#include "orvo_capture/recording_grants.hpp"
#include "orvo_platform/evdev_input.hpp"
#include "orvo_platform/run_loop.hpp"

#include "orvo_test_support/input_devices_stand_in.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::pointer;
using namespace std::chrono_literals;
using core::EventKind;
using core::MouseButton;
namespace ts = orvo::test_support;
namespace input = orvo::platform::input;

void turn(std::chrono::milliseconds length = 80ms) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) platform::RunLoop::current().run_for(5ms);
}

// The screen stream's cursor moved there.
void cursor_at(double x, double y) {
    input::session_cursor().set({x, y});
    turn();
}

struct Seen {
    EventKind kind;
    double x, y;
    std::optional<MouseButton> button;
    friend bool operator==(const Seen&, const Seen&) = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << int(s.kind) << "(" << s.x << ", " << s.y << ")" << (s.button ? int(*s.button) : -1);
}
std::vector<Seen> seen(const std::vector<core::Event>& events) {
    std::vector<Seen> out;
    for (const auto& e : events) out.push_back({e.kind, e.position.x, e.position.y, e.button});
    return out;
}

struct RecordedProbes : TypingProbes {
    std::vector<std::pair<Tick, std::int32_t>> probes;
    void probe(Tick at, std::int64_t, std::int32_t process, Rect) override { probes.emplace_back(at, process); }
};

constexpr Rect kRect{200, 150, 400, 300};

struct WaylandStandIn : ::testing::Test {
    ts::InputDevicesStandIn devices;
    ts::ScopedEnv wayland{"WAYLAND_DISPLAY", "wayland-orvo-stand-in"};
    ts::ScopedEnv backend{"ORVO_CAPTURE_BACKEND", nullptr};
    ts::ScopedEnv display{"DISPLAY", nullptr};
    std::optional<ts::ScopedEnv> folder;
    void SetUp() override {
        devices.add_pointer("event4");
        devices.add_keyboard("event5");
        folder.emplace("ORVO_INPUT_DEVICES", devices.folder().string());
        input::session_cursor().set({300, 300});
    }
    void TearDown() override { input::session_cursor().clear(); }
};

TEST_F(WaylandStandIn, ClicksADragAndWheelStepsAtTheStreamsCursor) {
    Geometry g(kRect, std::nullopt, std::nullopt);
    std::vector<Tick> click_times;
    auto out = with_pointer(false, g, {}, Devices{}, [&](bool inside_tap) -> std::expected<void, Error> {
        EXPECT_TRUE(inside_tap);
        g.first_screen_host_time.set(host_time_ns());
        cursor_at(400, 300);
        devices.tap("event4", BTN_LEFT);
        turn();
        devices.tap("event4", BTN_RIGHT);
        devices.tap("event4", BTN_MIDDLE);
        turn();
        // A drag: press, the cursor moves, release.
        devices.key("event4", BTN_LEFT, 1);
        turn();
        cursor_at(500, 300);
        cursor_at(600, 450);
        devices.key("event4", BTN_LEFT, 0);
        turn();
        devices.wheel("event4", REL_WHEEL, -3);
        turn();
        return {};
    });
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    EXPECT_FALSE(out->notice.has_value());
    EXPECT_EQ(seen(out->events),
              (std::vector<Seen>{{EventKind::move, 0.25, 0.5, {}}, {EventKind::move, 0.5, 0.5, {}},
                                 {EventKind::click, 0.5, 0.5, MouseButton::left}, {EventKind::click, 0.5, 0.5, MouseButton::right},
                                 {EventKind::click, 0.5, 0.5, MouseButton::other}, {EventKind::click, 0.5, 0.5, MouseButton::left},
                                 {EventKind::move, 0.75, 0.5, {}}, {EventKind::move, 1, 1, {}},
                                 {EventKind::scroll, 1, 1, {}}, {EventKind::scroll, 1, 1, {}}, {EventKind::scroll, 1, 1, {}}}));
    // In the order they came, after the initial sample at zero.
    ASSERT_EQ(out->events.size(), 11u);
    EXPECT_EQ(out->events[0].at, Tick::zero());
    for (std::size_t i = 1; i < out->events.size(); ++i) EXPECT_LE(out->events[i - 1].at, out->events[i].at) << i;
    EXPECT_GE(out->events[3].at - out->events[2].at, Tick::from_seconds(0.07)) << "the right click came a turn later";
}

// The stream's cursor comes with its first buffers, after the tap started: the latest place
// before the first frame is the one at tick 0. A hidden cursor is off the screen: a leave,
// and a click while it is hidden is over nothing recorded.
TEST_F(WaylandStandIn, TheFirstCursorBeforeTheFirstFrameIsTheStartAndAHiddenOneLeaves) {
    input::session_cursor().clear();
    Geometry g(kRect, std::nullopt, std::nullopt);
    auto out = with_pointer(false, g, {}, Devices{}, [&](bool inside_tap) -> std::expected<void, Error> {
        EXPECT_TRUE(inside_tap);
        cursor_at(300, 300);
        cursor_at(400, 300);
        g.first_screen_host_time.set(host_time_ns());
        turn();
        input::session_cursor().hide();
        turn();
        devices.tap("event4", BTN_LEFT);
        turn();
        cursor_at(500, 450);
        devices.tap("event4", BTN_LEFT);
        turn();
        return {};
    });
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    EXPECT_EQ(seen(out->events), (std::vector<Seen>{{EventKind::move, 0.5, 0.5, {}},
                                                    {EventKind::leave, 0.5, 0.5, {}},
                                                    {EventKind::move, 0.75, 1, {}},
                                                    {EventKind::click, 0.75, 1, MouseButton::left}}));
    ASSERT_EQ(out->events.size(), 4u);
    EXPECT_EQ(out->events[0].at, Tick::zero());
    EXPECT_GT(out->events[1].at, Tick::zero());
}

// Where the devices cannot be read, the take's own way without a tap runs in its place.
TEST_F(WaylandStandIn, UnreadableDevicesRunTheTakesUntappedRoad) {
    ts::InputDevicesStandIn none;
    ts::ScopedEnv elsewhere("ORVO_INPUT_DEVICES", none.folder().string());
    Geometry g(kRect, std::nullopt, std::nullopt);
    bool body_ran = false;
    const auto untapped = [&]() -> std::expected<PointerOutcome, Error> {
        body_ran = true;
        return PointerOutcome{{}, Text{"uk", "en"}};
    };
    auto out = with_pointer(false, g, {}, Devices{},
                            [&](bool) -> std::expected<void, Error> {
                                ADD_FAILURE() << "the body runs through the untapped road";
                                return {};
                            },
                            nullptr, untapped);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(body_ran);
    ASSERT_TRUE(out->notice.has_value());
    EXPECT_EQ(out->notice->en, std::string_view("en"));
    // The system cursor asked for: the untapped road is not taken.
    body_ran = false;
    auto system = with_pointer(true, g, {}, Devices{}, [&](bool inside_tap) -> std::expected<void, Error> {
        EXPECT_FALSE(inside_tap);
        return {};
    }, nullptr, untapped);
    ASSERT_TRUE(system.has_value());
    EXPECT_FALSE(body_ran);
}

TEST_F(WaylandStandIn, KeysSendTypingProbesWithoutAProcess) {
    Geometry g(kRect, std::nullopt, std::nullopt);
    RecordedProbes focus;
    TapSetup setup;
    setup.focus = &focus;
    auto out = with_pointer(false, g, setup, Devices{}, [&](bool) -> std::expected<void, Error> {
        g.first_screen_host_time.set(host_time_ns());
        devices.key("event5", KEY_A, 1);
        devices.key("event5", KEY_A, 0);
        turn(400ms);
        devices.key("event5", KEY_LEFTCTRL, 1);
        devices.key("event5", KEY_B, 1);  // a shortcut: no probe
        devices.key("event5", KEY_LEFTCTRL, 0);
        turn(400ms);
        devices.key("event5", KEY_ENTER, 1);
        turn();
        return {};
    });
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(focus.probes.size(), 2u);
    for (const auto& [at, process] : focus.probes) {
        EXPECT_GT(at, Tick::zero());
        EXPECT_EQ(process, 0) << "a Wayland desktop names no active window's process";
    }
    EXPECT_GE(focus.probes[1].first - focus.probes[0].first, Tick::from_seconds(0.7));
}

TEST_F(WaylandStandIn, UnreadableDevicesRecordWithTheSystemPointerNotice) {
    // No keyboard or pointer this user may read: as without input monitoring.
    ts::InputDevicesStandIn none;
    none.add_power_button("event0");
    ts::ScopedEnv elsewhere("ORVO_INPUT_DEVICES", none.folder().string());
    EXPECT_FALSE(permissions::recording_grants().input_monitoring);
    Geometry g(kRect, std::nullopt, std::nullopt);
    auto out = with_pointer(false, g, {}, Devices{}, [&](bool inside_tap) -> std::expected<void, Error> {
        EXPECT_FALSE(inside_tap);
        return {};
    });
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->events.empty());
    ASSERT_TRUE(out->notice.has_value());
    EXPECT_EQ(out->notice->en,
              "Video saved with the system pointer. For automatic zooms, the display server must let OrvoPlenk read input "
              "events (on Wayland, add your user to the input group).");
}

TEST_F(WaylandStandIn, ReadableDevicesGrantInputMonitoring) {
    EXPECT_TRUE(permissions::recording_grants().input_monitoring);
}

}  // namespace
