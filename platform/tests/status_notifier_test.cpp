// The StatusNotifierItem against a test watcher and host on a private session
// bus: registration (again after the watcher restarts), the properties the host
// reads, the menu's layout, a chosen entry, and the signals of each change.
// No display is needed: the item lives on the bus alone. The same on the bus of a headless
// GNOME session (Wayland), the watcher and host running as the session's user.

#include "orvo_platform/status_notifier.hpp"

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/wayland_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace orvo::platform::status_notifier {
namespace {

using test_support::DesktopServices;
using test_support::ScopedEnv;

template <class F>
bool eventually(F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Two pixels: opaque red, and half-transparent green premultiplied.
tray::Picture two_pixels() { return tray::Picture{2, 1, {0xFFFF0000u, 0x80008000u}}; }

std::vector<MenuEntry> entries() {
    return {{"Header", false, false, true, 90},
            {"Record_screen", false, true, true, 0},
            {"Pause", false, true, false, 1},
            {"", true, true, true, 0},
            {"Settings", false, true, true, 6}};
}

struct Session {
    DesktopServices services;
    ScopedEnv bus;
    ScopedEnv no_display{"DISPLAY", nullptr};
    explicit Session(DesktopServices s) : services(std::move(s)), bus("DBUS_SESSION_BUS_ADDRESS", services.address()) {}
    nlohmann::json ask(const std::string& line) {
        auto a = services.ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    }
};

std::unique_ptr<Session> session() {
    auto s = DesktopServices::start({"watcher"});
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::make_unique<Session>(std::move(*s)) : nullptr;
}

TEST(StatusNotifier, NetworkPixmapIsStraightArgbInNetworkOrder) {
    const auto bytes = network_argb(two_pixels());
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(network_argb(tray::Picture{1, 1, {0x00000000u}}), (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST(StatusNotifier, WatcherAbsentThenPresent) {
    auto s = DesktopServices::start({"shortcuts"});
    ASSERT_TRUE(s.has_value()) << s.error();
    {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", s->address());
        EXPECT_FALSE(watcher_present());
    }
    auto w = session();
    ASSERT_TRUE(w);
    EXPECT_TRUE(watcher_present());
}

TEST(StatusNotifier, RegistersAndServesPropertiesAndMenu) {
    auto s = session();
    ASSERT_TRUE(s);
    std::mutex mutex;
    std::vector<std::size_t> chosen;
    auto item = Item::open({"OrvoTest", "Test · Ready", [&](std::size_t id) {
                                std::lock_guard lock(mutex);
                                chosen.push_back(id);
                            }});
    ASSERT_TRUE(item.has_value()) << item.error();
    (*item)->set_picture(two_pixels());
    (*item)->set_menu(entries());
    ASSERT_TRUE(eventually([&] { return (*item)->registered(); }));
    EXPECT_EQ(s->ask("items")["items"], nlohmann::json::array({(*item)->bus_name()}));

    auto props = s->ask("properties");
    EXPECT_EQ(props["Id"], "OrvoTest");
    EXPECT_EQ(props["Title"], "Test · Ready");
    EXPECT_EQ(props["Status"], "Active");
    EXPECT_EQ(props["Category"], "ApplicationStatus");
    EXPECT_EQ(props["ItemIsMenu"], true);
    EXPECT_EQ(props["Menu"], "/MenuBar");
    EXPECT_EQ(props["IconPixmap"], nlohmann::json::parse("[[2,1,[255,255,0,0,128,0,255,0]]]"));
    EXPECT_EQ(props["ToolTip"][2], "Test · Ready");

    auto menu = s->ask("menu");
    const auto& children = menu["layout"]["children"];
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(menu["layout"]["properties"]["children-display"], "submenu");
    EXPECT_EQ(children[0]["properties"]["label"], "Header");
    EXPECT_EQ(children[0]["properties"]["enabled"], false);
    EXPECT_EQ(children[1]["properties"]["label"], "Record__screen");  // the underscore is not a mnemonic
    EXPECT_EQ(children[2]["properties"]["visible"], false);
    EXPECT_EQ(children[3]["properties"]["type"], "separator");
    EXPECT_EQ(children[4]["properties"]["label"], "Settings");

    // Only a shown, enabled entry is chosen; hosts' clicks on the item itself ask for nothing.
    for (const int id : {5, 1, 3, 4, 2}) s->ask("click " + std::to_string(id));
    s->ask("call Activate 10 10");
    s->ask("call ContextMenu 10 10");
    s->ask("items");  // the clicks were served before this answer
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return chosen.size() >= 2;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(chosen, (std::vector<std::size_t>{6, 0}));
    }

    // Each change is signalled; the host reads the new values.
    s->ask("signals");
    (*item)->set_title("Test · Recording 00:01");
    (*item)->set_picture(tray::Picture{1, 1, {0xFF0000FFu}});
    auto shorter = entries();
    shorter.pop_back();
    (*item)->set_menu(shorter);
    EXPECT_EQ(s->ask("properties")["Title"], "Test · Recording 00:01");
    EXPECT_EQ(s->ask("menu")["layout"]["children"].size(), 4u);
    EXPECT_GT(s->ask("menu")["revision"].get<int>(), menu["revision"].get<int>());
}

TEST(StatusNotifier, SignalsEachChange) {
    auto s = session();
    ASSERT_TRUE(s);
    auto item = Item::open({"OrvoTest", "A", nullptr});
    ASSERT_TRUE(item.has_value()) << item.error();
    ASSERT_TRUE(eventually([&] { return (*item)->registered(); }));
    s->ask("signals");
    (*item)->set_title("B");
    (*item)->set_title("B");  // unchanged: no signal
    (*item)->set_picture(two_pixels());
    (*item)->set_menu(entries());
    std::vector<std::string> seen;
    ASSERT_TRUE(eventually([&] {
        const auto answer = s->ask("signals");
        for (const auto& x : answer["signals"]) seen.push_back(x);
        return seen.size() >= 4;
    }));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"LayoutUpdated", "NewIcon", "NewTitle", "NewToolTip"}));
}

TEST(StatusNotifier, RegistersAgainWhenTheWatcherReturns) {
    auto s = session();
    ASSERT_TRUE(s);
    auto item = Item::open({"OrvoTest", "A", nullptr});
    ASSERT_TRUE(item.has_value()) << item.error();
    ASSERT_TRUE(eventually([&] { return s->ask("items")["items"].size() == 1; }));
    s->ask("restart-watcher");
    EXPECT_TRUE(eventually([&] { return s->ask("items")["items"] == nlohmann::json::array({(*item)->bus_name()}); }));
}

// The signals the host has seen, gathered until `count` have come (or a short wait for none).
// The test reads them before it calls the item again: the stand-in host takes in signals
// that arrive during one of its own calls only with the next message after it.
std::vector<std::string> signals_seen(Session& s, std::size_t count) {
    std::vector<std::string> seen;
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    eventually([&] {
        const auto answer = s.ask("signals");
        for (const auto& x : answer["signals"]) seen.push_back(x);
        return seen.size() >= count;
    });
    return seen;
}

// A menu of the same entries in the same places tells only the changed entries'
// properties; any other menu is a new layout. Each row: the menu set after entries().
TEST(StatusNotifier, AChangedEntryIsToldByItsPropertiesAndAChangedMenuByItsLayout) {
    auto s = session();
    ASSERT_TRUE(s);
    auto item = Item::open({"OrvoTest", "A", nullptr});
    ASSERT_TRUE(item.has_value()) << item.error();
    ASSERT_TRUE(eventually([&] { return (*item)->registered(); }));
    struct Case {
        const char* what;
        std::function<void(std::vector<MenuEntry>&)> change;
        std::vector<std::string> signals;
    };
    const std::vector<Case> cases{
        {"nothing changed", [](auto&) {}, {}},
        {"a hidden entry shown", [](auto& m) { m[2].visible = true; }, {"ItemsPropertiesUpdated"}},
        {"the header relabelled", [](auto& m) { m[0].label = "Header 00:01"; }, {"ItemsPropertiesUpdated"}},
        {"an entry disabled", [](auto& m) { m[4].enabled = false; }, {"ItemsPropertiesUpdated"}},
        {"an entry removed", [](auto& m) { m.pop_back(); }, {"LayoutUpdated"}},
        {"an entry turned into a separator", [](auto& m) { m[1].separator = true; }, {"LayoutUpdated"}},
    };
    for (const Case& c : cases) {
        (*item)->set_menu(entries());
        signals_seen(*s, 0);
        const int revision = s->ask("menu")["revision"].get<int>();
        auto menu = entries();
        c.change(menu);
        (*item)->set_menu(menu);
        EXPECT_EQ(signals_seen(*s, c.signals.size()), c.signals) << c.what;
        const auto now = s->ask("menu");
        EXPECT_EQ(now["revision"].get<int>() > revision, c.signals == std::vector<std::string>{"LayoutUpdated"}) << c.what;
        // The host reads the new menu either way.
        const auto& children = now["layout"]["children"];
        ASSERT_EQ(children.size(), menu.size()) << c.what;
        EXPECT_EQ(children[0]["properties"]["label"], menu[0].label) << c.what;
        for (std::size_t i = 0; i < menu.size(); ++i) {
            EXPECT_EQ(children[i]["properties"]["visible"].get<bool>(), menu[i].visible) << c.what << " " << i;
            if (!menu[i].separator) {
                EXPECT_EQ(children[i]["properties"]["enabled"].get<bool>(), menu[i].enabled) << c.what << " " << i;
            }
        }
    }
}

TEST(StatusNotifier, TheStatusIsSignalledWithItsNameAndTheAttentionPictureIsThePicture) {
    auto s = session();
    ASSERT_TRUE(s);
    auto item = Item::open({"OrvoTest", "A", nullptr});
    ASSERT_TRUE(item.has_value()) << item.error();
    (*item)->set_picture(two_pixels());
    ASSERT_TRUE(eventually([&] { return (*item)->registered(); }));
    EXPECT_EQ(s->ask("properties")["Status"], "Active");
    signals_seen(*s, 0);
    (*item)->set_status(Status::NeedsAttention);
    (*item)->set_status(Status::NeedsAttention);  // unchanged: no second signal
    EXPECT_EQ(signals_seen(*s, 1), std::vector<std::string>{"NewStatus"});
    auto props = s->ask("properties");
    EXPECT_EQ(props["Status"], "NeedsAttention");
    EXPECT_EQ(props["AttentionIconPixmap"], props["IconPixmap"]);
    (*item)->set_status(Status::Active);
    EXPECT_EQ(signals_seen(*s, 1), std::vector<std::string>{"NewStatus"});
    EXPECT_EQ(s->ask("properties")["Status"], "Active");
}

// A tray whose watcher comes after the item (login order, a restarted panel).
TEST(StatusNotifier, AWatcherThatAppearsLaterGetsTheItem) {
    auto bare = DesktopServices::start({"bus"});
    ASSERT_TRUE(bare.has_value()) << bare.error();
    Session s(std::move(*bare));
    EXPECT_FALSE(watcher_present());
    auto item = Item::open({"OrvoTest", "Test · Ready", nullptr});
    ASSERT_TRUE(item.has_value()) << item.error();
    ASSERT_TRUE(eventually([&] { return (*item)->watcher_on_bus().has_value(); }));
    EXPECT_EQ((*item)->watcher_on_bus(), false);
    EXPECT_FALSE((*item)->registered());
    (*item)->set_title("Test · Recording 00:05");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    s.ask("start-watcher");
    ASSERT_TRUE(eventually([&] { return (*item)->registered(); }));
    EXPECT_EQ((*item)->watcher_on_bus(), true);
    EXPECT_EQ(s.ask("items")["items"], nlohmann::json::array({(*item)->bus_name()}));
    // What was set before the watcher came is what the host reads.
    EXPECT_EQ(s.ask("properties")["Title"], "Test · Recording 00:05");
}

TEST(StatusNotifier, NoSessionBusIsAClearError) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvo-bus");
    auto item = Item::open({"OrvoTest", "A", nullptr});
    ASSERT_FALSE(item.has_value());
    EXPECT_NE(item.error().find("session bus"), std::string::npos) << item.error();
    EXPECT_FALSE(watcher_present());
}

// A Wayland desktop's bus: the item needs no display there either.
TEST(StatusNotifierOnWayland, RegistersWithTheWatcherOnAGnomeSessionsBusAndItsMenuRuns) {
    auto gnome = test_support::GnomeSession::start();
    ASSERT_TRUE(gnome) << gnome.error();
    auto services = test_support::DesktopServices::start_in_session(
        {"watcher"}, [&](platform::SpawnRequest r) { return gnome->as_session_user(std::move(r)); });
    ASSERT_TRUE(services) << services.error();
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", services->address());
    test_support::ScopedEnv no_display("DISPLAY", nullptr);
    const auto ask = [&](const std::string& line) {
        auto a = services->ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    };
    EXPECT_TRUE(watcher_present());

    std::mutex mutex;
    std::vector<std::size_t> chosen;
    auto item = Item::open({"OrvoTest", "Test · Ready", [&](std::size_t id) {
                                std::lock_guard lock(mutex);
                                chosen.push_back(id);
                            }});
    ASSERT_TRUE(item.has_value()) << item.error();
    (*item)->set_picture(tray::Picture{1, 1, {0xFFFF0000u}});
    (*item)->set_menu({{"Record", false, true, true, 0}, {"", true, true, true, 0}, {"Settings", false, true, true, 6}});
    ASSERT_TRUE(eventually([&] { return (*item)->registered(); }));
    EXPECT_EQ(ask("items")["items"], nlohmann::json::array({(*item)->bus_name()}));
    EXPECT_EQ(ask("properties")["Title"], "Test · Ready");
    const auto menu = ask("menu");
    ASSERT_EQ(menu["layout"]["children"].size(), 3u);
    EXPECT_EQ(menu["layout"]["children"][2]["properties"]["label"], "Settings");
    ask("click " + menu["layout"]["children"][2]["id"].dump());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !chosen.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(chosen, (std::vector<std::size_t>{6}));
}

}  // namespace
}  // namespace orvo::platform::status_notifier
