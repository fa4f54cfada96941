// The settings dialog in the editor on Xvfb: the settings command, Apply
// merging into settings.json (read back with jq) and putting the record
// shortcut into effect (pressed with xdotool, refused while a python3-xlib
// client holds the chord), the ways to close without saving, and the
// language and colour mode it switches. Permission states come from a
// simulated access source.

#include "editor_harness.hpp"
#include "permissions/simulated_access.hpp"

#include "orvo_test_support/x11_fixture.hpp"
#include "orvo_test_support/x11_input.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace orvo::ui::shell::testing {
namespace {

namespace ts = test_support;
using namespace std::chrono_literals;
using permissions::testing::SimulatedAccessSource;

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct SettingsEditor : Harness {
    std::shared_ptr<SimulatedAccessSource> access = std::make_shared<SimulatedAccessSource>();

    std::filesystem::path file() const { return data.path() / "OrvoPlenk" / "settings.json"; }
    // An English editor whose recordings have every permission, so that the guide stays closed.
    void open_settings() {
        using capture::permissions::Status;
        access->set({Status::granted, Status::granted, Status::granted, Status::granted, Status::granted});
        store(R"({"orvoplenk.language":"en"})");
        std::filesystem::create_directories(file().parent_path());
        start({1160, 750}, [this](EditorServices& s) {
            s.access = access;
            const auto none = []() -> capture_setup::DeviceListing { return std::vector<capture_setup::DeviceEntry>{}; };
            s.device_listers = {none, none};
        });
    }
    const tk::AccessInfo* find(const std::string& label) const {
        for (const auto& a : rt->context().access_records())
            if (a.label == label) return &a;
        return nullptr;
    }
    // The sheet is centred from the size of the frame before: the frames before a click settle it.
    void press(const std::string& label) {
        frame();
        frame();
        const auto* a = find(label);
        ASSERT_NE(a, nullptr) << label;
        click(middle(*a));
        clock.advance(1);
    }
    static tk::Vec2 middle(const tk::AccessInfo& a) { return {(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2}; }
    std::string jq(const std::string& filter) const {
        ts::RunResult r = ts::run({"jq", "-c", filter, file().string()});
        if (!r.ok()) return "jq failed";
        while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        return r.out;
    }
    std::string sha256() const { return ts::run({"sha256sum", file().string()}).out; }
    // Presses of the record shortcut within a while.
    int presses(std::chrono::milliseconds limit) {
        int n = 0;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            while (editor->global_record->pressed()) ++n;
            std::this_thread::sleep_for(20ms);
        }
        return n;
    }
};

TEST(SettingsCommand, AnUnreadableFileOpensNoDialogAndShowsTheReadError) {
    English english;
    SettingsEditor h;
    h.open_settings();
    h.frames(2);
    h.settings("{\"shortcuts\": ");
    h.editor->command_sender().send(Command::Settings);
    h.frames(2);
    EXPECT_FALSE(h.editor->settings_dialog.has_value());
    EXPECT_FALSE(h.editor->status.empty());
    const auto direct = Defaults::load();
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(h.editor->status, direct.error().text());
}

TEST(SettingsCommand, OpeningStartsAPermissionCheckAndShowsThePermissionsPage) {
    English english;
    SettingsEditor h;
    h.open_settings();
    h.frames(3);
    for (int i = 0; i < 200 && h.editor->permissions->checking(); ++i) {
        std::this_thread::sleep_for(10ms);
        h.frame();
    }
    ASSERT_FALSE(h.editor->permissions->checking());
    const int before = h.access->checks();
    h.access->hold(true);
    h.editor->command_sender().send(Command::Settings);
    h.frame();
    ASSERT_TRUE(h.editor->settings_dialog.has_value());
    EXPECT_TRUE(h.editor->permissions->checking());
    EXPECT_TRUE(h.editor->modal_open());
    EXPECT_FALSE(h.editor->enabled(Command::Settings)) << "not while the dialog is open";
    h.access->hold(false);
    for (int i = 0; i < 200 && h.access->checks() == before; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(h.access->checks(), before + 1);
    h.editor->settings_dialog->section = settings::Section::Permissions;
    h.frames(3);
    EXPECT_NE(h.find("Microphone"), nullptr) << "the permission rows";
    EXPECT_EQ(h.find("Restore defaults"), nullptr);
    EXPECT_FALSE(h.editor->settings_dialog->geometry.restore_shown);
}

// The processes whose parent is this one and whose command line holds `word`.
int children_with(const std::string& word) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        const std::string stat = read(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (parent == long(::getpid()) && cmdline.find(word) != std::string::npos) ++n;
    }
    return n;
}

TEST(SettingsCommand, AnEditorInAnotherProgramNeverRunsThatProgramForTheGrants) {
    // Screen recording and input monitoring were asked for earlier and are still missing: the
    // editor program would ask a fresh copy of itself, but this test program is no editor.
    SettingsEditor h;
    std::filesystem::create_directories(h.data.path() / "OrvoPlenk");
    std::ofstream(h.data.path() / "OrvoPlenk" / "user-defaults.json")
        << R"({"orvoplenk.permissions.requested.Privacy_ScreenCapture":true,"orvoplenk.permissions.requested.Privacy_ListenEvent":true})";
    permissions::Access missing;
    missing.screen = capture::permissions::Status::denied;
    missing.input = capture::permissions::Status::denied;
    h.access->set(missing);
    h.open_settings();
    const auto until = std::chrono::steady_clock::now() + 3s;
    int seen = 0;
    while (std::chrono::steady_clock::now() < until) {
        h.frame();
        seen = std::max(seen, children_with("--check-recording-access"));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(h.access->checks(), 1);
    EXPECT_EQ(seen, 0);
}

TEST(SettingsApply, MergesIntoTheFileAndMovesTheRecordShortcut) {
    English english;
    SettingsEditor h;
    h.open_settings();
    h.frames(2);
    h.editor->command_sender().send(Command::Settings);
    h.frame();
    ASSERT_TRUE(h.editor->settings_dialog.has_value());
    // Another editor saves another key meanwhile.
    {
        Defaults other;
        other.export_.format = encode::ExportFormat::gif;
        ASSERT_TRUE(other.persist(h.file()).has_value());
    }
    const Chord chord{kCommand | kOption, tk::Key::K};
    h.editor->settings_dialog->pending.shortcuts.commands[Action::toggle] = chord;
    h.press("Apply");
    EXPECT_FALSE(h.editor->settings_dialog.has_value());
    EXPECT_NE(read(h.file()).find("\"toggle\""), std::string::npos) << read(h.file());
    EXPECT_NE(h.jq(".shortcuts.commands.toggle"), "null");
    EXPECT_NE(h.jq(".shortcuts.commands.toggle"), "jq failed");
    EXPECT_EQ(h.jq(".export.format"), "\"gif\"") << "the other editor's change survives";
    EXPECT_EQ(h.editor->defaults.export_.format, encode::ExportFormat::gif);
    EXPECT_EQ(Bindings::active(h.rt->context(), Action::toggle), std::optional<Chord>(chord));
    // The new chord reaches the shortcut, the old one no longer does.
    ts::xdotool(*h.server, {"key", "ctrl+alt+k"});
    EXPECT_EQ(h.presses(1500ms), 1);
    ts::xdotool(*h.server, {"key", "super+shift+r"});
    EXPECT_EQ(h.presses(1000ms), 0);
}

TEST(SettingsApply, ARefusedChordKeepsTheDialogTheEditsAndTheFile) {
    English english;
    SettingsEditor h;
    h.open_settings();
    ASSERT_TRUE(Defaults{}.persist(h.file()).has_value());
    h.frames(2);
    const std::string script = R"(
import time
from Xlib import display, X, XK
d = display.Display()
root = d.screen().root
code = d.keysym_to_keycode(XK.string_to_keysym('j'))
for extra in (0, X.LockMask, X.Mod2Mask, X.LockMask | X.Mod2Mask):
    root.grab_key(code, X.ControlMask | X.Mod1Mask | extra, True, X.GrabModeAsync, X.GrabModeAsync)
d.sync()
print('held', flush=True)
time.sleep(60)
)";
    platform::SpawnRequest request;
    request.program = "/usr/bin/python3";
    request.args = {"-c", script};
    request.env = {h.server->display_env()};
    auto holder = ts::LineChild::start(request);
    ASSERT_TRUE(holder.has_value()) << holder.error();
    ASSERT_EQ(holder->next_line(20s), std::optional<std::string>("held"));
    const std::string sum = h.sha256();
    ASSERT_FALSE(sum.empty());
    h.editor->command_sender().send(Command::Settings);
    h.frame();
    h.editor->settings_dialog->pending.shortcuts.commands[Action::toggle] = Chord{kCommand | kOption, tk::Key::J};
    h.editor->settings_dialog->pending.capture.recording.start_delay = 10;
    h.press("Apply");
    ASSERT_TRUE(h.editor->settings_dialog.has_value()) << "the dialog stays";
    const std::string& error = h.editor->settings_dialog->error;
    EXPECT_EQ(error.rfind("Could not save settings. ", 0), 0u) << error;
    EXPECT_NE(error.find("could not register the global shortcut"), std::string::npos) << error;
    EXPECT_EQ(h.editor->settings_dialog->pending.capture.recording.start_delay, 10u) << "the edits stay";
    EXPECT_EQ(h.sha256(), sum);
    h.frame();
    EXPECT_NE(h.find(error), nullptr) << "shown under the page";
    // The old chord still works.
    ts::xdotool(*h.server, {"key", "super+shift+r"});
    EXPECT_EQ(h.presses(1500ms), 1);
}

TEST(SettingsApply, CancelEscapeAndTheBackdropWriteNothingAndSameBindingsStayInstalled) {
    English english;
    SettingsEditor h;
    h.open_settings();
    h.frames(2);
    for (int way = 0; way < 3; ++way) {
        h.editor->command_sender().send(Command::Settings);
        h.frame();
        ASSERT_TRUE(h.editor->settings_dialog.has_value());
        h.editor->settings_dialog->pending.capture.recording.start_delay = 5;
        if (way == 0) {
            h.press("Cancel");
        } else if (way == 1) {
            h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
            h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
            h.frames(2);
        } else {
            h.click({4, 200});
        }
        EXPECT_FALSE(h.editor->settings_dialog.has_value()) << way;
        EXPECT_FALSE(std::filesystem::exists(h.file())) << way;
    }
    // Apply with the bindings unchanged leaves the installed copy in place.
    const auto installed = Bindings::installed(h.rt->context());
    h.editor->command_sender().send(Command::Settings);
    h.frame();
    h.editor->settings_dialog->pending.capture.recording.start_delay = 3;
    h.press("Apply");
    EXPECT_FALSE(h.editor->settings_dialog.has_value());
    EXPECT_EQ(Bindings::installed(h.rt->context()).get(), installed.get());
    EXPECT_EQ(h.jq(".capture.start_delay"), "3");
}

TEST(SettingsApply, LanguageAndColourModeTakeEffectAndAreStoredInThatFrame) {
    English english;
    SettingsEditor h;
    h.open_settings();
    h.frames(2);
    h.editor->command_sender().send(Command::Settings);
    h.frame();
    h.editor->settings_dialog->theme = tk::ThemePreference::Dark;
    h.editor->settings_dialog->language = Language::Ukrainian;
    h.frame();
    const auto* apply = h.find("Apply");
    ASSERT_NE(apply, nullptr);
    const tk::Vec2 at = SettingsEditor::middle(*apply);
    h.rt->inject(tk::PointerMoved{at});
    h.frame();
    h.rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}});
    h.frame();
    h.rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}});
    h.frame();  // the frame that applies
    EXPECT_FALSE(h.editor->settings_dialog.has_value());
    EXPECT_EQ(h.rt->context().theme_preference(), tk::ThemePreference::Dark);
    EXPECT_EQ(Language::current(), Language::Ukrainian);
    const std::string store = read(h.data.path() / "OrvoPlenk" / "app.json");
    EXPECT_NE(store.find("Dark"), std::string::npos) << store;
    EXPECT_NE(store.find("\"uk\""), std::string::npos) << store;
}

}  // namespace
}  // namespace orvo::ui::shell::testing
