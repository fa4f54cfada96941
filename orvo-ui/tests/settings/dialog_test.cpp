// The settings dialog in the test window on Xvfb: its sizes, the rail's
// search and lists, the pages' rows and conditions, the switch row's layout
// and Restore defaults, with stand-in device listers.

#include "design_screen.hpp"

#include "orvo_ui/export/export.hpp"
#include "orvo_ui/inspector/background.hpp"
#include "orvo_ui/settings/dialog.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
using settings::Dialog;
using settings::Outcome;
using settings::Section;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

// A lister stand-in that holds its listing until released, and counts its starts.
struct HeldListerStandIn {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
        int started = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    capture_setup::DeviceLister lister() const {
        return [s = state]() -> capture_setup::DeviceListing {
            std::unique_lock lock(s->mutex);
            ++s->started;
            s->cv.wait(lock, [&] { return s->released; });
            return std::vector<capture_setup::DeviceEntry>{{"cam-1", "Stand-in camera"}};
        };
    }
    int started() const {
        std::lock_guard lock(state->mutex);
        return state->started;
    }
    void release() const {
        std::lock_guard lock(state->mutex);
        state->released = true;
        state->cv.notify_all();
    }
    ~HeldListerStandIn() { release(); }
};

struct Sheet {
    Screen s;
    Dialog dialog;
    Outcome last = Outcome::Keep;
    int closes = 0;
    std::function<void(tk::Context&)> draw = [this](tk::Context& ctx) {
        last = dialog.show(ctx, nullptr);
        if (last == Outcome::Close) ++closes;
    };

    explicit Sheet(tk::Vec2 size, Defaults defaults = {}, settings::DeviceListers listers = quiet_listers())
        : s(size), dialog(Dialog::create(defaults, tk::ThemePreference::System, std::move(listers))) {}

    static settings::DeviceListers quiet_listers() {
        const auto empty = []() -> capture_setup::DeviceListing { return std::vector<capture_setup::DeviceEntry>{}; };
        return {empty, empty};
    }
    void frame() { s.raw_frame(draw); }
    void click(const tk::AccessInfo* a) {
        ASSERT_NE(a, nullptr);
        s.raw_click(middle(*a), draw);
        s.clock().advance(1);
    }
    // The sheet is centred from the size of the frame before, so the frames before a click settle it.
    void click(const std::string& label) {
        frame();
        frame();
        click(s.find(label));
    }
    std::vector<const tk::AccessInfo*> all(const std::string& label) {
        std::vector<const tk::AccessInfo*> out;
        for (const auto& a : s.ctx().access_records())
            if (a.label == label) out.push_back(&a);
        return out;
    }
    // A select field by its caption.
    const tk::AccessInfo* field(const std::string& label) {
        for (const auto& a : s.ctx().access_records())
            if (a.label == label && a.role == tk::AccessRole::Other) return &a;
        return nullptr;
    }
    const tk::AccessInfo* toggle(const std::string& label) {
        for (const auto& a : s.ctx().access_records())
            if (a.label == label && a.role == tk::AccessRole::Toggle) return &a;
        return nullptr;
    }
};

TEST(SettingsDialogSizes, SheetAndPageFromTheWindowAndTheRailAtSixHundredFifty) {
    EXPECT_EQ(settings::sheet_width({2000, 900}), 866);
    EXPECT_EQ(settings::sheet_width({300, 900}), 300);
    EXPECT_EQ(settings::sheet_width({500, 900}), 468);
    EXPECT_EQ(settings::page_height({900, 1000}), 406);
    EXPECT_EQ(settings::page_height({900, 200}), 150);
    EXPECT_EQ(settings::page_height({900, 456}), 300);
    English english;
    ts::ContactSheet contact("orvo-ui-settings-dialog");
    struct Case {
        float window;
        float body, rail, gap;
    };
    // The body is the sheet (W - 32) below 898 points of window.
    for (const Case c : {Case{682, 650, 198, 24}, Case{681, 649, 184, 14}, Case{1100, 866, 198, 24}}) {
        Sheet sheet({c.window, 640});
        sheet.frame();
        sheet.frame();
        const auto& g = sheet.dialog.geometry;
        EXPECT_EQ(g.body_width, c.body) << c.window;
        EXPECT_EQ(g.rail.width(), c.rail) << c.window;
        EXPECT_EQ(g.gap, c.gap) << c.window;
        EXPECT_EQ(g.page.min.x, g.rail.max.x + 1 + c.gap);
        EXPECT_EQ(g.page_height, 406);
        EXPECT_EQ(g.rail.height(), 406);
        contact.add("the Recording page, window " + std::to_string(int(c.window)), sheet.s.image());
    }
}

TEST(SettingsDialogPages, EveryPageDrawsAndOnlyPermissionsHasNoRestoreButton) {
    English english;
    Sheet sheet({1100, 760});
    ts::ContactSheet contact("orvo-ui-settings-pages");
    for (const Section page : settings::kSections) {
        sheet.dialog.section = page;
        sheet.frame();
        sheet.frame();
        EXPECT_EQ(sheet.dialog.visible_section(), page);
        EXPECT_EQ(sheet.dialog.geometry.restore_shown, page != Section::Permissions) << int(page);
        const auto* nav = sheet.s.find(std::string(settings::title(page).en));
        ASSERT_NE(nav, nullptr);
        EXPECT_TRUE(nav->selected) << "the visible page's button";
        contact.add(std::string(settings::title(page).en), sheet.s.image());
    }
}

TEST(SettingsDialogRows, ASwitchGoesUnderItsTitleBelowTwoHundredTenPoints) {
    Screen s({500, 300});
    bool flag = false;
    for (const float width : {209.0f, 210.0f}) {
        bool changed = false;
        tk::Vec2 origin;
        auto draw = [&](tk::Ui& ui) {
            origin = ui.next_position();
            tk::Ui col = ui.child_at(origin, width, tk::Layout::TopDown);
            changed = settings::toggle(col, {"Тест", "Test row"}, flag);
        };
        s.frame(draw);
        s.frame(draw);
        const tk::AccessInfo* sw = nullptr;
        for (const auto& a : s.ctx().access_records())
            if (a.role == tk::AccessRole::Toggle) sw = &a;
        ASSERT_NE(sw, nullptr);
        if (width < 210) {
            EXPECT_GT(sw->min.y, origin.y + 14) << "below the title line";
            EXPECT_EQ(sw->min.x, origin.x) << "at the left edge";
        } else {
            EXPECT_LT(sw->min.y, origin.y + 14) << "on the title's line";
            EXPECT_EQ(sw->max.x, origin.x + width) << "right-aligned";
        }
        // A click changes the flag and reports a change in that frame only.
        const bool before = flag;
        const tk::Vec2 at = middle(*sw);
        s.move_to(at);
        s.frame(draw);
        s.press(at);
        s.frame(draw);
        s.release(at);
        s.frame(draw);
        EXPECT_TRUE(changed);
        EXPECT_NE(flag, before);
        s.frame(draw);
        EXPECT_FALSE(changed);
        s.clock().advance(1);
    }
}

TEST(SettingsDialogSearch, ListsMatchesKeepsTheSelectedPageAndClearsBothWays) {
    English english;
    Sheet sheet({1100, 700});
    sheet.frame();
    EXPECT_EQ(sheet.dialog.geometry.listed.size(), 9u);
    EXPECT_EQ(sheet.dialog.geometry.separators.size(), 2u);
    EXPECT_EQ(sheet.dialog.visible_section(), Section::Recording) << "a new dialog starts on Recording";
    // Typed into the field.
    sheet.click("Search settings");
    for (const char* text : {"englis", "h"}) sheet.s.inject(tk::TextEvent{text});
    sheet.frame();
    sheet.frame();
    EXPECT_EQ(sheet.dialog.query, "english");
    EXPECT_EQ(sheet.dialog.geometry.listed, std::vector<Section>{Section::General});
    EXPECT_EQ(sheet.dialog.visible_section(), Section::General);
    EXPECT_NE(sheet.field("Color mode"), nullptr) << "General's rows are shown";
    // A click on the page's title takes the keys from the field.
    sheet.click("General");
    sheet.frame();
    // Only the third group: no separator.
    sheet.dialog.query = "gif";
    sheet.frame();
    EXPECT_EQ(sheet.dialog.geometry.listed, std::vector<Section>{Section::Export});
    EXPECT_TRUE(sheet.dialog.geometry.separators.empty());
    // The selected page stays while it matches, although Audio comes first.
    sheet.dialog.section = Section::Permissions;
    sheet.dialog.query = "microphone";
    sheet.frame();
    EXPECT_EQ(sheet.dialog.geometry.listed, (std::vector<Section>{Section::Audio, Section::Permissions}));
    EXPECT_EQ(sheet.dialog.geometry.separators.size(), 1u);
    EXPECT_EQ(sheet.dialog.visible_section(), Section::Permissions);
    EXPECT_FALSE(sheet.dialog.geometry.restore_shown) << "never on the Permissions page";
    sheet.click("Audio");
    EXPECT_EQ(sheet.dialog.section, Section::Audio);
    sheet.frame();
    EXPECT_TRUE(sheet.dialog.geometry.restore_shown);
    // Nothing matches: no list, no Restore defaults, the message and its button.
    sheet.dialog.section = Section::Camera;
    sheet.dialog.query = "zzzq";
    sheet.frame();
    EXPECT_TRUE(sheet.dialog.geometry.listed.empty());
    EXPECT_FALSE(sheet.dialog.geometry.restore_shown);
    EXPECT_NE(sheet.s.find("No matching settings"), nullptr);
    {
        ts::ContactSheet contact("orvo-ui-settings-search");
        contact.add("no matching settings", sheet.s.image());
    }
    auto clears = sheet.all("Clear search");
    ASSERT_EQ(clears.size(), 2u) << "the rail's icon button and the page's button";
    sheet.click(clears[1]);
    EXPECT_TRUE(sheet.dialog.query.empty());
    sheet.frame();
    EXPECT_EQ(sheet.dialog.geometry.listed.size(), 9u);
    EXPECT_EQ(sheet.dialog.visible_section(), Section::Camera);
    sheet.dialog.query = "zzzq";
    sheet.frame();
    sheet.click(sheet.all("Clear search").at(0));
    EXPECT_TRUE(sheet.dialog.query.empty());
    sheet.frame();
    EXPECT_EQ(sheet.dialog.geometry.listed.size(), 9u);
}

TEST(SettingsDialogSearch, UkrainianCapitalsFindGeneral) {
    Sheet sheet({1100, 700});
    sheet.dialog.query = "МОВА";
    sheet.frame();
    EXPECT_EQ(sheet.dialog.geometry.listed, std::vector<Section>{Section::General});
    EXPECT_NE(sheet.s.find("Загальні"), nullptr);
}

TEST(SettingsDialogPages, ShortcutDisplayOnlyForTheScreenAndATypedDelayShowsSeconds) {
    English english;
    Defaults d;
    d.capture.shortcut_display_under_pointer = true;
    d.capture.recording.start_delay = 7;
    Sheet sheet({1100, 760}, d);
    sheet.frame();
    EXPECT_NE(sheet.field("Display for the global shortcut"), nullptr);
    EXPECT_NE(sheet.s.find("Display under the pointer"), nullptr);
    EXPECT_NE(sheet.s.find("7 s"), nullptr) << "a delay without its own choice";
    EXPECT_NE(sheet.s.find("~/Videos/OrvoPlenk"), nullptr) << "the standard folder's label as the hint";
    for (const auto mode : {capture_setup::Mode::window, capture_setup::Mode::region}) {
        sheet.dialog.pending.capture.recording.mode = mode;
        sheet.frame();
        EXPECT_EQ(sheet.field("Display for the global shortcut"), nullptr);
    }
    sheet.dialog.pending.capture.recording.mode = capture_setup::Mode::display;
    sheet.frame();
    EXPECT_NE(sheet.s.find("Display under the pointer"), nullptr) << "the old value";
    EXPECT_TRUE(sheet.dialog.pending.capture.shortcut_display_under_pointer);
}

TEST(SettingsDialogPages, WebcamOffHidesItsRowsAndGreysTheMiniPanelSwitches) {
    English english;
    HeldListerStandIn cameras;
    Defaults d;
    d.capture.recording.devices.camera = false;
    d.mini_self_view = true;
    Sheet sheet({1100, 760}, d, {Sheet::quiet_listers().microphones, cameras.lister()});
    EXPECT_FALSE(sheet.dialog.cameras.listing()) << "no listing while the camera is off";
    sheet.dialog.section = Section::Camera;
    sheet.frame();
    EXPECT_EQ(sheet.field("Camera"), nullptr) << "no camera choice";
    for (const char* label : {"Show camera in mini panel while idle", "Show camera in mini panel while recording"}) {
        const auto* t = sheet.toggle(label);
        ASSERT_NE(t, nullptr) << label;
        EXPECT_FALSE(t->enabled) << label;
        EXPECT_EQ(t->on, std::optional<bool>(false)) << label;
    }
    // Clicking a greyed switch changes nothing.
    sheet.click(sheet.toggle("Show camera in mini panel while idle"));
    EXPECT_TRUE(sheet.dialog.pending.mini_self_view);
    // On again: the stored values, an unset recording view shows on, and a camera list starts.
    sheet.frame();
    sheet.click(sheet.toggle("Webcam"));
    EXPECT_TRUE(sheet.dialog.pending.capture.recording.devices.camera);
    EXPECT_TRUE(sheet.dialog.cameras.listing());
    sheet.frame();
    EXPECT_NE(sheet.field("Camera"), nullptr);
    EXPECT_EQ(sheet.toggle("Show camera in mini panel while idle")->on, std::optional<bool>(true));
    EXPECT_EQ(sheet.toggle("Show camera in mini panel while recording")->on, std::optional<bool>(true));
    EXPECT_FALSE(sheet.dialog.pending.capture.recording.recording_self_view.has_value());
    // While the listing runs the page asks for another frame within 100 ms.
    sheet.frame();
    const auto deadline = sheet.s.ctx().repaint_deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_LE(*deadline, sheet.s.ctx().time() + 0.1 + 1e-6);
    cameras.release();
    for (int i = 0; i < 200 && sheet.dialog.cameras.listing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sheet.frame();
    }
    EXPECT_FALSE(sheet.dialog.cameras.listing());
    EXPECT_EQ(sheet.dialog.cameras.entries.size(), 1u);
    // A change of the recording view stores false.
    sheet.frame();
    sheet.click(sheet.toggle("Show camera in mini panel while recording"));
    EXPECT_EQ(sheet.dialog.pending.capture.recording.recording_self_view, std::optional<bool>(false));
}

TEST(SettingsDialogPages, WebcamBackgroundAndPresenterFocusFollowTheWebcam) {
    English english;
    ts::TempDir dir;
    platform::ScriptedFileDialogStandIn picker;
    Defaults d;
    d.capture.recording.devices.camera = false;
    Sheet sheet({1100, 760}, d);
    sheet.dialog.file_picker = &picker;
    sheet.dialog.section = Section::Camera;
    sheet.frame();
    EXPECT_EQ(sheet.s.find("Webcam background"), nullptr) << "hidden while the webcam is off";
    EXPECT_EQ(sheet.s.find("Auto"), nullptr) << "no presenter focus while the webcam is off";
    sheet.frame();
    sheet.click(sheet.toggle("Webcam"));
    ASSERT_TRUE(sheet.dialog.pending.capture.recording.devices.camera);
    sheet.frame();
    const auto* field = sheet.s.find("Webcam background");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->description, "Original background");
    // A choice in its list is stored.
    sheet.click(field);
    sheet.frame();
    sheet.frame();
    sheet.click(sheet.s.find("Transparent background"));
    const capture::Devices& dv = sheet.dialog.pending.capture.recording.devices;
    EXPECT_TRUE(dv.camera_background.is_transparent());
    // A picture that cannot be read: the value stays and its error is the dialog's message.
    const auto text = dir.path() / "notes.png";
    std::ofstream(text) << "not a picture";
    picker.answer(std::vector<std::filesystem::path>{text});
    sheet.click("Webcam background");
    sheet.frame();
    sheet.frame();
    sheet.click(sheet.s.find("Choose image…"));
    ASSERT_EQ(picker.requests().size(), 1u);
    EXPECT_EQ(picker.requests()[0].kind, platform::FileDialogKind::open_files);
    EXPECT_TRUE(dv.camera_background.is_transparent());
    EXPECT_EQ(sheet.dialog.error, inspector::read_background_image(text).error().text());
    // Presenter focus.
    EXPECT_EQ(dv.presenter_mode, core::PresenterMode::off);
    sheet.click("Auto");
    EXPECT_EQ(dv.presenter_mode, core::PresenterMode::auto_);
    // Off again: both rows go, the stored values stay.
    sheet.click(sheet.toggle("Webcam"));
    sheet.frame();
    EXPECT_EQ(sheet.s.find("Webcam background"), nullptr);
    EXPECT_EQ(sheet.s.find("Shortcut"), nullptr);
    EXPECT_TRUE(dv.camera_background.is_transparent());
    EXPECT_EQ(dv.presenter_mode, core::PresenterMode::auto_);
}

TEST(SettingsDialogPages, GifAtSixtyFramesSetsTheRateToDefaultAndHidesMp4Quality) {
    English english;
    Defaults d;
    d.export_.options.fps = 60;
    d.export_.options.qp = export_::kHighDetailQp;
    d.export_.options.long_edge = 1280;
    Sheet sheet({1100, 760}, d);
    sheet.dialog.section = Section::Export;
    sheet.frame();
    ASSERT_NE(sheet.field("MP4 quality"), nullptr);
    EXPECT_EQ(sheet.field("MP4 quality")->description, "High detail");
    EXPECT_EQ(sheet.field("Longest edge")->description, "1280 px");
    EXPECT_EQ(sheet.field("Frames per second")->description, "60");
    sheet.click("GIF");
    const ExportDefaults& x = sheet.dialog.pending.export_;
    EXPECT_EQ(x.format, encode::ExportFormat::gif);
    EXPECT_FALSE(x.options.fps.has_value());
    sheet.frame();
    EXPECT_EQ(sheet.field("MP4 quality"), nullptr);
    EXPECT_EQ(sheet.field("Frames per second")->description, "15 (default)");
    // The GIF rate list stops at 50.
    sheet.click(sheet.field("Frames per second"));
    sheet.frame();
    sheet.frame();
    EXPECT_NE(sheet.s.find("50"), nullptr);
    EXPECT_EQ(sheet.s.find("60"), nullptr);
    sheet.click(sheet.s.find("24"));
    EXPECT_EQ(x.options.fps, std::optional<std::uint8_t>(24));
    // MP4 again: the quality comes back with its value; 60 does not.
    sheet.click("MP4");
    EXPECT_EQ(x.format, encode::ExportFormat::mp4);
    sheet.frame();
    ASSERT_NE(sheet.field("MP4 quality"), nullptr);
    EXPECT_EQ(sheet.field("MP4 quality")->description, "High detail");
    EXPECT_EQ(sheet.field("Frames per second")->description, "24");
    EXPECT_EQ(x.options.long_edge, std::optional<std::uint32_t>(1280));
}

TEST(SettingsDialogPages, RestoreDefaultsPerPageTouchesOnlyItsPage) {
    English english;
    HeldListerStandIn cameras;
    Defaults d;
    d.capture.recording.devices.camera = false;
    d.capture.recording.devices.microphone = false;
    d.capture.recording.devices.hide_controls = false;
    d.capture.recording.start_delay = 5;
    d.capture.recording.mode = capture_setup::Mode::region;
    d.capture.folder = "/tmp";
    d.export_.format = encode::ExportFormat::gif;
    d.mini_camera_position = MiniCameraPosition::left;
    d.capture.recording.recording_self_view = false;
    Sheet sheet({1100, 760}, d, {Sheet::quiet_listers().microphones, cameras.lister()});
    sheet.dialog.error = "an old message";
    // Recording: its own keys only.
    sheet.click("Restore defaults");
    const Defaults& p = sheet.dialog.pending;
    EXPECT_FALSE(p.capture.folder.has_value());
    EXPECT_EQ(p.capture.recording.mode, capture_setup::Mode::display);
    EXPECT_EQ(p.capture.recording.start_delay, 0u);
    EXPECT_TRUE(p.capture.recording.devices.hide_controls);
    EXPECT_EQ(p.export_.format, encode::ExportFormat::gif) << "Export untouched";
    EXPECT_FALSE(p.capture.recording.devices.camera) << "Camera untouched";
    EXPECT_TRUE(sheet.dialog.error.empty());
    // Camera: the webcam on and a camera list started although it was off.
    EXPECT_EQ(cameras.started(), 0);
    sheet.dialog.section = Section::Camera;
    sheet.click("Restore defaults");
    EXPECT_TRUE(p.capture.recording.devices.camera);
    EXPECT_TRUE(sheet.dialog.cameras.listing());
    EXPECT_EQ(p.mini_camera_position, MiniCameraPosition::above);
    EXPECT_FALSE(p.capture.recording.recording_self_view.has_value());
    // Keyboard shortcuts: the built-in bindings and no chord capture.
    sheet.dialog.pending.shortcuts.commands[Action::undo] = std::nullopt;
    sheet.dialog.awaiting_chord = Action::undo;
    sheet.dialog.reset(Section::KeyboardShortcuts);
    EXPECT_EQ(p.shortcuts, Bindings{});
    EXPECT_FALSE(sheet.dialog.awaiting_chord.has_value());
    // General: Ukrainian and the system's colours.
    sheet.dialog.language = Language::English;
    sheet.dialog.theme = tk::ThemePreference::Dark;
    sheet.dialog.reset(Section::General);
    EXPECT_EQ(sheet.dialog.language, Language::Ukrainian);
    EXPECT_EQ(sheet.dialog.theme, tk::ThemePreference::System);
    // Export.
    sheet.dialog.pending.export_.options.fps = 60;
    sheet.dialog.reset(Section::Export);
    EXPECT_EQ(p.export_.format, encode::ExportFormat::mp4);
    EXPECT_EQ(p.export_.options, encode::ExportOptions{});
}

TEST(SettingsDialogPages, FolderRowChoosesAFolderAndUsesTheDefaultAgain) {
    English english;
    ts::TempDir dir;
    platform::ScriptedFileDialogStandIn picker;
    Sheet sheet({1100, 760});
    sheet.dialog.file_picker = &picker;
    sheet.dialog.section = Section::Export;
    sheet.frame();
    EXPECT_NE(sheet.s.find("Beside the project"), nullptr);
    EXPECT_EQ(sheet.s.find("Use default folder"), nullptr);
    picker.answer(std::nullopt);  // dismissed: nothing changes
    sheet.click("Choose folder…");
    EXPECT_FALSE(sheet.dialog.pending.export_.folder.has_value());
    picker.answer(std::vector<std::filesystem::path>{dir.path()});
    sheet.click("Choose folder…");
    EXPECT_EQ(sheet.dialog.pending.export_.folder, std::optional<std::filesystem::path>(dir.path()));
    ASSERT_EQ(picker.requests().size(), 2u);
    EXPECT_EQ(picker.requests()[0].kind, platform::FileDialogKind::open_folders);
    EXPECT_EQ(picker.requests()[0].title, "Export folder");
    EXPECT_FALSE(picker.requests()[0].initial.has_value());
    sheet.frame();
    EXPECT_NE(sheet.s.find(dir.path().string()), nullptr);
    picker.answer(std::nullopt);
    sheet.click("Choose folder…");
    EXPECT_EQ(picker.requests()[2].initial, std::optional<std::filesystem::path>(dir.path())) << "starts in the folder";
    sheet.click("Use default folder");
    EXPECT_FALSE(sheet.dialog.pending.export_.folder.has_value());
}

TEST(SettingsDialogPages, GeneralChoicesAreMadeInTheirListsAndAudioRestoresAMicrophoneList) {
    English english;
    HeldListerStandIn microphones;
    Defaults d;
    d.capture.recording.devices.microphone = false;
    Sheet sheet({1100, 760}, d, {microphones.lister(), Sheet::quiet_listers().cameras});
    sheet.dialog.section = Section::General;
    EXPECT_EQ(sheet.dialog.language, Language::English) << "the current language at opening";
    // The colour mode's list, then its entry.
    sheet.frame();
    sheet.frame();
    sheet.click(sheet.field("System"));
    // A list is measured in its first frame and placed in the next.
    sheet.frame();
    sheet.frame();
    sheet.click(sheet.s.find("Dark"));
    EXPECT_EQ(sheet.dialog.theme, tk::ThemePreference::Dark);
    sheet.frame();
    sheet.click(sheet.field("English"));
    sheet.frame();
    sheet.frame();
    sheet.click(sheet.s.find("Українська"));
    EXPECT_EQ(sheet.dialog.language, Language::Ukrainian);
    EXPECT_EQ(Language::current(), Language::English) << "nothing changes before Apply";
    // Audio's defaults turn the microphone on and list the microphones again.
    EXPECT_FALSE(sheet.dialog.microphones.listing());
    sheet.dialog.reset(Section::Audio);
    const capture::Devices& dv = sheet.dialog.pending.capture.recording.devices;
    EXPECT_TRUE(dv.microphone);
    EXPECT_TRUE(dv.system_audio);
    EXPECT_FALSE(dv.click_sounds);
    EXPECT_TRUE(sheet.dialog.microphones.listing());
}

TEST(SettingsDialogFrame, ALoadErrorShowsItsCausesUnderThePage) {
    English english;
    Sheet sheet({1100, 760});
    sheet.dialog.load_error(core::AppError{"settings.json is not valid", {"line 1", "unexpected end"}});
    EXPECT_EQ(sheet.dialog.error,
              "Could not read the recording and export settings. settings.json is not valid: line 1: unexpected end");
    sheet.frame();
    EXPECT_NE(sheet.s.find(sheet.dialog.error), nullptr);
    sheet.dialog.reset(Section::Recording);
    EXPECT_TRUE(sheet.dialog.error.empty()) << "every reset clears the message";
}

TEST(SettingsDialogFrame, CancelEscapeAndTheBackdropClose) {
    English english;
    Sheet sheet({1100, 760});
    sheet.click("Cancel");
    EXPECT_EQ(sheet.closes, 1);
    sheet.frame();
    EXPECT_EQ(sheet.last, Outcome::Keep);
    sheet.s.key(tk::Key::Escape);
    sheet.frame();
    EXPECT_EQ(sheet.closes, 2);
    sheet.frame();
    const int before = sheet.closes;
    sheet.s.raw_click({5, 5}, sheet.draw);
    EXPECT_EQ(sheet.closes, before + 1) << "a click on the backdrop";
    sheet.s.clock().advance(1);
    sheet.click("Apply");
    EXPECT_EQ(sheet.last, Outcome::Apply);
}

}  // namespace
}  // namespace orvo::ui::testing
