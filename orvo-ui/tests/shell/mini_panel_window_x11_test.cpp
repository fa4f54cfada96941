// The mini panel's window hosted by the editor under Xvfb and openbox: kept
// above other windows, never the active one, and hidden by the window
// manager's close while idle; the saved self view above the row.

#include "orvo_ui/mini_panel/mini_panel.hpp"
#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// The window ids with this exact name, as xdotool finds them.
std::string mini_id(Harness& h) {
    auto out = h.server->client("xdotool", {"search", "--name", std::string("^") + mini_panel::kMiniTitle + "$"});
    if (!out) return "";
    const auto end = out->find('\n');
    return out->substr(0, end);
}

TEST(MiniPanelWindow, KeptOnItIsAboveNeverActiveAndAnIdleCloseHidesIt) {
    Language::activate(Language::English);
    Harness h;
    h.start({1160, 750}, {}, true);
    Editor& e = *h.editor;
    e.preferences.keep_mini_panel = true;
    std::string id;
    for (int i = 0; i < 300 && id.empty(); ++i) {
        h.frames(1);
        id = mini_id(h);
        if (id.empty()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(id.empty());
    std::string state;
    for (int i = 0; i < 300 && state.find("_NET_WM_STATE_ABOVE") == std::string::npos; ++i) {
        h.frames(1);
        state = h.server->client("xprop", {"-id", id, "_NET_WM_STATE"}).value_or("");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    // Never the active window, however long it is shown.
    h.frames(20);
    const auto active = h.server->client("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).value_or("");
    const unsigned long mini = std::stoul(id);
    EXPECT_EQ(active.find(fmt::format("0x{:x}", mini)), std::string::npos) << active;

    // The window manager's close while idle turns the kept panel off and the window goes.
    ASSERT_TRUE(h.server->client("wmctrl", {"-c", mini_panel::kMiniTitle}).has_value());
    for (int i = 0; i < 300 && e.preferences.keep_mini_panel; ++i) {
        h.frames(1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(e.preferences.keep_mini_panel);
    h.frames(5);
    std::string gone = "x";
    for (int i = 0; i < 100 && !gone.empty(); ++i) {
        h.frames(1);
        gone = mini_id(h);
    }
    EXPECT_TRUE(gone.empty());
    Language::activate(Language::Ukrainian);
}

// The window's height as xwininfo reads it; 0 when it is not shown.
int mini_height(Harness& h) {
    auto out = h.server->client("xwininfo", {"-name", mini_panel::kMiniTitle});
    if (!out) return 0;
    const auto at = out->find("Height: ");
    return at == std::string::npos ? 0 : std::stoi(out->substr(at + 8));
}

TEST(MiniPanelWindow, TheSavedSelfViewSitsAboveTheRowAndWithoutACameraOffersToRetry) {
    Harness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start({1160, 750}, {}, true);
    Editor& e = *h.editor;
    e.preferences.keep_mini_panel = true;
    e.defaults.mini_self_view = true;
    e.defaults.capture.recording.devices.camera = true;
    // No camera on this display server: the view says so and offers to retry.
    const tk::AccessInfo* retry = nullptr;
    for (int i = 0; i < 300 && (retry == nullptr || mini_height(h) != 140); ++i) {
        h.frames(1);
        retry = nullptr;
        for (const auto& a : h.rt->context().access_records())
            if (a.label.starts_with("Camera unavailable.")) retry = &a;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(e.mini.self_view.has_value());
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->min.y, 0) << "the camera square is above the row";
    EXPECT_EQ(mini_height(h), 96 + 6 + 38);
    // The camera switched off in the saved options: the view goes and the row alone remains.
    e.defaults.capture.recording.devices.camera = false;
    for (int i = 0; i < 300 && mini_height(h) != 38; ++i) {
        h.frames(1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(e.mini.self_view.has_value());
    EXPECT_EQ(mini_height(h), 38);
    Language::activate(Language::Ukrainian);
}

}  // namespace
}  // namespace orvo::ui::shell
