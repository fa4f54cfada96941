// The set-up sheet in the running editor on Xvfb with openbox and two RandR monitors: its
// identify button shows the display numbers through the editor's window layer, one badge
// window on each monitor, gone after their three seconds.

#include "shell/editor_harness.hpp"

#include "orvo_ui/shell/editor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

// The map state of the window of that exact name, as xwininfo reads it; empty when there is none.
std::string map_state(const ts::X11Server& server, const std::string& name) {
    auto out = server.client("xwininfo", {"-name", name});
    if (!out) return "";
    const auto at = out->find("Map State: ");
    if (at == std::string::npos) return "";
    return out->substr(at + 11, out->find('\n', at) - at - 11);
}

TEST(IdentifyFromTheEditor, TheSheetsButtonShowsABadgeOnEachMonitorThroughTheEditorsWindowLayer) {
    Harness h;
    TempDir home;
    ts::ScopedEnv home_env("HOME", home.path().string());
    auto server = ts::X11Server::start({.window_manager = true, .bare_bindings = true, .width = 3840, .height = 1080});
    ASSERT_TRUE(server.has_value()) << server.error();
    h.server.emplace(std::move(*server));
    ASSERT_TRUE(h.server->set_monitor("OrvoLeft", true, 0, 0, 1920, 1080, "screen"));
    ASSERT_TRUE(h.server->set_monitor("OrvoRight", false, 1920, 0, 1920, 1080, "none"));
    h.store(R"({"orvoplenk.language":"en"})");
    h.start({1000, 720}, [](EditorServices& s) { s.access = std::make_shared<StandInGrantedAccess>(); }, true);
    Editor& e = *h.editor;
    e.tour.step = 0;

    ASSERT_TRUE(h.frames_within([&] { return e.permissions && e.permissions->access.has_value(); }, 20s));
    ASSERT_TRUE(e.run(Command::RecordScreen).has_value());
    ASSERT_TRUE(e.setup.has_value());
    ASSERT_TRUE(h.frames_within([&] { return e.setup && e.setup->catalog && !e.setup->loading(); }, 20s))
        << (e.setup ? e.setup->editor.error : "no sheet");
    std::vector<std::string> numbered;
    for (const capture::Source& s : e.setup->catalog->sources())
        if (s.number) numbered.push_back(s.name);
    ASSERT_EQ(numbered.size(), 2u) << "one numbered display a monitor";

    // The sheet sizes itself to its content and centres itself over the next frames.
    h.frames(4);
    const tk::AccessInfo* button = nullptr;
    for (const tk::AccessInfo& a : h.rt->context().access_records())
        if (a.label == "Identify displays") button = &a;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->enabled) << "the editor hands the sheet its window layer";
    h.click({(button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2});
    ASSERT_TRUE(e.setup.has_value());
    EXPECT_TRUE(e.setup->editor.error.empty()) << e.setup->editor.error;
    ASSERT_TRUE(e.setup->identification.has_value()) << "the press shows the numbers";
    EXPECT_EQ(e.setup->identification->windows.size(), 2u);
    for (const std::string& name : numbered) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(h.frames_within([&] { return map_state(*h.server, name) == "IsViewable"; }, 5s))
            << "a badge window named after the display: " << map_state(*h.server, name);
    }
    // After their three seconds the badges are gone.
    ASSERT_TRUE(h.frames_within([&] { return e.setup && !e.setup->identification; }, 10s));
    for (const std::string& name : numbered) EXPECT_EQ(map_state(*h.server, name), "") << name;
}

}  // namespace
}  // namespace orvo::ui::shell::testing
