// The evdev input tap over a stand-in folder of FIFOs with capability
// descriptions: devices told apart by what they can do, clicks, a drag, wheel
// steps and keys with the positions of the cursor the screen stream feeds, the
// positional key codes and modifier flags as on X11.

#include "orvo_platform/evdev_input.hpp"

#include "orvo_test_support/input_devices_stand_in.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace orvo::platform::input {
namespace {

using namespace std::chrono_literals;
using test_support::InputDevicesStandIn;

void turn(std::chrono::milliseconds length = 60ms) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) RunLoop::current().run_for(5ms);
}

struct Seen {
    InputKind kind;
    double x, y;
    std::uint64_t flags;
    std::optional<std::uint16_t> key;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << "{" << int(s.kind) << " " << s.x << "," << s.y << " flags " << s.flags << " key "
             << (s.key ? int(*s.key) : -1) << "}";
}

struct StandInTap {
    InputDevicesStandIn devices;
    CursorPosition cursor;
    std::vector<Seen> seen;
    bool failed = false;
    std::optional<EvdevTap> tap;

    std::expected<void, std::string> open(bool keys) {
        auto made = EvdevTap::create(
            RunLoop::current(), {.keys = keys},
            [this](const InputEvent& e) { seen.push_back({e.kind, e.pointer.x, e.pointer.y, e.pointer.flags, e.key}); },
            [this] { failed = true; }, cursor, devices.folder());
        if (!made) return std::unexpected(made.error());
        tap.emplace(std::move(*made));
        return {};
    }
    std::vector<Seen> take() {
        turn();
        return std::exchange(seen, {});
    }
};

TEST(EvdevStandIn, DevicesAreFoundByWhatTheyCanDo) {
    InputDevicesStandIn devices;
    devices.add_pointer("event3");
    devices.add_keyboard("event1");
    devices.add_power_button("event0");
    devices.add_pointer("mouse0");  // not an event node
    const auto found = input_devices(devices.folder());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path.filename(), "event1");
    EXPECT_TRUE(found[0].keyboard);
    EXPECT_FALSE(found[0].pointer);
    EXPECT_EQ(found[1].path.filename(), "event3");
    EXPECT_TRUE(found[1].pointer);
    EXPECT_FALSE(found[1].keyboard);
    EXPECT_TRUE(input_devices_readable(devices.folder()));

    // A folder without keyboards and pointers, or none at all, may not be read.
    InputDevicesStandIn only_power;
    only_power.add_power_button("event0");
    EXPECT_FALSE(input_devices_readable(only_power.folder()));
    EXPECT_FALSE(input_devices_readable("/nonexistent/input"));
    StandInTap t;
    t.devices.add_keyboard("event0");
    const auto opened = t.open(true);
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().find("no pointer among the input devices"), std::string::npos) << opened.error();
}

TEST(EvdevStandIn, TheFolderComesFromTheEnvironmentAndTheSessionFromWayland) {
    {
        test_support::ScopedEnv named("ORVO_INPUT_DEVICES", "/tmp/orvo-devices");
        EXPECT_EQ(input_devices_folder(), "/tmp/orvo-devices");
    }
    {
        test_support::ScopedEnv named("ORVO_INPUT_DEVICES", nullptr);
        EXPECT_EQ(input_devices_folder(), "/dev/input");
    }
    test_support::ScopedEnv backend("ORVO_CAPTURE_BACKEND", nullptr);
    {
        test_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        EXPECT_FALSE(evdev_session());
    }
    test_support::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(evdev_session());
    test_support::ScopedEnv forced("ORVO_CAPTURE_BACKEND", "x11");
    EXPECT_FALSE(evdev_session());
}

TEST(EvdevStandIn, ClicksADragAndWheelStepsAtTheCursorsPositions) {
    StandInTap t;
    t.devices.add_pointer("event2");
    ASSERT_TRUE(t.open(false).has_value());
    EXPECT_FALSE(t.tap->pointer().has_value()) << "no cursor yet";
    t.cursor.set({300, 200});
    EXPECT_EQ(t.take(), (std::vector<Seen>{{InputKind::move, 300, 200, 0, {}}}));
    ASSERT_TRUE(t.tap->pointer().has_value());
    EXPECT_EQ(t.tap->pointer()->x, 300);

    t.devices.tap("event2", BTN_LEFT);
    t.devices.tap("event2", BTN_RIGHT);
    t.devices.tap("event2", BTN_MIDDLE);
    t.devices.tap("event2", BTN_SIDE);
    EXPECT_EQ(t.take(), (std::vector<Seen>{{InputKind::left_down, 300, 200, 0, {}},
                                           {InputKind::right_down, 300, 200, 0, {}},
                                           {InputKind::other_down, 300, 200, 0, {}},
                                           {InputKind::other_down, 300, 200, 0, {}}}));

    // A drag: the press, the cursor's moves, the release (which reports nothing).
    t.devices.key("event2", BTN_LEFT, 1);
    t.take();
    t.cursor.set({320, 210});
    t.take();
    t.cursor.set({340, 230});
    t.take();
    t.devices.key("event2", BTN_LEFT, 0);
    t.cursor.set({340, 230});  // the same place again is still a report of the stream
    EXPECT_EQ(t.take(), (std::vector<Seen>{{InputKind::move, 340, 230, 0, {}}}));

    // Wheel steps: one scroll each, either axis; a move the stream reported in between comes first.
    t.devices.wheel("event2", REL_WHEEL, -2);
    t.cursor.set({500, 400});
    t.devices.wheel("event2", REL_HWHEEL, 1);
    const auto wheel = t.take();
    ASSERT_EQ(wheel.size(), 4u) << ::testing::PrintToString(wheel);
    EXPECT_EQ(std::count_if(wheel.begin(), wheel.end(), [](const Seen& s) { return s.kind == InputKind::scroll; }), 3);
    EXPECT_EQ(wheel.back(), (Seen{InputKind::scroll, 500, 400, 0, {}}));
    EXPECT_FALSE(t.failed);
}

TEST(EvdevStandIn, KeysArePositionalCodesWithTheModifiersHeld) {
    StandInTap t;
    t.devices.add_pointer("event0");
    t.devices.add_keyboard("event1");
    ASSERT_TRUE(t.open(true).has_value());
    t.cursor.set({10, 20});
    t.take();
    t.devices.key("event1", KEY_A, 1);
    t.devices.key("event1", KEY_A, 2);  // auto-repeat
    t.devices.key("event1", KEY_A, 0);
    t.devices.key("event1", KEY_LEFTSHIFT, 1);
    t.devices.key("event1", KEY_S, 1);
    t.devices.key("event1", KEY_LEFTSHIFT, 0);
    t.devices.key("event1", KEY_RIGHTCTRL, 1);
    t.devices.key("event1", KEY_ENTER, 1);
    t.devices.key("event1", KEY_RIGHTCTRL, 0);
    t.devices.key("event1", KEY_LEFTMETA, 1);
    t.devices.key("event1", KEY_PAUSE, 1);  // a key without a code
    const std::uint64_t ctrl = kCommandFlag | kRightCommandFlag;
    EXPECT_EQ(t.take(), (std::vector<Seen>{{InputKind::key_down, 10, 20, 0, 0},
                                           {InputKind::flags_changed, 10, 20, kShiftFlag, 56},
                                           {InputKind::key_down, 10, 20, kShiftFlag, 1},
                                           {InputKind::flags_changed, 10, 20, 0, 56},
                                           {InputKind::flags_changed, 10, 20, ctrl, 54},
                                           {InputKind::key_down, 10, 20, ctrl, 36},
                                           {InputKind::flags_changed, 10, 20, 0, 54},
                                           {InputKind::flags_changed, 10, 20, kControlFlag, 59},
                                           {InputKind::key_down, 10, 20, kControlFlag, std::nullopt}}));
}

TEST(EvdevStandIn, WithoutKeysTheKeyboardIsNotRead) {
    StandInTap t;
    t.devices.add_pointer("event0");
    t.devices.add_keyboard("event1");
    ASSERT_TRUE(t.open(false).has_value());
    t.cursor.set({1, 2});
    t.take();
    t.devices.key("event1", KEY_A, 1);
    t.devices.tap("event0", BTN_LEFT);
    EXPECT_EQ(t.take(), (std::vector<Seen>{{InputKind::left_down, 1, 2, 0, {}}}));
}

}  // namespace
}  // namespace orvo::platform::input
