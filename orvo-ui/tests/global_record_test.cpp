// The system-wide record shortcut: its rules over a simulated hot-key manager
// (registration order, refusals, the held key, Escape), then the real X11 grabs
// on Xvfb driven by xdotool, with a python3-xlib client holding a chord first.

#include "orvo_ui/global_record.hpp"

#include "orvo_capture/catalog.hpp"
#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_test_support/x11_input.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <thread>

namespace orvo::ui {
namespace {

namespace ts = test_support;
namespace hk = platform::hot_keys;
using namespace std::chrono_literals;
using tk::Key;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

const Chord kSuperShiftR{kControl | kShift, Key::R};
const Chord kSuperShiftT{kControl | kShift, Key::T};

// A stand-in manager: it keeps the calls made to it, refuses what the test says,
// and delivers events the test sends through the handler it was given.
struct SimulatedHotKeys {
    struct Log {
        std::vector<std::string> calls;
        std::set<std::uint32_t> refuse_register, refuse_unregister;
        std::function<void(hk::Event)> handler;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();

    class Manager final : public hk::Manager {
    public:
        explicit Manager(std::shared_ptr<Log> log) : log_(std::move(log)) {}
        std::expected<void, std::string> register_key(std::uint32_t, std::uint16_t, std::uint32_t id) override {
            log_->calls.push_back("register " + std::to_string(id));
            if (log_->refuse_register.count(id)) return std::unexpected(std::string("refused"));
            return {};
        }
        std::expected<void, std::string> unregister_key(std::uint32_t id) override {
            log_->calls.push_back("unregister " + std::to_string(id));
            if (log_->refuse_unregister.count(id)) return std::unexpected(std::string("unregister refused"));
            return {};
        }

    private:
        std::shared_ptr<Log> log_;
    };
    HotKeyManagerFactory factory() {
        return [log = log](std::function<void(hk::Event)> handler) -> std::expected<std::unique_ptr<hk::Manager>, std::string> {
            log->handler = std::move(handler);
            return std::unique_ptr<hk::Manager>(new Manager(log));
        };
    }
    void send(std::uint32_t id, bool released) { log->handler(hk::Event{id, released}); }
};

std::uint32_t id_of(Chord c) { return hot_key(c)->id; }

TEST(SimulatedGlobalRecord, AToBRegistersBFirstAndAFailedUnregisterKeepsA) {
    Language::activate(Language::English);
    SimulatedHotKeys sim;
    GlobalRecord g({}, sim.factory());
    ASSERT_TRUE(g.set(kSuperShiftR).has_value());
    ASSERT_TRUE(g.set(kSuperShiftR).has_value()) << "the same chord again";
    const std::string r = std::to_string(id_of(kSuperShiftR)), t = std::to_string(id_of(kSuperShiftT));
    EXPECT_EQ(sim.log->calls, (std::vector<std::string>{"register " + r})) << "touches nothing the second time";
    ASSERT_TRUE(g.set(kSuperShiftT).has_value());
    EXPECT_EQ(sim.log->calls, (std::vector<std::string>{"register " + r, "register " + t, "unregister " + r}));
    // Back to R, but T cannot be released: R is released again and T stays.
    sim.log->refuse_unregister.insert(id_of(kSuperShiftT));
    sim.log->calls.clear();
    EXPECT_FALSE(g.set(kSuperShiftR).has_value());
    EXPECT_EQ(sim.log->calls, (std::vector<std::string>{"register " + r, "unregister " + t, "unregister " + r}));
    sim.send(id_of(kSuperShiftT), false);
    auto p = g.pressed();
    ASSERT_TRUE(p.has_value()) << "T still works";
    // A refused chord: the two-language text with its label, the old one kept.
    sim.log->refuse_register.insert(id_of(kSuperShiftR));
    sim.log->refuse_unregister.clear();
    const auto refused = g.set(kSuperShiftR);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "The desktop could not register the global shortcut. Choose another in Settings. · Super + Shift + R");
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(g.set(kSuperShiftR).error().message,
              "Стільниці не вдалося зареєструвати глобальну комбінацію. Виберіть іншу в налаштуваннях. · Super + Shift + R");
}

TEST(SimulatedGlobalRecord, AHeldKeyIsOnePressAndEscapeOnlyWhileArmed) {
    SimulatedHotKeys sim;
    GlobalRecord g({}, sim.factory());
    ASSERT_TRUE(g.set_zoom_escape(false).has_value());
    ASSERT_TRUE(g.set(kSuperShiftR).has_value());
    const std::uint32_t r = id_of(kSuperShiftR);
    for (const bool released : {false, false, false, true, false}) sim.send(r, released);
    ASSERT_TRUE(g.pressed().has_value());
    ASSERT_TRUE(g.pressed().has_value()) << "the press after the release";
    EXPECT_FALSE(g.pressed().has_value()) << "repeats while held are no presses";
    sim.send(kEscapeHotKey, false);
    EXPECT_FALSE(g.pressed().has_value()) << "Escape is not armed";
    ASSERT_TRUE(g.set_zoom_escape(true).has_value());
    sim.send(kEscapeHotKey, false);
    auto e = g.pressed();
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->escape);
    // Without a record chord only Escape counts; with neither every event goes.
    ASSERT_TRUE(g.set(std::nullopt).has_value());
    sim.send(r, false);
    sim.send(kEscapeHotKey, false);
    e = g.pressed();
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->escape);
    ASSERT_TRUE(g.set_zoom_escape(false).has_value());
    sim.send(kEscapeHotKey, false);
    EXPECT_FALSE(g.pressed().has_value());
    // A refused Escape is not tried again until it was turned off once.
    sim.log->refuse_register.insert(kEscapeHotKey);
    EXPECT_FALSE(g.set_zoom_escape(true).has_value());
    sim.log->calls.clear();
    EXPECT_TRUE(g.set_zoom_escape(true).has_value());
    EXPECT_TRUE(sim.log->calls.empty());
    EXPECT_TRUE(g.set_zoom_escape(false).has_value());
    sim.log->refuse_register.clear();
    EXPECT_TRUE(g.set_zoom_escape(true).has_value());
    EXPECT_TRUE(g.escape_registered());
}

// Presses collected within a few seconds.
std::vector<ShortcutEvent> collect(GlobalRecord& g, std::chrono::milliseconds limit) {
    std::vector<ShortcutEvent> out;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        while (auto p = g.pressed()) out.push_back(*p);
        std::this_thread::sleep_for(20ms);
    }
    return out;
}

TEST(X11GlobalRecord, AKeyPressIsOnePressWithTheDisplayAndAHeldKeyToo) {
    ASSERT_NE(server, nullptr);
    std::atomic<int> repaints{0};
    GlobalRecord g([&] { ++repaints; });
    ASSERT_TRUE(g.set(kSuperShiftR).has_value());
    ts::xdotool(*server, {"key", "super+shift+r"});
    auto presses = collect(g, 1500ms);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].display, capture::display_under_pointer());
    EXPECT_TRUE(presses[0].display.has_value());
    EXPECT_GE(repaints.load(), 1);
    ts::xdotool(*server, {"keydown", "super+shift+r", "sleep", "1", "keyup", "super+shift+r"});
    presses = collect(g, 1500ms);
    EXPECT_EQ(presses.size(), 1u) << "held for a second";
    // Escape only while armed.
    ts::xdotool(*server, {"key", "Escape"});
    EXPECT_TRUE(collect(g, 800ms).empty());
    ASSERT_TRUE(g.set_zoom_escape(true).has_value());
    ts::xdotool(*server, {"key", "Escape"});
    presses = collect(g, 1500ms);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_TRUE(presses[0].escape);
    ASSERT_TRUE(g.set_zoom_escape(false).has_value());
}

TEST(X11GlobalRecord, AChordAnotherClientHoldsIsRefusedAndThePreviousOneStillWorks) {
    Language::activate(Language::English);
    ASSERT_NE(server, nullptr);
    GlobalRecord g({});
    ASSERT_TRUE(g.set(kSuperShiftT).has_value());
    // Another client grabs Super + Shift + R first.
    const std::string script = R"(
import sys, time
from Xlib import display, X, XK
d = display.Display()
root = d.screen().root
code = d.keysym_to_keycode(XK.string_to_keysym('r'))
for extra in (0, X.LockMask, X.Mod2Mask, X.LockMask | X.Mod2Mask):
    root.grab_key(code, X.ShiftMask | X.Mod4Mask | extra, True, X.GrabModeAsync, X.GrabModeAsync)
d.sync()
print('held', flush=True)
time.sleep(30)
)";
    platform::SpawnRequest request;
    request.program = ORVO_SYSTEM_PYTHON3;
    request.args = {"-c", script};
    request.env = {server->display_env()};
    auto holder = ts::LineChild::start(request);
    ASSERT_TRUE(holder.has_value()) << holder.error();
    const auto line = holder->next_line(20s);
    ASSERT_EQ(line, std::optional<std::string>("held"));
    const auto refused = g.set(kSuperShiftR);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "The desktop could not register the global shortcut. Choose another in Settings. · Super + Shift + R");
    ts::xdotool(*server, {"key", "super+shift+t"});
    const auto presses = collect(g, 1500ms);
    EXPECT_EQ(presses.size(), 1u) << "the previous chord still works";
    Language::activate(Language::Ukrainian);
}

// A Wayland session on the test desktop services' bus.
struct WaylandDesktop {
    ts::DesktopServices services;
    ts::ScopedEnv bus;
    ts::ScopedEnv wayland{"WAYLAND_DISPLAY", "wayland-orvo-test"};
    explicit WaylandDesktop(ts::DesktopServices s) : services(std::move(s)), bus("DBUS_SESSION_BUS_ADDRESS", services.address()) {}
    nlohmann::json ask(const std::string& line) {
        auto a = services.ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    }
};

std::unique_ptr<WaylandDesktop> wayland_desktop(std::vector<std::string> services) {
    auto s = ts::DesktopServices::start(services);
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::make_unique<WaylandDesktop>(std::move(*s)) : nullptr;
}

std::optional<ShortcutEvent> press_within(GlobalRecord& g, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto p = g.pressed()) return p;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(PortalGlobalRecord, TheChordIsBoundThroughThePortalAndItsActivationsArePresses) {
    Language::activate(Language::English);
    auto d = wayland_desktop({"shortcuts"});
    ASSERT_TRUE(d);
    std::atomic<int> repaints{0};
    GlobalRecord g([&] { ++repaints; });
    ASSERT_TRUE(g.set(kSuperShiftR).has_value());
    EXPECT_FALSE(g.window_only());
    const std::string r = std::to_string(id_of(kSuperShiftR));
    auto bound = d->ask("bound");
    ASSERT_EQ(bound["bindings"].size(), 1u);
    EXPECT_EQ(bound["bindings"][0]["shortcuts"], nlohmann::json::array({{r, "Start / stop recording", "SHIFT+LOGO+r"}}));
    // Activated is one press; held, nothing more until Deactivated.
    d->ask("press " + r);
    d->ask("press " + r);
    const auto p = press_within(g);
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->escape);
    EXPECT_FALSE(press_within(g, 300ms).has_value());
    d->ask("release " + r);
    d->ask("press " + r);
    EXPECT_TRUE(press_within(g).has_value());
    EXPECT_GE(repaints.load(), 4);
    // The live-zoom Escape joins the chord in the desktop's list.
    ASSERT_TRUE(g.set_zoom_escape(true).has_value());
    bound = d->ask("bound");
    EXPECT_EQ(bound["bindings"].back()["shortcuts"],
              nlohmann::json::array({{"114", "Zoom back out", "Escape"}, {r, "Start / stop recording", "SHIFT+LOGO+r"}}));
    d->ask("press 114");
    const auto e = press_within(g);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->escape);
    // The desktop's refusal is the refused text with the chord; the chord before stays bound.
    d->ask("refuse");
    const auto refused = g.set(kSuperShiftT);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "The desktop could not register the global shortcut. Choose another in Settings. · Super + Shift + T");
    bound = d->ask("bound");
    EXPECT_EQ(bound["bindings"].back()["shortcuts"],
              nlohmann::json::array({{"114", "Zoom back out", "Escape"}, {r, "Start / stop recording", "SHIFT+LOGO+r"}}));
    d->ask("release " + r);
    d->ask("press " + r);
    EXPECT_TRUE(press_within(g).has_value());
    Language::activate(Language::Ukrainian);
}

TEST(PortalGlobalRecord, WithoutThePortalTheChordWorksInTheEditorsWindowsOnly) {
    auto d = wayland_desktop({"watcher"});
    ASSERT_TRUE(d);
    GlobalRecord g({});
    EXPECT_FALSE(g.window_only()) << "no chord yet";
    ASSERT_TRUE(g.set(kSuperShiftR).has_value());
    EXPECT_TRUE(g.window_only());
    EXPECT_FALSE(g.pressed().has_value());
    // Each press the window hands in is one press, not a held key.
    for (int i = 0; i < 2; ++i) {
        g.press_in_window();
        const auto p = g.pressed();
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->id, id_of(kSuperShiftR));
        EXPECT_FALSE(p->escape);
        EXPECT_FALSE(g.pressed().has_value());
    }
    ASSERT_TRUE(g.set(std::nullopt).has_value());
    EXPECT_FALSE(g.window_only());
    g.press_in_window();
    EXPECT_FALSE(g.pressed().has_value());
}

}  // namespace
}  // namespace orvo::ui
