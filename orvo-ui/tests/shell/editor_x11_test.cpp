// The editor in this process on Xvfb: start-up, command gating and the
// channel, the update guard's held-back frames, the home screen's geometry
// and actions, opening and saving real bundles, layout flags from the width,
// close requests, interface zoom from the X server's keys, and the store
// writes of the language.

#include "orvo_ui/shell/editor.hpp"
#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/finder.hpp"
#include "orvo_ui/start.hpp"

#include "editor_harness.hpp"
#include "orvo_platform/process.hpp"
#include "timeline_fixture.hpp"
#include "window_frames.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using testing::file_text;
using testing::Harness;
using testing::write_bundle;

TEST(EditorStart, LanguageFromTheStoreAndUnreadableSettingsInTheStatusLine) {
    struct Case {
        const char* stored;
        Language expected;
    };
    const Case cases[] = {{"en", Language::English}, {"EN", Language::Ukrainian}, {"en-US", Language::Ukrainian},
                          {"uk", Language::Ukrainian}, {nullptr, Language::Ukrainian}};
    for (const Case& c : cases) {
        Harness h;
        if (c.stored) h.store(std::string(R"({"orvoplenk.language":")") + c.stored + "\"}");
        h.start();
        EXPECT_EQ(Language::current(), c.expected) << (c.stored ? c.stored : "none");
        EXPECT_EQ(h.editor->status, "");
        EXPECT_FALSE(h.editor->clip.has_value());
        h.frame();
    }
    // A settings file that fails validation: the built-in settings and the reason.
    Harness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.settings(R"({"capture": {"devices": {"auto_zoom": {"max_scale_percent": 401}}}})");
    h.start();
    EXPECT_TRUE(h.editor->status.starts_with("Could not read the recording and export settings. ")) << h.editor->status;
    EXPECT_GT(h.editor->status.size(), std::string("Could not read the recording and export settings. ").size());
    EXPECT_EQ(h.editor->defaults, Defaults{});
    h.rt->set_read_back(true);
    h.frames(2);
    test_support::ContactSheet sheet("orvo-ui-shell");
    sheet.add("settings unreadable: status bar", h.rt->last_frame());
}

TEST(EditorStart, ModalOpenAndEnabledFollowEachStateField) {
    Harness h;
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    EXPECT_FALSE(e.modal_open());
    const std::vector<Command> without_project{Command::UseUkrainian, Command::UseEnglish, Command::OpenProject,
                                               Command::Tour, Command::ShowEditor, Command::Quit,
                                               Command::CommandMenu, Command::McpSetup};
    const std::vector<Command> with_project{Command::BackToHome, Command::Save, Command::ToggleInspector};
    for (Command c : without_project) EXPECT_TRUE(e.enabled(c)) << int(c);
    for (Command c : with_project) EXPECT_FALSE(e.enabled(c)) << int(c);
    for (Command c : {Command::Undo, Command::Redo, Command::SplitAtPlayhead}) EXPECT_FALSE(e.enabled(c));

    // Each modal state alone: only ShowEditor and Quit stay enabled.
    const std::vector<std::function<void(Editor&, bool)>> states{
        [](Editor& x, bool on) { x.save_conflict = on; },
        [](Editor& x, bool on) { x.pending_destination = on ? std::optional(Destination::home()) : std::nullopt; },
        [](Editor& x, bool on) { x.palette = on ? std::optional(Palette{}) : std::nullopt; },
        [](Editor& x, bool on) {
            if (on)
                x.mcp_dialog.emplace();
            else
                x.mcp_dialog.reset();
        },
    };
    for (std::size_t i = 0; i < states.size(); ++i) {
        states[i](e, true);
        EXPECT_TRUE(e.modal_open()) << i;
        for (std::size_t k = 0; k < kCommandCount; ++k) {
            const Command c = Command(k);
            EXPECT_EQ(e.enabled(c), c == Command::ShowEditor || c == Command::Quit) << i << " " << k;
        }
        EXPECT_FALSE(e.safe_to_restart(h.rt->context())) << i;
        states[i](e, false);
        EXPECT_FALSE(e.modal_open());
    }
    EXPECT_TRUE(e.safe_to_restart(h.rt->context()));
    // A text field with the keyboard focus alone.
    ImGui::GetIO().WantTextInput = true;
    EXPECT_FALSE(e.safe_to_restart(h.rt->context()));
    ImGui::GetIO().WantTextInput = false;
    EXPECT_TRUE(e.safe_to_restart(h.rt->context()));

    // An open project enables its commands; undo, redo and split follow the session.
    TempDir projects;
    write_bundle(projects.path() / "Demo.orvoplenk");
    {
        auto opened = e.open(projects.path() / "Demo.orvoplenk");
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
    }
    for (Command c : with_project) EXPECT_TRUE(e.enabled(c)) << int(c);
    EXPECT_FALSE(e.enabled(Command::Undo));
    EXPECT_FALSE(e.enabled(Command::Redo));
    e.clip->seek(Tick::from_units(1, 1));
    EXPECT_TRUE(e.enabled(Command::SplitAtPlayhead));
    ASSERT_TRUE(e.run(Command::SplitAtPlayhead).has_value());
    e.clip->finish_edit(0);
    EXPECT_TRUE(e.clip->dirty);
    EXPECT_TRUE(e.enabled(Command::Undo));
    EXPECT_FALSE(e.safe_to_restart(h.rt->context()));  // unsaved edits
    // A frame ends unsafe: a background update does not proceed, a user's check does.
    e.tour.step = 0;
    h.frame();
    EXPECT_TRUE(e.updates.refuse_update(UpdateGuard::CheckKind::Background).has_value());
    EXPECT_FALSE(e.updates.refuse_update(UpdateGuard::CheckKind::User).has_value());

    // The tour at step 1: Undo from the channel is ignored, languages and Quit run.
    e.tour.step = 1;
    const auto sender = e.command_sender();
    sender.send(Command::Undo);
    sender.send(Command::UseEnglish);
    h.frame();
    EXPECT_TRUE(e.clip->can_undo());
    EXPECT_EQ(Language::current(), Language::English);
    EXPECT_TRUE(e.run(Command::Quit).has_value());
    EXPECT_TRUE(e.close_sent);
    // Back at step 0 Undo runs.
    e.tour.step = 0;
    sender.send(Command::Undo);
    h.frame();
    EXPECT_FALSE(e.clip->can_undo());
    // UseEnglish while English is active sets nothing.
    e.language_changed = false;
    ASSERT_TRUE(e.run(Command::UseEnglish).has_value());
    EXPECT_FALSE(e.language_changed);
}

TEST(EditorFrame, ChannelCommandsRunInOrderAndAFailureDoesNotStopTheRest) {
    Harness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    write_bundle(projects.path() / "Demo.orvoplenk");
    ASSERT_TRUE(e.open(projects.path() / "Demo.orvoplenk").has_value());
    // The folder picked for Open is no project: that command fails.
    std::filesystem::create_directory(projects.path() / "Empty.orvoplenk");
    h.dialog->answer(std::vector<std::filesystem::path>{projects.path() / "Empty.orvoplenk"});
    h.frame();  // the first frame sets the inspector from the width
    const bool before = e.inspector_visible;
    const auto sender = e.command_sender();
    sender.send(Command::UseUkrainian);
    sender.send(Command::ToggleInspector);
    sender.send(Command::OpenProject);
    sender.send(Command::UseEnglish);
    sender.send(Command::ToggleInspector);
    sender.send(Command::ToggleInspector);
    ASSERT_TRUE(h.frame());
    ASSERT_EQ(h.dialog->requests().size(), 1u);
    EXPECT_EQ(h.dialog->requests()[0].title, "Відкрити папку .orvoplenk");  // Ukrainian was active then
    EXPECT_EQ(h.dialog->requests()[0].kind, platform::FileDialogKind::open_folders);
    EXPECT_FALSE(h.dialog->requests()[0].multiple);
    EXPECT_FALSE(e.status.empty());
    EXPECT_EQ(e.inspector_visible, !before);  // three toggles
    EXPECT_EQ(Language::current(), Language::English);
    EXPECT_EQ(e.project_folder, std::filesystem::canonical(projects.path() / "Demo.orvoplenk"));
    // The language was written into the store in that frame.
    EXPECT_NE(file_text(h.data.path() / "OrvoPlenk" / "app.json").find(R"("orvoplenk.language":"en")"), std::string::npos);
    sender.send(Command::UseUkrainian);
    ASSERT_TRUE(h.frame());
    EXPECT_NE(file_text(h.data.path() / "OrvoPlenk" / "app.json").find(R"("orvoplenk.language":"uk")"), std::string::npos);
}

TEST(EditorFrame, AGuardThatRefusesTheFrameSkipsTheLogicAndDrawsOnlyTheSpinner) {
    TempDir dir;
    dir.write("orvo-ui", "executable");
    const auto exe = dir.path() / "orvo-ui";
    // Another process relaunching: it holds the exclusive lock.
    core::UniqueFd other(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
    // A lock of another open file description conflicts like another process's.
    ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    Harness h;
    h.start({1160, 750}, [&](EditorServices& s) { s.updates = UpdateGuard::simulated_updater(exe, {}); });
    Editor& e = *h.editor;
    e.tour.step = 0;
    ASSERT_EQ(Language::current(), Language::Ukrainian);
    e.command_sender().send(Command::UseEnglish);
    h.rt->set_read_back(true);
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(Language::current(), Language::Ukrainian);
    ASSERT_TRUE(e.spinner_center.has_value());
    EXPECT_EQ(*e.spinner_center, (tk::Vec2{580, 375}));
    // A held frame without input asks for the next one after 0.2 s.
    ASSERT_TRUE(h.frame());
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(Language::current(), Language::Ukrainian);
    const auto deadline = h.rt->context().repaint_deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_NEAR(*deadline, h.clock.now() + 0.2, 1e-9);
    test_support::ContactSheet sheet("orvo-ui-shell-guard");
    sheet.add("held-back frame: spinner only", h.rt->last_frame());
    // Nothing of the home screen: the middle row away from the spinner is the clear colour only.
    const tk::Image& img = h.rt->last_frame();
    const auto clear = img.at(10, 10);
    for (std::uint32_t x = 0; x < img.width; x += 7) {
        if (x > 540 && x < 620) continue;
        EXPECT_EQ(img.at(x, 300), clear) << x;
    }
    other.reset();
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(Language::current(), Language::English);  // the queued command ran in the next granted frame
    EXPECT_FALSE(e.spinner_center.has_value());
}

TEST(HomeScreen, GeometryAtTheExtremesAndWrappedButtonsInANarrowWindow) {
    struct Case {
        tk::Vec2 size;
        float top, column, content;
        bool wrapped;
    };
    const Case cases[] = {
        {{1160, 1000}, 100, 492, 476, false},
        {{1160, 60}, 12, 492, 476, false},
        // Below the 24-point menu bar and the 40-point header.
        {{600, 400}, std::round(320 * 0.17f * 32) / 32, 492, 476, false},
        {{196, 500}, std::round(420 * 0.17f * 32) / 32, 180, 180, true},
    };
    Harness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.x);
        h.rt.reset();
        h.start(c.size);
        h.frames(3);
        const HomeGeometry& g = h.editor->home_geometry;
        EXPECT_FLOAT_EQ(g.top_space, c.top) << h.rt->context().viewport().inner_size.x << "x" << h.rt->context().viewport().inner_size.y;
        EXPECT_FLOAT_EQ(g.column_width, c.column);
        EXPECT_FLOAT_EQ(g.content_width, c.content);
        EXPECT_EQ(g.open_button.min.y > g.record_button.max.y, c.wrapped);
        EXPECT_GE(g.record_button.min.y, c.top);
    }
}

TEST(HomeScreen, RecentListClearsDropsMissingFoldersAndTheTourPointsAtRecord) {
    Harness h;
    TempDir projects;
    const auto kept = projects.path() / "Kept.orvoplenk";
    std::filesystem::create_directory(kept);
    const auto gone = projects.path() / "Gone.orvoplenk";
    h.store(std::string(R"({"orvoplenk.language":"en","workspace":"{\"recent\":[\")") + gone.string() + R"(\",\")" +
            kept.string() + R"(\"]}"})");
    h.start({800, 700});
    Editor& e = *h.editor;
    e.tour.step = 0;
    ASSERT_EQ(e.preferences.recent.size(), 2u);
    h.rt->set_read_back(true);
    h.frames(3);
    test_support::ContactSheet sheet("orvo-ui-shell-home");
    sheet.add("home with two recent projects", h.rt->last_frame());
    ASSERT_EQ(e.home_geometry.recent_rows.size(), 2u);
    // The stems, not the paths.
    EXPECT_EQ(e.home_geometry.recent_names, (std::vector<std::string>{"Gone", "Kept"}));
    h.click(e.home_geometry.recent_rows[0].center());
    EXPECT_EQ(e.status, "This project was moved or deleted. Open it from its new location.");
    EXPECT_EQ(e.preferences.recent, std::vector<std::string>{kept.string()});
    EXPECT_FALSE(e.clip.has_value());
    ASSERT_TRUE(e.home_geometry.clear_button.has_value());
    h.click(e.home_geometry.clear_button->center());
    EXPECT_TRUE(e.preferences.recent.empty());
    h.frames(2);
    EXPECT_FALSE(e.home_geometry.clear_button.has_value());  // no heading for an empty list
    EXPECT_TRUE(e.home_geometry.recent_rows.empty());
    sheet.add("home after Clear list", h.rt->last_frame());
    // Tour step 2 outlines the record button.
    e.tour.step = 2;
    h.frame();
    ASSERT_TRUE(e.tour.shown_target.has_value());
    EXPECT_EQ(*e.tour.shown_target, e.home_geometry.record_button);
    e.tour.step = 0;
    h.frame();
    EXPECT_FALSE(e.tour.shown_target.has_value());
}

TEST(OpeningAndSaving, SpellingsShareOneCanonicalEntryAndTheTitleNamesTheSpelling) {
    Harness h;
    h.start({1160, 750}, {}, true);
    Editor& e = *h.editor;
    TempDir projects;
    const auto real = projects.path() / "Demo.orvoplenk";
    write_bundle(real);
    std::filesystem::create_directory(projects.path() / "x");
    std::filesystem::create_directory_symlink(real, projects.path() / "x" / "Linked.orvoplenk");
    const auto canonical = std::filesystem::canonical(real);

    ASSERT_TRUE(e.open(projects.path() / "x" / "Linked.orvoplenk").has_value());
    h.frames(2);
    EXPECT_EQ(h.wm_name(), "\"Linked.orvoplenk — OrvoPlenk\"\n");
    const auto dotted = projects.path() / "x" / ".." / "Demo.orvoplenk";
    ASSERT_TRUE(e.open(dotted).has_value());
    h.frames(2);
    EXPECT_EQ(h.wm_name(), "\"Demo.orvoplenk — OrvoPlenk\"\n");
    EXPECT_EQ(e.preferences.recent, std::vector<std::string>{canonical.string()});
    EXPECT_EQ(e.project_folder, canonical);
    // A trailing slash (as shells complete folders) still names the folder.
    ASSERT_TRUE(e.open(real.string() + "/").has_value());
    EXPECT_EQ(e.clip->name, "Demo.orvoplenk");

    // Seven distinct projects: the oldest drops out.
    std::vector<std::string> expected{canonical.string()};
    for (int i = 1; i <= 6; ++i) {
        const auto copy = projects.path() / ("P" + std::to_string(i) + ".orvoplenk");
        std::filesystem::copy(real, copy, std::filesystem::copy_options::recursive);
        ASSERT_TRUE(e.open(copy).has_value());
        expected.insert(expected.begin(), std::filesystem::canonical(copy).string());
    }
    expected.resize(6);
    EXPECT_EQ(e.preferences.recent, expected);
    // Folders handed over by the file manager open one per free frame, first in first.
    finder::receive({projects.path() / "P1.orvoplenk", projects.path() / "P2.orvoplenk"});
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(e.project_folder, std::filesystem::canonical(projects.path() / "P1.orvoplenk"));
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(e.project_folder, std::filesystem::canonical(projects.path() / "P2.orvoplenk"));
    // With unsaved edits a handed-over folder waits behind the save prompt.
    e.clip->seek(Tick::from_units(1, 1));
    ASSERT_TRUE(e.clip->split().has_value());
    e.clip->finish_edit(0);
    finder::receive({real});
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(e.pending_destination, Destination::project(real));
    EXPECT_EQ(e.project_folder, std::filesystem::canonical(projects.path() / "P2.orvoplenk"));
    e.pending_destination.reset();
    e.clip->dirty = false;
    // Back home: the title is the product's again, and a tour at an editor step is suspended there.
    e.tour.step = 5;
    ASSERT_TRUE(e.run(Command::BackToHome).has_value());
    EXPECT_EQ(e.tour.step, 0u);
    EXPECT_EQ(e.tour.saved, TourProgress::at(5));
    h.frames(2);
    EXPECT_NE(file_text(h.data.path() / "OrvoPlenk" / "user-defaults.json").find("\"orvoplenk.onboarding.v1\":5"),
              std::string::npos);
    EXPECT_EQ(h.wm_name(), "\"OrvoPlenk\"\n");
    EXPECT_FALSE(e.project_folder.has_value());
}

TEST(OpeningAndSaving, AnOpenedProjectFillsItsFilmstripAndWaveformOverTheFollowingFrames) {
    Harness h;
    h.start({1160, 750}, {}, true);
    Editor& e = *h.editor;
    TempDir projects;
    const auto folder = projects.path() / "Media.orvoplenk";
    write_bundle(folder);
    ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                 "-t", "2", "-c:a", "pcm_s16le", (folder / "voice.wav").string()})
                  .status,
              0);
    core::Manifest m = core::testing::plain_manifest(2);
    m.audio = {core::testing::audio_track("voice.wav", 2)};
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
    ASSERT_TRUE(e.open(folder).has_value());
    // Two seconds of screen: four slots, filled by the worker and taken up frame by frame.
    ASSERT_EQ(e.clip->screen_strip.slots().size(), 4u);
    EXPECT_TRUE(e.clip->camera_strips.empty());
    for (int i = 0; i < 2000 && (e.clip->screen_strip.receiving() || !e.clip->waveform_cache.find("voice.wav")); ++i) {
        ASSERT_TRUE(h.frame());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(e.clip->screen_strip.receiving());
    EXPECT_TRUE(e.clip->screen_strip.atlas().has_value());
    for (const auto& slot : e.clip->screen_strip.slots()) EXPECT_TRUE(slot.has_value());
    const auto* wave = e.clip->waveform_cache.find("voice.wav");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->peaks.size(), 800u);
}

TEST(OpeningAndSaving, SaveWritesOnlyEditsAndReportsAConflictEveryTime) {
    Harness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    write_bundle(folder);
    ASSERT_TRUE(e.open(folder).has_value());
    const std::string original = file_text(folder / "project.json");
    const auto sha = [&] { return test_support::run({"sha256sum", (folder / "project.json").string()}).out; };
    const std::string before = sha();
    ASSERT_TRUE(e.run(Command::Save).has_value());
    EXPECT_EQ(sha(), before);
    EXPECT_EQ(e.status, "");

    e.clip->seek(Tick::from_units(1, 1));
    ASSERT_TRUE(e.clip->split().has_value());
    e.clip->finish_edit(0);
    ASSERT_TRUE(e.run(Command::Save).has_value());
    EXPECT_EQ(e.status, "Changes saved");
    EXPECT_FALSE(e.clip->dirty);
    EXPECT_NE(sha(), before);
    const std::string saved = file_text(folder / "project.json");

    // Another writer: the same manifest rewritten with a different text.
    std::ofstream(folder / "project.json") << saved << "\n";
    const std::string outside = file_text(folder / "project.json");
    ASSERT_TRUE(e.run(Command::Undo).has_value());
    e.clip->finish_edit(0);
    const std::string conflict =
        "Another editor changed this project. Your edits are still open. You can save your edits as a separate JSON "
        "file in the project folder, then reopen the project.";
    for (int attempt = 0; attempt < 2; ++attempt) {
        e.save_conflict = false;
        auto r = e.save_project();
        ASSERT_FALSE(r.has_value()) << attempt;
        EXPECT_EQ(r.error().message, conflict);
        EXPECT_TRUE(e.save_conflict);
        EXPECT_TRUE(e.clip->dirty);
        EXPECT_EQ(file_text(folder / "project.json"), outside);
    }
    EXPECT_TRUE(e.modal_open());

    // A project whose camera movie is missing fails to open; the open one stays.
    const auto broken = projects.path() / "Broken.orvoplenk";
    write_bundle(broken, true);
    auto r = e.open(broken);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().text().find("cam.mp4"), std::string::npos) << r.error().text();
    EXPECT_EQ(e.project_folder, std::filesystem::canonical(folder));
    EXPECT_TRUE(e.clip.has_value());
    (void)original;
}

TEST(EditorFrame, WidthCrossingsSetTheInspectorAndTheCompactHeader) {
    Harness h;
    h.start({700, 500});
    Editor& e = *h.editor;
    h.frame();
    EXPECT_TRUE(e.inspector_visible);
    EXPECT_EQ(e.narrow_layout, false);
    e.inspector_visible = false;  // a toggle on the wide side stays
    h.resize(695, 500);
    EXPECT_FALSE(e.inspector_visible);
    h.resize(689, 500);
    EXPECT_FALSE(e.inspector_visible);
    EXPECT_EQ(e.narrow_layout, true);
    e.inspector_visible = true;  // a toggle on the narrow side stays
    h.resize(600, 500);
    EXPECT_TRUE(e.inspector_visible);
    h.resize(690, 500);
    EXPECT_TRUE(e.inspector_visible);
    EXPECT_EQ(e.narrow_layout, false);
    h.resize(759, 500);
    EXPECT_TRUE(e.compact_header);
    h.resize(760, 500);
    EXPECT_FALSE(e.compact_header);
}

TEST(EditorFrame, CloseRequestsWithUnsavedEditsParkQuit) {
    Harness h;
    h.start({900, 600}, {}, true);
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    write_bundle(projects.path() / "Demo.orvoplenk");
    ASSERT_TRUE(e.open(projects.path() / "Demo.orvoplenk").has_value());
    h.frames(2);
    e.clip->seek(Tick::from_units(1, 1));
    ASSERT_TRUE(e.clip->split().has_value());
    e.clip->finish_edit(0);
    const std::string id = std::to_string(h.rt->x11_window());
    ASSERT_TRUE(h.server->client("wmctrl", {"-i", "-c", id}).has_value());
    bool kept = true;
    for (int i = 0; i < 50 && !e.pending_destination; ++i) {
        glfwWaitEventsTimeout(0.02);
        kept = h.frame();
    }
    EXPECT_TRUE(kept);
    EXPECT_EQ(e.pending_destination, Destination::quit());
    EXPECT_FALSE(e.quit_confirmed);
    // Quit from the menu likewise.
    e.pending_destination.reset();
    e.command_sender().send(Command::Quit);
    EXPECT_TRUE(h.frame());
    EXPECT_EQ(e.pending_destination, Destination::quit());
    // Going to Quit (the prompt's "Don't save") confirms quit: later close requests pass.
    e.pending_destination.reset();
    ASSERT_TRUE(e.go(Destination::quit()).has_value());
    EXPECT_TRUE(e.quit_confirmed);
    e.command_sender().send(Command::Quit);
    EXPECT_FALSE(h.frame());
    EXPECT_FALSE(e.pending_destination.has_value());
}

TEST(EditorFrame, CloseWithoutEditsClosesTheWindow) {
    Harness h;
    h.start({900, 600}, {}, true);
    h.frames(2);
    ASSERT_TRUE(h.server->client("wmctrl", {"-i", "-c", std::to_string(h.rt->x11_window())}).has_value());
    bool open = true;
    for (int i = 0; i < 100 && open; ++i) {
        glfwWaitEventsTimeout(0.02);
        open = h.frame();
    }
    EXPECT_FALSE(open);
}

TEST(EditorFrame, TheHeadersEmptyStripZoomsAndMovesTheWindowAndItsButtonsDoNot) {
    Harness h;
    h.start({900, 600}, {}, true);
    Editor& e = *h.editor;
    e.tour.step = 0;
    h.frames(2);
    const std::string id = std::to_string(h.rt->x11_window());
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    const auto xdotool = [&](std::vector<std::string> args) {
        ASSERT_TRUE(h.server->client("xdotool", args).has_value());
        for (int i = 0; i < 8; ++i) {
            glfwWaitEventsTimeout(0.03);
            h.frame();
        }
    };
    const auto outer = [&] { return ui::testing::outer_frame(*h.server, id); };
    ASSERT_TRUE(h.frames_until([&] { return outer().size() == 4; }));
    const auto before = outer();
    const auto work = ui::testing::work_area(*h.server);
    ASSERT_EQ(work.size(), 4u);
    ASSERT_NE(before, work);
    // The strip between the project menu and the shortcuts button: a double click zooms to the
    // work area, a second one comes back.
    const tk::Rect menu = e.header_geometry.menu_button;
    ASSERT_TRUE(e.header_geometry.shortcuts_button.has_value());
    const int strip_x = int((menu.max.x + e.header_geometry.shortcuts_button->min.x) / 2);
    xdotool({"mousemove", "--window", id, std::to_string(strip_x), std::to_string(int(menu.center().y))});
    xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(h.frames_until([&] { return outer() == work; })) << "after the first double click";
    h.clock.advance(1);  // a pause, so that the next two clicks are a double click of their own
    xdotool({"mousemove", "--window", id, std::to_string(strip_x), std::to_string(int(menu.center().y))});
    xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(h.frames_until([&] { return outer() == before; })) << "after the second double click";
    // Dragging the project menu button leaves the window where it is; dragging the strip moves it.
    const auto drag_from = [&](int x, int y) {
        xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        xdotool({"mousedown", "1"});
        for (int i = 0; i < 4; ++i) xdotool({"mousemove_relative", "--", "30", "20"});
        xdotool({"mouseup", "1"});
    };
    drag_from(int(menu.center().x), int(menu.center().y));
    EXPECT_EQ(outer(), before);
    drag_from(strip_x, int(menu.center().y));
    EXPECT_TRUE(h.frames_until([&] {
        const auto now = outer();
        return now.size() == 4 && now[0] - before[0] >= 88 && now[1] - before[1] >= 58 && now[2] == before[2];
    })) << "the window did not follow the drag";
}

TEST(EditorFrame, ZoomKeysFromTheXServerChangeTheInterfaceZoom) {
    Harness h;
    h.start({900, 600}, {}, true);
    Editor& e = *h.editor;
    e.tour.step = 0;
    h.frames(2);
    const std::string id = std::to_string(h.rt->x11_window());
    ASSERT_TRUE(h.server->client("xdotool", {"windowactivate", "--sync", id}).has_value());
    const auto press = [&](const std::string& keys) {
        ASSERT_TRUE(h.server->client("xdotool", {"key", "--window", id, "--clearmodifiers", keys}).has_value());
        for (int i = 0; i < 10; ++i) {
            glfwWaitEventsTimeout(0.05);
            h.frame();
        }
    };
    // The probe: the home screen's mark (a 46-point cell), measured in pixel rows of its colour
    // below the menu bar and the 40-point header, which shows the mark too.
    h.rt->set_read_back(true);
    const auto mark_rows = [&] {
        const tk::Image& img = h.rt->last_frame();
        int rows = 0;
        for (auto y = std::uint32_t(std::ceil(64 * h.rt->context().pixels_per_point())); y < img.height; ++y) {
            bool any = false;
            for (std::uint32_t x = 0; x < img.width && !any; ++x) any = test_support::pixel_near(img.at(x, y), 0xF6563B, 12);
            rows += any;
        }
        return rows;
    };
    h.frames(2);
    const float ppp = h.rt->context().pixels_per_point();
    const int rows = mark_rows();
    press("ctrl+equal");
    EXPECT_FLOAT_EQ(h.rt->context().zoom_factor(), 1.1f);
    EXPECT_NEAR(h.rt->context().pixels_per_point(), ppp * 1.1f, 1e-4);
    EXPECT_NEAR(mark_rows(), rows * 1.1, 3);
    test_support::ContactSheet sheet("orvo-ui-shell-zoom");
    sheet.add("interface zoom 1.1", h.rt->last_frame());
    press("ctrl+equal");
    EXPECT_FLOAT_EQ(h.rt->context().zoom_factor(), 1.2f);
    press("ctrl+minus");
    EXPECT_FLOAT_EQ(h.rt->context().zoom_factor(), 1.1f);
    press("ctrl+0");
    EXPECT_FLOAT_EQ(h.rt->context().zoom_factor(), 1.0f);
    EXPECT_NEAR(mark_rows(), rows, 1);
    // Not while a text field has the keyboard focus (as the frame before left it).
    tk::Modifiers command;
    command.mac_cmd = command.command = true;
    const auto inject_larger = [&] {
        h.rt->inject(tk::KeyEvent{tk::Key::Equals, true, false, command});
        h.rt->inject(tk::KeyEvent{tk::Key::Equals, false, false, command});
    };
    ImGui::GetIO().WantTextInput = true;
    inject_larger();
    h.frame();
    EXPECT_FLOAT_EQ(h.rt->context().zoom_factor(), 1.0f);
    inject_larger();
    h.frame();
    EXPECT_FLOAT_EQ(h.rt->context().zoom_factor(), 1.1f);
    press("ctrl+0");
    // Not while a dialog is open.
    e.save_conflict = true;
    press("ctrl+equal");
    EXPECT_FLOAT_EQ(h.rt->context().zoom_factor(), 1.0f);
}

TEST(EditorFrame, RawInputGoesThroughTheDialogKeysWhileAModalOrTheTourIsOpen) {
    Harness h;
    h.start();
    Editor& e = *h.editor;
    // Super + W stands for Escape inside dialogs.
    e.defaults.shortcuts.commands[Action::dismiss] = Chord{8, tk::Key::W};
    tk::Modifiers super;
    super.ctrl = true;
    const tk::Event pressed = tk::KeyEvent{tk::Key::W, true, false, super};
    struct Case {
        std::uint64_t tour;
        bool modal;
        bool rewritten;
    };
    for (const Case c : {Case{0, false, false}, Case{0, true, true}, Case{1, false, true}, Case{5, false, true}}) {
        e.tour.step = c.tour;
        e.save_conflict = c.modal;
        tk::RawInput input;
        input.events = {pressed};
        e.raw_input_hook(h.rt->context(), input);
        const std::vector<tk::Event> escape{tk::KeyEvent{tk::Key::Escape, true, false, {}}};
        EXPECT_EQ(input.events, c.rewritten ? escape : std::vector<tk::Event>{pressed}) << c.tour << c.modal;
    }
}

TEST(StatusBar, StandInXdgOpenShowsTheFolderAndDismissEmptiesTheMessage) {
    // A stand-in for xdg-open that writes its arguments into a file.
    TempDir bin;
    const auto seen = bin.path() / "seen.txt";
    bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen.string() + ".part' && mv '" + seen.string() +
                              ".part' '" + seen.string() + "'\n");
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    test_support::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    Harness h;
    h.start({900, 600});
    Editor& e = *h.editor;
    e.tour.step = 0;
    h.frames(2);
    EXPECT_FALSE(e.dismiss_button.has_value());  // no message, no bar
    e.status = "Exported";
    h.frames(2);
    ASSERT_TRUE(e.dismiss_button.has_value());
    EXPECT_FALSE(e.reveal_button.has_value());  // no export yet: no reveal button
    EXPECT_GE(e.dismiss_button->min.y, 600 - 46 - 1);
    e.exporter.last_output = bin.path() / "exports" / "Demo.mp4";
    h.frames(2);
    ASSERT_TRUE(e.reveal_button.has_value());
    h.click(e.reveal_button->center());
    for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(file_text(seen), (bin.path() / "exports").string() + "\n");
    EXPECT_EQ(e.status, "Exported");
    h.click(e.dismiss_button->center());
    EXPECT_EQ(e.status, "");
    h.frames(2);
    EXPECT_FALSE(e.reveal_button.has_value());
}

// Draws the tour's two button rows of one step and keeps what they set.
class TourButtons final : public tk::App {
public:
    std::uint64_t step = 1;
    std::uint64_t action = 0;
    std::optional<tk::Rect> next;
    void ui(tk::Context& ctx) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({700, 200});
        ImGui::Begin("tour", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        tk::Ui ui = tk::Ui::in_window(ctx);
        std::uint64_t a = 0;
        next = Tour::next_button(ui, step, a).rect;
        ui.horizontal([&](tk::Ui& row) { Tour::navigation(row, step, a); });
        ImGui::End();
        if (a != 0) action = a;
    }
};

TEST(EditorTour, ButtonsOfEachStepSetTheirActions) {
    auto server = test_support::X11Server::start({});
    ASSERT_TRUE(server.has_value()) << server.error();
    Language::activate(Language::English);
    TempDir data;
    test_support::FixedClock clock;
    tk::WindowOptions o;
    o.inner_size = {700, 200};
    o.storage = data.path();
    TourButtons* app = nullptr;
    auto rt = tk::Runtime::create(o, [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
        design::install(cc.ctx);
        auto a = std::make_unique<TourButtons>();
        app = a.get();
        return std::unique_ptr<tk::App>(std::move(a));
    }, clock.clock());
    ASSERT_TRUE(rt.has_value()) << rt.error();
    const auto frame = [&] {
        (*rt)->poll();
        clock.advance(0.02);
        ASSERT_TRUE((*rt)->frame());
    };
    const auto click = [&](tk::Vec2 at) {
        app->action = 0;
        (*rt)->inject(tk::PointerMoved{at});
        frame();
        (*rt)->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}});
        frame();
        (*rt)->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}});
        frame();
        return app->action;
    };
    // The forward button: Start tour on 1, Finish on 6, Next to the following step otherwise.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> forward{{1, 7}, {7, 2}, {2, 3}, {3, 4}, {4, 8},
                                                                        {8, 5}, {5, 9}, {9, 6}, {6, kFinishTour}};
    for (const auto& [step, expected] : forward) {
        app->step = step;
        frame();
        frame();
        ASSERT_TRUE(app->next.has_value());
        EXPECT_EQ(click(app->next->center()), expected) << step;
    }
    // The row below: Back (not on 1), Remind me next launch, Skip tour, in that order from the left.
    // Probe each by clicking along the row's middle until every action was seen.
    for (std::uint64_t step : {1, 7, 9}) {
        app->step = step;
        frame();
        frame();
        std::vector<std::uint64_t> seen;
        const float y = app->next->max.y + 20;
        for (float x = 4; x < 690; x += 6) {
            const std::uint64_t a = click({x, y});
            if (a != 0 && (seen.empty() || seen.back() != a)) seen.push_back(a);
        }
        std::vector<std::uint64_t> expected;
        if (step != 1) expected.push_back(*tour_previous(step));
        expected.push_back(kHideTour);
        expected.push_back(kFinishTour);
        EXPECT_EQ(seen, expected) << step;
    }
}

TEST(EditorTour, StoredAtTheEndOfTheFrameThatRestartedIt) {
    Harness h;
    {
        std::filesystem::create_directories(h.data.path() / "OrvoPlenk");
        std::ofstream(h.data.path() / "OrvoPlenk" / "user-defaults.json") << R"({"orvoplenk.onboarding.v1": -1})";
    }
    h.start();
    Editor& e = *h.editor;
    EXPECT_EQ(e.tour.step, 0u);
    e.command_sender().send(Command::Tour);
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(e.tour.step, 1u);
    EXPECT_NE(file_text(h.data.path() / "OrvoPlenk" / "user-defaults.json").find("\"orvoplenk.onboarding.v1\":1"),
              std::string::npos)
        << file_text(h.data.path() / "OrvoPlenk" / "user-defaults.json");
}


// ---- The palette -------------------------------------------------------------

struct PaletteHarness : Harness {
    void type(const std::string& text) {
        rt->inject(tk::TextEvent{text});
        frames(2);
    }
    void key(tk::Key k, tk::Modifiers mods = {}) {
        rt->inject(tk::KeyEvent{k, true, false, mods});
        rt->inject(tk::KeyEvent{k, false, false, mods});
        frames(2);
    }
    void open() {
        ASSERT_TRUE(editor->run(Command::CommandMenu).has_value());
        frames(3);
        ASSERT_TRUE(editor->palette.has_value());
    }
};

TEST(EditorPalette, SearchMovesAndRunsOrCloses) {
    PaletteHarness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    h.editor->tour.step = 0;
    h.frames(2);
    h.open();
    // Without a project: fewer than all entries, the editing ones left out.
    EXPECT_LT(h.editor->palette->rows.size(), 23u);
    {
        // As the editor answers with the palette out of its field.
        std::optional<Palette> open = std::move(h.editor->palette);
        h.editor->palette.reset();
        EXPECT_EQ(open->rows.size(), palette_matches("", [&](Command c) { return h.editor->enabled(c); }).size());
        h.editor->palette = std::move(open);
    }
    // The built-in result keys; the ends do not wrap.
    h.key(tk::Key::ArrowUp);
    EXPECT_EQ(h.editor->palette->selected, 0u);
    h.key(tk::Key::ArrowDown);
    h.key(tk::Key::ArrowDown);
    EXPECT_EQ(h.editor->palette->selected, 2u);
    const std::size_t n = h.editor->palette->rows.size();
    for (std::size_t i = 0; i < n + 2; ++i) h.key(tk::Key::ArrowDown);
    EXPECT_EQ(h.editor->palette->selected, n - 1);
    // Typing resets the selection; the field has the keys from the first frame.
    h.type("o");
    EXPECT_EQ(h.editor->palette->query, "o");
    EXPECT_EQ(h.editor->palette->selected, 0u);
    // Enter with no match leaves the palette open.
    h.type("zzz");
    h.key(tk::Key::Enter);
    ASSERT_TRUE(h.editor->palette.has_value());
    EXPECT_TRUE(h.editor->palette->rows.empty());
    // Escape closes without running anything.
    h.key(tk::Key::Escape);
    EXPECT_FALSE(h.editor->palette.has_value());
    EXPECT_FALSE(h.editor->mcp_dialog.has_value());
    EXPECT_EQ(h.editor->tour.step, 0u);
    // A chosen entry runs once the palette is closed: "MCP setup" opens its dialog.
    h.open();
    h.type("  MCP SET ");
    ASSERT_EQ(h.editor->palette->rows.size(), 1u);
    h.key(tk::Key::Enter);
    EXPECT_FALSE(h.editor->palette.has_value());
    ASSERT_TRUE(h.editor->mcp_dialog.has_value());
    EXPECT_EQ(h.editor->mcp_dialog->project, std::nullopt);
    EXPECT_FALSE(h.editor->mcp_dialog->copy_enabled);
    h.key(tk::Key::Escape);
    EXPECT_FALSE(h.editor->mcp_dialog.has_value());
}

TEST(EditorPalette, UkrainianTitlesOnly) {
    PaletteHarness h;
    h.start();
    h.editor->tour.step = 0;
    h.frames(2);
    h.open();
    h.type("  EXPORT ");
    EXPECT_TRUE(h.editor->palette->rows.empty());
    h.key(tk::Key::Escape);
    h.open();
    h.type("Підключення");
    EXPECT_EQ(h.editor->palette->rows.size(), 1u);
}


TEST(EditorPalette, ReboundResultKeysMoveAndThePlainArrowReachesTheField) {
    PaletteHarness h;
    h.store(R"({"orvoplenk.language":"en"})");
    // Ctrl + J moves to the next result; the plain arrows are then free.
    h.settings(R"({"shortcuts": {"commands": {"next_result": {"mods": 1, "key": "J"}}}})");
    h.start();
    ASSERT_EQ(h.editor->status, "");
    h.editor->tour.step = 0;
    h.frames(2);
    h.open();
    tk::Modifiers ctrl;
    ctrl.mac_cmd = ctrl.command = true;
    h.key(tk::Key::J, ctrl);
    EXPECT_EQ(h.editor->palette->selected, 1u);
    h.key(tk::Key::J, ctrl);
    EXPECT_EQ(h.editor->palette->selected, 2u);
    h.key(tk::Key::ArrowDown);
    EXPECT_EQ(h.editor->palette->selected, 2u);
    EXPECT_TRUE(h.editor->palette->query.empty());
    // The previous-result key keeps its built-in arrow.
    h.key(tk::Key::ArrowUp);
    EXPECT_EQ(h.editor->palette->selected, 1u);
}

TEST(EditorMcpSetup, CopiedTextReadBackWithXclipAndResetByAClientSwitch) {
    PaletteHarness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    h.editor->tour.step = 0;
    h.frames(2);
    ASSERT_TRUE(h.editor->run(Command::McpSetup).has_value());
    h.frames(2);
    mcp_help::Dialog& d = *h.editor->mcp_dialog;
    d.server = "/opt/orvo/orvo-mcp";
    d.project = "/p/it's.orvoplenk";
    h.frames(3);
    ASSERT_TRUE(d.copy_enabled);
    h.click(d.copy_button.center());
    EXPECT_TRUE(d.copied);
    EXPECT_EQ(d.copy_label, "Copied");
    // xclip asks the window for the clipboard, which the frames serve meanwhile.
    const auto text = h.server->clipboard_text([&] {
        glfwWaitEventsTimeout(0.01);
        h.frame();
    });
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "codex mcp add orvoplenk -- '/opt/orvo/orvo-mcp' --project '/p/it'\\''s.orvoplenk' --out "
                    "'/p/it'\\''s-mcp.mp4'");
    // Another client: the label is back.
    h.click(d.json_button.center());
    EXPECT_FALSE(d.copied);
    EXPECT_EQ(d.copy_label, "Copy JSON");
}

TEST(EditorMcpSetup, CopyButtonOnlyWithServerProjectAndUtf8Paths) {
    PaletteHarness h;
    h.store(R"({"orvoplenk.language":"en"})");
    h.start();
    h.editor->tour.step = 0;
    h.frames(2);
    ASSERT_TRUE(h.editor->run(Command::McpSetup).has_value());
    h.frames(2);
    ASSERT_TRUE(h.editor->mcp_dialog.has_value());
    mcp_help::Dialog& d = *h.editor->mcp_dialog;
    // This test program has no server beside it: nothing to copy.
    EXPECT_EQ(d.server, std::nullopt);
    EXPECT_FALSE(d.copy_enabled);
    d.server = "/opt/orvo/orvo-mcp";
    d.project = "/p/it's.orvoplenk";
    h.frames(2);
    ASSERT_TRUE(d.copy_enabled);
    EXPECT_EQ(d.copy_label, "Copy command");
    d.project.reset();
    h.frames(2);
    EXPECT_FALSE(d.copy_enabled);
    d.project = "/p/D\xff.orvoplenk";
    h.frames(2);
    EXPECT_FALSE(d.copy_enabled);
}

}  // namespace
}  // namespace orvo::ui::shell
