// The editor's status item: built at start without a tray (the null item),
// docked once trayer runs, its command items following the editor's enabled
// states, and a menu choice run by the editor's frame.

#include "orvo_ui/shell/editor.hpp"
#include "status_item/pictures.hpp"

#include "shell/editor_harness.hpp"
#include "tray_fixture.hpp"

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace orvo::ui::status_item {
namespace {

using testing::eventually;
using testing::hex;
using testing::run_client;
using testing::Tray;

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
    // The desktop's settings stay off the test's bus: GIO's shared connection to it would end
    // the process when the bus goes away with the test.
    test_support::ScopedEnv settings_backend("GSETTINGS_BACKEND", "memory");
    auto services = test_support::DesktopServices::start({"watcher"});
    ASSERT_TRUE(services.has_value()) << services.error();
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", services->address());
    const auto ask = [&](const std::string& line) {
        auto a = services->ask(line);
        EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
        return a ? *a : nlohmann::json{};
    };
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

}  // namespace
}  // namespace orvo::ui::status_item
