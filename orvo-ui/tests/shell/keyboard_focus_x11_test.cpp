// The editor's sheets, dialogs and menus with the keyboard alone, on Xvfb and
// openbox: keys pressed through the X server with xdotool as a person presses
// them (down, 60 ms held, up, 250 ms before the next), the editor's frames
// running meanwhile. Tab and Shift + Tab move the focus, Enter and Space use
// it, Escape closes, and the focus comes back to where it was.

#include "editor_harness.hpp"
#include "permissions/simulated_access.hpp"

#include "orvo_test_support/x11_fixture.hpp"

#include <chrono>
#include <set>
#include <thread>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEnglish = R"({"orvoplenk.language":"en"})";

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

struct KeyboardEditor : Harness {
    TempDir projects;
    std::filesystem::path folder = projects.path() / "Demo.orvoplenk";
    std::string window;
    bool closed = false;

    // The English editor at its default size with a project open and the window focused.
    void open_project() {
        store(kEnglish);
        start({1160, 750}, {}, true);
        editor->tour.step = 0;
        write_bundle(folder);
        const auto opened = editor->open(folder);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        frames(3);
        window = std::to_string(rt->x11_window());
        ASSERT_TRUE(server->client("xdotool", {"windowactivate", "--sync", window}).has_value());
        pump(300ms);
    }
    // Frames with the window system's events while `time` passes.
    void pump(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (!closed && std::chrono::steady_clock::now() < end) {
            glfwWaitEventsTimeout(0.01);
            rt->poll();
            clock.advance(0.02);
            if (!rt->frame()) closed = true;
        }
    }
    // One key or chord as a person presses it.
    void key(const std::string& keys) {
        ASSERT_TRUE(server->client("xdotool", {"keydown", "--window", window, keys}).has_value());
        pump(60ms);
        ASSERT_TRUE(server->client("xdotool", {"keyup", "--window", window, keys}).has_value());
        pump(250ms);
    }
    // The accessible name of the control with the keyboard focus ("" when none has it).
    std::string focused() const {
        const std::uint32_t id = rt->context().focused_id();
        for (const auto& a : rt->context().access_records())
            if (id != 0 && a.id == id) return a.label;
        return id == 0 ? "" : "#" + std::to_string(id);
    }
};

// The control with the focus as the toolkit noted it in the last frame; none when no control has it.
std::optional<tk::Context::Focusable> focused_control(const KeyboardEditor& h) {
    const tk::Context& ctx = h.rt->context();
    const std::uint32_t id = ctx.focused_id();
    for (const auto& f : ctx.keyboard_focus().now)
        if (id != 0 && f.id == id) return f;
    return std::nullopt;
}

bool same_place(const tk::Context::Focusable& f, const tk::Rect& r) { return f.min == r.min && f.max == r.max; }

// An unsaved trim, then the quit shortcut: "Save changes?" in front.
void quit_with_an_unsaved_edit(KeyboardEditor& h) {
    ASSERT_TRUE(h.editor->clip->trim(Tick(), Tick::from_units(18, 10)).has_value());
    h.editor->clip->finish_edit(0);
    h.key("ctrl+q");
    ASSERT_TRUE(shown(*h.editor, "unsaved"));
}

TEST(KeyboardFocus, SaveChangesIsAnsweredWithTabAndEnterAlone) {
    English english;
    struct Case {
        const char* answer;
        std::vector<std::string> keys;  // before Enter
        bool saved;
    };
    // The footer reads Cancel, Don't save, Save from the left; the focus starts on Save.
    const Case cases[] = {
        {"Save", {}, true},
        {"Don't save", {"shift+Tab"}, false},
        {"Don't save, the long way round", {"Tab", "Tab", "Tab"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        KeyboardEditor h;
        h.open_project();
        const std::string saved_before = file_text(h.folder / "project.json");
        quit_with_an_unsaved_edit(h);
        const auto start = focused_control(h);
        ASSERT_TRUE(start.has_value()) << "the sheet opens with a focused control";
        EXPECT_TRUE(same_place(*start, h.editor->dialog_buttons.at("unsaved.primary")));
        for (const std::string& k : c.keys) h.key(k);
        if (!c.keys.empty()) {
            const auto now = focused_control(h);
            ASSERT_TRUE(now.has_value());
            EXPECT_TRUE(same_place(*now, h.editor->dialog_buttons.at("unsaved.secondary")));
        }
        h.key("Return");
        EXPECT_TRUE(h.editor->quit_confirmed);
        const std::string saved_after = file_text(h.folder / "project.json");
        EXPECT_EQ(saved_after != saved_before, c.saved);
    }
}

TEST(KeyboardFocus, TabStaysInsideTheSheetInFrontAndSpaceUsesOnlyItsControls) {
    English english;
    KeyboardEditor h;
    h.open_project();
    quit_with_an_unsaved_edit(h);
    // Four controls (the header's close button and the three answers), round and round.
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 8; ++i) {
        h.key("Tab");
        const auto f = focused_control(h);
        ASSERT_TRUE(f.has_value()) << i;
        ASSERT_FALSE(h.rt->context().keyboard_focus().sheets_now.empty());
        EXPECT_EQ(f->surface, h.rt->context().keyboard_focus().sheets_now.back()) << "a control behind the sheet, Tab " << i;
        seen.push_back(f->id);
    }
    for (std::size_t i = 4; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 4]);
    EXPECT_EQ(std::set<std::uint32_t>(seen.begin(), seen.end()).size(), 4u);
    // Tab to Cancel (two Shift + Tab from Save) and Space: the sheet goes, nothing else changed.
    h.key("Escape");
    h.key("ctrl+q");
    ASSERT_TRUE(shown(*h.editor, "unsaved"));
    const bool inspector = h.editor->inspector_visible;
    h.key("shift+Tab");
    h.key("shift+Tab");
    const auto cancel = focused_control(h);
    ASSERT_TRUE(cancel.has_value());
    EXPECT_TRUE(same_place(*cancel, h.editor->dialog_buttons.at("unsaved.cancel")));
    h.key("space");
    EXPECT_FALSE(shown(*h.editor, "unsaved"));
    EXPECT_FALSE(h.editor->quit_confirmed);
    EXPECT_EQ(h.editor->inspector_visible, inspector);
    EXPECT_TRUE(h.editor->clip->dirty);
}

TEST(KeyboardFocus, ASettingIsChangedAndAppliedWithTheKeyboardAlone) {
    English english;
    KeyboardEditor h;
    h.open_project();
    const auto before = Defaults::load();
    ASSERT_TRUE(before.has_value());
    h.key("ctrl+comma");
    ASSERT_TRUE(h.editor->settings_dialog.has_value());
    EXPECT_EQ(h.focused(), "Apply") << "the sheet's default button";
    // Tab through the rail to the General page's switch, Space flips it, Tab on to Apply, Enter.
    const auto tab_to = [&](const std::string& label) {
        for (int i = 0; i < 40 && h.focused() != label; ++i) h.key("Tab");
        ASSERT_EQ(h.focused(), label);
    };
    tab_to("Hide OrvoPlenk from the recording");
    h.key("space");
    tab_to("Apply");
    h.key("Return");
    EXPECT_FALSE(h.editor->settings_dialog.has_value());
    const auto after = Defaults::load();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->capture.recording.devices.hide_controls, !before->capture.recording.devices.hide_controls);
}

TEST(KeyboardFocus, TabIntoATextFieldStartsTypingThereAndTabLeavesIt) {
    English english;
    KeyboardEditor h;
    h.open_project();
    h.key("ctrl+comma");
    ASSERT_TRUE(h.editor->settings_dialog.has_value());
    for (int i = 0; i < 5 && h.focused() != "Search settings"; ++i) h.key("Tab");
    ASSERT_EQ(h.focused(), "Search settings");
    EXPECT_TRUE(h.rt->context().text_field_has_focus());
    for (const char* letter : {"z", "o", "o", "m"}) h.key(letter);
    EXPECT_EQ(h.editor->settings_dialog->query, "zoom");
    h.key("Tab");
    EXPECT_FALSE(h.rt->context().text_field_has_focus());
    EXPECT_NE(h.focused(), "Search settings");
    EXPECT_EQ(h.editor->settings_dialog->query, "zoom");
}

TEST(KeyboardFocus, AfterEscapeFromASurfaceTheArrowsStepFramesAgain) {
    English english;
    struct Case {
        const char* surface;
        std::function<void(KeyboardEditor&)> open;
        std::function<bool(const KeyboardEditor&)> is_open;
    };
    const Case cases[] = {
        {"Settings", [](KeyboardEditor& h) { h.key("ctrl+comma"); },
         [](const KeyboardEditor& h) { return h.editor->settings_dialog.has_value(); }},
        {"the command menu", [](KeyboardEditor& h) { h.key("ctrl+k"); },
         [](const KeyboardEditor& h) { return h.editor->palette.has_value(); }},
        {"a tour card",
         [](KeyboardEditor& h) {
             h.editor->tour.step = 1;
             h.pump(300ms);
         },
         [](const KeyboardEditor& h) { return h.editor->tour.step == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        KeyboardEditor h;
        h.open_project();
        const Tick start = h.editor->clip->playhead;
        h.key("Right");
        const Tick frame = h.editor->clip->playhead - start;
        ASSERT_GT(frame, Tick()) << "a step before the surface opens";
        c.open(h);
        ASSERT_TRUE(c.is_open(h));
        h.key("Escape");
        ASSERT_FALSE(c.is_open(h));
        const Tick before = h.editor->clip->playhead;
        for (int i = 0; i < 4; ++i) h.key("Right");
        EXPECT_EQ(h.editor->clip->playhead - before, frame + frame + frame + frame);
    }
}

// A first start as a new user meets it: the permission guide (screen recording
// missing) and then the tour's first card, each closed with Escape, and the
// project's frames stepped with the arrows from there on.
TEST(KeyboardFocus, AfterEscapeFromTheGuideAndTheTourCardTheArrowsStepEveryPress) {
    English english;
    KeyboardEditor h;
    h.guide_closed_before = false;
    auto access = std::make_shared<permissions::testing::SimulatedAccessSource>();
    capture::permissions::Access a;
    a.input = a.accessibility = a.microphone = a.camera = capture::permissions::Status::granted;
    a.screen = capture::permissions::Status::denied;
    access->set(a);
    h.store(kEnglish);
    h.start({1160, 750}, [&](EditorServices& s) { s.access = access; }, true);
    write_bundle(h.folder);
    const auto opened = h.editor->open(h.folder);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    h.window = std::to_string(h.rt->x11_window());
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", h.window}).has_value());
    h.pump(600ms);
    ASSERT_EQ(h.editor->permissions->guide, permissions::Guide::open);
    ASSERT_NE(h.editor->tour.step, 0u) << "the tour waits behind the guide";
    h.key("Escape");
    ASSERT_NE(h.editor->permissions->guide, permissions::Guide::open);
    ASSERT_NE(h.editor->tour.step, 0u);
    h.key("Escape");
    ASSERT_EQ(h.editor->tour.step, 0u);
    EXPECT_EQ(h.focused(), "");
    // Each press moves the playhead by the same one frame and the time field shows a new time;
    // the focus stays off every control.
    const Tick start = h.editor->clip->playhead;
    std::set<std::string> times{h.editor->editor_geometry.time_text};
    h.key("Right");
    times.insert(h.editor->editor_geometry.time_text);
    const Tick frame = h.editor->clip->playhead - start;
    ASSERT_GT(frame, Tick()) << "the first press after the two sheets";
    Tick expected = frame;
    for (int press = 2; press <= 6; ++press) {
        SCOPED_TRACE(press);
        h.key("Right");
        expected += frame;
        EXPECT_EQ(h.editor->clip->playhead - start, expected);
        EXPECT_EQ(h.focused(), "");
        times.insert(h.editor->editor_geometry.time_text);
    }
    EXPECT_EQ(times.size(), 7u);
}

TEST(KeyboardFocus, AnMp4ExportIsStartedFromItsSheetWithTheKeyboardAlone) {
    English english;
    KeyboardEditor h;
    h.open_project();
    const std::filesystem::path movie = h.projects.path() / "By keys.mp4";
    h.dialog->answer(std::vector<std::filesystem::path>{movie});
    h.key("ctrl+e");
    ASSERT_TRUE(h.editor->exporter.open);
    EXPECT_EQ(h.focused(), "Export to file…") << "the sheet's default button";
    h.key("Return");
    EXPECT_FALSE(h.editor->exporter.open);
    for (int i = 0; i < 600 && h.editor->exporter.job; ++i) h.pump(50ms);
    ASSERT_FALSE(h.editor->exporter.job.has_value());
    EXPECT_TRUE(h.editor->status.starts_with("Exported")) << h.editor->status;
    const auto probe = test_support::run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                          "stream=codec_name,nb_read_frames", "-of", "flat", movie.string()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=\"h264\""), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_read_frames=\"20\""), std::string::npos) << probe.out;
}

}  // namespace
}  // namespace orvo::ui::shell::testing
