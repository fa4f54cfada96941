// The editing screen of the editor in this process on Xvfb, over bundles made
// by ffmpeg: the areas' geometry by the window's size, the keys, the time
// field, the clock's repaints, the tour's bar, the element toolbar with the
// drawing of an element and the rules that drop an armed tool, and the
// camera, element and caption handles on the preview, with a fixed clock and
// injected input.

#include "orvo_ui/shell/editor.hpp"

#include "orvo_ui/camera/camera.hpp"
#include "orvo_ui/editor/layout.hpp"
#include "orvo_ui/elements/toolbar.hpp"
#include "orvo_ui/inspector/canvas_palette.hpp"
#include "orvo_ui/onboarding/editor.hpp"
#include "orvo_ui/shell/onboarding.hpp"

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

// A bundle with a screen movie (64 x 48 unless told) of `seconds` at 2 frames per second and the manifest.
void long_bundle(const std::filesystem::path& folder, const core::Manifest& m, const std::string& movie = "64x48") {
    std::filesystem::create_directories(folder);
    const int seconds = int(std::ceil(m.duration.to_seconds()));
    const auto made = test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + movie + ":rate=2",
                                         "-frames:v", std::to_string(seconds * 2), "-c:v", "libx264", "-pix_fmt",
                                         "yuv420p", "-g", "4", (folder / "screen.mp4").string()});
    ASSERT_EQ(made.status, 0);
    std::ofstream(folder / "telemetry.jsonl");
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

tk::Vec2 middle_of(const tk::AccessInfo& a) { return {(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2}; }

class EditingScreen : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    // Starts the editor at this size with the bundle of `m` open.
    void open(tk::Vec2 size, const core::Manifest& m = core::testing::plain_manifest(4),
              const std::string& movie = "64x48") {
        long_bundle(projects.path() / "Demo.orvoplenk", m, movie);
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
    // A press at `from`, a move to `to` in `steps` frames, and the release there.
    void drag(tk::Vec2 from, tk::Vec2 to, int steps = 6) {
        h.rt->inject(tk::PointerMoved{from});
        h.frame();
        h.rt->inject(tk::ButtonEvent{from, tk::PointerButton::Primary, true, {}});
        h.frame();
        for (int i = 1; i <= steps; ++i) {
            const float k = float(i) / float(steps);
            h.rt->inject(tk::PointerMoved{{from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k}});
            h.frame();
        }
        h.rt->inject(tk::ButtonEvent{to, tk::PointerButton::Primary, false, {}});
        h.frames(2);
    }
    // The widget the last frame reported under this label (and role) whose
    // rectangle lies inside `within`; none when absent.
    const tk::AccessInfo* widget(const std::string& label, std::optional<tk::AccessRole> role = {},
                                 std::optional<tk::Rect> within = {}) {
        for (const tk::AccessInfo& a : h.rt->context().access_records()) {
            if (a.label != label || (role && a.role != *role)) continue;
            if (within && !(within->contains(a.min) && within->contains(a.max))) continue;
            return &a;
        }
        return nullptr;
    }
    // The inspector open on this section, drawn.
    void show_section(inspector::Section section) {
        e().clip->section = section;
        e().inspector_visible = true;
        h.frames(2);
    }
    // A click in the middle of the widget of this label that the last frame reported.
    void press(const std::string& label) {
        const tk::AccessInfo* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        h.click(middle_of(*w));
    }
    // In the light and then the dark theme: the frame on the sheet (its label
    // after `name`) and the canvas fill of that theme at `at`.
    void expect_canvas_fill(test_support::ContactSheet& sheet, const std::string& name, tk::Vec2 at) {
        for (const bool dark : {false, true}) {
            h.rt->context().set_theme_preference(dark ? tk::ThemePreference::Dark : tk::ThemePreference::Light);
            h.frames(2);
            sheet.add(name + (dark ? "dark" : "light"), h.rt->last_frame());
            const tk::Color32 want = dark ? editor::kCanvasDark : editor::kCanvasLight;
            const auto px = h.rt->last_frame().at(std::uint32_t(at.x), std::uint32_t(at.y));
            EXPECT_EQ(px[0], want.r) << dark;
            EXPECT_EQ(px[1], want.g) << dark;
            EXPECT_EQ(px[2], want.b) << dark;
        }
    }
    TempDir projects;
    Harness h;
};

core::Graphic rectangle_at(double x) {
    core::Graphic g;
    g.kind = core::GraphicKind{core::GraphicKind::Rectangle{}};
    g.range = core::Trim{Tick{0}, sec(4)};
    g.a = core::Point{x, 0.1};
    g.b = core::Point{x + 0.004, 0.2};
    g.stroke = 0.01f;
    return g;
}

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
    expect_canvas_fill(sheet, "", {area.min.x + 6, area.center().y});
}

// A canvas larger than its place on the screen is composed at the size it is shown at and drawn
// there texel for pixel, also after the window changed size; a canvas smaller than its place
// is composed at its own size (and stretched).
TEST_F(EditingScreen, APreviewSmallerThanItsCanvasIsComposedAtItsShownSizeAndDrawnOneToOne) {
    open({1160, 750}, core::testing::plain_manifest(4), "1280x720");
    h.rt->set_read_back(true);
    test_support::ContactSheet sheet("orvo-ui-editing-screen-shown-size");
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{1000, 640}}) {
        h.resize(size.x, size.y);
        h.frames(2);
        const tk::Rect frame = e().editor_geometry.canvas;
        const render::Compositor& compositor = e().clip->compositor();
        const std::uint32_t w = compositor.canvas_width(), h_px = compositor.canvas_height();
        const std::string what = std::to_string(int(size.x)) + " x " + std::to_string(int(size.y));
        EXPECT_EQ(w, std::uint32_t(std::lround(frame.width()))) << what;
        EXPECT_EQ(h_px, std::uint32_t(std::lround(frame.height()))) << what;
        ASSERT_LT(w, 1280u) << what;
        sheet.add("editing screen " + what, h.rt->last_frame());
        // The window shows the composed frame's texels unchanged (its outline aside).
        std::vector<std::uint8_t> composed(std::size_t{w} * h_px * 4);
        ASSERT_TRUE(compositor.read_rgba(composed).has_value());
        const int x0 = int(std::lround(frame.min.x)), y0 = int(std::lround(frame.min.y));
        long differing = 0;
        for (std::uint32_t y = 2; y + 2 < h_px; ++y)
            for (std::uint32_t x = 2; x + 2 < w; ++x) {
                const auto shown = h.rt->last_frame().at(std::uint32_t(x0) + x, std::uint32_t(y0) + y);
                const std::uint8_t* want = &composed[(std::size_t{y} * w + x) * 4];
                differing += shown[0] != want[0] || shown[1] != want[1] || shown[2] != want[2];
            }
        EXPECT_EQ(differing, 0) << what;
        // A frame handed out is still the canvas's.
        const auto whole = e().clip->frame_rgba();
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->size(), std::size_t{1280} * 720 * 4);
    }
}

TEST_F(EditingScreen, APreviewLargerThanItsCanvasIsComposedAtTheCanvasSize) {
    open({1160, 750});
    EXPECT_EQ(e().clip->compositor().canvas_width(), e().clip->canvas.first);
    EXPECT_EQ(e().clip->compositor().canvas_height(), e().clip->canvas.second);
    EXPECT_GT(e().editor_geometry.canvas.width(), float(e().clip->canvas.first));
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

// The transport's icon-only buttons carry their names, hover texts and states to assistive
// technology, at the rectangles they are drawn in, and a press found by name works.
TEST_F(EditingScreen, TheTransportsIconButtonsAreNamedWhereTheyAreDrawn) {
    open({1160, 750});
    const auto& g = e().editor_geometry;
    const struct {
        const char* name;
        tk::Rect rect;
        const char* hover_part;
    } buttons[] = {
        {"Go to start", g.go_to_start, "first frame"},
        {"Previous frame", g.previous_frame, "Previous frame"},
        {"Play", g.play, "Play / pause"},
        {"Next frame", g.next_frame, "Next frame"},
        {"Record voiceover", g.record_voiceover, "microphone"},
    };
    for (const auto& b : buttons) {
        const tk::AccessInfo* w = widget(b.name, tk::AccessRole::Button);
        ASSERT_NE(w, nullptr) << b.name;
        EXPECT_EQ(w->min.x, b.rect.min.x) << b.name;
        EXPECT_EQ(w->min.y, b.rect.min.y) << b.name;
        EXPECT_EQ(w->max.x, b.rect.max.x) << b.name;
        EXPECT_EQ(w->max.y, b.rect.max.y) << b.name;
        EXPECT_GT(b.rect.max.x - b.rect.min.x, 0) << b.name;
        EXPECT_NE(w->description.find(b.hover_part), std::string::npos) << b.name << ": " << w->description;
        EXPECT_TRUE(w->enabled) << b.name;
    }
    EXPECT_EQ(widget("Pause", tk::AccessRole::Button), nullptr);
    press("Play");
    EXPECT_TRUE(e().playback.playing);
    h.frame();
    const tk::AccessInfo* pause = widget("Pause", tk::AccessRole::Button);
    ASSERT_NE(pause, nullptr);
    EXPECT_TRUE(pause->selected);
    EXPECT_EQ(widget("Play", tk::AccessRole::Button), nullptr);
    press("Pause");
    EXPECT_FALSE(e().playback.playing);
}

// After a press in the lanes, on the ruler or on a backdrop swatch, each Right Arrow steps one frame:
// the arrows never move the keyboard focus away from the lanes, and a widget focused by the
// pointer does not take them.
TEST_F(EditingScreen, EveryRightArrowStepsAFrameAfterAPressOnTheLanesTheRulerOrASwatch) {
    open({1160, 750});
    const tk::Rect t = e().editor_geometry.timeline;
    const std::string swatch(inspector::canvas_palette::kSwatches[1].name.get());
    for (const char* where : {"lanes", "ruler", "swatch"}) {
        SCOPED_TRACE(where);
        const std::string_view w(where);
        // The ruler is the lanes' first row, the screen lane the next.
        if (w == "lanes") h.click({t.min.x + 400, t.min.y + 84});
        if (w == "ruler") h.click({t.min.x + 400, t.min.y + 52});
        if (w == "swatch") {
            show_section(inspector::Section::Background);
            press(swatch);
        }
        e().clip->seek_output(Tick());
        h.frames(2);
        const Tick start = e().clip->playhead;
        std::vector<Tick> seen;
        for (int i = 0; i < 4; ++i) {
            key(tk::Key::ArrowRight);
            h.frames(4);
            seen.push_back(e().clip->playhead);
        }
        for (int i = 1; i < 4; ++i) EXPECT_GT(seen[i], seen[i - 1]) << "press " << i + 1;
        EXPECT_GT(seen[0], start);
    }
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

// A step's body that names the drawing gesture's key names the key it is on this
// desktop (Alt by default), as the tour's cards do, in both languages.
TEST_F(EditingScreen, TourBarNamesTheDrawingGestureByItsKeyHere) {
    open({1160, 750});
    int naming = 0;
    for (const Language::Value language : {Language::English, Language::Ukrainian}) {
        Language::activate(language);
        for (const std::uint64_t step : {3, 4, 5, 6, 8, 9}) {
            e().tour.apply(step, nullptr);
            h.frames(2);
            std::string shown;
            for (const auto& placed : h.rt->context().placed_texts()) shown += placed.text + " ";
            EXPECT_EQ(shown.find("Option"), std::string::npos) << step << ": " << shown;
            if (std::string(shell::tour_body_text(step).get()).find("Option") == std::string::npos) continue;
            ++naming;
            EXPECT_NE(shown.find("Alt"), std::string::npos) << step << ": " << shown;
        }
    }
    EXPECT_EQ(naming, 2);
    Language::activate(Language::English);
}

TEST_F(EditingScreen, ElementToolbarIsA58PointPanelAboveThePreviewFilledLikeTheCanvas) {
    open({1160, 750});
    const tk::Rect bar = e().editor_geometry.element_toolbar;
    EXPECT_FLOAT_EQ(bar.height(), editor::kElementToolbarHeight);
    EXPECT_LE(bar.max.y, e().editor_geometry.canvas_area.min.y + 0.01f);
    EXPECT_FLOAT_EQ(bar.max.x, e().editor_geometry.canvas_area.max.x);
    ASSERT_NE(widget("Rectangle", tk::AccessRole::Button, bar), nullptr);
    test_support::ContactSheet sheet("orvo-ui-editing-screen-toolbar");
    h.rt->set_read_back(true);
    // Left of the centred tool strip, inside the panel's margin.
    expect_canvas_fill(sheet, "element toolbar, ", {bar.min.x + 4, bar.center().y});
}

TEST_F(EditingScreen, ARectangleArmedInThePaletteIsDrawnOnThePreviewAsOneUndoStep) {
    open({1160, 750});
    const core::Manifest before = e().clip->project.manifest;
    const std::size_t steps = e().clip->history().undo_list().size();
    const tk::AccessInfo* tool = widget("Rectangle", tk::AccessRole::Button, e().editor_geometry.element_toolbar);
    ASSERT_NE(tool, nullptr);
    h.click(middle_of(*tool));
    ASSERT_TRUE(e().clip->placement.has_value());
    EXPECT_EQ(e().clip->placement->kind.type(), core::GraphicKind::Type::rectangle);
    // The canvas shows the tool's hint while nothing is drawn yet.
    EXPECT_NE(widget("Drag to draw a rectangle · Shift for a square · Esc for selection"), nullptr);
    const tk::Rect canvas = e().editor_geometry.canvas;
    const tk::Vec2 from{canvas.center().x - 60, canvas.center().y - 40};
    drag(from, {from.x + 120, from.y + 80});
    const auto& graphics = e().clip->project.manifest.graphics;
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].kind.type(), core::GraphicKind::Type::rectangle);
    EXPECT_NEAR(graphics[0].b.x - graphics[0].a.x, 120.0 / canvas.width(), 0.01);
    EXPECT_NEAR(graphics[0].b.y - graphics[0].a.y, 80.0 / canvas.height(), 0.01);
    EXPECT_EQ(e().clip->selected_graphic, std::optional<std::size_t>(0));
    test_support::ContactSheet sheet("orvo-ui-editing-screen-placement");
    h.rt->set_read_back(true);
    h.frame();
    sheet.add("rectangle drawn with the armed tool", h.rt->last_frame());
    // The tool stays armed; the drawing is one undo step that gives the manifest back.
    EXPECT_TRUE(e().clip->placement.has_value());
    ASSERT_EQ(e().clip->history().undo_list().size(), steps + 1);
    ASSERT_TRUE(e().run(Command::Undo).has_value());
    EXPECT_EQ(e().clip->project.manifest, before);
}

TEST_F(EditingScreen, APendingPlacementIsDroppedByVEscapePlaybackFocusLossAfterThePressAndTheLimit) {
    const core::GraphicKind kind{core::GraphicKind::Rectangle{}};
    const auto arm = [&] {
        e().clip->placement = elements::toolbar::armed(kind);
        h.frame();
        ASSERT_TRUE(e().clip->placement.has_value());
    };
    open({1160, 750});
    const tk::Rect canvas = e().editor_geometry.canvas;
    const struct {
        const char* name;
        std::function<void()> act;
        bool dropped;
    } cases[] = {
        {"V", [&] { key(tk::Key::V); }, true},
        {"Escape", [&] { key(tk::Key::Escape); }, true},
        {"Space starts playback", [&] { key(tk::Key::Space); }, true},
        {"focus loss before a press", [&] {
             h.rt->inject(tk::FocusEvent{false});
             h.frame();
             h.rt->inject(tk::FocusEvent{true});
             h.frame();
         }, false},
        {"focus loss during the drag", [&] {
             const tk::Vec2 at = canvas.center();
             h.rt->inject(tk::PointerMoved{at});
             h.frame();
             h.rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, true, {}});
             h.frame();
             for (int i = 1; i <= 4; ++i) {
                 h.rt->inject(tk::PointerMoved{{at.x + 10.0f * float(i), at.y + 8.0f * float(i)}});
                 h.frame();
             }
             ASSERT_TRUE(e().clip->placement && e().clip->placement->dragging);
             h.rt->inject(tk::FocusEvent{false});
             h.frame();
             h.rt->inject(tk::ButtonEvent{at, tk::PointerButton::Primary, false, {}});
             h.rt->inject(tk::FocusEvent{true});
             h.frames(2);
         }, true},
        {"a dialog opens", [&] {
             ASSERT_TRUE(e().run(Command::CommandMenu).has_value());
             h.frame();
         }, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        if (e().modal_open()) {
            key(tk::Key::Escape);
            h.frames(2);
        }
        e().playback.stop();
        h.frame();
        arm();
        k.act();
        EXPECT_EQ(!e().clip->placement.has_value(), k.dropped);
        EXPECT_TRUE(e().clip->project.manifest.graphics.empty());
    }
    // V typed into the time field goes into the text and keeps the tool.
    key(tk::Key::Escape);
    h.frames(2);
    e().playback.stop();
    arm();
    double_click(e().editor_geometry.time_field.center());
    ASSERT_TRUE(e().time_edit.has_value());
    key(tk::Key::V);
    EXPECT_TRUE(e().clip->placement.has_value());
}

TEST_F(EditingScreen, AnArmedToolIsDroppedAtSixtyFourElementsAndAreaToolsWhileTheScreenIsHidden) {
    core::Manifest m = core::testing::plain_manifest(4);
    for (std::size_t i = 0; i < 63; ++i) m.graphics.push_back(rectangle_at(0.01 * double(i)));
    open({1160, 750}, m);
    // At 63 the tool stays; the 64th element drawn with it drops it.
    e().clip->placement = elements::toolbar::armed(core::GraphicKind{core::GraphicKind::Rectangle{}});
    h.frame();
    ASSERT_TRUE(e().clip->placement.has_value());
    const tk::Rect canvas = e().editor_geometry.canvas;
    drag({canvas.center().x - 40, canvas.center().y - 30}, {canvas.center().x + 40, canvas.center().y + 30});
    ASSERT_EQ(e().clip->project.manifest.graphics.size(), 64u);
    EXPECT_FALSE(e().clip->placement.has_value());
    EXPECT_FALSE(e().enabled(Command::BlurArea));
    ASSERT_TRUE(e().run(Command::Undo).has_value());
    ASSERT_EQ(e().clip->project.manifest.graphics.size(), 63u);
    // A hidden screen drops an area tool but keeps a canvas shape.
    core::Style hidden = e().clip->project.manifest.style;
    hidden.hide_screen = true;
    ASSERT_TRUE(e().clip->style(hidden).has_value());
    for (const bool area : {true, false}) {
        e().clip->placement = elements::toolbar::armed(area ? core::GraphicKind{core::GraphicKind::Spotlight{}}
                                                            : core::GraphicKind{core::GraphicKind::Ellipse{}});
        h.frame();
        EXPECT_EQ(e().clip->placement.has_value(), !area);
    }
}

TEST_F(EditingScreen, TheCameraOverlayIsDraggedOnTheEditorPreview) {
    core::Manifest m = core::testing::plain_manifest(4);
    m.camera = core::testing::camera_track("cam.mp4", 4);
    std::filesystem::create_directories(projects.path() / "Demo.orvoplenk");
    ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=10", "-t", "4",
                                 "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                 (projects.path() / "Demo.orvoplenk" / "cam.mp4").string()})
                  .status,
              0);
    open({1160, 750}, m);
    e().clip->seek_output(sec(1));
    h.frames(2);
    const tk::Rect canvas = e().editor_geometry.canvas;
    ASSERT_NE(widget("Drag the camera to reposition it", {}, canvas), nullptr);
    const core::Manifest before = e().clip->project.manifest;
    const std::size_t steps = e().clip->history().undo_list().size();
    const tk::Rect box = camera::overlay_box(canvas, before.style.overlay);
    drag(box.center(), {box.center().x - 120, box.center().y - 60});
    const core::CameraOverlay& moved = e().clip->project.manifest.style.overlay;
    EXPECT_NE(moved, before.style.overlay);
    EXPECT_EQ(moved.size, before.style.overlay.size);
    const tk::Rect now = camera::overlay_box(canvas, moved);
    EXPECT_NEAR(now.center().x, box.center().x - 120, 2);
    EXPECT_NEAR(now.center().y, box.center().y - 60, 2);
    ASSERT_EQ(e().clip->history().undo_list().size(), steps + 1);
    ASSERT_TRUE(e().run(Command::Undo).has_value());
    EXPECT_EQ(e().clip->project.manifest, before);
}

TEST_F(EditingScreen, TheCaptionHandleOverTheShownCaptionPausesAndOpensCaptions) {
    core::Manifest m = core::testing::plain_manifest(4);
    m.captions = {core::Caption{{}, core::Trim{Tick{0}, sec(4)}, "Hello there"}};
    open({1160, 750}, m);
    e().clip->section = inspector::Section::Clip;
    e().inspector_visible = false;
    key(tk::Key::Space);
    ASSERT_TRUE(e().playback.playing);
    h.frames(2);
    const tk::AccessInfo* handle = widget("Position", tk::AccessRole::Button, e().editor_geometry.canvas);
    ASSERT_NE(handle, nullptr);
    h.click(middle_of(*handle));
    EXPECT_FALSE(e().playback.playing);
    EXPECT_EQ(e().clip->section, inspector::Section::Captions);
    EXPECT_TRUE(e().inspector_visible);
}

TEST_F(EditingScreen, LoopCaptionRepeatsItsRangeUntilTheCaptionsSectionIsLeft) {
    core::Manifest m = core::testing::plain_manifest(4);
    m.captions = {core::Caption{{}, core::Trim{sec(1), sec(2)}, "Hello there"}};
    open({1160, 750}, m);
    show_section(inspector::Section::Captions);
    press("Loop caption");
    ASSERT_TRUE(e().playback.playing);
    // 1.5 s of clock later the playhead has come round inside the caption's second.
    for (int i = 0; i < 75; ++i) h.frame();
    EXPECT_TRUE(e().playback.playing);
    EXPECT_GE(e().clip->playhead, sec(1));
    EXPECT_LT(e().clip->playhead, sec(2));
    EXPECT_NE(widget("Stop loop"), nullptr);
    // Another section ends the loop and the playback.
    e().clip->section = inspector::Section::Clip;
    h.frames(2);
    EXPECT_FALSE(e().playback.playing);
    EXPECT_FALSE(e().clip->transcript.looping.has_value());
    EXPECT_FALSE(e().clip->loop_range.has_value());
}

TEST_F(EditingScreen, AnElementOnThePreviewIsPickedAndMovedAsOneUndoStep) {
    core::Manifest m = core::testing::plain_manifest(4);
    core::Graphic g = rectangle_at(0.3);
    g.b = core::Point{0.5, 0.5};
    m.graphics = {g};
    open({1160, 750}, m);
    e().clip->section = inspector::Section::Clip;
    h.frame();
    const tk::Rect canvas = e().editor_geometry.canvas;
    const core::Manifest before = e().clip->project.manifest;
    const std::size_t steps = e().clip->history().undo_list().size();
    const tk::Vec2 body{canvas.min.x + canvas.width() * 0.4f, canvas.min.y + canvas.height() * 0.3f};
    drag(body, {body.x + 40, body.y + 20});
    const core::Graphic& moved = e().clip->project.manifest.graphics.at(0);
    EXPECT_NEAR(moved.a.x - g.a.x, 40.0 / canvas.width(), 0.005);
    EXPECT_NEAR(moved.a.y - g.a.y, 20.0 / canvas.height(), 0.005);
    EXPECT_NEAR(moved.b.x - moved.a.x, g.b.x - g.a.x, 1e-6);
    EXPECT_EQ(e().clip->selected_graphic, std::optional<std::size_t>(0));
    EXPECT_EQ(e().clip->section, inspector::Section::ElementProperties);
    ASSERT_EQ(e().clip->history().undo_list().size(), steps + 1);
    ASSERT_TRUE(e().run(Command::Undo).has_value());
    EXPECT_EQ(e().clip->project.manifest, before);
}

// The Captions section looks for the recogniser where the editor's speech set-up says.
TEST_F(EditingScreen, GenerateCaptionsSearchesTheEditorsRecogniserFoldersWithAStandInRecogniser) {
    core::Manifest m = core::testing::plain_manifest(4);
    m.audio.push_back(core::testing::audio_track("voice.wav", 4));
    std::filesystem::create_directories(projects.path() / "Demo.orvoplenk");
    ASSERT_EQ(test_support::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                 "-t", "4", "-c:a", "pcm_s16le", (projects.path() / "Demo.orvoplenk" / "voice.wav").string()})
                  .status,
              0);
    open({1160, 750}, m);
    TempDir tools;
    e().speech.search.recognizer_folders = {tools.path()};
    e().speech.search.path_folders = std::vector<std::filesystem::path>{};
    show_section(inspector::Section::Captions);
    // Nothing in the folder: the installation hint, and no model is asked for.
    press("Generate captions");
    h.frame();
    EXPECT_NE(widget("Installation guide"), nullptr);
    EXPECT_TRUE(h.dialog->requests().empty());
    // A stand-in recogniser there: the search finds it and the start goes on to ask for a model.
    {
        std::ofstream(tools.path() / "whisper-cli") << "#!/bin/sh\nexit 1\n";
        std::filesystem::permissions(tools.path() / "whisper-cli", std::filesystem::perms::owner_all);
    }
    h.dialog->answer(std::nullopt);
    press("Generate captions");
    h.frame();
    EXPECT_EQ(h.dialog->requests().size(), 1u);
    EXPECT_FALSE(e().clip->caption_job.has_value());
}

TEST_F(EditingScreen, TheRedactCommandArmsTheToolThatDrawsOnTheScreenRecording) {
    open({1160, 750});
    ASSERT_TRUE(e().enabled(Command::RedactArea));
    ASSERT_TRUE(e().run(Command::RedactArea).has_value());
    h.frame();
    ASSERT_TRUE(e().clip->placement.has_value());
    const tk::Rect canvas = e().editor_geometry.canvas;
    drag({canvas.center().x - 30, canvas.center().y - 20}, {canvas.center().x + 30, canvas.center().y + 20});
    const auto& graphics = e().clip->project.manifest.graphics;
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].kind.type(), core::GraphicKind::Type::redact);
    // Around the middle of the recording, in its own coordinates.
    EXPECT_LT(graphics[0].a.x, 0.5);
    EXPECT_GT(graphics[0].b.x, 0.5);
    EXPECT_LT(graphics[0].a.y, 0.5);
    EXPECT_GT(graphics[0].b.y, 0.5);
}

}  // namespace
}  // namespace orvo::ui::shell
