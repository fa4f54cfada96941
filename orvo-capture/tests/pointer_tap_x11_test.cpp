// The pointer telemetry of takes on an Xvfb server with openbox, driven by
// xdotool through XTEST: the capture rectangle's edges, zoom windows and the
// picking flag, windows in front of a recorded window, clicks and scrolls,
// the draw key, typing probes and the presenter's double tap.

#include "orvo_capture/host_clock.hpp"
#include "orvo_capture/pointer_tap.hpp"

#include "orvo_platform/run_loop.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <signal.h>

namespace {

using namespace orvo;
using namespace orvo::capture;
using namespace orvo::capture::pointer;
using namespace std::chrono_literals;
using core::EventKind;
namespace ts = orvo::test_support;

ts::X11Server* server = nullptr;

// openbox without its bindings, so Alt with the pointer and Super keys reach the tap.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::SharedX11Server({.window_manager = true, .bare_bindings = true}, server));

void xdotool(const std::vector<std::string>& args) {
    auto out = server->client("xdotool", args);
    if (!out) throw std::runtime_error("xdotool: " + out.error());
}

// Turns the calling thread's run loop for a while.
void turn(std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) platform::RunLoop::current().run_for(8ms);
}

// xdotool runs to its end before the loop turns again: what it did is read at once.
void then_turn(const std::vector<std::string>& args) {
    xdotool(args);
    turn(120ms);
}

// xdotool runs while the loop turns, as a person's input arrives during a take.
void live(const std::vector<std::string>& args) {
    std::atomic<bool> done{false};
    std::string failure;
    std::thread t([&] {
        auto out = server->client("xdotool", args);
        if (!out) failure = out.error();
        done = true;
    });
    while (!done) platform::RunLoop::current().run_for(8ms);
    t.join();
    if (!failure.empty()) throw std::runtime_error("xdotool: " + failure);
    turn(120ms);
}

// Without --sync, which waits for ever when the pointer is already there; the turns that follow read the move.
void move(int x, int y) { then_turn({"mousemove", std::to_string(x), std::to_string(y)}); }

void frames_start(Geometry& g) { g.first_screen_host_time.set(host_time_ns()); }

PointerOutcome take(Geometry& g, const TapSetup& setup, const Devices& options, const std::function<void()>& script) {
    auto out = with_pointer(false, g, setup, options, [&](bool) -> std::expected<void, Error> {
        script();
        return {};
    });
    if (!out) throw std::runtime_error(out.error().to_string());
    return std::move(*out);
}

struct Seen {
    EventKind kind;
    double x, y;
    std::optional<core::MouseButton> button;
    friend bool operator==(const Seen&, const Seen&) = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    static const char* const kinds[] = {"typing", "scroll", "move", "ink_cursor", "click", "leave"};
    static const char* const buttons[] = {"left", "right", "other"};
    os << kinds[static_cast<int>(s.kind)] << "(" << s.x << ", " << s.y << ")";
    if (s.button) os << " " << buttons[static_cast<int>(*s.button)];
    return os;
}
std::vector<Seen> seen(const std::vector<core::Event>& events) {
    std::vector<Seen> out;
    for (const auto& e : events) out.push_back({e.kind, e.position.x, e.position.y, e.button});
    return out;
}

Seen at(EventKind kind, double x, double y, std::optional<core::MouseButton> b = std::nullopt) { return {kind, x, y, b}; }

struct Placed {
    int x, y, width, height;
};
Placed placement(std::uint32_t window) {
    auto out = server->client("xwininfo", {"-id", std::to_string(window)});
    if (!out) throw std::runtime_error(out.error());
    auto field = [&](const std::string& name) {
        std::istringstream lines(*out);
        for (std::string line; std::getline(lines, line);) {
            if (auto p = line.find(name + ":"); p != std::string::npos) return std::stoi(line.substr(p + name.size() + 1));
        }
        throw std::runtime_error("xwininfo gave no " + name);
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

ts::Scene scene(const std::vector<ts::SceneWindow>& windows) {
    auto s = ts::Scene::start(*server, ORVO_X11_SCENE, windows);
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
}
ts::SceneWindow window(std::string geometry, std::string title) {
    ts::SceneWindow w;
    w.geometry = std::move(geometry);
    w.title = std::move(title);
    return w;
}

class PointerTap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(server, nullptr); }
};

constexpr Rect kRect{200, 150, 400, 300};

TEST_F(PointerTap, TheCaptureRectanglesEdgesAndTheFirstFrame) {
    move(300, 300);  // where the take starts
    Geometry g(kRect, std::nullopt, std::nullopt);
    auto out = take(g, {}, Devices{}, [&] {
        move(350, 300);  // before the first frame: not recorded
        frames_start(g);
        move(600, 300);  // x = 1: inside
        move(601, 300);  // a pixel beyond: one leave
        move(650, 300);
        move(650, 200);
        move(500, 450);  // back, on the bottom edge
    });
    EXPECT_FALSE(out.notice.has_value());
    EXPECT_EQ(seen(out.events), (std::vector<Seen>{at(EventKind::move, 0.25, 0.5), at(EventKind::move, 1, 0.5),
                                                   at(EventKind::leave, 1, 0.5), at(EventKind::move, 0.75, 1)}));
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events[0].at, Tick::zero());  // the initial sample
    EXPECT_GT(out.events[1].at, Tick::zero());
    EXPECT_LE(out.events[1].at, out.events[2].at);
}

TEST_F(PointerTap, ZoomWindowsAndPickingCountAsOutside) {
    auto panel_window = window("400,250,100,100", "Zoom Panel");
    panel_window.kind = "override";
    auto panels = scene({panel_window});
    const std::uint32_t panel = panels.windows()[0];
    const Placed p = placement(panel);
    ASSERT_EQ((std::array<int, 4>{p.x, p.y, p.width, p.height}), (std::array<int, 4>{400, 250, 100, 100}));
    move(250, 200);
    Geometry g(kRect, panel, 12345u);
    auto out = take(g, {}, Devices{}, [&] {
        frames_start(g);
        move(300, 300);
        move(450, 300);  // over the zoom panel, inside the rectangle
        move(460, 310);
        move(300, 390);
        g.picking.store(true);
        move(320, 390);
        g.picking.store(false);
        move(340, 390);
    });
    EXPECT_EQ(seen(out.events),
              (std::vector<Seen>{at(EventKind::move, 0.125, 1.0 / 6), at(EventKind::move, 0.25, 0.5),
                                 at(EventKind::leave, 0.25, 0.5), at(EventKind::move, 0.25, 0.8),
                                 at(EventKind::leave, 0.25, 0.8), at(EventKind::move, 0.35, 0.8)}));
}

TEST_F(PointerTap, AWindowInFrontOfTheRecordedOneIsOutsideExceptTheInkPanel) {
    auto windows = scene({window("100,100,600,400", "Recorded"), window("500,300,300,300", "In Front")});
    const std::uint32_t recorded = windows.windows()[0], front = windows.windows()[1];
    xdotool({"windowactivate", "--sync", std::to_string(front)});
    const Placed r = placement(recorded), f = placement(front);
    ASSERT_LT(f.x, r.x + r.width);
    ASSERT_LT(f.y, r.y + r.height);
    auto ink_window = window(std::to_string(r.x + 20) + "," + std::to_string(r.y + 20) + ",80,80", "Ink Panel");
    ink_window.kind = "override";
    auto inks = scene({ink_window});
    const std::uint32_t ink = inks.windows()[0];
    ASSERT_EQ(placement(ink).x, r.x + 20);
    const Rect rect{double(r.x), double(r.y), double(r.width), double(r.height)};
    auto fx = [&](int x) { return (x - rect.x) / rect.width; };
    auto fy = [&](int y) { return (y - rect.y) / rect.height; };

    for (bool ink_active : {true, false}) {
        SCOPED_TRACE(ink_active ? "live ink" : "no live ink");
        move(r.x + 200, r.y + 150);
        Geometry g(rect, std::nullopt, std::nullopt);
        TapSetup setup{recorded, ink_active, ink, nullptr};
        auto out = take(g, setup, Devices{}, [&] {
            frames_start(g);
            move(f.x + 20, f.y + 20);    // over the window in front, inside the rectangle
            move(r.x + 210, r.y + 150);  // the recorded window again
            move(r.x + 50, r.y + 50);    // the drawing panel
        });
        std::vector<Seen> want{at(EventKind::move, fx(r.x + 200), fy(r.y + 150)),
                               at(EventKind::leave, fx(r.x + 200), fy(r.y + 150)),
                               at(EventKind::move, fx(r.x + 210), fy(r.y + 150))};
        if (ink_active) want.push_back(at(EventKind::move, fx(r.x + 50), fy(r.y + 50)));
        else want.push_back(at(EventKind::leave, fx(r.x + 210), fy(r.y + 150)));
        EXPECT_EQ(seen(out.events), want);
    }
}

TEST_F(PointerTap, ClicksAndScrollsWhereThePointerIs) {
    move(300, 300);
    Geometry g(kRect, std::nullopt, std::nullopt);
    auto out = take(g, {}, Devices{}, [&] {
        frames_start(g);
        move(400, 300);
        then_turn({"click", "1"});  // where the last move was: recorded
        then_turn({"click", "3"});
        then_turn({"click", "2"});
        then_turn({"click", "8"});
        then_turn({"click", "4"});
        then_turn({"click", "7"});
        // Relative motion away and back, read together: a move to the same place, not recorded.
        then_turn({"mousemove_relative", "--", "7", "0", "mousemove_relative", "--", "-7", "0"});
        move(400, 300);
        then_turn({"mousemove", "500", "300", "click", "1"});  // the click's own query finds the new place
    });
    using core::MouseButton;
    EXPECT_EQ(seen(out.events),
              (std::vector<Seen>{at(EventKind::move, 0.25, 0.5), at(EventKind::move, 0.5, 0.5),
                                 at(EventKind::click, 0.5, 0.5, MouseButton::left),
                                 at(EventKind::click, 0.5, 0.5, MouseButton::right),
                                 at(EventKind::click, 0.5, 0.5, MouseButton::other),
                                 at(EventKind::click, 0.5, 0.5, MouseButton::other), at(EventKind::scroll, 0.5, 0.5),
                                 at(EventKind::scroll, 0.5, 0.5),
                                 at(EventKind::click, 0.75, 0.5, MouseButton::left)}));
}

TEST_F(PointerTap, TheDrawKeyShowsTheInkCursorAtOnce) {
    move(300, 300);
    Geometry g(kRect, std::nullopt, std::nullopt);
    TapSetup setup;
    setup.ink_active = true;
    Devices options;  // draw key: option (Alt)
    auto out = take(g, setup, options, [&] {
        frames_start(g);
        then_turn({"keydown", "Alt_L"});
        move(320, 300);
        then_turn({"mousemove", "340", "300", "click", "1"});
        then_turn({"keyup", "Alt_L"});
        move(360, 300);
    });
    EXPECT_EQ(seen(out.events),
              (std::vector<Seen>{at(EventKind::move, 0.25, 0.5), at(EventKind::ink_cursor, 0.25, 0.5),
                                 at(EventKind::ink_cursor, 0.3, 0.5), at(EventKind::ink_cursor, 0.35, 0.5),
                                 at(EventKind::move, 0.35, 0.5), at(EventKind::move, 0.4, 0.5)}));
}

// The typing-focus client's side of the probes, as the tap hands them over.
struct RecordedProbes : TypingProbes {
    struct Probe {
        Tick at;
        std::int64_t host_ns;
        std::int32_t process;
        Rect capture;
    };
    std::vector<Probe> probes;
    void probe(Tick at, std::int64_t host_ns, std::int32_t process, Rect capture) override {
        probes.push_back({at, host_ns, process, capture});
    }
};

TEST_F(PointerTap, TypingSendsFewProbesWithTheActiveWindowsProcess) {
    auto windows = scene({window("250,200,300,200", "Typing Target")});
    xdotool({"windowactivate", "--sync", std::to_string(windows.windows()[0])});
    move(300, 300);
    Geometry g(kRect, std::nullopt, std::nullopt);
    RecordedProbes focus;
    TapSetup setup;
    setup.focus = &focus;
    std::size_t before_frames = 0, after_letters = 0, after_shortcuts = 0;
    auto out = take(g, setup, Devices{}, [&] {
        live({"type", "--delay", "20", "abc"});
        before_frames = focus.probes.size();
        frames_start(g);
        live({"type", "--delay", "20", "abcdefghij"});  // one probe: all within 0.25 s of the first
        after_letters = focus.probes.size();
        turn(300ms);
        // Shortcuts and keys that do not type, far enough apart to be probed otherwise.
        live({"key", "--delay", "300", "ctrl+a", "super+b", "Tab", "Left", "Right", "Up", "Down", "Escape"});
        after_shortcuts = focus.probes.size();
        turn(300ms);
        live({"key", "--delay", "400", "Return", "space"});  // 0.4 s apart: a probe each
    });
    EXPECT_EQ(before_frames, 0u);
    EXPECT_EQ(after_letters, 1u);
    EXPECT_EQ(after_shortcuts, 1u);
    ASSERT_EQ(focus.probes.size(), 3u);
    for (const auto& p : focus.probes) {
        EXPECT_EQ(p.process, windows.pid());
        EXPECT_EQ(p.capture, kRect);
        EXPECT_GT(p.at, Tick::zero());
    }
    EXPECT_GE(focus.probes[2].at - focus.probes[1].at, Tick::from_seconds(0.25));
    EXPECT_EQ(out.events.size(), 1u);  // the initial sample: keys are no events
}

TEST_F(PointerTap, APresenterDoubleTapOfTheRightKeyAddsAMark) {
    move(300, 300);
    Geometry g(kRect, std::nullopt, std::nullopt);
    Devices options;
    options.camera = true;
    options.presenter_mode = core::PresenterMode::auto_;  // presenter key: shift
    take(g, {}, options, [&] {
        live({"key", "--delay", "200", "Shift_R", "Shift_R"});  // before the first frame: nothing
        turn(600ms);
        frames_start(g);
        live({"key", "--delay", "200", "Shift_R", "Shift_R"});
        turn(600ms);
        live({"key", "--delay", "200", "Shift_L", "Shift_L"});
        turn(600ms);
        live({"key", "--delay", "500", "Shift_R", "Shift_R"});
    });
    std::lock_guard lock(g.marks.mutex);
    ASSERT_EQ(g.marks.value.size(), 1u);
    EXPECT_GT(g.marks.value[0], Tick::zero());

    // Without the camera there is no presenter key.
    Geometry off(kRect, std::nullopt, std::nullopt);
    options.camera = false;
    take(off, {}, options, [&] {
        frames_start(off);
        live({"key", "--delay", "200", "Shift_R", "Shift_R"});
    });
    std::lock_guard lock_off(off.marks.mutex);
    EXPECT_TRUE(off.marks.value.empty());
}

// The display server going away mid-take is the tap failing: recording stops,
// the events so far are kept and the take ends with the interruption notice.
TEST_F(PointerTap, ALostDisplayConnectionStopsRecordingWithTheNotice) {
    ts::ScopedEnv keep("DISPLAY", std::getenv("DISPLAY"));  // the second server points DISPLAY at itself
    auto second = ts::X11Server::start({});
    ASSERT_TRUE(second.has_value()) << second.error();
    const std::string display = second->display();
    auto on_second = [&](const std::vector<std::string>& args) {
        auto out = second->client("xdotool", args);
        ASSERT_TRUE(out.has_value()) << out.error();
        turn(120ms);
    };
    on_second({"mousemove", "300", "300"});
    Geometry g(kRect, std::nullopt, std::nullopt);
    auto out = with_pointer(false, g, {}, Devices{}, [&](bool) -> std::expected<void, Error> {
        frames_start(g);
        on_second({"mousemove", "400", "300"});
        ::kill(second->server_pid(), SIGKILL);
        turn(300ms);
        return {};
    }, &display);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(seen(out->events), (std::vector<Seen>{at(EventKind::move, 0.25, 0.5), at(EventKind::move, 0.5, 0.5)}));
    ASSERT_TRUE(out->notice.has_value());
    EXPECT_EQ(out->notice->en, "Mouse tracking was interrupted. The video and available events were saved.");
}

}  // namespace
