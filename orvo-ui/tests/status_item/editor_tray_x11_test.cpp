// The editor's status item: built at start without a tray (the null item),
// docked once trayer runs, its command items following the editor's enabled
// states, and a menu choice run by the editor's frame.

#include "orvo_ui/shell/editor.hpp"
#include "status_item/pictures.hpp"

#include "shell/recording_harness.hpp"
#include "tray_fixture.hpp"

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

namespace orvo::ui::status_item {
namespace {

using testing::eventually;
using testing::hex;
using testing::run_client;
using testing::Tray;

// A private session bus with the desktop services' stand-ins ("watcher", or "bus" for
// none), made the test's session bus while it lives.
struct PrivateBus {
    // The desktop's settings stay off the test's bus: GIO's shared connection to it would end
    // the process when the bus goes away with the test.
    test_support::ScopedEnv settings_backend{"GSETTINGS_BACKEND", "memory"};
    std::expected<test_support::DesktopServices, std::string> services;
    std::optional<test_support::ScopedEnv> bus;

    explicit PrivateBus(const std::vector<std::string>& which) : services(test_support::DesktopServices::start(which)) {
        if (services) bus.emplace("DBUS_SESSION_BUS_ADDRESS", services->address());
    }
    bool ok() const {
        EXPECT_TRUE(services.has_value()) << services.error();
        return services.has_value();
    }
    nlohmann::json ask(const std::string& line) {
        auto a = services->ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    }
};

TEST(EditorStatusItem, StartsWithoutATrayDocksLaterAndRunsItsMenuChoices) {
    shell::testing::Harness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    testing::server = &*h.server;
    ASSERT_TRUE(h.editor->status_item.has_value());
    StatusBar& bar = *h.editor->status_item;
    ASSERT_NE(bar.icon(), nullptr);
    h.frames(3);
    // No tray: the editor runs with the item undocked.
    EXPECT_FALSE(bar.icon()->docked());
    EXPECT_EQ(bar.view().title, "OrvoPlenk · Ready to record");

    Tray tray = Tray::start();
    ASSERT_TRUE(eventually([&] {
        h.frame();
        return bar.icon()->docked() && testing::parent_of(bar.icon()->window()) != testing::root_id();
    }));
    EXPECT_NE(testing::wm_name(bar.icon()->window()).find("\"OrvoPlenk · Ready to record\""), std::string::npos);

    // Each command item follows the command's enabled state and the tour's gate.
    const auto item = [&](shell::Command c) {
        return *std::find_if(bar.view().items.begin(), bar.view().items.end(), [&](const Item& i) { return i.command == c; });
    };
    EXPECT_EQ(item(shell::Command::RecordScreen).enabled,
              shell::tour_passes(h.editor->tour.step, shell::Command::RecordScreen) &&
                  h.editor->enabled(shell::Command::RecordScreen));
    EXPECT_TRUE(item(shell::Command::Settings).enabled);
    const Menu menu = menu_picture(bar.view());
    std::optional<int> settings_row;
    for (const auto& row : menu.rows) {
        EXPECT_TRUE(h.editor->enabled(kItems[row.id]) && shell::tour_passes(h.editor->tour.step, kItems[row.id]));
        if (kItems[row.id] == shell::Command::Settings) settings_row = (row.top + row.bottom) / 2;
    }
    ASSERT_TRUE(settings_row.has_value());

    // Settings… chosen in the tray's menu opens the settings dialog.
    EXPECT_FALSE(h.editor->settings_dialog.has_value());
    run_client("xdotool", {"mousemove", "--window", std::to_string(bar.icon()->window()), "4", "4", "click", "1"});
    ASSERT_TRUE(eventually([&] { return bar.icon()->menu_window().has_value(); }));
    const std::string geometry = run_client("xwininfo", {"-id", hex(*bar.icon()->menu_window())});
    std::smatch x, y;
    ASSERT_TRUE(std::regex_search(geometry, x, std::regex("Absolute upper-left X:\\s+(-?\\d+)")));
    ASSERT_TRUE(std::regex_search(geometry, y, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")));
    run_client("xdotool", {"mousemove", std::to_string(std::stoi(x[1]) + 40),
                           std::to_string(std::stoi(y[1]) + *settings_row), "click", "1"});
    EXPECT_TRUE(eventually([&] {
        h.frame();
        return h.editor->settings_dialog.has_value();
    }));
    testing::server = nullptr;
}

TEST(EditorStatusItem, WithAWatcherOnTheBusItIsAStatusNotifierItemWhoseMenuRunsCommands) {
    PrivateBus services({"watcher"});
    ASSERT_TRUE(services.ok());
    const auto ask = [&](const std::string& line) { return services.ask(line); };
    shell::testing::Harness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    testing::server = &*h.server;
    ASSERT_TRUE(h.editor->status_item.has_value());
    StatusBar& bar = *h.editor->status_item;
    ASSERT_NE(bar.notifier(), nullptr);
    EXPECT_EQ(bar.icon(), nullptr);
    ASSERT_TRUE(eventually([&] {
        h.frame();
        return bar.notifier()->registered();
    }));
    EXPECT_EQ(ask("properties")["Title"], "OrvoPlenk · Ready to record");
    // The entries follow the editor's enabled states.
    h.frames(3);
    const auto menu = ask("menu");
    std::optional<int> settings;
    for (const auto& c : menu["layout"]["children"]) {
        const std::string label = c["properties"].value("label", "");
        for (std::size_t i = 0; i < kItems.size(); ++i) {
            if (bar.view().items[i].text != label) continue;
            EXPECT_EQ(c["properties"]["enabled"].get<bool>(), bar.view().items[i].enabled) << label;
            if (kItems[i] == shell::Command::Settings) settings = c["id"].get<int>();
        }
    }
    ASSERT_TRUE(settings.has_value());
    // Settings… chosen in the host's menu opens the settings dialog.
    EXPECT_FALSE(h.editor->settings_dialog.has_value());
    ask("click " + std::to_string(*settings));
    EXPECT_TRUE(eventually([&] {
        h.frame();
        return h.editor->settings_dialog.has_value();
    }));
    testing::server = nullptr;
}

// A take started from the capture set-up sheet as the user starts one ("Record screen",
// then "Start recording"), and what the status item and the window show of it.
struct RecordingEditor {
    shell::testing::RecordingHarness r;

    void start() {
        r.start();
        testing::server = &*r.h.server;
        // The window is up before anything hides it.
        ASSERT_TRUE(r.h.frames_until([&] { return r.h.rt->context().viewport().visible; }));
    }
    ~RecordingEditor() { testing::server = nullptr; }
    shell::Editor& e() { return r.e(); }
    StatusBar& bar() { return *r.e().status_item; }

    // The whole display, no sound or camera, no countdown; recording with at least one
    // whole second behind it.
    void record() {
        r.open_sheet();
        auto& options = e().setup->options;
        options.start_delay = 0;
        options.devices.system_audio = options.devices.microphone = options.devices.camera = false;
        const auto start = r.widget("Start recording");
        ASSERT_TRUE(start);
        r.h.click(*start);
        ASSERT_TRUE(e().recording) << e().status;
        ASSERT_TRUE(r.frames_until(
            [&] {
                const auto now = e().status_item_recording();
                return now && now->phase == capture::session::Phase::Recording && now->elapsed >= "00:01";
            },
            std::chrono::seconds(30)))
            << e().status;
    }
    std::string wm_state() const { return r.net_wm_state(); }
    // After Stop: the take opened as the project and the window shown again.
    void expect_take_opened_and_window_back() {
        ASSERT_TRUE(r.frames_until([&] { return !e().recording; }, std::chrono::seconds(60))) << e().status;
        EXPECT_TRUE(e().clip.has_value()) << e().status;
        EXPECT_EQ(e().status.rfind("Recording saved to ", 0), 0u) << e().status;
        EXPECT_TRUE(r.frames_until([&] { return wm_state().find("_NET_WM_STATE_HIDDEN") == std::string::npos; },
                                   std::chrono::seconds(5)))
            << wm_state();
    }
};

const Item& item_of(const StatusBar& bar, shell::Command c) {
    return *std::find_if(bar.view().items.begin(), bar.view().items.end(), [&](const Item& i) { return i.command == c; });
}

// The host's menu entry with this label, or none.
std::optional<nlohmann::json> entry_labelled(const nlohmann::json& menu, const std::string& label) {
    for (const auto& c : menu["layout"]["children"])
        if (c["properties"].value("label", "") == label) return c;
    return std::nullopt;
}

TEST(EditorStatusItem, TheStatusNotifierItemFollowsATakeAndItsStopEndsIt) {
    PrivateBus services({"watcher"});
    ASSERT_TRUE(services.ok());
    const auto ask = [&](const std::string& line) { return services.ask(line); };
    RecordingEditor r;
    r.start();
    ASSERT_NE(r.bar().notifier(), nullptr);
    ASSERT_TRUE(eventually([&] {
        r.r.h.frame();
        return r.bar().notifier()->registered();
    }));
    EXPECT_EQ(ask("properties")["Status"], "Active");
    ask("signals");

    r.record();
    EXPECT_TRUE(r.r.frames_until([&] { return r.wm_state().find("_NET_WM_STATE_HIDDEN") != std::string::npos; },
                                 std::chrono::seconds(5)))
        << "minimised for the take: " << r.wm_state();
    // The title carries the elapsed time, the item asks for attention, Stop is offered.
    const auto props = ask("properties");
    const std::string title = props["Title"];
    EXPECT_TRUE(std::regex_match(title, std::regex("OrvoPlenk · Recording 00:0[1-9]"))) << title;
    EXPECT_EQ(props["ToolTip"][2], title);
    EXPECT_EQ(props["Status"], "NeedsAttention");
    const auto menu = ask("menu");
    const auto stop = entry_labelled(menu, "Stop recording");
    ASSERT_TRUE(stop.has_value()) << menu.dump();
    EXPECT_TRUE((*stop)["properties"]["visible"].get<bool>());
    EXPECT_TRUE((*stop)["properties"]["enabled"].get<bool>());
    EXPECT_TRUE((*entry_labelled(menu, "Pause recording"))["properties"]["visible"].get<bool>());
    EXPECT_FALSE((*entry_labelled(menu, "Record screen…"))["properties"]["visible"].get<bool>());
    EXPECT_EQ(menu["layout"]["children"][0]["properties"]["label"].get<std::string>().rfind("OrvoPlenk · Recording 00:", 0), 0u);
    std::set<std::string> seen;
    const auto signals = ask("signals");
    for (const auto& x : signals["signals"]) seen.insert(x.get<std::string>());
    for (const char* signal : {"NewTitle", "NewToolTip", "NewIcon", "NewStatus", "ItemsPropertiesUpdated"})
        EXPECT_TRUE(seen.contains(signal)) << signal;

    // Stop chosen in the host's menu ends the take.
    ask("click " + (*stop)["id"].dump());
    r.expect_take_opened_and_window_back();
    EXPECT_TRUE(eventually([&] {
        r.r.h.frame();
        return ask("properties")["Title"] == "OrvoPlenk · Ready to record";
    }));
    EXPECT_EQ(ask("properties")["Status"], "Active");
    EXPECT_FALSE((*entry_labelled(ask("menu"), "Stop recording"))["properties"]["visible"].get<bool>());
}

// "Record screen…" of the item opens the record sheet in the running editor, whose window
// comes back from being minimised for it.
TEST(EditorStatusItem, RecordScreenOfTheItemOpensTheSheetInTheMinimisedEditor) {
    PrivateBus services({"watcher"});
    ASSERT_TRUE(services.ok());
    RecordingEditor r;
    r.start();
    ASSERT_TRUE(eventually([&] {
        r.r.h.frame();
        return r.bar().notifier()->registered();
    }));
    ASSERT_TRUE(r.r.frames_until([&] { return r.e().permissions && r.e().permissions->access.has_value(); }));
    const auto iconified = r.r.h.server->client("xdotool", {"windowminimize", std::to_string(r.r.h.rt->x11_window())});
    ASSERT_TRUE(iconified.has_value()) << iconified.error();
    ASSERT_TRUE(r.r.frames_until([&] { return r.wm_state().find("_NET_WM_STATE_HIDDEN") != std::string::npos; },
                                 std::chrono::seconds(5)))
        << r.wm_state();
    const auto record = entry_labelled(services.ask("menu"), "Record screen…");
    ASSERT_TRUE(record.has_value());
    services.ask("click " + (*record)["id"].dump());
    EXPECT_TRUE(r.r.frames_until([&] { return r.e().setup.has_value(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(r.r.frames_until([&] { return r.wm_state().find("_NET_WM_STATE_HIDDEN") == std::string::npos; },
                                 std::chrono::seconds(5)))
        << r.wm_state();
    EXPECT_FALSE(r.e().recording);
}

TEST(EditorStatusItem, TheTrayIconFollowsATakeAndItsStopEndsIt) {
    RecordingEditor r;
    r.start();
    Tray tray = Tray::start();
    ASSERT_NE(r.bar().icon(), nullptr);
    ASSERT_TRUE(eventually([&] {
        r.r.h.frame();
        return r.bar().icon()->docked() && testing::parent_of(r.bar().icon()->window()) != testing::root_id();
    }));
    r.record();
    // The icon's name is set when the item is next refreshed, after the take's second has passed.
    std::string name;
    EXPECT_TRUE(r.r.frames_until(
        [&] {
            name = testing::wm_name(r.bar().icon()->window());
            return std::regex_search(name, std::regex("\"OrvoPlenk · Recording 00:0[1-9]\""));
        },
        std::chrono::seconds(5)))
        << name;
    EXPECT_TRUE(item_of(r.bar(), shell::Command::StopRecording).shown);
    EXPECT_TRUE(item_of(r.bar(), shell::Command::StopRecording).enabled);
    EXPECT_FALSE(item_of(r.bar(), shell::Command::RecordScreen).shown);
    // The badge is wider than the mark: the time is drawn in it.
    EXPECT_GT(r.bar().picture().width, 18);

    // Stop chosen in the tray's menu ends the take.
    const Menu menu = menu_picture(r.bar().view());
    std::optional<int> stop_row;
    for (const auto& row : menu.rows)
        if (kItems[row.id] == shell::Command::StopRecording) stop_row = (row.top + row.bottom) / 2;
    ASSERT_TRUE(stop_row.has_value());
    run_client("xdotool", {"mousemove", "--window", std::to_string(r.bar().icon()->window()), "4", "4", "click", "1"});
    ASSERT_TRUE(eventually([&] { return r.bar().icon()->menu_window().has_value(); }));
    const std::string geometry = run_client("xwininfo", {"-id", hex(*r.bar().icon()->menu_window())});
    std::smatch x, y;
    ASSERT_TRUE(std::regex_search(geometry, x, std::regex("Absolute upper-left X:\\s+(-?\\d+)")));
    ASSERT_TRUE(std::regex_search(geometry, y, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")));
    run_client("xdotool", {"mousemove", std::to_string(std::stoi(x[1]) + 40), std::to_string(std::stoi(y[1]) + *stop_row),
                           "click", "1"});
    r.expect_take_opened_and_window_back();
    EXPECT_TRUE(eventually([&] {
        r.r.h.frame();
        return testing::wm_name(r.bar().icon()->window()).find("\"OrvoPlenk · Ready to record\"") != std::string::npos;
    }));
}

// A tray that comes after the editor (login order, a panel restarted, the desktop's
// extension turned on): the item is registered with it, and the XEmbed stand-in goes.
TEST(EditorStatusItem, AWatcherStartedAfterTheEditorGetsTheItem) {
    PrivateBus services({"bus"});
    ASSERT_TRUE(services.ok());
    const auto ask = [&](const std::string& line) { return services.ask(line); };
    shell::testing::Harness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    StatusBar& bar = *h.editor->status_item;
    ASSERT_NE(bar.notifier(), nullptr);
    EXPECT_NE(bar.icon(), nullptr) << "without a watcher the XEmbed icon stands in";
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(bar.notifier()->registered());
    EXPECT_NE(bar.icon(), nullptr);
    ask("start-watcher");
    ASSERT_TRUE(eventually([&] {
        h.frame();
        return bar.notifier()->registered() && bar.icon() == nullptr;
    }));
    EXPECT_EQ(ask("items")["items"], nlohmann::json::array({bar.notifier()->bus_name()}));
    EXPECT_EQ(ask("properties")["Title"], "OrvoPlenk · Ready to record");
    ASSERT_TRUE(entry_labelled(ask("menu"), "Record screen…").has_value());
    // The watcher restarts (the panel restarted): the item is registered with it again.
    ask("restart-watcher");
    EXPECT_TRUE(eventually([&] {
        h.frame();
        return ask("items")["items"] == nlohmann::json::array({bar.notifier()->bus_name()});
    }));
}

}  // namespace
}  // namespace orvo::ui::status_item
