// The editor shell without a display: the tour's gate on commands, the tour's
// progress across runs, and the update guard against a second process that
// holds the executable's lock.

#include "orvo_ui/shell/commands.hpp"
#include "orvo_ui/shell/editor.hpp"
#include "orvo_ui/shell/header.hpp"
#include "orvo_ui/shell/onboarding.hpp"
#include "orvo_ui/shell/palette.hpp"
#include "orvo_ui/shell/recording.hpp"
#include "orvo_ui/shell/updates.hpp"

#include "orvo_i18n/text.hpp"

#include "orvo_platform/process.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <thread>

namespace orvo::ui::shell {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

TEST(TourGate, EachStepLetsThroughItsCommands) {
    const std::vector<Command> always{Command::UseUkrainian, Command::UseEnglish, Command::ShowEditor,
                                      Command::Settings, Command::Quit};
    const std::vector<Command> recording{Command::RecordScreen, Command::PauseRecording, Command::ResumeRecording,
                                         Command::StopRecording, Command::ShowMiniPanel};
    for (std::uint64_t step : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 42}) {
        SCOPED_TRACE(step);
        const bool open = step == 0 || in_editor_step(step);
        for (std::size_t i = 0; i < kCommandCount; ++i) {
            const Command c = Command(i);
            const bool listed = std::find(always.begin(), always.end(), c) != always.end();
            const bool rec = std::find(recording.begin(), recording.end(), c) != recording.end();
            EXPECT_EQ(tour_passes(step, c), open || listed || (step == 2 && rec)) << i;
        }
    }
    EXPECT_FALSE(tour_passes(1, Command::Undo));
    EXPECT_TRUE(tour_passes(1, Command::Quit));
}

TEST(CommandChannel, DeliversInArrivalOrderAndWakesOnEverySend) {
    CommandChannel channel;
    int wakes = 0;
    const auto a = channel.sender([&] { ++wakes; });
    const auto b = channel.sender([&] { ++wakes; });
    std::thread t([&] { a.send(Command::Save); });
    t.join();
    b.send(Command::Quit);
    a.send(Command::Undo);
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(channel.try_receive(), Command::Save);
    EXPECT_EQ(channel.try_receive(), Command::Quit);
    EXPECT_EQ(channel.try_receive(), Command::Undo);
    EXPECT_EQ(channel.try_receive(), std::nullopt);
}

TEST(TourWalk, OrderCountersAndButtonsTargets) {
    Language::activate(Language::English);
    const std::vector<std::uint64_t> walk{1, 7, 2, 3, 4, 8, 5, 9, 6};
    for (std::size_t i = 0; i < walk.size(); ++i) {
        EXPECT_EQ(tour_position(walk[i]), i + 1);
        EXPECT_EQ(tour_previous(walk[i]), i == 0 ? std::nullopt : std::optional(walk[i - 1]));
        EXPECT_EQ(tour_following(walk[i]), i + 1 == walk.size() ? std::nullopt : std::optional(walk[i + 1]));
    }
    EXPECT_EQ(tour_counter(5), "OrvoPlenk tour · 7 / 9");
    EXPECT_EQ(tour_title(5), "Style the frame");
    EXPECT_EQ(tour_counter(2), "OrvoPlenk tour · 3 / 9");
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(tour_title(5), "Налаштуйте вигляд кадру");
    EXPECT_EQ(tour_counter(5), "Знайомство з OrvoPlenk · 7 / 9");
}

// The user defaults of one run after another: the file is all that is shared.
struct Runs {
    TempDir dir;
    platform::UserDefaults defaults() const {
        auto d = platform::UserDefaults::in_folder(dir.path());
        EXPECT_TRUE(d.load().has_value());
        return d;
    }
    void store(std::int64_t value) const {
        auto d = defaults();
        d.set(kTourKey, value);
        ASSERT_TRUE(d.save().has_value());
    }
    std::optional<platform::DefaultValue> stored(const char* key) const { return defaults().get(key); }
};

TEST(TourProgress, StoredValuesLoadAsTheirSteps) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::uint64_t step;
        TourProgress saved;
    };
    const Case cases[] = {
        {std::nullopt, 1, TourProgress::fresh()}, {0, 1, TourProgress::fresh()},  {5, 5, TourProgress::at(5)},
        {1, 1, TourProgress::at(1)},              {9, 9, TourProgress::at(9)},    {-1, 0, TourProgress::done()},
        {-2, 1, TourProgress::fresh()},           {10, 1, TourProgress::fresh()}, {1000, 1, TourProgress::fresh()},
    };
    for (const Case& c : cases) {
        Runs runs;
        if (c.stored) runs.store(*c.stored);
        const Tour t = Tour::load(runs.defaults());
        EXPECT_EQ(t.step, c.step) << c.stored.value_or(99);
        EXPECT_EQ(t.saved, c.saved) << c.stored.value_or(99);
        EXPECT_FALSE(t.dirty);
    }
}

TEST(TourProgress, ProjectKeyKeptForEditorStepsAndDroppedOtherwise) {
    Runs runs;
    TempDir project;
    const auto folder = project.path() / "My Demo.orvoplenk";
    std::filesystem::create_directory(folder);
    // Left at step 5 with the practice project: both keys, and the next run resumes there.
    {
        auto d = runs.defaults();
        Tour t = Tour::load(d);
        t.apply(5, nullptr);
        t.project = folder;
        t.flush(d);
        EXPECT_FALSE(t.dirty);
    }
    ASSERT_TRUE(runs.stored(kTourProjectKey).has_value());
    EXPECT_EQ(std::get<std::int64_t>(*runs.stored(kTourKey)), 5);
    {
        Tour t = Tour::load(runs.defaults());
        EXPECT_EQ(t.step, 5u);
        EXPECT_EQ(t.project, folder);
        // "Remind me next launch" on 8 stores 8.
        auto d = runs.defaults();
        t.apply(8, nullptr);
        t.apply(kHideTour, nullptr);
        EXPECT_EQ(t.step, 0u);
        t.flush(d);
    }
    EXPECT_EQ(std::get<std::int64_t>(*runs.stored(kTourKey)), 8);
    EXPECT_EQ(Tour::load(runs.defaults()).step, 8u);
    // "Skip tour" stores -1 and removes the project key.
    {
        auto d = runs.defaults();
        Tour t = Tour::load(d);
        ASSERT_TRUE(t.project.has_value());
        t.apply(kFinishTour, nullptr);
        t.flush(d);
    }
    EXPECT_EQ(std::get<std::int64_t>(*runs.stored(kTourKey)), -1);
    EXPECT_FALSE(runs.stored(kTourProjectKey).has_value());
    // Done shows nothing; restart begins at 1 and stores it on the next flush.
    {
        auto d = runs.defaults();
        Tour t = Tour::load(d);
        EXPECT_EQ(t.step, 0u);
        t.restart();
        EXPECT_EQ(t.step, 1u);
        t.flush(d);
    }
    EXPECT_EQ(std::get<std::int64_t>(*runs.stored(kTourKey)), 1);
}

TEST(TourProgress, NothingIsWrittenBeforeTheFirstAction) {
    Runs runs;
    auto d = runs.defaults();
    Tour t = Tour::load(d);
    t.flush(d);
    EXPECT_FALSE(std::filesystem::exists(runs.dir.path() / "user-defaults.json"));
}

TEST(TourProgress, FileUrlsBackToPaths) {
    EXPECT_EQ(path_of_file_url({"file:///tmp/A%20B.orvoplenk/"}), std::filesystem::path("/tmp/A B.orvoplenk"));
    EXPECT_EQ(path_of_file_url({"https://example.com/x"}), std::nullopt);
    EXPECT_EQ(path_of_file_url({"file://host/x"}), std::nullopt);
    const auto url = platform::file_url("/tmp/Ünïcode %.orvoplenk");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(path_of_file_url(*url), std::filesystem::path("/tmp/Ünïcode %.orvoplenk"));
}

// A second copy of the editor: util-linux flock holding the executable's lock
// (shared or exclusive) until its stdin closes.
struct OtherCopy {
    std::optional<platform::Child> child;
    int stdin_fd = -1;
    static OtherCopy hold(const std::filesystem::path& file, bool exclusive) {
        OtherCopy c;
        int pipe_fds[2];
        EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        platform::SpawnRequest r;
        r.program = "/usr/bin/flock";
        r.args = {exclusive ? "-x" : "-s", file.string(), "/bin/cat"};
        r.in = platform::Stdio::descriptor(pipe_fds[0]);
        auto child = platform::spawn(r);
        ::close(pipe_fds[0]);
        EXPECT_TRUE(child.has_value());
        c.child.emplace(std::move(*child));
        c.stdin_fd = pipe_fds[1];
        return c;
    }
    // Until the lock is held: a probe of our own fails to get the other kind.
    static void wait_held(const std::filesystem::path& file) {
        for (int i = 0; i < 400; ++i) {
            core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
            fd.reset();
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the other copy never took its lock";
    }
    void quit() {
        ::close(stdin_fd);
        auto ended = child->wait_for(10000ms, 10ms);
        EXPECT_TRUE(ended.has_value() && ended->has_value());
    }
};

TEST(UpdateGuard, NotConfiguredGrantsEveryFrameAndHoldsNoLock) {
    UpdateGuard g = UpdateGuard::not_configured();
    EXPECT_FALSE(g.configured());
    EXPECT_FALSE(g.holds_descriptor());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(g.begin_editor_frame());
}

TEST(UpdateGuard, SimulatedUpdaterRelaunchRefusedWhileAnotherCopyRunsAndGrantedAfter) {
    Language::activate(Language::English);
    TempDir dir;
    dir.write("orvo-ui", "executable");
    const auto exe = dir.path() / "orvo-ui";
    // The other copy runs first and holds its shared lock.
    OtherCopy other = OtherCopy::hold(exe, false);
    OtherCopy::wait_held(exe);
    int redisplays = 0;
    UpdateGuard g = UpdateGuard::simulated_updater(exe, [&] { ++redisplays; });
    g.relabel(update_texts());
    ASSERT_TRUE(g.holds_descriptor());
    EXPECT_TRUE(g.begin_editor_frame());
    EXPECT_FALSE(g.needs_shared_lock());
    g.end_editor_frame(true);
    EXPECT_FALSE(g.may_relaunch());
    EXPECT_EQ(redisplays, 1);
    EXPECT_EQ(g.take_restart_message(), "Quit other running copies of OrvoPlenk, then check for updates again.");
    EXPECT_EQ(g.take_restart_message(), std::nullopt);
    // The next frame takes the shared lock again.
    EXPECT_TRUE(g.needs_shared_lock());
    EXPECT_TRUE(g.begin_editor_frame());
    g.end_editor_frame(true);
    other.quit();

    EXPECT_TRUE(g.may_relaunch());
    EXPECT_TRUE(g.restarting());
    // While restarting every frame is held back, and a second copy cannot start its frames.
    EXPECT_FALSE(g.begin_editor_frame());
    {
        UpdateGuard second = UpdateGuard::simulated_updater(exe, {});
        EXPECT_FALSE(second.begin_editor_frame());
        EXPECT_TRUE(second.needs_shared_lock());
    }
    // The relaunch was abandoned: the shared lock is taken again and frames run.
    g.update_cycle_ended();
    EXPECT_FALSE(g.restarting());
    EXPECT_TRUE(g.needs_shared_lock());
    EXPECT_TRUE(g.begin_editor_frame());
    EXPECT_FALSE(g.needs_shared_lock());
    // Ours is a shared lock again: another shared one is granted, an exclusive one not.
    core::UniqueFd probe(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::flock(probe.get(), LOCK_SH | LOCK_NB), 0);
    core::UniqueFd probe2(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_NE(::flock(probe2.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(UpdateGuard, UnsafeMomentsRefuseBackgroundUpdatesAndRelaunches) {
    Language::activate(Language::English);
    TempDir dir;
    dir.write("orvo-ui", "executable");
    UpdateGuard g = UpdateGuard::simulated_updater(dir.path() / "orvo-ui", {});
    g.relabel(update_texts());
    ASSERT_TRUE(g.begin_editor_frame());
    g.end_editor_frame(false);
    const std::string busy = "Finish your current task, save your changes, then check for updates again.";
    EXPECT_EQ(g.refuse_update(UpdateGuard::CheckKind::Background), busy);
    EXPECT_EQ(g.refuse_update(UpdateGuard::CheckKind::User), std::nullopt);
    EXPECT_FALSE(g.may_relaunch());
    EXPECT_EQ(g.take_restart_message(), busy);
    g.end_editor_frame(true);
    EXPECT_EQ(g.refuse_update(UpdateGuard::CheckKind::Background), std::nullopt);
    // A frame start forgets the last answer until its own end.
    ASSERT_TRUE(g.begin_editor_frame());
    EXPECT_EQ(g.refuse_update(UpdateGuard::CheckKind::Background), busy);
}

TEST(UpdateGuard, AnExclusiveHolderHoldsFramesBackUntilItLetsGo) {
    TempDir dir;
    dir.write("orvo-ui", "executable");
    const auto exe = dir.path() / "orvo-ui";
    OtherCopy relaunching = OtherCopy::hold(exe, true);
    OtherCopy::wait_held(exe);
    UpdateGuard g = UpdateGuard::simulated_updater(exe, {});
    EXPECT_FALSE(g.begin_editor_frame());
    EXPECT_FALSE(g.begin_editor_frame());
    relaunching.quit();
    EXPECT_TRUE(g.begin_editor_frame());
}


// Without a project the editing commands are disabled, as the editor answers then.
bool enabled_without_project(Command c) {
    switch (c) {
        case Command::OpenProject: case Command::Tour: case Command::ImportVideo: case Command::StitchProjects:
        case Command::BrowserRecording: case Command::RecordScreen: case Command::Settings:
        case Command::KeyboardShortcuts: case Command::McpSetup: case Command::ShowMiniPanel:
            return true;
        default: return false;
    }
}
bool always(Command) { return true; }

TEST(PaletteMatches, DisabledCommandsAreNotListed) {
    Language::activate(Language::English);
    const auto all = palette_matches("", always);
    ASSERT_EQ(all.size(), 23u);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), kPaletteOrder.begin()));
    const auto few = palette_matches("", enabled_without_project);
    EXPECT_LT(few.size(), 23u);
    for (Command c : {Command::Undo, Command::SplitAtPlayhead, Command::Export})
        EXPECT_EQ(std::find(few.begin(), few.end(), c), few.end()) << int(c);
    EXPECT_EQ(few.front(), Command::ImportVideo);
}

TEST(PaletteMatches, TrimmedCaseFoldedSubstringInTheCurrentLanguage) {
    struct Case {
        Language language;
        std::string query;
        std::vector<Command> expected;
    };
    const std::vector<Case> cases{
        {Language::English, "  EXPORT ", {Command::Export}},
        {Language::Ukrainian, "  EXPORT ", {}},
        {Language::English, "\tarea\n", {Command::RedactArea, Command::BlurArea, Command::SpotlightArea}},
        {Language::Ukrainian, "ДІЛЯНКУ", {Command::RedactArea, Command::BlurArea, Command::SpotlightArea}},
        {Language::Ukrainian, "Експорт", {Command::Export}},
        {Language::English, "record", {Command::BrowserRecording, Command::RecordScreen, Command::RecordAtEnd}},
        {Language::English, "nothing like it", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Language::activate(c.language);
        EXPECT_EQ(palette_matches(c.query, always), c.expected);
    }
    Language::activate(Language::English);
    EXPECT_EQ(palette_title(Command::McpSetup).get(), "MCP setup");
    EXPECT_EQ(palette_title(Command::Quit).get(), "");
}

TEST(PaletteStep, StopsAtBothEndsAndIsZeroForAnEmptyList) {
    struct Case {
        std::size_t selected, count;
        bool next, previous;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {0, 5, true, false, 1},  {3, 5, true, false, 4}, {4, 5, true, false, 4},  {0, 5, false, true, 0},
        {2, 5, false, true, 1},  {0, 0, true, false, 0}, {0, 0, false, true, 0},  {9, 3, false, false, 2},
        {9, 3, true, false, 2},  {9, 3, false, true, 1}, {1, 5, true, true, 1},   {0, 1, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << " of " << c.count << " next " << c.next << " prev " << c.previous);
        EXPECT_EQ(palette_step(c.selected, c.count, c.next, c.previous), c.expected);
    }
}

}  // namespace
}  // namespace orvo::ui::shell

namespace orvo::ui::shell {
namespace {

TEST(HeaderTitle, TrailingExtensionsGoAndUnsavedChangesShow) {
    struct Case {
        const char* name;
        bool unsaved;
        const char* title;
        const char* hover;
    };
    const Case cases[] = {
        {"Demo.orvoplenk", false, "Demo", "Demo.orvoplenk"},
        {"Demo.orvoplenk", true, "Demo •", "Demo.orvoplenk · Unsaved changes"},
        {"Demo.orvoplenk.orvoplenk", false, "Demo", "Demo.orvoplenk.orvoplenk"},
        {"Demo.orvoplenk.bak", false, "Demo.orvoplenk.bak", "Demo.orvoplenk.bak"},
        {".orvoplenk", true, " •", ".orvoplenk · Unsaved changes"},
        {"Demo", false, "Demo", "Demo"},
    };
    Language::activate(Language::English);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(header::title(c.name, c.unsaved), c.title);
        EXPECT_EQ(header::title_hover(c.name, c.unsaved), c.hover);
    }
    Language::activate(Language::Ukrainian);
    EXPECT_EQ(header::title_hover("Demo.orvoplenk", true), "Demo.orvoplenk · Є незбережені зміни");
    Language::activate(Language::English);
}

TEST(HeaderMenu, MinimumWidthFollowsTheWindowUpTo212) {
    const std::pair<float, float> cases[] = {{2000, 212}, {240, 212}, {239, 211}, {100, 72}, {29, 1}, {0, 1}};
    for (const auto& [content, width] : cases) EXPECT_EQ(header::menu_min_width(content), width) << content;
}

TEST(HeaderMenu, EntriesInOrderWithTheirCommands) {
    std::vector<Command> top, nested;
    for (const header::Item& item : header::project_menu_items()) {
        if (const auto* e = std::get_if<header::Entry>(&item)) top.push_back(e->command);
        if (const auto* s = std::get_if<header::Submenu>(&item))
            for (const auto& sub : s->entries)
                if (const auto* e = std::get_if<header::Entry>(&sub)) nested.push_back(e->command);
    }
    EXPECT_EQ(top, (std::vector{Command::OpenProject, Command::Save, Command::Settings, Command::BackToHome}));
    EXPECT_EQ(nested, (std::vector{Command::RecordScreen, Command::RecordAtEnd, Command::BrowserRecording,
                                   Command::ImportVideo, Command::StitchProjects, Command::SavePng, Command::CopyFrame,
                                   Command::CommandMenu, Command::ShowMiniPanel, Command::Tour,
                                   Command::KeyboardShortcuts, Command::McpSetup}));
}

TEST(StitchList, PickedFoldersAppendInOrderUpToSixtyFour) {
    struct Case {
        std::size_t listed, picked, expected;
    };
    const Case cases[] = {{60, 10, 64}, {0, 3, 3}, {64, 1, 64}, {63, 0, 63}, {10, 54, 64}};
    for (const Case& c : cases) {
        std::vector<std::filesystem::path> list(c.listed, "/p/A.orvoplenk"), picked;
        for (std::size_t i = 0; i < c.picked; ++i) picked.push_back("/p/P" + std::to_string(i) + ".orvoplenk");
        append_stitch_folders(list, picked);
        ASSERT_EQ(list.size(), c.expected) << c.listed << " + " << c.picked;
        for (std::size_t i = c.listed; i < list.size(); ++i) EXPECT_EQ(list[i], picked[i - c.listed]);
    }
    // Duplicates stay.
    std::vector<std::filesystem::path> list{"/p/A.orvoplenk"};
    append_stitch_folders(list, {"/p/A.orvoplenk"});
    EXPECT_EQ(list.size(), 2u);
}

// A quick start's thread runs the source lookup; neither letting its handle go nor assigning over
// it may leave that thread running on its own, where it could still be working as the process
// ends. Each handle waits for its lookup, and reports it finished only once its result is in.
TEST(QuickStartThread, LettingGoOrReplacingAHandleWaitsForItsLookup) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "assigned over" : "destroyed");
        auto lookups_done = std::make_shared<std::atomic<int>>(0);
        auto slow_lookup = [lookups_done]() -> std::expected<capture_setup::RecordingRequest, core::AppError> {
            std::this_thread::sleep_for(150ms);
            lookups_done->fetch_add(1);
            return std::unexpected(core::app_error(std::make_error_code(std::errc::no_such_device)));
        };
        std::atomic<int> repaints{0};
        {
            auto job = QuickStart::start(slow_lookup, [&repaints] { repaints.fetch_add(1); });
            ASSERT_TRUE(job.has_value());
            EXPECT_FALSE(job->finished());
            if (replace) {
                auto second = QuickStart::start(slow_lookup, [&repaints] { repaints.fetch_add(1); });
                ASSERT_TRUE(second.has_value());
                *job = std::move(*second);
                EXPECT_GE(lookups_done->load(), 1);  // the first lookup ended before its handle was replaced
            }
        }
        EXPECT_EQ(lookups_done->load(), replace ? 2 : 1);
        EXPECT_EQ(repaints.load(), replace ? 2 : 1);
    }
}

// Opening a project that is not there: the status line shows the whole chain,
// the project error and the system's words under it.
TEST(LocalClipLoad, TheStatusLineShowsTheChainOfCauses) {
    orvo::test_support::TempDir dir;
    auto missing = LocalClip::load(dir.path() / "Gone.orvoplenk");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(status_text(missing.error()),
              "reading project directory: No such file or directory: No such file or directory");
}

}  // namespace
}  // namespace orvo::ui::shell
