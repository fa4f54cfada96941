// Hot keys through a test GlobalShortcuts portal on a private session bus:
// the bindings it receives, activations as presses and releases, a refused
// binding, and which manager a session gets.

#include "orvo_platform/global_shortcuts.hpp"

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace orvo::platform::global_shortcuts {
namespace {

using test_support::DesktopServices;
using test_support::ScopedEnv;

struct Events {
    std::mutex mutex;
    std::vector<hot_keys::Event> seen;
    std::function<void(hot_keys::Event)> sink() {
        return [this](hot_keys::Event e) {
            std::lock_guard lock(mutex);
            seen.push_back(e);
        };
    }
    std::vector<std::pair<std::uint32_t, bool>> taken() {
        std::lock_guard lock(mutex);
        std::vector<std::pair<std::uint32_t, bool>> out;
        for (const auto& e : seen) out.emplace_back(e.id, e.released);
        return out;
    }
    bool wait_for(std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (taken().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

struct Portal {
    DesktopServices services;
    ScopedEnv bus;
    explicit Portal(DesktopServices s) : services(std::move(s)), bus("DBUS_SESSION_BUS_ADDRESS", services.address()) {}
    nlohmann::json ask(const std::string& line) {
        auto a = services.ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    }
};

std::unique_ptr<Portal> portal(std::vector<std::string> services = {"shortcuts"}) {
    auto s = DesktopServices::start(services);
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::make_unique<Portal>(std::move(*s)) : nullptr;
}

TEST(GlobalShortcuts, TriggersNameTheKeyAndItsModifiers) {
    EXPECT_EQ(trigger(XK_r, hot_keys::kControl | hot_keys::kShift), "CTRL+SHIFT+r");
    EXPECT_EQ(trigger(XK_F5, 0), "F5");
    EXPECT_EQ(trigger(XK_1, hot_keys::kAlt | hot_keys::kSuper), "ALT+LOGO+1");
    EXPECT_EQ(trigger(XK_bracketleft, hot_keys::kControl), "CTRL+bracketleft");
    EXPECT_EQ(trigger(0x7FFFFFFF, 0), "");
}

TEST(GlobalShortcuts, BindsAndReportsActivations) {
    auto p = portal();
    ASSERT_TRUE(p);
    EXPECT_TRUE(offered());
    Events events;
    auto m = open(events.sink(), {[](std::uint32_t id) { return "shortcut " + std::to_string(id); }});
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ((*m)->reach(), hot_keys::Reach::desktop_portal);
    ASSERT_TRUE((*m)->register_key(XK_r, hot_keys::kControl | hot_keys::kShift, 7).has_value());
    auto bound = p->ask("bound");
    ASSERT_EQ(bound["bindings"].size(), 1u);
    EXPECT_EQ(bound["bindings"][0]["shortcuts"], nlohmann::json::parse(R"([["7","shortcut 7","CTRL+SHIFT+r"]])"));

    p->ask("press 7");
    p->ask("release 7");
    ASSERT_TRUE(events.wait_for(2));
    EXPECT_EQ(events.taken(), (std::vector<std::pair<std::uint32_t, bool>>{{7, false}, {7, true}}));

    // A second key: both bound in a fresh session; the old session's activations are not ours any more.
    ASSERT_TRUE((*m)->register_key(XK_Escape, 0, 114).has_value());
    bound = p->ask("bound");
    ASSERT_EQ(bound["bindings"].size(), 2u);
    EXPECT_EQ(bound["bindings"][1]["shortcuts"],
              nlohmann::json::parse(R"([["7","shortcut 7","CTRL+SHIFT+r"],["114","shortcut 114","Escape"]])"));
    EXPECT_NE(bound["bindings"][0]["session"], bound["bindings"][1]["session"]);
    p->ask("press 7 0");
    p->ask("press 114");
    ASSERT_TRUE(events.wait_for(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(events.taken().back(), (std::pair<std::uint32_t, bool>{114, false}));
    EXPECT_EQ(events.taken().size(), 3u);

    // Unregistering binds what is left.
    ASSERT_TRUE((*m)->unregister_key(114).has_value());
    bound = p->ask("bound");
    ASSERT_EQ(bound["bindings"].size(), 3u);
    EXPECT_EQ(bound["bindings"][2]["shortcuts"], nlohmann::json::parse(R"([["7","shortcut 7","CTRL+SHIFT+r"]])"));
}

TEST(GlobalShortcuts, ARefusedBindingIsAnErrorAndKeepsTheKeysBefore) {
    auto p = portal();
    ASSERT_TRUE(p);
    Events events;
    auto m = open(events.sink());
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_TRUE((*m)->register_key(XK_r, hot_keys::kControl, 1).has_value());
    p->ask("refuse");
    const auto refused = (*m)->register_key(XK_t, hot_keys::kControl, 2);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("BindShortcuts ended with response 1 (cancelled)"), std::string::npos) << refused.error();
    const auto bound = p->ask("bound");
    ASSERT_EQ(bound["bindings"].size(), 2u);
    EXPECT_EQ(bound["bindings"][1]["shortcuts"][0][2], "CTRL+r");
    p->ask("press 1");
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.taken().front(), (std::pair<std::uint32_t, bool>{1, false}));
}

TEST(GlobalShortcuts, TheSessionChoosesTheManager) {
    {
        auto p = portal();
        ASSERT_TRUE(p);
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-orvo-test");
        auto m = open_for_session([](hot_keys::Event) {});
        ASSERT_TRUE(m.has_value()) << m.error();
        EXPECT_EQ((*m)->reach(), hot_keys::Reach::desktop_portal);
    }
    {
        // Debian 12's portal has no GlobalShortcuts: the keys reach the program's own windows only.
        auto p = portal({"watcher"});
        ASSERT_TRUE(p);
        EXPECT_FALSE(offered());
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-orvo-test");
        auto m = open_for_session([](hot_keys::Event) {});
        ASSERT_TRUE(m.has_value()) << m.error();
        EXPECT_EQ((*m)->reach(), hot_keys::Reach::own_windows);
        EXPECT_TRUE((*m)->register_key(XK_r, hot_keys::kControl, 1).has_value());
    }
    {
        // Without Wayland the X server's grabs, which need a display.
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        ScopedEnv display("DISPLAY", ":orvo-absent");
        auto m = open_for_session([](hot_keys::Event) {});
        EXPECT_FALSE(m.has_value());
    }
}

}  // namespace
}  // namespace orvo::platform::global_shortcuts
