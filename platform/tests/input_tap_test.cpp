// The input tap on an Xvfb server with openbox, driven by xdotool through
// XTEST: raw button and key events completed by pointer queries, absolute
// motion found by the per-turn check, relative motion read as raw motion, a
// window manager's frame reported as its client, and the positional key codes.

#include "orvo_platform/input_tap.hpp"

#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include <unistd.h>

namespace {

using namespace orvo::platform;
using namespace orvo::platform::input;
using namespace std::chrono_literals;
namespace ts = orvo::test_support;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::SharedX11Server({.window_manager = true, .bare_bindings = true}, server));

void xdotool(const std::vector<std::string>& args) {
    auto out = server->client("xdotool", args);
    if (!out) throw std::runtime_error("xdotool: " + out.error());
}

void turn(std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) RunLoop::current().run_for(8ms);
}

class InputTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        auto created = InputTap::create(
            RunLoop::current(), {.keys = true}, [this](const InputEvent& e) { events.push_back(e); },
            [this] { failed = true; });
        ASSERT_TRUE(created.has_value()) << created.error().text;
        tap.emplace(std::move(*created));
        turn(50ms);
        events.clear();
    }
    std::vector<InputEvent> events;
    bool failed = false;
    std::optional<InputTap> tap;
};

TEST(VirtualKeys, KeysAreNamedByTheirPlace) {
    struct Case {
        std::uint32_t x_code;  // evdev + 8
        std::optional<std::uint16_t> code;
    } cases[] = {
        {38, 0},   {39, 1},   {40, 2},   {41, 3},   {24, 12},  {25, 13},  {52, 6},   {10, 18},  {19, 29},
        {36, 36},  {65, 49},  {22, 51},  {23, 48},  {9, 53},   {119, 117}, {113, 123}, {114, 124}, {116, 125},
        {111, 126}, {50, 56}, {62, 60},  {37, 55},  {105, 54}, {64, 58},  {108, 61}, {133, 59}, {134, 62},
        {87, 83},  {90, 82},  {104, 76}, {106, 75}, {63, 67},  {82, 78},  {86, 69},  {91, 65},  {67, 122},
        {96, 111}, {0, std::nullopt}, {7, std::nullopt}, {8, std::nullopt}, {255, std::nullopt}, {300, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(virtual_key(c.x_code), c.code) << "X key code " << c.x_code;
}

TEST_F(InputTapTest, ClicksAndScrollsComeWithThePointer) {
    xdotool({"mousemove", "300", "200"});
    turn(100ms);
    ASSERT_EQ(events.size(), 1u);  // the absolute move, found by the turn's query
    EXPECT_EQ(events[0].kind, InputKind::move);
    EXPECT_EQ(events[0].pointer.x, 300);
    EXPECT_EQ(events[0].pointer.y, 200);
    events.clear();

    xdotool({"click", "1", "click", "3", "click", "2", "click", "9", "click", "5", "click", "6"});
    turn(100ms);
    std::vector<InputKind> kinds;
    for (const auto& e : events) {
        kinds.push_back(e.kind);
        EXPECT_EQ(e.pointer.x, 300);
        EXPECT_EQ(e.pointer.window, 0u);  // the root: no window there
    }
    EXPECT_EQ(kinds, (std::vector<InputKind>{InputKind::left_down, InputKind::right_down, InputKind::other_down,
                                             InputKind::other_down, InputKind::scroll, InputKind::scroll}));
    events.clear();

    // Relative motion brings raw motion; read together, two moves share one query.
    xdotool({"mousemove_relative", "--", "9", "0", "mousemove_relative", "--", "-9", "0"});
    turn(100ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, InputKind::move);
    EXPECT_EQ(events[0].pointer.x, 300);
    EXPECT_FALSE(failed);
}

TEST_F(InputTapTest, KeysAndModifierFlags) {
    xdotool({"key", "a", "Return", "ctrl+s"});
    turn(100ms);
    std::vector<std::pair<InputKind, std::optional<std::uint16_t>>> got;
    for (const auto& e : events) got.emplace_back(e.kind, e.key);
    using P = std::pair<InputKind, std::optional<std::uint16_t>>;
    // xdotool may press and release Ctrl more than once around the chord.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<P>(got.begin(), got.begin() + 5),
              (std::vector<P>{{InputKind::key_down, 0}, {InputKind::key_down, 36}, {InputKind::flags_changed, 55},
                              {InputKind::key_down, 1}, {InputKind::flags_changed, 55}}));
    for (std::size_t i = 5; i < got.size(); ++i) EXPECT_EQ(got[i], P(InputKind::flags_changed, 55));
    EXPECT_EQ(events[0].pointer.flags, 0u);
    EXPECT_EQ(events[3].pointer.flags, kCommandFlag);
    events.clear();

    xdotool({"keydown", "Shift_R"});
    turn(60ms);
    xdotool({"keydown", "Alt_L", "keydown", "Super_L"});
    turn(60ms);
    xdotool({"keyup", "Super_L", "keyup", "Alt_L", "keyup", "Shift_R"});
    turn(60ms);
    // xdotool adds presses of its own around these (Shift_L before Shift_R), so
    // the flags are checked at the first press of each key and at the end.
    auto first = [&](std::uint16_t key) {
        for (const auto& e : events) {
            if (e.key == key) return e;
        }
        ADD_FAILURE() << "no event of key " << key;
        return InputEvent{};
    };
    for (const auto& e : events) EXPECT_EQ(e.kind, InputKind::flags_changed);
    EXPECT_EQ(first(60).pointer.flags & (kShiftFlag | kRightShiftFlag), kShiftFlag | kRightShiftFlag);
    EXPECT_EQ(first(58).pointer.flags & (kOptionFlag | kControlFlag), kOptionFlag);
    EXPECT_EQ(first(59).pointer.flags, kShiftFlag | kRightShiftFlag | kOptionFlag | kControlFlag);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().pointer.flags, 0u);
}

TEST_F(InputTapTest, AFramedWindowIsReportedAsItsClientAndOwnsTheActiveProcess) {
    auto own = ts::OwnWindow::open(400, 300, 200, 150, 0x3366CC, "Tap Target");
    ASSERT_TRUE(own.has_value()) << own.error();
    xdotool({"windowactivate", "--sync", std::to_string(own->id())});
    auto geometry = server->client("xdotool", {"getwindowgeometry", std::to_string(own->id())});
    ASSERT_TRUE(geometry.has_value());
    xdotool({"mousemove", "--window", std::to_string(own->id()), "50", "50"});
    turn(100ms);
    auto p = tap->pointer();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->window, own->id()) << *geometry;
    EXPECT_EQ(tap->active_process(), getpid());
}

}  // namespace
