// The header, the document dialogs, the movie import and stitch jobs and the
// recovery offer of the editor in this process on Xvfb, with real bundles
// made by ffmpeg, a scripted or stand-in file dialog, and a second process
// that keeps a draft.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include "orvo_core/json.hpp"
#include "orvo_platform/process.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using testing::file_text;
using testing::Harness;
using testing::said;
using testing::shown;
using testing::write_bundle;

constexpr const char* kEnglish = R"({"orvoplenk.language":"en"})";


void press_escape(Harness& h) {
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
    h.frame();
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
    h.frames(2);
}

// An edit of the open clip: a trim that ends earlier each time.
void edit(Editor& e, int n = 1) {
    ASSERT_TRUE(e.clip->trim(Tick(), Tick::from_units(19 - n, 10)).has_value());
    e.clip->finish_edit(0);
}

struct FakeClock {
    double now = 1000;
    void use(EditorServices& s) {
        s.recovery_clock = [this] { return now; };
    }
};

// ---- Header -------------------------------------------------------------------

TEST(Header, WidthsTitlesAndTourTargets) {
    Harness h;
    h.store(kEnglish);
    h.start({760, 600});
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    write_bundle(folder);
    ASSERT_TRUE(e.open(folder).has_value());
    struct Width {
        float width;
        bool save;
        bool icon_only;
    };
    for (const Width& w : {Width{760, true, false}, Width{759, false, true}, Width{760, true, false}}) {
        SCOPED_TRACE(w.width);
        h.resize(w.width, 600);
        h.frames(2);
        const HeaderGeometry& g = e.header_geometry;
        EXPECT_EQ(g.save_button.has_value(), w.save);
        ASSERT_TRUE(g.record_button.has_value());
        if (w.icon_only) {
            EXPECT_EQ(g.record_button->width(), 32);
            EXPECT_EQ(g.record_button->height(), 30);
        } else {
            EXPECT_GT(g.record_button->width(), 60);
        }
        EXPECT_TRUE(g.export_button && g.record_at_end_button && g.inspector_button);
        // Export is an icon button with its label, in the compact header too.
        if (g.export_button) EXPECT_GT(g.export_button->width(), 60);
        EXPECT_FALSE(g.shortcuts_button.has_value());
    }
    EXPECT_EQ(e.header_geometry.title, "Demo");
    EXPECT_EQ(e.header_geometry.title_hover, "Demo.orvoplenk");
    edit(e);
    h.frames(2);
    EXPECT_EQ(e.header_geometry.title, "Demo •");
    EXPECT_EQ(e.header_geometry.title_hover, "Demo.orvoplenk · Unsaved changes");
    // On screen: the pointer over the title shows that text, and beside it none.
    ASSERT_TRUE(e.header_geometry.title_label.has_value());
    h.rt->inject(tk::PointerMoved{e.header_geometry.title_label->center()});
    h.frames(2);
    EXPECT_EQ(tk::shown_tooltip(), "Demo.orvoplenk · Unsaved changes");
    h.rt->inject(tk::PointerMoved{{e.header_geometry.menu_button.max.x + 4, e.header_geometry.menu_button.center().y}});
    h.frames(2);
    EXPECT_EQ(tk::shown_tooltip(), std::nullopt);
    // For a person to look at: the header wide and compact, the project menu and the prompt.
    test_support::ContactSheet sheet("orvo-ui-shell-documents");
    h.rt->set_read_back(true);
    h.frames(2);
    sheet.add("header 760, unsaved", h.rt->last_frame());
    h.click(e.header_geometry.menu_button.center());
    h.frames(2);
    sheet.add("project menu", h.rt->last_frame());
    h.click(e.header_geometry.menu.submenus.at(0xE0D0).center());
    h.frames(2);
    sheet.add("record & import submenu", h.rt->last_frame());
    press_escape(h);
    press_escape(h);
    e.pending_destination = Destination::home();
    h.frames(3);
    sheet.add("unsaved-edits prompt", h.rt->last_frame());
    e.pending_destination.reset();
    h.resize(759, 600);
    h.frames(2);
    sheet.add("header 759", h.rt->last_frame());
    h.rt->set_read_back(false);
    // Too little room: neither the title nor its separator.
    h.resize(250, 600);
    h.frames(2);
    EXPECT_FALSE(e.header_geometry.title_box.has_value());
    h.resize(900, 600);
    h.frames(2);
    EXPECT_TRUE(e.header_geometry.title_box.has_value());

    // The tour's highlight at its header steps.
    struct Step {
        std::uint64_t step;
        std::optional<tk::Rect> HeaderGeometry::*button;
    };
    for (const Step& s : {Step{2, &HeaderGeometry::record_button}, Step{5, &HeaderGeometry::inspector_button},
                          Step{6, &HeaderGeometry::export_button}, Step{9, &HeaderGeometry::inspector_button}}) {
        SCOPED_TRACE(s.step);
        e.tour.step = s.step;
        h.frames(1);
        ASSERT_TRUE(e.tour.shown_target.has_value());
        EXPECT_EQ(*e.tour.shown_target, *(e.header_geometry.*s.button));
    }
    e.tour.step = 0;

    // Every trailing extension goes.
    const auto twice = projects.path() / "Demo.orvoplenk.orvoplenk";
    write_bundle(twice);
    e.clip->dirty = false;
    ASSERT_TRUE(e.open(twice).has_value());
    h.frames(2);
    EXPECT_EQ(e.header_geometry.title, "Demo");
    // Without a project: only the shortcuts button on the right.
    ASSERT_TRUE(e.go(Destination::home()).has_value());
    h.frames(2);
    EXPECT_TRUE(e.header_geometry.shortcuts_button.has_value());
    EXPECT_FALSE(e.header_geometry.record_button || e.header_geometry.title_box || e.header_geometry.save_button);
}

TEST(Header, MenuWidthSpacingAndAChosenEntryRunsOnce) {
    struct Case {
        tk::Vec2 size;
        float min_width;
        bool compact;
        float spacing;
    };
    const Case cases[] = {{{1160, 750}, 212, false, 2}, {{200, 299}, 172, true, 1}, {{240, 300}, 212, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.x);
        Harness h;
        h.store(kEnglish);
        h.start(c.size);
        Editor& e = *h.editor;
        e.tour.step = 0;
        h.frames(2);
        h.click(e.header_geometry.menu_button.center());
        h.frames(1);
        ASSERT_TRUE(e.header_geometry.menu_open);
        EXPECT_EQ(e.header_geometry.menu_min_width, c.min_width);
        EXPECT_EQ(e.header_geometry.menu_config.compact, c.compact);
        EXPECT_EQ(e.header_geometry.menu_item_spacing, c.spacing);
        EXPECT_EQ(e.header_geometry.menu_config.button_padding.y, c.compact ? 1 : 4);
        EXPECT_EQ(e.header_geometry.menu_config.min_interact_height, c.compact ? std::optional<float>(19) : std::nullopt);
        if (c.size.x < 1000) continue;
        const auto menu = e.header_geometry.menu;
        // Without a project the current-frame submenu is disabled; Save cannot be chosen.
        EXPECT_FALSE(menu.submenu_enabled.at(0xE0F6));
        EXPECT_TRUE(menu.submenu_enabled.at(0xE0D0));
        h.click(menu.entries.at(Command::Save).center());
        EXPECT_TRUE(e.header_geometry.menu_open);
        // A chosen entry closes the menu and runs its command once.
        h.click(e.header_geometry.menu.entries.at(Command::OpenProject).center());
        h.frames(2);
        EXPECT_EQ(h.dialog->requests().size(), 1u);
        EXPECT_FALSE(e.header_geometry.menu_open);
        // A submenu entry: the stitch dialog opens.
        h.click(e.header_geometry.menu_button.center());
        h.click(e.header_geometry.menu.submenus.at(0xE0D0).center());
        ASSERT_TRUE(e.header_geometry.menu.entries.contains(Command::StitchProjects));
        h.click(e.header_geometry.menu.entries.at(Command::StitchProjects).center());
        EXPECT_TRUE(e.stitch.has_value());
        EXPECT_FALSE(e.header_geometry.menu_open);
    }
}

// ---- Document dialogs -----------------------------------------------------------

TEST(DocumentDialogs, ConflictBeforeWaitBeforePromptAndFailedJobs) {
    Harness h;
    h.store(kEnglish);
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    write_bundle(projects.path() / "Demo.orvoplenk");
    ASSERT_TRUE(e.open(projects.path() / "Demo.orvoplenk").has_value());
    edit(e);
    std::atomic<bool> release{false};
    ASSERT_TRUE(e.start_loading("orvo-test-job", [&]() -> std::expected<LocalClip::Loaded, AppError> {
                     while (!release) std::this_thread::sleep_for(5ms);
                     return std::unexpected(AppError{"the job's own error", {}});
                 }).has_value());
    e.pending_destination = Destination::home();
    e.save_conflict = true;
    h.frames(2);
    EXPECT_EQ(e.dialogs_shown, std::vector<std::string>{"save-conflict"});
    ASSERT_TRUE(said(e, "Keep editing"));
    ASSERT_TRUE(said(e, "Project changed on disk"));
    e.save_conflict = false;
    h.frames(2);
    EXPECT_EQ(e.dialogs_shown, std::vector<std::string>{"importing_movie"});
    EXPECT_TRUE(said(e, "Preparing video for editing…"));
    // The wait cannot be dismissed.
    press_escape(h);
    h.click({4, 700});
    EXPECT_TRUE(e.loading.has_value());
    EXPECT_EQ(e.dialogs_shown, std::vector<std::string>{"importing_movie"});
    release = true;
    for (int i = 0; i < 200 && e.loading; ++i) {
        std::this_thread::sleep_for(5ms);
        h.frame();
    }
    EXPECT_FALSE(e.loading.has_value());
    EXPECT_EQ(e.status, "the job's own error");
    h.frames(1);
    EXPECT_EQ(e.dialogs_shown, std::vector<std::string>{"unsaved"});
    // A job that throws.
    ASSERT_TRUE(e.start_loading("orvo-test-job", []() -> std::expected<LocalClip::Loaded, AppError> {
                     throw std::runtime_error("broken");
                 }).has_value());
    for (int i = 0; i < 200 && e.loading; ++i) {
        std::this_thread::sleep_for(5ms);
        h.frame();
    }
    EXPECT_FALSE(e.loading.has_value());
    EXPECT_EQ(e.status, "Video import failed");
}

TEST(DocumentDialogs, SaveACopyTwiceLeavesProjectJsonAndClosingDropsTheDestination) {
    Harness h;
    h.store(kEnglish);
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    write_bundle(folder);
    ASSERT_TRUE(e.open(folder).has_value());
    edit(e);
    // Another writer changes project.json.
    std::ofstream(folder / "project.json", std::ios::app) << "\n";
    const auto sha = [&] { return test_support::run({"sha256sum", (folder / "project.json").string()}).out; };
    const std::string before = sha();
    std::set<std::string> copies;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_FALSE(e.run(Command::Save).has_value());
        ASSERT_TRUE(e.save_conflict);
        e.pending_destination = Destination::home();
        h.frames(2);
        h.click(e.dialog_buttons.at("conflict.save_copy").center());
        EXPECT_FALSE(e.save_conflict);
        EXPECT_FALSE(e.pending_destination.has_value());
        ASSERT_TRUE(e.status.starts_with("A copy of your local edits was saved to " + folder.string() + "/project-local-"))
            << e.status;
        copies.insert(e.status);
        EXPECT_TRUE(e.clip->dirty);
    }
    EXPECT_EQ(copies.size(), 2u);
    int local = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
        const std::string name = f.path().filename().string();
        if (!name.starts_with("project-local-")) continue;
        ++local;
        EXPECT_TRUE(name.ends_with(".json")) << name;
        EXPECT_EQ(core::Manifest::parse(file_text(f.path())).value(), e.clip->project.manifest);
    }
    EXPECT_EQ(local, 2);
    EXPECT_EQ(sha(), before);
    // Keep editing, the close button and Escape close it and forget the destination.
    for (const char* how : {"keep", "close", "escape"}) {
        SCOPED_TRACE(how);
        ASSERT_FALSE(e.run(Command::Save).has_value());
        e.pending_destination = Destination::home();
        h.frames(2);
        if (std::string_view(how) == "keep") h.click(e.dialog_buttons.at("conflict.keep").center());
        if (std::string_view(how) == "close") h.click(e.dialog_buttons.at("conflict.close").center());
        if (std::string_view(how) == "escape") press_escape(h);
        EXPECT_FALSE(e.save_conflict);
        EXPECT_FALSE(e.pending_destination.has_value());
        EXPECT_TRUE(e.clip->dirty);
    }
}

TEST(DocumentDialogs, PromptTextsAndEveryWayToCancel) {
    Harness h;
    h.store(kEnglish);
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    write_bundle(projects.path() / "Demo.orvoplenk");
    ASSERT_TRUE(e.open(projects.path() / "Demo.orvoplenk").has_value());
    edit(e);
    struct Texts {
        Destination destination;
        const char* title;
        const char* primary;
        const char* secondary;
        bool hint;
    };
    for (const Texts& t : {Texts{Destination::record(projects.path()), "Save the current edit?", "Save and record", "Record without saving", true},
                           Texts{Destination::home(), "Save changes?", "Save", "Don’t save", false},
                           Texts{Destination::open(), "Save changes?", "Save", "Don’t save", false}}) {
        e.pending_destination = t.destination;
        h.frames(2);
        EXPECT_TRUE(said(e, t.title)) << t.title;
        EXPECT_TRUE(said(e, t.primary)) << t.primary;
        EXPECT_TRUE(said(e, t.secondary)) << t.secondary;
        EXPECT_TRUE(said(e, "Cancel"));
        EXPECT_TRUE(said(e, "“Demo.orvoplenk” has unsaved changes."));
        EXPECT_EQ(said(e, "The new recording will open in the editor when you stop."), t.hint);
    }
    for (const char* how : {"cancel", "close", "escape", "backdrop"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(e.run(Command::OpenProject).has_value());
        ASSERT_TRUE(e.pending_destination.has_value());
        h.frames(2);
        const std::string_view w(how);
        if (w == "cancel") h.click(e.dialog_buttons.at("unsaved.cancel").center());
        if (w == "close") h.click(e.dialog_buttons.at("unsaved.close").center());
        if (w == "escape") press_escape(h);
        if (w == "backdrop") h.click({4, 700});
        EXPECT_FALSE(e.pending_destination.has_value());
        EXPECT_TRUE(e.clip && e.clip->dirty);
        EXPECT_TRUE(h.dialog->requests().empty());
    }
}

TEST(DocumentDialogs, DontSaveDeletesTheDiscardedDraftAlsoOnQuitRecordWithoutSavingKeepsIt) {
    FakeClock clock;
    Harness h;
    h.store(kEnglish);
    h.start({1160, 750}, [&](EditorServices& s) { clock.use(s); });
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    const auto a = projects.path() / "A.orvoplenk";
    const auto b = projects.path() / "B.orvoplenk";
    write_bundle(a);
    write_bundle(b);
    const auto draft_of = [&] {
        h.frames(2);
        clock.now += 2;
        h.frames(2);
        EXPECT_TRUE(e.recovery.live.has_value());
        return e.recovery.live ? e.recovery.live->draft_path() : std::filesystem::path();
    };
    ASSERT_TRUE(e.open(a).has_value());
    edit(e);
    const auto kept = draft_of();
    ASSERT_TRUE(std::filesystem::exists(kept));
    // Record without saving: the same edits stay open with their draft.
    e.pending_destination = Destination::record(projects.path());
    h.frames(2);
    h.click(e.dialog_buttons.at("unsaved.secondary").center());
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(e.clip->dirty);
    ASSERT_TRUE(e.recovery.live.has_value());
    EXPECT_EQ(e.recovery.live->draft_path(), kept);
    // Don't save, then another project: the discarded edits' draft goes.
    ASSERT_TRUE(e.navigate(Destination::project(b)).has_value());
    h.frames(2);
    h.click(e.dialog_buttons.at("unsaved.secondary").center());
    EXPECT_EQ(e.project_folder, std::filesystem::canonical(b));
    EXPECT_FALSE(std::filesystem::exists(kept));
    std::filesystem::path lock = kept;
    EXPECT_FALSE(std::filesystem::exists(lock.replace_extension("lock")));
    // Saving retires a draft as well.
    edit(e);
    const auto saved = draft_of();
    ASSERT_TRUE(e.run(Command::Save).has_value());
    EXPECT_FALSE(std::filesystem::exists(saved));
    EXPECT_FALSE(e.recovery.live.has_value());
    // Don't save on quitting: no draft is written again in the frames before the
    // window goes, so the next start offers nothing.
    edit(e, 2);
    const auto folder = draft_of().parent_path();
    ASSERT_TRUE(e.navigate(Destination::quit()).has_value());
    h.frames(2);
    h.click(e.dialog_buttons.at("unsaved.secondary").center());
    EXPECT_TRUE(e.quit_confirmed);
    clock.now += 2;
    for (int i = 0; i < 3; ++i) h.frame();
    (void)e.recovery.join();
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << left.size() << " files, the first " << (left.empty() ? "" : left[0].string());
}

// ---- Import and stitch ----------------------------------------------------------

// The names of this process's threads; a thread that ends while they are read is left out
// (reading its name then fails, which the stream library reports by throwing).
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator t("/proc/self/task", ec), end; !ec && t != end; t.increment(ec)) {
        try {
            std::string n = file_text(t->path() / "comm");
            if (!n.empty() && n.back() == '\n') n.pop_back();
            names.push_back(n);
        } catch (const std::ios_base::failure&) {
        }
    }
    return names;
}

TEST(ImportAndStitch, StandInZenityImportsAMovieThatOpens) {
    TempDir work;
    const auto movie = work.path() / "Demo.mov";
    ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                 "-frames:v", "20", "-c:v", "libx264", "-pix_fmt", "yuv420p", movie.string()})
                  .status,
              0);
    const auto project = work.path() / "Imported.orvoplenk";
    // The stand-in answers the movie, then the project, and logs what it was asked.
    std::filesystem::create_directory(work.path() / "bin");
    const auto script = work.path() / "bin" / "zenity";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$*\" >> " << test_support::quoted((work.path() / "log").string()) << "\n"
                          << "if grep -q -- --save " << test_support::quoted((work.path() / "log").string())
                          << "; then echo " << test_support::quoted(project.string()) << "; else echo "
                          << test_support::quoted(movie.string()) << "; fi\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    test_support::ScopedEnv path("PATH", (work.path() / "bin").string() + ":" + std::getenv("PATH"));
    Harness h;
    h.store(kEnglish);
    // The recordings folder of the settings, where the new project is proposed.
    const auto recordings = work.path() / "Recordings";
    std::filesystem::create_directories(recordings);
    h.settings(fmt::format(R"({{"capture": {{"folder": "{}"}}}})", recordings.string()));
    h.start({1160, 750}, [](EditorServices& s) { s.dialog = std::make_unique<platform::ZenityFileDialog>(); });
    Editor& e = *h.editor;
    e.tour.step = 0;
    h.frames(2);
    // A watcher reads the thread names while the job runs (stopped and joined on any way out).
    std::atomic<bool> named{false};
    std::jthread watcher([&](std::stop_token stop) {
        while (!stop.stop_requested() && !named) {
            for (const auto& n : thread_names()) named = named || n == "orvo-import-mov";
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(e.run(Command::ImportVideo).has_value());
    const std::string log = file_text(work.path() / "log");
    EXPECT_NE(log.find("*.mov *.mp4 *.m4v"), std::string::npos) << log;
    EXPECT_NE(log.find("--filename=" + (recordings / "Demo.orvoplenk").string()), std::string::npos) << log;
    ASSERT_TRUE(e.loading.has_value());
    bool waited = false;
    for (int i = 0; i < 3000 && e.loading; ++i) {
        h.frame();
        waited = waited || shown(e, "importing_movie");
        if (e.loading) std::this_thread::sleep_for(5ms);
    }
    watcher.request_stop();
    watcher.join();
    EXPECT_TRUE(named);
    EXPECT_TRUE(waited);
    ASSERT_TRUE(e.clip.has_value()) << e.status;
    EXPECT_EQ(e.project_folder, std::filesystem::canonical(project));
    EXPECT_FALSE(e.loading.has_value());
    h.frames(1);
    EXPECT_FALSE(shown(e, "importing_movie"));
}

// "Open project…" on a desktop with no file chooser at all: the editor says so, in its language,
// with the way that works, and stays on the home screen; a cancelled chooser says nothing.
TEST(ImportAndStitch, OpenProjectWithoutAnyFileChooserSaysSo) {
    Harness h;
    h.store(kEnglish);
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    h.dialog->answer(std::nullopt);
    EXPECT_TRUE(e.run(Command::OpenProject).has_value());
    h.dialog->have_no_chooser();
    for (const auto& [language, text] : {std::pair{Language::English, "This desktop has no file chooser"},
                                         std::pair{Language::Ukrainian, "На цій стільниці немає вікна вибору файлів"}}) {
        Language::activate(language);
        const auto opened = e.run(Command::OpenProject);
        ASSERT_FALSE(opened.has_value());
        EXPECT_TRUE(opened.error().message.starts_with(text)) << opened.error().message;
        EXPECT_NE(opened.error().message.find("orvo-ui "), std::string::npos) << opened.error().message;
        EXPECT_FALSE(e.clip.has_value());
    }
    Language::activate(Language::English);
    EXPECT_EQ(h.dialog->requests().size(), 3u);
    EXPECT_EQ(h.dialog->requests().back().kind, platform::FileDialogKind::open_folders);
}

// Import and the stitch list's "Add project…" on a desktop with no file chooser: each says so as
// "Open project…" does, in the window's language, with the command that takes the path instead;
// nothing is imported or added. Where the chooser is there and cancelled, they say nothing.
TEST(ImportAndStitch, ImportAndStitchAddWithoutAnyFileChooserSaySoWithTheirWay) {
    TempDir projects;
    const auto a = projects.path() / "A.orvoplenk";
    write_bundle(a);
    // The message the editor shows for an action, "" for none.
    const auto import_message = [](Harness&, Editor& e) -> std::string {
        const auto r = e.run(Command::ImportVideo);
        EXPECT_FALSE(e.loading.has_value());
        return r ? "" : r.error().message;
    };
    const auto stitch_add_message = [&a](Harness& h, Editor& e) -> std::string {
        e.status.clear();
        EXPECT_TRUE(e.run(Command::StitchProjects).has_value());
        *e.stitch = {a};
        h.frames(3);
        h.click(e.dialog_buttons.at("stitch.add").center());
        EXPECT_EQ(*e.stitch, std::vector{a});
        e.stitch.reset();
        return e.status;
    };
    struct Case {
        const char* action;
        std::function<std::string(Harness&, Editor&)> message;
        const char* way;  // the command named in both languages
    };
    const Case cases[] = {{"import", import_message, "orvoplenk import ~/"},
                          {"stitch add", stitch_add_message, "orvoplenk stitch ~/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Harness h;
        h.store(kEnglish);
        h.start();
        Editor& e = *h.editor;
        e.tour.step = 0;
        h.dialog->answer(std::nullopt);
        EXPECT_EQ(c.message(h, e), "");
        h.dialog->have_no_chooser();
        for (const auto& [language, text] : {std::pair{Language::English, "This desktop has no file chooser"},
                                             std::pair{Language::Ukrainian, "На цій стільниці немає вікна вибору файлів"}}) {
            Language::activate(language);
            const auto opened = e.run(Command::OpenProject);
            ASSERT_FALSE(opened.has_value());
            const std::string opening = opened.error().message;
            const std::string shown = c.message(h, e);
            // The same first sentence as "Open project…", then this action's own way.
            const std::string sentence = opening.substr(0, opening.find(". ") + 2);
            EXPECT_TRUE(sentence.starts_with(text)) << opening;
            EXPECT_TRUE(shown.starts_with(sentence)) << shown;
            EXPECT_NE(shown.find(c.way), std::string::npos) << shown;
            EXPECT_EQ(shown.find("orvo-ui ~/"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("zenity was not found"), std::string::npos) << shown;
        }
        Language::activate(Language::English);
        EXPECT_FALSE(e.clip.has_value());
    }
}

TEST(ImportAndStitch, StitchListLimitsButtonsAndACreatedProjectOpens) {
    Harness h;
    h.store(kEnglish);
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    const auto a = projects.path() / "A.orvoplenk";
    const auto b = projects.path() / "B.orvoplenk";
    write_bundle(a);
    write_bundle(b);
    ASSERT_TRUE(e.run(Command::StitchProjects).has_value());
    ASSERT_TRUE(e.stitch && e.stitch->empty());
    // 60 listed and 10 picked: the first 4 join.
    e.stitch->assign(60, a);
    std::vector<std::filesystem::path> picked;
    for (int i = 0; i < 10; ++i) picked.push_back(projects.path() / ("P" + std::to_string(i) + ".orvoplenk"));
    h.dialog->answer(picked);
    h.frames(2);
    EXPECT_TRUE(shown(e, "stitch_projects"));
    h.click(e.dialog_buttons.at("stitch.add").center());
    ASSERT_EQ(e.stitch->size(), 64u);
    EXPECT_EQ(std::vector(e.stitch->begin() + 60, e.stitch->end()),
              std::vector(picked.begin(), picked.begin() + 4));
    // The ends do not move; moves and removals do.
    const auto c = projects.path() / "C.orvoplenk";
    *e.stitch = {a, b, c};
    h.frames(5);
    h.click(e.dialog_buttons.at("stitch.up.0").center());
    h.click(e.dialog_buttons.at("stitch.down.2").center());
    EXPECT_EQ(*e.stitch, (std::vector{a, b, c}));
    h.click(e.dialog_buttons.at("stitch.down.0").center());
    EXPECT_EQ(*e.stitch, (std::vector{b, a, c}));
    h.click(e.dialog_buttons.at("stitch.remove.2").center());
    EXPECT_EQ(*e.stitch, (std::vector{b, a}));
    // Below two entries "Create project…" does nothing.
    *e.stitch = {a};
    h.frames(5);
    h.click(e.dialog_buttons.at("stitch.create").center());
    EXPECT_EQ(h.dialog->requests().size(), 1u);
    // A cancelled save panel keeps the list; a chosen one starts the job.
    *e.stitch = {a, b};
    h.dialog->answer(std::nullopt);
    // The sheet settles at its new height.
    h.frames(5);
    h.click(e.dialog_buttons.at("stitch.create").center());
    ASSERT_EQ(h.dialog->requests().size(), 2u);
    EXPECT_EQ(h.dialog->requests().back().initial, std::filesystem::path("Montage.orvoplenk"));
    EXPECT_EQ(h.dialog->requests().back().kind, platform::FileDialogKind::save_file);
    EXPECT_EQ(*e.stitch, (std::vector{a, b}));
    const auto montage = projects.path() / "Montage.orvoplenk";
    h.dialog->answer(std::vector{montage});
    h.click(e.dialog_buttons.at("stitch.create").center());
    EXPECT_FALSE(e.stitch.has_value());
    bool named = false;
    for (int i = 0; i < 12000 && e.loading; ++i) {
        for (const auto& n : thread_names()) named = named || n == "orvo-stitch";
        h.frame();
        if (e.loading) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(named);
    ASSERT_TRUE(e.clip.has_value()) << e.status;
    EXPECT_EQ(e.clip->name, "Montage.orvoplenk");
    // The close button empties the list.
    ASSERT_TRUE(e.run(Command::StitchProjects).has_value());
    h.frames(2);
    h.click(e.dialog_buttons.at("stitch.close").center());
    EXPECT_FALSE(e.stitch.has_value());
}

// ---- Recovery offer -------------------------------------------------------------

// A draft left in the editor's Recovery folder with its lock released.
std::filesystem::path leave_draft(const Harness& h, const recovery::Draft& d) {
    auto slot = recovery::Slot::create(h.data.path() / "OrvoPlenk" / "Recovery");
    EXPECT_TRUE(slot.has_value());
    std::ofstream(slot->draft_path()) << recovery::draft_text(d).value();
    return slot->draft_path();
}

TEST(RecoveryOffer, RestoreInPlaceIntoACopyChangedMediaAndLater) {
    struct Case {
        const char* name;
        bool same_base;
        bool other_screen;
        Editor::OfferAnswer answer;
        bool folder_gone = false;
    };
    const Case cases[] = {
        {"in place", true, false, Editor::OfferAnswer::Restore},
        {"project changed", false, false, Editor::OfferAnswer::Restore},
        {"other recording", false, true, Editor::OfferAnswer::Restore},
        {"later", true, false, Editor::OfferAnswer::Later},
        {"delete", true, false, Editor::OfferAnswer::Delete},
        {"folder gone", true, false, Editor::OfferAnswer::Restore, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Harness h;
        h.store(kEnglish);
        TempDir projects;
        const auto folder = projects.path() / "Demo.orvoplenk";
        write_bundle(folder);
        auto project = core::timeline::Project::load(folder.c_str());
        ASSERT_TRUE(project.has_value());
        recovery::Draft d;
        d.folder = std::filesystem::canonical(folder);
        if (c.same_base) d.base = *project->revision;
        d.manifest = project->manifest;
        d.manifest.trim = core::Trim{Tick(), Tick::from_units(1, 1)};
        if (c.other_screen) d.manifest.screen = "other.mp4";
        const auto draft = leave_draft(h, d);
        std::filesystem::path lock = draft;
        lock.replace_extension("lock");
        if (c.folder_gone) std::filesystem::remove_all(folder);
        h.start({1160, 750}, [&](EditorServices& s) { clock.use(s); });
        Editor& e = *h.editor;
        e.tour.step = 0;
        h.frames(2);
        ASSERT_TRUE(shown(e, "recover-edits"));
        EXPECT_TRUE(e.modal_open());
        EXPECT_TRUE(said(e, "Recover unsaved edits?"));
        EXPECT_TRUE(said(e, "Demo.orvoplenk"));
        EXPECT_TRUE(said(e, e.offer_time));
        EXPECT_TRUE(std::regex_match(e.offer_time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << e.offer_time;
        const std::string button = c.answer == Editor::OfferAnswer::Restore ? "offer.restore"
                                   : c.answer == Editor::OfferAnswer::Later ? "offer.later"
                                                                            : "offer.delete";
        h.click(e.dialog_buttons.at(button).center());
        if (c.answer != Editor::OfferAnswer::Restore) {
            EXPECT_TRUE(e.recovery.offers.empty());
            EXPECT_EQ(std::filesystem::exists(draft), c.answer == Editor::OfferAnswer::Later);
            EXPECT_EQ(std::filesystem::exists(lock), c.answer == Editor::OfferAnswer::Later);
            EXPECT_FALSE(e.clip.has_value());
            continue;
        }
        if (c.folder_gone) {
            // The opening error; the offer stays, and deleting it still works.
            EXPECT_FALSE(e.status.empty());
            EXPECT_FALSE(e.clip.has_value());
            ASSERT_EQ(e.recovery.offers.size(), 1u);
            h.frames(2);
            h.click(e.dialog_buttons.at("offer.delete").center());
            EXPECT_TRUE(e.recovery.offers.empty());
            EXPECT_FALSE(std::filesystem::exists(draft));
            EXPECT_FALSE(std::filesystem::exists(lock));
            continue;
        }
        if (c.other_screen) {
            EXPECT_EQ(e.status, "Source media changed");
            EXPECT_EQ(e.recovery.offers.size(), 1u);
            EXPECT_TRUE(std::filesystem::exists(draft));
            continue;
        }
        ASSERT_TRUE(e.clip.has_value()) << e.status;
        // In place the edits are unsaved; a copy holds them in its own project.json.
        EXPECT_EQ(e.clip->dirty, c.same_base);
        EXPECT_EQ(e.clip->project.manifest.trim, d.manifest.trim);
        EXPECT_TRUE(e.recovery.offers.empty());
        if (c.same_base) {
            EXPECT_EQ(e.project_folder, d.folder);
            ASSERT_TRUE(e.recovery.live.has_value());
            EXPECT_EQ(e.recovery.live->draft_path(), draft);
            clock.now += 2;
            h.frames(3);
            EXPECT_TRUE(std::filesystem::exists(draft));
            EXPECT_EQ(e.recovery.live->draft_path(), draft);
        } else {
            EXPECT_EQ(e.status, "The project changed. Your edits were recovered in a separate copy.");
            EXPECT_TRUE(std::regex_match(e.project_folder->filename().string(),
                                         std::regex(R"(Demo-Recovered-[A-Za-z0-9]{6}\.orvoplenk)")))
                << *e.project_folder;
            EXPECT_EQ(e.project_folder->parent_path(), d.folder.parent_path());
            EXPECT_FALSE(std::filesystem::exists(draft));
            EXPECT_FALSE(std::filesystem::exists(lock));
        }
    }
}

TEST(RecoveryOffer, UndoToTheSavedStateRemovesTheDraftAndAnUnwritableFolderIsReported) {
    FakeClock clock;
    Harness h;
    h.store(kEnglish);
    h.start({1160, 750}, [&](EditorServices& s) { clock.use(s); });
    Editor& e = *h.editor;
    e.tour.step = 0;
    TempDir projects;
    write_bundle(projects.path() / "Demo.orvoplenk");
    ASSERT_TRUE(e.open(projects.path() / "Demo.orvoplenk").has_value());
    edit(e);
    h.frames(2);
    ASSERT_TRUE(e.recovery.live.has_value());
    const auto draft = e.recovery.live->draft_path();
    const auto lock = e.recovery.live->lock_path();
    clock.now += 2;
    h.frames(2);
    // The writer thread writes the draft after the tick handed it over.
    for (int i = 0; i < 200 && !std::filesystem::exists(draft); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        h.frames(1);
    }
    ASSERT_TRUE(std::filesystem::exists(draft));
    ASSERT_TRUE(e.run(Command::Undo).has_value());
    ASSERT_FALSE(e.clip->dirty);
    h.frames(1);
    EXPECT_FALSE(std::filesystem::exists(draft));
    EXPECT_FALSE(std::filesystem::exists(lock));
    // A Recovery folder that is a file.
    std::filesystem::remove_all(h.data.path() / "OrvoPlenk" / "Recovery");
    std::ofstream(h.data.path() / "OrvoPlenk" / "Recovery") << "x";
    edit(e, 2);
    clock.now += 2;
    h.frames(1);
    EXPECT_TRUE(e.status.starts_with("Could not save or read the recovery draft · ")) << e.status;
    // The file is named as the folder it stands in for, and left alone.
    const std::string folder = (h.data.path() / "OrvoPlenk" / "Recovery").string();
    EXPECT_NE(e.status.find("The folder " + folder + " was left as it is: it is not one of ours (it is not a folder)"),
              std::string::npos) << e.status;
    std::ifstream left(folder);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "x");
}

TEST(RecoveryOffer, ADraftHeldByARunningEditorWaitsAndOneKilledWithSigkillIsOffered) {
    Harness h;
    h.store(kEnglish);
    TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    write_bundle(folder);
    // The other editor: keeps one draft and waits.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    platform::SpawnRequest request;
    request.program = ORVO_DRAFT_WRITER;
    request.args = {(h.data.path() / "OrvoPlenk" / "Recovery").string(), folder.string(), "once"};
    request.out = platform::Stdio::descriptor(out[1]);
    request.err = platform::Stdio::inherit();
    auto other = platform::spawn(request);
    ::close(out[1]);
    ASSERT_TRUE(other.has_value());
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    ASSERT_TRUE(line.starts_with("ready ")) << line;
    std::filesystem::path lock = line.substr(6);
    lock.replace_extension("lock");
    EXPECT_FALSE(test_support::run({"flock", "-n", lock.string(), "true"}).ok());
    // Beside it a draft that is no JSON, named in the start-up error and left alone.
    std::filesystem::path broken_draft;
    {
        auto broken = recovery::Slot::create(h.data.path() / "OrvoPlenk" / "Recovery");
        ASSERT_TRUE(broken.has_value());
        broken_draft = broken->draft_path();
        std::ofstream(broken_draft) << "{";
    }
    h.start();
    h.editor->tour.step = 0;
    h.frames(2);
    EXPECT_TRUE(h.editor->recovery.offers.empty());
    EXPECT_TRUE(h.editor->status.starts_with("Could not save or read the recovery draft: ")) << h.editor->status;
    EXPECT_NE(h.editor->status.find(broken_draft.filename().string()), std::string::npos) << h.editor->status;
    EXPECT_EQ(h.editor->status.find(std::filesystem::path(line.substr(6)).filename().string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(broken_draft));
    std::filesystem::remove(broken_draft);
    std::filesystem::path broken_lock = broken_draft;
    std::filesystem::remove(broken_lock.replace_extension("lock"));
    EXPECT_FALSE(shown(*h.editor, "recover-edits"));
    // kill -9, then a new start offers it.
    ASSERT_EQ(other->kill()->signal, SIGKILL);
    h.rt.reset();
    h.start();
    h.editor->tour.step = 0;
    h.frames(2);
    EXPECT_EQ(h.editor->status, "");
    ASSERT_EQ(h.editor->recovery.offers.size(), 1u);
    EXPECT_TRUE(shown(*h.editor, "recover-edits"));
    EXPECT_TRUE(said(*h.editor, "Demo.orvoplenk"));
}

}  // namespace
}  // namespace orvo::ui::shell
