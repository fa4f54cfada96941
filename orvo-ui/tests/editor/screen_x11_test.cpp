// The editing screen of the editor in this process on Xvfb, over bundles made
// by ffmpeg: the areas' geometry by the window's size, the keys, the time
// field, the clock's repaints and the tour's bar, with a fixed clock and
// injected input.

#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/editor/layout.hpp"
#include "orvo_ui/onboarding/editor.hpp"

#include "shell/editor_harness.hpp"
#include "timeline_fixture.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvo::ui::shell {
namespace {

using core::testing::sec;
using test_support::TempDir;
using testing::Harness;

// A bundle with a 64 x 48 screen movie of `seconds` at 2 frames per second and the manifest.
void long_bundle(const std::filesystem::path& folder, const core::Manifest& m) {
    std::filesystem::create_directories(folder);
    const int seconds = int(std::ceil(m.duration.to_seconds()));
    const auto made = test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=2",
                                         "-frames:v", std::to_string(seconds * 2), "-c:v", "libx264", "-pix_fmt",
                                         "yuv420p", "-g", "4", (folder / "screen.mp4").string()});
    ASSERT_EQ(made.status, 0);
    std::ofstream(folder / "telemetry.jsonl");
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

class EditingScreen : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    // Starts the editor at this size with the bundle of `m` open.
    void open(tk::Vec2 size, const core::Manifest& m = core::testing::plain_manifest(4)) {
        long_bundle(projects.path() / "Demo.orvoplenk", m);
        h.start(size);
        ASSERT_TRUE(h.editor->open(projects.path() / "Demo.orvoplenk").has_value());
        Language::activate(Language::English);
        h.editor->tour.step = 0;
        h.frames(3);
    }
    Editor& e() { return *h.editor; }
    void key(tk::Key k, tk::Modifiers mods = {}) {
        h.rt->inject(tk::KeyEvent{k, true, false, mods});
        h.rt->inject(tk::KeyEvent{k, false, false, mods});
        ASSERT_TRUE(h.frame());
    }
    void type(const std::string& text) {
        h.rt->inject(tk::TextEvent{text});
        ASSERT_TRUE(h.frame());
    }
    void double_click(tk::Vec2 at) {
        h.rt->inject(tk::PointerMoved{at});
        h.frame();
        for (int i = 0; i < 2; ++i) {
            h.rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}});
            h.rt->poll();
            h.clock.advance(0.01);
            h.rt->frame();
            h.rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}});
            h.rt->poll();
            h.clock.advance(0.01);
            h.rt->frame();
        }
        h.frames(2);
    }
    TempDir projects;
    Harness h;
};

TEST_F(EditingScreen, TimelineBaseByWidthAndCappedInAShortWindow) {
    open({898, 750});
    EXPECT_FLOAT_EQ(e().editor_geometry.timeline.height(), 194);
    EXPECT_FLOAT_EQ(e().editor_geometry.timeline.max.y, 750);
    h.resize(899, 750);
    EXPECT_FLOAT_EQ(e().editor_geometry.timeline.height(), 158);
    // 200 points below the header.
    h.resize(1000, 240);
    EXPECT_FLOAT_EQ(e().editor_geometry.timeline.height(), 102);
}

TEST_F(EditingScreen, InspectorWidthBesideTheRailAndTheNarrowSheet) {
    // The rail takes 53 points; the panel a quarter of what is left, 252 to 304.
    open({1008 + 53, 700});
    ASSERT_TRUE(e().inspector_visible);
    EXPECT_FLOAT_EQ(e().editor_geometry.inspector.width(), 252);
    h.resize(1216 + 53, 700);
    EXPECT_FLOAT_EQ(e().editor_geometry.inspector.width(), 304);
    h.resize(1100 + 53, 700);
    EXPECT_FLOAT_EQ(e().editor_geometry.inspector.width(), 275);
    // Narrow: the inspector closes; opened again it is a sheet of at most 344 points.
    h.resize(680, 700);
    EXPECT_FALSE(e().inspector_visible);
    EXPECT_FLOAT_EQ(e().editor_geometry.inspector.width(), 0);
    e().inspector_visible = true;
    h.frames(3);
    EXPECT_GT(e().editor_geometry.sheet.width(), 0);
    EXPECT_LE(e().editor_geometry.sheet.width(), 344);
    EXPECT_FLOAT_EQ(e().editor_geometry.inspector.width(), 0);
    // The sheet's Escape closes it.
    key(tk::Key::Escape);
    h.frames(2);
    EXPECT_FALSE(e().inspector_visible);
}

TEST_F(EditingScreen, CanvasFitsThePreviewAreaWithTheCanvasProportions) {
    open({1160, 750});
    const tk::Rect area = e().editor_geometry.canvas_area;
    const tk::Rect frame = e().editor_geometry.canvas;
    const auto [cw, ch] = e().clip->canvas;
    ASSERT_GT(cw, 0u);
    EXPECT_NEAR(frame.width() / frame.height(), float(cw) / float(ch), 1e-3);
    EXPECT_GE(frame.min.x, area.min.x + 24 - 0.01f);
    EXPECT_LE(frame.max.x, area.max.x - 24 + 0.01f);
    EXPECT_GE(frame.min.y, area.min.y + 5 - 0.01f);
    EXPECT_LE(frame.max.y, area.max.y - 24 + 0.01f);
    // One side touches the margins.
    const bool fills_width = std::abs(frame.width() - (area.width() - 48)) < 0.01f;
    const bool fills_height = std::abs(frame.height() - (area.height() - 29)) < 0.01f;
    EXPECT_TRUE(fills_width || fills_height);
    test_support::ContactSheet sheet("orvo-ui-editing-screen");
    h.rt->set_read_back(true);
    h.frame();
    sheet.add("editing screen 1160 x 750", h.rt->last_frame());
    // The canvas panel's fill in the margin beside the frame, in both themes.
    for (const bool dark : {false, true}) {
        h.rt->context().set_theme_preference(dark ? tk::ThemePreference::Dark : tk::ThemePreference::Light);
        h.frames(2);
        sheet.add(dark ? "dark" : "light", h.rt->last_frame());
        const tk::Color32 want = dark ? editor::kCanvasDark : editor::kCanvasLight;
        const auto px = h.rt->last_frame().at(std::uint32_t(area.min.x + 6), std::uint32_t(area.center().y));
        EXPECT_EQ(px[0], want.r) << dark;
        EXPECT_EQ(px[1], want.g) << dark;
        EXPECT_EQ(px[2], want.b) << dark;
    }
}

TEST_F(EditingScreen, SpaceTogglesPlaybackAndTheClockAsksFor16MsFramesOnlyWhilePlaying) {
    open({1160, 750});
    EXPECT_FALSE(e().playback.playing);
    key(tk::Key::Space);
    EXPECT_TRUE(e().playback.playing);
    const Tick started = e().clip->playhead;
    h.frame();
    auto deadline = h.rt->context().repaint_deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_LE(*deadline, h.clock.now() + 0.016 + 1e-9);
    EXPECT_GT(e().clip->playhead, started);
    key(tk::Key::Space);
    EXPECT_FALSE(e().playback.playing);
    const Tick paused = e().clip->playhead;
    h.frames(5);
    EXPECT_EQ(e().clip->playhead, paused);
    deadline = h.rt->context().repaint_deadline();
    if (deadline) {
        EXPECT_GT(*deadline, h.clock.now() + 0.016 + 1e-6);
    }
    // Right Arrow steps a frame and pauses.
    key(tk::Key::Space);
    ASSERT_TRUE(e().playback.playing);
    key(tk::Key::ArrowRight);
    EXPECT_FALSE(e().playback.playing);
}

TEST_F(EditingScreen, SpaceDoesNothingWhileADialogIsOpenOrTheTourShowsACard) {
    open({1160, 750});
    ASSERT_TRUE(e().run(Command::CommandMenu).has_value());
    h.frame();
    ASSERT_TRUE(e().modal_open());
    key(tk::Key::Space);
    EXPECT_FALSE(e().playback.playing);
    key(tk::Key::Escape);
    h.frames(2);
    ASSERT_FALSE(e().modal_open());
    e().tour.step = 1;
    key(tk::Key::Space);
    EXPECT_FALSE(e().playback.playing);
    e().tour.step = 0;
    key(tk::Key::Space);
    EXPECT_TRUE(e().playback.playing);
}

TEST_F(EditingScreen, DeleteRemovesTheSelectedSegmentOnlyWhileTheTimelineHasTheFocus) {
    core::Manifest m = core::testing::plain_manifest(4);
    m.splits = {sec(2)};
    open({1160, 750}, m);
    e().clip->seek_output(sec(1));
    h.frame();
    const Tick before = e().clip->project.manifest.edited_duration();
    key(tk::Key::Delete);
    h.frame();
    EXPECT_EQ(e().clip->project.manifest.edited_duration(), before);
    // A press in the lanes gives them the focus; Delete then removes the segment under the playhead.
    const tk::Rect t = e().editor_geometry.timeline;
    h.click({t.min.x + 400, t.min.y + 62});
    key(tk::Key::Delete);
    h.frame();
    EXPECT_EQ(e().clip->project.manifest.edited_duration(), sec(2));
}

TEST_F(EditingScreen, AnEditWithADeadlineBecomesOneUndoStepAtTheDeadlineOrAKey) {
    open({1160, 750});
    for (const bool by_key : {false, true}) {
        SCOPED_TRACE(by_key);
        const std::size_t steps = e().clip->history().undo_list().size();
        core::Trim trim{sec(0.5 + (by_key ? 0.5 : 0)), sec(3)};
        ASSERT_TRUE(e().clip->trim(trim.start, trim.end).has_value());
        e().clip->commit_at = h.clock.now() + 1.0;
        h.frames(3);
        EXPECT_EQ(e().clip->history().undo_list().size(), steps);
        if (by_key)
            key(tk::Key::Escape);
        else
            h.clock.advance(1.0);
        h.frame();
        EXPECT_FALSE(e().clip->commit_at.has_value());
        EXPECT_EQ(e().clip->history().undo_list().size(), steps + 1);
    }
}

TEST_F(EditingScreen, SixteenTracksOrADialogDisableVoiceoverAndSixteenTheAddTrackButton) {
    for (const std::size_t tracks : {std::size_t(15), std::size_t(16)}) {
        SCOPED_TRACE(tracks);
        core::Manifest m = core::testing::plain_manifest(4);
        for (std::size_t i = 0; i < tracks; ++i) m.audio.push_back(core::testing::audio_track("voice.wav", 4));
        Harness fresh;
        TempDir folder;
        long_bundle(folder.path() / "Tracks.orvoplenk", m);
        ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                     "-t", "4", "-c:a", "pcm_s16le", (folder.path() / "Tracks.orvoplenk" / "voice.wav").string()})
                      .status,
                  0);
        fresh.start({1160, 750});
        ASSERT_TRUE(fresh.editor->open(folder.path() / "Tracks.orvoplenk").has_value());
        Editor& ed = *fresh.editor;
        ed.tour.step = 0;
        ed.clip->section = inspector::Section::Audio;
        fresh.frames(3);
        EXPECT_EQ(ed.editor_geometry.record_voiceover_enabled, tracks < 16);
        EXPECT_EQ(ed.editor_geometry.add_audio_track_enabled, tracks < 16);
        ASSERT_TRUE(ed.run(Command::CommandMenu).has_value());
        fresh.frame();
        EXPECT_FALSE(ed.editor_geometry.record_voiceover_enabled);
    }
}

TEST_F(EditingScreen, TimeFieldShowsAndTakesTypedTimesAndTypingKeepsSpaceAway) {
    open({1160, 750}, core::testing::plain_manifest(70));
    e().clip->seek_output(sec(62.5));
    h.frame();
    EXPECT_EQ(e().editor_geometry.time_text, "01:02.500");
    e().clip->seek_output(Tick{0});
    h.frame();
    EXPECT_EQ(e().editor_geometry.time_text, "00:00.000");
    // Double-click to type; Space goes into the text, not to playback.
    double_click(e().editor_geometry.time_field.center());
    ASSERT_TRUE(e().time_edit.has_value());
    key(tk::Key::A, tk::Modifiers{.ctrl = true});
    type("1:05,5");
    EXPECT_EQ(e().time_edit.value_or(""), "1:05,5");
    // Space as a keyboard sends it: the key and its text.
    h.rt->inject(tk::KeyEvent{tk::Key::Space, true, false, {}});
    h.rt->inject(tk::TextEvent{" "});
    h.rt->inject(tk::KeyEvent{tk::Key::Space, false, false, {}});
    ASSERT_TRUE(h.frame());
    EXPECT_EQ(e().time_edit.value_or(""), "1:05,5 ");
    EXPECT_FALSE(e().playback.playing);
    key(tk::Key::Backspace);
    key(tk::Key::Enter);
    h.frames(2);
    EXPECT_FALSE(e().time_edit.has_value());
    EXPECT_EQ(e().clip->playhead, sec(65.5));
    EXPECT_EQ(e().editor_geometry.time_text, "01:05.500");
}

TEST_F(EditingScreen, OriginalRecordingViewShowsAndSetsSourceTime) {
    core::Manifest m = core::testing::plain_manifest(70);
    m.removed = {core::Trim{sec(10), sec(20)}};
    open({1160, 750}, m);
    e().clip->source_view = true;
    e().clip->seek_output(sec(15));  // source 25 s
    h.frame();
    EXPECT_EQ(e().editor_geometry.time_text, "00:25.000");
    double_click(e().editor_geometry.time_field.center());
    ASSERT_TRUE(e().time_edit.has_value());
    key(tk::Key::A, tk::Modifiers{.ctrl = true});
    type("69.9");
    key(tk::Key::Enter);
    h.frames(2);
    const Tick edited = e().clip->project.manifest.edited_duration();
    EXPECT_EQ(edited, sec(60));
    EXPECT_LE(e().clip->playhead, edited);
    EXPECT_EQ(e().clip->playhead, sec(59.9));
    EXPECT_EQ(e().clip->source_playhead, sec(69.9));
}

TEST_F(EditingScreen, TourBarNextDuringPlaybackStopsItAndWalksTheEditorSteps) {
    open({1160, 750});
    e().tour.apply(3, nullptr);
    h.frames(2);
    EXPECT_EQ(onboarding::last_bar().summary, "Screen");
    const std::vector<std::uint64_t> walk{4, 8, 5, 9, 6};
    for (const std::uint64_t next : walk) {
        key(tk::Key::Space);
        // The tour's steps 3 to 9 keep the keys; the bar's Next stops the playback.
        const auto& buttons = onboarding::last_bar().buttons;
        const auto it = std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return b.first == "next"; });
        ASSERT_NE(it, buttons.end());
        ASSERT_TRUE(e().playback.playing) << next;
        h.click(it->second.center());
        EXPECT_EQ(e().tour.step, next);
        EXPECT_FALSE(e().playback.playing);
    }
    // Finish ends the tour and the bar.
    const auto& buttons = onboarding::last_bar().buttons;
    const auto it = std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return b.first == "next"; });
    ASSERT_NE(it, buttons.end());
    h.click(it->second.center());
    EXPECT_EQ(e().tour.step, 0u);
    h.frame();
    EXPECT_FLOAT_EQ(onboarding::last_bar().panel.height(), 0);
}

}  // namespace
}  // namespace orvo::ui::shell
