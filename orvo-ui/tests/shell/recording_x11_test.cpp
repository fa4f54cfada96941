// Recording from the editor on Xvfb with openbox: the set-up sheet's start with a countdown,
// the editor iconified meanwhile and raised after, the new project opened and read back by
// ffprobe; the close request that stops a recording; the append refusals.

#include "orvo_ui/shell/editor.hpp"
#include "orvo_ui/shell/session_end.hpp"

#include "recording_harness.hpp"

#include "orvo_capture/catalog.hpp"
#include "orvo_test_support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvo::ui::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;
using permissions::Status;

// Presses the record shortcut's chord `times` times in one go, then waits for
// the hot keys' thread to have queued them (no frame runs meanwhile).
void press_record_shortcut(const ts::X11Server& server, int times = 1) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "20"};
    for (int i = 0; i < times; ++i) argv.push_back("super+shift+r");
    const auto k = ts::run(argv, ts::Stderr::capture, {server.display_env()});
    ASSERT_TRUE(k.ok()) << k.err;
    std::this_thread::sleep_for(1s);
}

std::vector<std::filesystem::path> children(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) out.push_back(entry.path());
    return out;
}

TEST(RecordingFromTheEditor, TheSheetStartsACountdownIconifiesTheEditorAndOpensTheNewProject) {
    RecordingHarness r;
    r.start();
    r.open_sheet();
    r.e().setup->options.start_delay = 3;
    r.e().setup->options.devices.system_audio = false;
    r.e().setup->options.devices.microphone = false;
    r.e().setup->options.devices.camera = false;
    r.h.frames(2);
    const auto start = r.widget("Start recording");
    ASSERT_TRUE(start);
    r.h.click(*start);
    ASSERT_FALSE(r.e().setup) << "the sheet closes when it starts; " << r.e().status << " "
                              << r.e().setup->capture_summary(std::nullopt);
    ASSERT_TRUE(r.e().recording) << r.e().status;
    const std::string label = r.e().recording->label;

    std::vector<std::string> seen;
    const bool reached = r.frames_until([&] {
        if (!r.e().recording) return true;
        const std::string s = r.e().recording->status();
        if (seen.empty() || seen.back() != s) seen.push_back(s);
        return s == label + "  00:01";
    });
    ASSERT_TRUE(reached);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "Recording in 3 s");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Recording in 2 s"), seen.end());
    EXPECT_EQ(seen.back(), label + "  00:01");
    EXPECT_NE(r.net_wm_state().find("_NET_WM_STATE_HIDDEN"), std::string::npos) << r.net_wm_state();

    ASSERT_TRUE(r.e().run(Command::StopRecording).has_value());
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    ASSERT_TRUE(r.e().clip.has_value()) << r.e().status;
    EXPECT_EQ(r.e().status.rfind("Recording saved to ", 0), 0u) << r.e().status;
    ASSERT_TRUE(r.e().project_folder);
    const auto screen = *r.e().project_folder / "screen.mp4";
    const auto probe = ts::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                                "-of", "default=nw=1", screen.string()},
                               ts::Stderr::capture);
    EXPECT_TRUE(probe.ok()) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
    ASSERT_TRUE(r.frames_until([&] { return r.net_wm_state().find("_NET_WM_STATE_HIDDEN") == std::string::npos; }, 5s))
        << "raised after: " << r.net_wm_state();
}

TEST(RecordingFromTheEditor, ClosingTheWindowStopsTheRecordingKeepsTheFolderAndClosesAfter) {
    RecordingHarness r;
    r.start();
    r.open_sheet();
    r.e().setup->options.start_delay = 0;
    r.e().setup->options.devices.system_audio = false;
    r.e().setup->options.devices.microphone = false;
    r.e().setup->options.devices.camera = false;
    const auto start = r.widget("Start recording");
    ASSERT_TRUE(start);
    r.h.click(*start);
    ASSERT_TRUE(r.e().recording);
    const auto folder = r.e().defaults.capture.directory();
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(r.frames_until([&] {
        return r.e().recording && r.e().recording->session &&
               r.e().recording->session->phase().kind == capture::session::Phase::Recording;
    })) << r.e().status;
    std::this_thread::sleep_for(1s);
    const auto closed = ts::run({"wmctrl", "-c", "OrvoPlenk"}, ts::Stderr::capture, {r.h.server->display_env()});
    ASSERT_TRUE(closed.ok()) << closed.err;
    const bool running = !r.frames_until_closed();
    EXPECT_FALSE(running) << "the window closes once the session ended";
    EXPECT_FALSE(r.e().clip) << "the recording is not opened";
    const auto made = children(*folder);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(made[0] / "project.json"));
}

TEST(RecordingFromTheEditor, AppendingBeyondSixteenAudioTracksIsRefusedBeforeAnythingIsMade) {
    RecordingHarness r;
    r.start();
    TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    write_bundle(folder);
    ASSERT_TRUE(r.e().open(folder).has_value());
    r.h.frames(2);
    auto& audio = r.e().clip->project.manifest.audio;
    while (audio.size() < 15) audio.push_back(core::AudioTrack{});
    capture_setup::RecordingRequest request;
    request.label = "Display";
    request.target = capture::CaptureTarget{capture::CaptureTarget::MainDisplay{}};
    request.append = true;
    request.devices.system_audio = true;
    request.devices.microphone = true;
    const auto refused = r.e().start_recording(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "A project can contain up to 16 separate audio tracks.");
    for (const auto& p : children(*r.e().project_folder))
        EXPECT_NE(p.filename().string().rfind("take-", 0), 0u) << p;
    EXPECT_FALSE(r.e().recording);
}

TEST(RecordingFromTheEditor, RecordAtEndAppendsTheTakeToTheOpenProject) {
    RecordingHarness r;
    r.start();
    TempDir projects;
    const auto folder = projects.path() / "Demo.orvoplenk";
    write_bundle(folder);
    ASSERT_TRUE(r.e().open(folder).has_value());
    r.open_sheet(Command::RecordAtEnd);
    ASSERT_TRUE(r.e().setup->append);
    r.e().setup->options.devices.typing_zoom = false;  // its notes would follow the message
    r.e().setup->options.start_delay = 0;
    r.e().setup->options.devices.system_audio = false;
    r.e().setup->options.devices.microphone = false;
    r.e().setup->options.devices.camera = false;
    const auto start = r.widget("Start recording");
    ASSERT_TRUE(start);
    r.h.click(*start);
    ASSERT_TRUE(r.e().recording) << r.e().status;
    ASSERT_TRUE(r.e().recording->append);
    const auto take = r.e().recording->append->take;
    EXPECT_EQ(take.parent_path(), *r.e().project_folder);
    EXPECT_EQ(take.filename().string().rfind("take-", 0), 0u);
    ASSERT_TRUE(r.frames_until([&] {
        return !r.e().recording || r.e().recording->session->phase().kind == capture::session::Phase::Recording;
    })) << r.e().status;
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(r.e().run(Command::StopRecording).has_value());
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    EXPECT_EQ(r.e().status, "Recording added to the end of the timeline");
    EXPECT_TRUE(std::filesystem::is_directory(take)) << "the take stays inside the project";
    ASSERT_TRUE(r.e().clip);
}

TEST(RecordingFromTheEditor, ADroppedAppendTargetRemovesItsTakeFolderAndAKeptOneStays) {
    TempDir project;
    auto dropped = make_take_folder(project.path());
    ASSERT_TRUE(dropped.has_value()) << dropped.error().text();
    EXPECT_EQ(dropped->filename().string().size(), 11u) << "take- and six characters";
    std::filesystem::create_directories(*dropped / "Recording.orvoplenk");
    { AppendTarget t; t.take = *dropped; AppendTarget moved(std::move(t)); }
    EXPECT_FALSE(std::filesystem::exists(*dropped));
    auto kept = make_take_folder(project.path());
    ASSERT_TRUE(kept.has_value());
    { AppendTarget t; t.take = *kept; t.keep = true; }
    EXPECT_TRUE(std::filesystem::exists(*kept));
}

TEST(RecordingFromTheEditor, TheRecordShortcutStartsAReadySheetAndIgnoresOneThatIsNot) {
    RecordingHarness r;
    r.start();
    ASSERT_TRUE(r.e().global_record) << "the desktop's hot keys";
    r.open_sheet();
    auto& options = r.e().setup->options;
    options.devices.system_audio = options.devices.microphone = options.devices.camera = false;
    options.mode = capture_setup::Mode::region;
    r.e().setup->restore_source();
    r.e().setup->editor.region.reset();
    r.h.frames(2);
    const auto press = [&] {
        const auto k = ts::run({"xdotool", "key", "super+shift+r"}, ts::Stderr::capture, {r.h.server->display_env()});
        ASSERT_TRUE(k.ok()) << k.err;
        // The hot key's thread queues the press; frames take it.
        for (int i = 0; i < 30; ++i) {
            r.h.frame();
            std::this_thread::sleep_for(10ms);
        }
    };
    press();
    EXPECT_TRUE(r.e().setup) << "a region sheet without a region is not ready";
    EXPECT_FALSE(r.e().recording);

    r.e().setup->editor.region = capture::Region{0, 0, 640, 480};
    press();
    EXPECT_FALSE(r.e().setup);
    ASSERT_TRUE(r.e().recording) << r.e().status;
    EXPECT_EQ(r.e().recording->label, "Region 640 × 480");
    EXPECT_EQ(r.e().defaults.capture.recording.mode, capture_setup::Mode::region) << "the choices were kept";
    r.e().recording->session->stop();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
}


// The first display the capture engine lists, saved as the display the shortcut records.
std::optional<capture::Source> save_first_display(Editor& e) {
    auto sources = capture::available_sources();
    if (!sources) return std::nullopt;
    for (const capture::Source& s : *sources) {
        if (!std::holds_alternative<capture::CaptureTarget::Display>(s.target.value)) continue;
        RecordingOptions next = e.defaults.capture.recording;
        next.mode = capture_setup::Mode::display;
        next.sources.display = s.key;
        next.start_delay = 0;
        next.devices.system_audio = next.devices.microphone = next.devices.camera = false;
        next.devices.typing_zoom = false;
        if (!Defaults::remember_recording(e.defaults.capture.recording, next)) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

TEST(RecordShortcutQuickStart, TwoQuickPressesRecordNothingAndOnePressRecordsTheSavedDisplayWithoutTheSheet) {
    RecordingHarness r;
    r.start();
    ASSERT_TRUE(r.e().global_record) << "the desktop's hot keys";
    ASSERT_TRUE(r.frames_until([&] { return r.e().permissions && r.e().permissions->access.has_value(); }));
    const auto display = save_first_display(r.e());
    ASSERT_TRUE(display) << "a display to save";
    const auto folder = r.e().defaults.capture.directory();
    ASSERT_TRUE(folder.has_value());

    // The second press reaches the editor in the frame that started the quick start: it cancels it.
    press_record_shortcut(*r.h.server, 2);
    bool sheet_seen = false;
    const auto quiet_until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < quiet_until) {
        ASSERT_TRUE(r.h.frame());
        sheet_seen = sheet_seen || r.e().setup.has_value();
        EXPECT_FALSE(r.e().recording) << "nothing is recorded";
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(sheet_seen);
    EXPECT_FALSE(r.e().quick_start);
    EXPECT_TRUE(children(*folder).empty());

    // One press records the saved display without showing the sheet.
    press_record_shortcut(*r.h.server);
    ASSERT_TRUE(r.frames_until([&] {
        sheet_seen = sheet_seen || r.e().setup.has_value();
        return r.e().recording != nullptr;
    })) << r.e().status;
    EXPECT_FALSE(sheet_seen) << "recorded without the sheet";
    EXPECT_EQ(r.e().recording->label, display->name);
    EXPECT_EQ(r.e().recording->source, display->target);
    ASSERT_TRUE(r.frames_until([&] {
        return r.e().recording && r.e().recording->session->phase().kind == capture::session::Phase::Recording;
    })) << r.e().status;
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(r.e().run(Command::StopRecording).has_value());
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    EXPECT_TRUE(r.e().clip.has_value()) << r.e().status;
    EXPECT_EQ(children(*folder).size(), 1u);
}

TEST(RecordShortcutQuickStart, APressWhileTheRecordingStopsDoesNothing) {
    RecordingHarness r;
    r.start();
    ASSERT_TRUE(r.e().global_record) << "the desktop's hot keys";
    ASSERT_TRUE(r.frames_until([&] { return r.e().permissions && r.e().permissions->access.has_value(); }));
    ASSERT_TRUE(save_first_display(r.e())) << "a display to save";
    const auto folder = r.e().defaults.capture.directory();
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(r.e().start_recording(plain_request()).has_value()) << r.e().status;
    ASSERT_TRUE(r.frames_until([&] {
        return r.e().recording && r.e().recording->session->phase().kind == capture::session::Phase::Recording;
    })) << r.e().status;
    std::this_thread::sleep_for(1s);
    r.e().recording->session->stop();
    // Without a frame the recording stays in its stopping phase until the press is queued.
    press_record_shortcut(*r.h.server);
    ASSERT_TRUE(r.e().recording && r.e().recording->session->stopping());
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(r.h.frame());
        EXPECT_FALSE(r.e().setup || r.e().quick_start || r.e().recording) << "frame " << i;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(children(*folder).size(), 1u) << "only the stopped recording";
}

// The session ends (what SIGTERM at logout and SIGHUP do): the running recording is finished and
// published before the window closes, without asking about the open project's unsaved edits,
// and the newest of those edits is in its recovery draft although the draft's interval had not
// passed since the last one was written.
TEST(RecordingFromTheEditor, TheEndOfTheSessionPublishesTheRecordingAndKeepsTheEditsAsADraft) {
    RecordingHarness r;
    double now = 1000;  // the drafts' clock stands still
    r.start([&](EditorServices& s) { s.recovery_clock = [&now] { return now; }; });
    TempDir projects;
    const auto project = projects.path() / "Demo.orvoplenk";
    write_bundle(project);
    ASSERT_TRUE(r.e().open(project).has_value()) << r.e().status;
    ASSERT_TRUE(r.e().clip->trim(Tick(), Tick::from_units(18, 10)).has_value());
    r.e().clip->finish_edit(0);
    r.h.frames(2);
    ASSERT_EQ(r.e().recovery.written_revision, r.e().clip->revision) << "the first draft";
    ASSERT_TRUE(r.e().clip->trim(Tick(), Tick::from_units(17, 10)).has_value());
    r.e().clip->finish_edit(0);
    r.h.frames(2);
    ASSERT_NE(r.e().recovery.written_revision, r.e().clip->revision) << "the interval holds the second draft back";
    const std::uint64_t newest = r.e().clip->revision;

    ASSERT_TRUE(r.frames_until([&] { return r.e().permissions && r.e().permissions->access.has_value(); }));
    const auto folder = r.e().defaults.capture.directory();
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(r.e().start_recording(plain_request()).has_value()) << r.e().status;
    ASSERT_TRUE(r.frames_until([&] {
        return r.e().recording && r.e().recording->session &&
               r.e().recording->session->phase().kind == capture::session::Phase::Recording;
    })) << r.e().status;
    std::this_thread::sleep_for(1s);
    request_session_end();
    const bool running = !r.frames_until_closed();
    EXPECT_FALSE(running) << "the window closes once the recording is published";
    EXPECT_EQ(r.e().recovery.written_revision, newest);
    ASSERT_TRUE(r.e().recovery.live.has_value());
    EXPECT_TRUE(std::filesystem::exists(r.e().recovery.live->draft_path()));
    EXPECT_TRUE(std::find(r.e().dialogs_shown.begin(), r.e().dialogs_shown.end(), "unsaved") == r.e().dialogs_shown.end());
    const auto made = children(*folder);
    ASSERT_EQ(made.size(), 1u);
    auto published = core::timeline::Project::load(made[0].c_str());
    EXPECT_TRUE(published.has_value()) << published.error().to_string();
}

TEST(RecordingFromTheEditor, RecordingTheEditorsOwnWindowLeavesItShown) {
    RecordingHarness r;
    r.start();
    r.h.frames(3);
    const auto own = static_cast<std::uint32_t>(r.h.rt->x11_window());
    ASSERT_TRUE(r.e().start_recording(plain_request({capture::CaptureTarget::Window{own}})).has_value()) << r.e().status;
    ASSERT_TRUE(r.e().recording);
    EXPECT_FALSE(r.e().recording->minimized_for_recording);
    r.h.frames(20);
    EXPECT_EQ(r.net_wm_state().find("_NET_WM_STATE_HIDDEN"), std::string::npos) << r.net_wm_state();
    if (r.e().recording) r.e().recording->session->stop();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));

    // Another window is recorded with the editor out of the way.
    ASSERT_TRUE(r.e().start_recording(plain_request()).has_value()) << r.e().status;
    EXPECT_TRUE(r.e().recording->minimized_for_recording);
    r.e().recording->session->stop();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
}

TEST(RecordingFromTheEditor, AFailedSessionStartDuringAnAppendLeavesNoTakeFolder) {
    RecordingHarness r;
    r.start();
    // A project folder so deep that its take folder can be made but the recording
    // inside it has a path beyond the system's limit: the capture engine refuses it.
    TempDir projects;
    std::filesystem::path folder = projects.path();
    const std::size_t want = 4060;
    while (folder.native().size() + 201 < want) folder /= std::string(200, 'd');
    folder /= std::string(want - folder.native().size() - 1 - std::string(".orvoplenk").size(), 'p') + ".orvoplenk";
    ASSERT_EQ(folder.native().size(), want);
    write_bundle(folder);
    ASSERT_TRUE(r.e().open(folder).has_value());
    ASSERT_TRUE(r.frames_until([&] { return r.e().clip.has_value(); })) << r.e().status;
    auto request = plain_request();
    request.append = true;
    const auto refused = r.e().start_recording(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "File name too long") << "the capture engine's refusal";
    for (const auto& p : children(folder)) EXPECT_NE(p.filename().string().rfind("take-", 0), 0u) << p;
    EXPECT_FALSE(r.e().recording);
    EXPECT_TRUE(r.e().clip) << "the open project stays open";
}

TEST(RecordingFromTheEditor, ThePracticeRecordingOfTourStepTwoMovesTheTourOn) {
    RecordingHarness r;
    r.start();
    // Finished at step 2 with its live guide: the tour moves to step 3.
    r.e().tour.step = 2;
    ASSERT_TRUE(r.e().start_recording(plain_request()).has_value()) << r.e().status;
    ASSERT_TRUE(r.e().recording->live_guide);
    EXPECT_EQ(r.e().recording->live_guide->position(), "1 / 3");
    ASSERT_TRUE(r.frames_until([&] {
        return r.e().recording && r.e().recording->session->phase().kind == capture::session::Phase::Recording;
    })) << r.e().status;
    r.e().recording->session->stop();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    ASSERT_TRUE(r.e().clip) << r.e().status;
    EXPECT_EQ(r.e().tour.step, 3u);
    EXPECT_TRUE(r.e().tour.dirty || r.e().tour.saved == TourProgress::at(3));

    // Left step 2 before it finished: the tour stays where the user went.
    r.e().tour.step = 2;
    ASSERT_TRUE(r.e().start_recording(plain_request()).has_value()) << r.e().status;
    ASSERT_TRUE(r.e().recording->live_guide);
    r.e().tour.apply(kHideTour, nullptr);
    ASSERT_TRUE(r.frames_until([&] {
        return r.e().recording && r.e().recording->session->phase().kind == capture::session::Phase::Recording;
    })) << r.e().status;
    r.e().recording->session->stop();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    EXPECT_EQ(r.e().tour.step, 0u);

    // Outside the tour there is no guide.
    ASSERT_TRUE(r.e().start_recording(plain_request()).has_value()) << r.e().status;
    EXPECT_FALSE(r.e().recording->live_guide);
    r.e().recording->session->stop();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
}

TEST(RecordingFromTheEditor, TheRegionGuideFollowsTheRecordedRegion) {
    RecordingHarness r;
    r.start();
    r.h.frames(3);
    const auto named = [&] {
        auto tree = r.h.server->client("xwininfo", {"-root", "-tree"});
        return tree ? tree->find(std::string("\"") + display_overlay::kRegionGuideTitle + "\"") != std::string::npos : false;
    };
    EXPECT_FALSE(named());
    auto sources = capture::available_sources();
    ASSERT_TRUE(sources.has_value());
    std::optional<std::uint32_t> display;
    for (const auto& s : *sources)
        if (const auto* d = std::get_if<capture::CaptureTarget::Display>(&s.target.value)) display = d->id;
    ASSERT_TRUE(display);
    auto request = plain_request({capture::CaptureTarget::Region{*display, 100, 80, 320, 240}});
    request.start_delay = std::chrono::seconds(2);
    ASSERT_TRUE(r.e().start_recording(request).has_value()) << r.e().status;
    ASSERT_TRUE(r.frames_until([&] { return r.e().region_guide.has_value(); })) << r.e().status;
    EXPECT_EQ(r.e().region_guide->region, (capture::Region{100, 80, 320, 240}));
    EXPECT_EQ(r.e().region_guide->display, *display);
    EXPECT_TRUE(named()) << "the guide's window is on the server";
    r.e().recording->session->stop();
    ASSERT_TRUE(r.frames_until([&] { return !r.e().region_guide.has_value(); }, 60s)) << "hidden when stopping";
    ASSERT_TRUE(r.frames_until([&] { return !r.e().recording; }, 60s));
    EXPECT_FALSE(named());
}

TEST(RecordShortcutQuickStart, AnUnavailableSavedSourceOpensTheSheetWithTheReason) {
    RecordingHarness r;
    r.start();
    ASSERT_TRUE(r.e().global_record) << "the desktop's hot keys";
    ASSERT_TRUE(r.frames_until([&] { return r.e().permissions && r.e().permissions->access.has_value(); }));
    // Region mode without a saved region: there is nothing the shortcut could record.
    RecordingOptions next = r.e().defaults.capture.recording;
    next.mode = capture_setup::Mode::region;
    next.sources.region.reset();
    ASSERT_TRUE(Defaults::remember_recording(r.e().defaults.capture.recording, next).has_value());
    press_record_shortcut(*r.h.server);
    ASSERT_TRUE(r.frames_until([&] { return r.e().setup.has_value(); })) << r.e().status;
    EXPECT_FALSE(r.e().recording);
    EXPECT_EQ(r.e().setup->editor.error, "Choose a recording source. The saved source is unavailable.");
}

TEST(RecordingFromTheEditor, TheRegionGuideFollowsTheSheetsDrawnRegion) {
    RecordingHarness r;
    r.start();
    r.open_sheet();
    auto& sheet = *r.e().setup;
    sheet.options.mode = capture_setup::Mode::region;
    sheet.restore_source();
    sheet.editor.region.reset();
    r.h.frames(3);
    EXPECT_FALSE(r.e().region_guide) << "no region drawn yet";
    EXPECT_FALSE(r.e().setup->region_guide_visible);
    const auto generation = r.e().setup->layout_generation;
    r.e().setup->editor.region = capture::Region{40, 30, 400, 300};
    r.h.frames(3);
    ASSERT_TRUE(r.e().region_guide);
    EXPECT_EQ(r.e().region_guide->region, (capture::Region{40, 30, 400, 300}));
    EXPECT_TRUE(r.e().setup->region_guide_visible);
    EXPECT_EQ(r.e().setup->layout_generation, generation + 1) << "the guide appeared once";
    r.e().setup->editor.region = capture::Region{60, 50, 200, 100};
    r.h.frames(3);
    ASSERT_TRUE(r.e().region_guide) << "moved with the region";
    EXPECT_EQ(r.e().region_guide->region, (capture::Region{60, 50, 200, 100}));
    EXPECT_EQ(r.e().setup->layout_generation, generation + 1) << "a move is no new appearance";
    r.e().setup->options.mode = capture_setup::Mode::display;
    r.h.frames(3);
    EXPECT_FALSE(r.e().region_guide) << "hidden out of region mode";
    EXPECT_FALSE(r.e().setup->region_guide_visible);
    r.e().setup->options.mode = capture_setup::Mode::region;
    r.h.frames(3);
    ASSERT_TRUE(r.e().region_guide);
    EXPECT_EQ(r.e().setup->layout_generation, generation + 2) << "shown again";
    r.e().setup.reset();
    r.h.frames(3);
    EXPECT_FALSE(r.e().region_guide) << "hidden once the sheet closed";
}

}  // namespace
}  // namespace orvo::ui::shell::testing
