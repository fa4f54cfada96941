// The record shortcut of the running editor on a Wayland desktop (the editor
// itself on the X server, as under Xwayland): without the GlobalShortcuts
// portal the chord pressed in the editor's window toggles as the global one
// would, and the settings say so; with the portal the window leaves the chord
// to the desktop.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::shell {
namespace {

namespace ts = test_support;

struct WaylandEditor {
    // The desktop's settings stay off the test's bus: GIO's shared connection to it would end
    // the process when the bus goes away with the test.
    ts::ScopedEnv settings_backend{"GSETTINGS_BACKEND", "memory"};
    ts::DesktopServices services;
    ts::ScopedEnv bus;
    ts::ScopedEnv wayland{"WAYLAND_DISPLAY", "wayland-orvo-test"};
    ts::TempDir home;
    ts::ScopedEnv home_env{"HOME", home.path().string()};
    testing::Harness h;
    explicit WaylandEditor(ts::DesktopServices s) : services(std::move(s)), bus("DBUS_SESSION_BUS_ADDRESS", services.address()) {
        h.store(R"({"orvoplenk.language":"en"})");
    }
    void start() {
        h.start({1000, 720}, [](EditorServices& s) { s.access = std::make_shared<testing::StandInGrantedAccess>(); }, true);
        h.editor->tour.step = 0;
    }
    bool toggled() const { return h.editor->setup.has_value() || h.editor->quick_start.has_value() || h.editor->recording; }
    void press_chord() {
        const Chord chord = *default_chord(Action::toggle);
        tk::Modifiers m;
        m.mac_cmd = m.command = (chord.mods & kCommand) != 0;
        m.ctrl = (chord.mods & kControl) != 0;
        m.alt = (chord.mods & kOption) != 0;
        m.shift = (chord.mods & kShift) != 0;
        h.rt->inject(tk::KeyEvent{chord.key, true, false, m});
        h.rt->inject(tk::KeyEvent{chord.key, false, false, m});
    }
};

std::unique_ptr<WaylandEditor> editor_on(std::vector<std::string> services) {
    auto s = ts::DesktopServices::start(services);
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::make_unique<WaylandEditor>(std::move(*s)) : nullptr;
}

TEST(WaylandRecordShortcut, WithoutThePortalTheWindowsChordTogglesAndTheSettingsSaySo) {
    auto w = editor_on({"watcher"});
    ASSERT_TRUE(w);
    w->start();
    ASSERT_TRUE(w->h.editor->global_record);
    EXPECT_TRUE(w->h.editor->global_record->window_only());
    w->h.frames(3);
    EXPECT_FALSE(w->toggled());
    w->press_chord();
    EXPECT_TRUE(w->h.frames_until([&] { return w->toggled(); })) << w->h.editor->status;

    ASSERT_TRUE(w->h.editor->run(Command::Settings).has_value());
    ASSERT_TRUE(w->h.editor->settings_dialog.has_value());
    EXPECT_EQ(w->h.editor->settings_dialog->record_shortcut_reach, bindings_editor::RecordShortcutReach::own_windows);
}

TEST(WaylandRecordShortcut, WithThePortalTheChordIsTheDesktopsAndTheWindowLeavesIt) {
    auto w = editor_on({"shortcuts"});
    ASSERT_TRUE(w);
    w->start();
    ASSERT_TRUE(w->h.editor->global_record);
    EXPECT_FALSE(w->h.editor->global_record->window_only());
    const auto bound = w->services.ask("bound");
    ASSERT_TRUE(bound.has_value()) << bound.error();
    ASSERT_EQ((*bound)["bindings"].size(), 1u);
    EXPECT_EQ((*bound)["bindings"][0]["shortcuts"][0][1], "Start / stop recording");
    w->h.frames(3);
    w->press_chord();
    w->h.frames(10);
    EXPECT_FALSE(w->toggled());
    // The desktop's activation toggles.
    const std::string id = (*bound)["bindings"][0]["shortcuts"][0][0];
    ASSERT_TRUE(w->services.ask("press " + id).has_value());
    EXPECT_TRUE(w->h.frames_until([&] { return w->toggled(); })) << w->h.editor->status;
    ASSERT_TRUE(w->h.editor->run(Command::Settings).has_value());
    EXPECT_EQ(w->h.editor->settings_dialog->record_shortcut_reach, bindings_editor::RecordShortcutReach::everywhere);
}

}  // namespace
}  // namespace orvo::ui::shell
