// The source lanes view and its camera rows on Xvfb: a session over a bundle
// written by the test, drawn by timeline::lanes with the source view on;
// input injected through the toolkit's queue, then the session, its history
// and the widget record checked, with probes at known places and a contact sheet.

#include "timeline/lanes_fixture.hpp"

#include "orvo_ui/annotations/annotations.hpp"
#include "orvo_ui/audio_lane/audio_lane.hpp"
#include "orvo_ui/filmstrip/filmstrip.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using namespace testing;
using clip::testing::Bundle;
using core::testing::sec;
using inspector::Section;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

// The axis of a 1000-point window: from 166, 802 points (the 12-point right margin).
constexpr float kLeft = 166, kWidth = 802;
const Tick kMs = Tick::from_units(1, 1000);

float x_of(double seconds, double duration = 30) { return kLeft + kWidth * float(seconds / duration); }

core::ZoomKeyframe key(double at) { return core::ZoomKeyframe{false, sec(at), 2, core::ZoomTarget::point({0.5, 0.5})}; }

// The camera body in the widget record: a button right of the header column.
const tk::AccessInfo* camera_block(Screen& s, const std::string& label) {
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label && a.role == tk::AccessRole::Button && a.min.x >= kLeft - 1) return &a;
    return nullptr;
}
const tk::AccessInfo* toggle(Screen& s, const std::string& label) {
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label && a.role == tk::AccessRole::Toggle) return &a;
    return nullptr;
}
// Copies of the records with this label and role, left to right as drawn.
std::vector<tk::AccessInfo> records(Screen& s, const std::string& label, tk::AccessRole role) {
    std::vector<tk::AccessInfo> out;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label && a.role == role) out.push_back(a);
    return out;
}

// The colour that thumbnail tile `i` shows when a 6 s second_colour_movie's
// media from..to (seconds) is painted over r: 12 slots of half a second,
// each tile the slot of its visible middle; none when that middle lies
// within 0.1 s of a change of colour.
std::optional<std::uint32_t> tile_colour(const tk::Rect& r, double from, double to, int i) {
    const float tile = 1.78f * r.height();
    const float left = r.min.x + float(i) * tile;
    const float mid = (left + std::min(left + tile, r.max.x)) / 2;
    const double t = from + (to - from) * double(mid - r.min.x) / double(r.width());
    if (std::abs(t - std::round(t)) < 0.1) return std::nullopt;
    return tinted(kSecondColours[std::size_t(std::clamp(int(std::floor(t)), 0, 5))]);
}

class SourceLanes : public testing::LanesTest {
protected:
    void open(const core::Manifest& m) {
        LanesTest::open(m);
        session->source_view = true;
        draw = tl->draw();
    }
    // Two frames, then the top of the view's block (the screen lane's header lies 23 points below it).
    float top(Screen& s) {
        s.frame(draw);
        s.frame(draw);
        const tk::AccessInfo* screen = toggle(s, "Screen");
        EXPECT_NE(screen, nullptr);
        return screen ? screen->min.y - 23 : 0;
    }
    // A fresh session over another manifest.
    void reopen(const core::Manifest& m) {
        tl.reset();
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
        open(m);
    }
    // A drag that must be one undo step: undone to an equal manifest, redone,
    // and undone again, so that the next drag starts from the same project.
    void one_step(Screen& s, Vec2 from, Vec2 to, const std::function<void()>& check) {
        clip::Clip& c = *session;
        const core::Manifest before = c.project.manifest;
        const std::size_t steps = c.history().undo_list().size();
        drag(s, from, to, draw);
        check();
        EXPECT_EQ(c.history().undo_list().size(), steps + 1);
        const core::Manifest after = c.project.manifest;
        ASSERT_TRUE(undo(c).has_value());
        EXPECT_EQ(c.project.manifest, before);
        ASSERT_TRUE(clip::testing::redo(c).has_value());
        EXPECT_EQ(c.project.manifest, after);
        ASSERT_TRUE(undo(c).has_value());
        s.frame(draw);
        EXPECT_TRUE(tl->error.empty()) << tl->error;
    }
    // Starts the session's filmstrips and draws until each has every
    // thumbnail; `draw` then uploads waiting thumbnails before the lanes.
    void start_strips(Screen& s) {
        clip::Clip& c = *session;
        filmstrip::Strips strips = filmstrip::start_all(c.project, {});
        c.screen_strip = std::move(strips.screen);
        c.camera_strips = std::move(strips.cameras);
        draw = [this, lanes = tl->draw()](tk::Ui& ui) {
            session->screen_strip.update(ui.ctx());
            for (filmstrip::Strip& strip : session->camera_strips) strip.update(ui.ctx());
            lanes(ui);
        };
        auto receiving = [&] {
            return c.screen_strip.receiving() ||
                   std::any_of(c.camera_strips.begin(), c.camera_strips.end(), [](const filmstrip::Strip& st) { return st.receiving(); });
        };
        for (int i = 0; i < 3000 && receiving(); ++i) {
            s.frame(draw);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(receiving());
    }
    // The thumbnails' textures belong to the window: they go inside one of its frames.
    void drop_strips(Screen& s) {
        s.frame([this, lanes = tl->draw()](tk::Ui& ui) {
            session->screen_strip = filmstrip::Strip{};
            session->camera_strips.clear();
            lanes(ui);
        });
    }
    std::function<void(tk::Ui&)> draw;
};

TEST_F(SourceLanes, TrimHandlesStopShortOfEachOtherAndEachDragIsOneUndoStep) {
    Screen s({1000, 400});
    open(core::testing::plain_manifest(30));
    clip::Clip& c = *session;
    const float y = top(s) + 40;
    // Without a trim the handles sit at both ends. The start handle dragged past the end stops 1 ms before it.
    one_step(s, {kLeft + 1, y}, {995, y}, [&] {
        ASSERT_TRUE(c.project.manifest.trim.has_value());
        EXPECT_EQ(*c.project.manifest.trim, (core::Trim{sec(30) - kMs, sec(30)}));
        EXPECT_FALSE(tl->playing);
    });
    // The end handle dragged below 0 stops 1 ms after the start.
    one_step(s, {kLeft + kWidth - 1, y}, {5, y}, [&] { EXPECT_EQ(*c.project.manifest.trim, (core::Trim{Tick::zero(), kMs})); });
    // A handle dragged to a time inside the recording lands there.
    one_step(s, {kLeft + 1, y}, {x_of(6), y}, [&] {
        const core::Trim t = *c.project.manifest.trim;
        EXPECT_NEAR(t.start.to_seconds(), 6, 30.0 / kWidth);
        EXPECT_EQ(t.end, sec(30));
    });
}

TEST_F(SourceLanes, ClicksPickKeyframesSelectLanesAndLandOnKeptMaterial) {
    Screen s({1000, 400});
    core::Manifest m = core::testing::plain_manifest(30);
    m.removed = {{sec(10), sec(20)}};
    m.zoom = {key(5), key(25)};
    open(m);
    clip::Clip& c = *session;
    const float y0 = top(s);
    struct Case {
        const char* what;
        Vec2 at;
        Section section;
        std::optional<std::size_t> key;
        double source;  // where the source playhead lands
        bool seeked;
    };
    const Case cases[] = {
        // Within 10 points of the keyframe at 5 s, and 12 points above the zoom lane's middle.
        {"keyframe", {x_of(5) + 9, y0 + 62}, Section::Zoom, 0, 5, true},
        // Empty zoom lane: the lane, no keyframe, the pointer's time.
        {"zoom lane", {x_of(5) + 12, y0 + 74}, Section::Zoom, std::nullopt, 5 + 12 * 30.0 / kWidth, false},
        // The screen lane in the removed span: the next kept material.
        {"removed span", {x_of(15), y0 + 40}, Section::Clip, std::nullopt, 20, false},
        // The ruler selects nothing.
        {"ruler", {x_of(3), y0 + 5}, Section::Captions, std::nullopt, 3, false},
    };
    for (const Case& k : cases) {
        c.section = k.section == Section::Captions ? Section::Captions : Section::Audio;
        c.selected_key = 1;
        tl->playing = true;
        tl->seeked = false;
        s.click(k.at, draw);
        EXPECT_EQ(c.section, k.section) << k.what;
        if (k.section == Section::Zoom) {
            EXPECT_EQ(c.selected_key, k.key) << k.what;
        }
        EXPECT_NEAR(c.source_playhead.to_seconds(), k.source, 30.0 / kWidth) << k.what;
        EXPECT_FALSE(tl->playing) << k.what;
        EXPECT_EQ(tl->seeked, k.seeked) << k.what;
    }
    // A scrub across the removed span never leaves the playhead in it.
    drag(s, {x_of(5), y0 + 10}, {x_of(12), y0 + 10}, draw);
    EXPECT_EQ(c.source_playhead, sec(20));
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(SourceLanes, CutLinesOnlyBetweenKeptSpansAndAHiddenScreenKeepsItsOutline) {
    Screen s({1000, 400});
    ts::ContactSheet sheet("orvo-ui-source-lanes");
    core::Manifest m = core::testing::plain_manifest(30);
    m.removed = {{sec(10), sec(20)}};
    m.trim = core::Trim{sec(2), sec(28)};
    m.zoom = {key(5), key(25)};
    open(m);
    clip::Clip& c = *session;
    const float y0 = top(s);
    s.move_to({500, 390});
    s.frame(draw);
    s.frame(draw);
    sheet.add("trim 2..28 s, 10..20 s removed, light", s.image());
    const float lane_y = y0 + 30;
    // The white cut line at the second kept span's start, 20 s; none at the trim's start.
    EXPECT_TRUE(ts::pixel_near(s.at({std::floor(x_of(20)), lane_y}), 0xFFFFFF, 10));
    EXPECT_FALSE(ts::pixel_near(s.at({std::floor(x_of(2)) + 3, lane_y}), 0xFFFFFF, 10));
    // Kept material is filled, the removed span shows the empty lane.
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(25), lane_y}), 0xF2DCD4, 4));
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(15), lane_y}), 0xEDEDF0, 4));
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(1), lane_y}), 0xEDEDF0, 4));

    // Hiding the screen: one style edit; no fill, the accent outline stays.
    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*toggle(s, "Screen")), draw);
    s.frame(draw);
    EXPECT_TRUE(c.project.manifest.style.hide_screen);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(25), lane_y}), 0xEDEDF0, 4));
    const Vec2 outline{x_of(25), y0 + 23};  // the trimmed range's top edge
    EXPECT_TRUE(ts::pixel_near(s.at(outline), 0xA63520, 40));
    sheet.add("screen hidden: the outline without fill", s.image());

    // One kept span: no cut line where the removed span ended.
    m.removed.clear();
    reopen(m);
    top(s);
    EXPECT_TRUE(ts::pixel_near(s.at({std::floor(x_of(20)), lane_y}), 0xF2DCD4, 4));

    s.ctx().set_theme_preference(tk::ThemePreference::Dark);
    s.frame(draw);
    s.frame(draw);
    sheet.add("one kept span, dark", s.image());
}

// A 30 s recording with a 30 s camera movie; the main camera placed from 5 s for 10 s at media time `offset`.
core::Manifest with_camera(const Bundle& b, double offset = 2) {
    b.movie("cam.mp4", "32x24", 300, 10);
    core::Manifest m = core::testing::plain_manifest(30);
    m.camera = core::testing::camera_track("cam.mp4", 30);
    m.camera->edit = core::CameraEdit{sec(5), sec(offset), sec(10)};
    return m;
}

TEST_F(SourceLanes, CameraClipsMoveAndTrimWithinTheRecordingAndTheMediaOneUndoStepEach) {
    Screen s({1000, 400});
    open(with_camera(b));
    clip::Clip& c = *session;
    top(s);
    const tk::AccessInfo* block = camera_block(s, "Camera");
    ASSERT_NE(block, nullptr);
    EXPECT_NEAR(block->min.x, x_of(5), 0.5);
    EXPECT_NEAR(block->max.x, x_of(15), 0.5);
    const float y = middle(*block).y;
    auto placement = [&] { return c.project.manifest.camera->edit.value(); };
    // The body dragged far right stops with the clip starting 1 ms before the end.
    one_step(s, {x_of(5.5), y}, {999, y}, [&] {
        EXPECT_EQ(placement(), (core::CameraEdit{sec(30) - kMs, sec(2), sec(10)}));
        EXPECT_EQ(c.section, Section::Camera);
        EXPECT_FALSE(tl->playing);
        EXPECT_TRUE(tl->seeked);
    });
    // ... and far left at 0.
    one_step(s, {x_of(10), y}, {2, y}, [&] { EXPECT_EQ(placement(), (core::CameraEdit{Tick::zero(), sec(2), sec(10)})); });
    // The left edge dragged left stops where the media starts: 2 s earlier, offset 0.
    one_step(s, {x_of(5) + 2, y}, {2, y}, [&] { EXPECT_EQ(placement(), (core::CameraEdit{sec(3), Tick::zero(), sec(12)})); });
    // ... dragged right it stops 1 ms before the clip's end.
    one_step(s, {x_of(5) + 2, y}, {999, y}, [&] { EXPECT_EQ(placement(), (core::CameraEdit{sec(15) - kMs, sec(12) - kMs, kMs})); });
    // The right edge dragged left stops at 1 ms.
    one_step(s, {x_of(15) - 2, y}, {2, y}, [&] { EXPECT_EQ(placement(), (core::CameraEdit{sec(5), sec(2), kMs})); });
}

TEST_F(SourceLanes, CameraEdgesStopAtTheRecordingsStartAndTheMediasEnd) {
    Screen s({1000, 400});
    // Media time 14 s at 5 s: the media reaches back past the recording's start and ends 16 s after the clip's start.
    open(with_camera(b, 14));
    clip::Clip& c = *session;
    top(s);
    const float y = middle(*camera_block(s, "Camera")).y;
    auto placement = [&] { return c.project.manifest.camera->edit.value(); };
    one_step(s, {x_of(5) + 2, y}, {2, y}, [&] { EXPECT_EQ(placement(), (core::CameraEdit{Tick::zero(), sec(9), sec(15)})); });
    one_step(s, {x_of(15) - 2, y}, {999, y}, [&] { EXPECT_EQ(placement(), (core::CameraEdit{sec(5), sec(14), sec(16)})); });
}

TEST_F(SourceLanes, ANarrowCameraClipOnlyMovesAndShowsNoLabel) {
    Screen s({1000, 400});
    core::Manifest m = with_camera(b);
    // 0.6 s: 16 points, below the edge zones' 18.
    m.camera->edit = core::CameraEdit{sec(5), sec(2), sec(0.6)};
    open(m);
    clip::Clip& c = *session;
    top(s);
    const tk::AccessInfo block = *camera_block(s, "Camera");
    const float y = middle(block).y;
    // A drag at the block's right end moves the whole clip.
    drag(s, {block.max.x - 2, y}, {block.max.x + 98, y}, draw);
    const core::CameraEdit e = c.project.manifest.camera->edit.value();
    EXPECT_EQ(e.length, sec(0.6));
    EXPECT_NEAR(e.start.to_seconds(), 5 + 100 * 30.0 / kWidth, 30.0 / kWidth);
    // No label pill: the block colour just inside its left edge. A wide clip has the pill there.
    s.frame(draw);
    const tk::AccessInfo moved = *camera_block(s, "Camera");
    EXPECT_TRUE(ts::pixel_near(s.at({moved.min.x + 10, y}), 0x2D517A, 4));
    c.camera = 0;
    ASSERT_TRUE(c.camera_edit(core::CameraEdit{sec(5), sec(2), sec(10)}).has_value());
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo wide = *camera_block(s, "Camera");
    EXPECT_TRUE(ts::pixel_near(s.at({wide.min.x + 7, y}), 0x0D1724, 8));
}

TEST_F(SourceLanes, TheRowHeaderHidesItsCamerasInOneEditAndItsLabelSeeksToTheCamera) {
    Screen s({1000, 400});
    ts::ContactSheet sheet("orvo-ui-source-lanes-camera");
    core::Manifest m = with_camera(b);
    m.removed = {{sec(4), sec(8)}};
    b.movie("cam-2.mp4", "32x24", 100, 10);
    core::CameraTrack second = core::testing::camera_track("cam-2.mp4", 10);
    second.edit = core::CameraEdit{sec(12), Tick::zero(), sec(6)};
    // A third camera after the first ends shares its row.
    b.movie("cam-3.mp4", "32x24", 100, 10);
    core::CameraTrack third = core::testing::camera_track("cam-3.mp4", 10);
    third.edit = core::CameraEdit{sec(20), Tick::zero(), sec(5)};
    m.camera_clips = {core::CameraClip{second, {}}, core::CameraClip{third, {}}};
    open(m);
    clip::Clip& c = *session;
    top(s);
    ASSERT_EQ(c.media_rows->camera, (std::vector<std::vector<std::size_t>>{{0, 2}, {1}}));
    ASSERT_NE(toggle(s, "Camera 1"), nullptr);
    ASSERT_NE(toggle(s, "Camera 2"), nullptr);
    const tk::AccessInfo first = *camera_block(s, "Camera 1");
    const float y = middle(first).y;
    s.move_to({500, 390});
    s.frame(draw);
    sheet.add("two camera rows, 4..8 s removed", s.image());
    // The removed part of the first camera (5..8 s) is shaded, the rest is not.
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(6.5), y + 10}), 0x111E2D, 6));
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(12), y + 10}), 0x2D517A, 4));

    // The label of row 1 while the playhead is at 0: the camera's first kept moment, 8 s.
    const tk::AccessInfo* label = nullptr;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == "Camera 1" && a.role == tk::AccessRole::Button && a.max.x < kLeft) label = &a;
    ASSERT_NE(label, nullptr);
    c.section = Section::Clip;
    s.click(middle(*label), draw);
    EXPECT_EQ(c.source_playhead, sec(8));
    EXPECT_EQ(c.section, Section::Camera);
    EXPECT_EQ(c.camera, 0u);
    EXPECT_TRUE(tl->seeked);
    // Inside the camera already: only the selection changes.
    c.seek(sec(10));
    c.section = Section::Clip;
    s.click(middle(*label), draw);
    EXPECT_EQ(c.source_playhead, sec(10));
    EXPECT_EQ(c.section, Section::Camera);

    // Hiding row 1: both its cameras grey in one edit, row 2 untouched.
    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*toggle(s, "Camera 1")), draw);
    s.frame(draw);
    EXPECT_FALSE(c.project.manifest.style.overlay.visible);
    EXPECT_TRUE(c.project.manifest.camera_clips[0].overlay.visible);
    EXPECT_FALSE(c.project.manifest.camera_clips[1].overlay.visible);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(12), y + 10}), 0x606060, 4));
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(23), y + 10}), 0x606060, 4));
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(16), middle(*camera_block(s, "Camera 2")).y + 10}), 0x2D517A, 4));
    sheet.add("row 1 hidden, camera 1 selected", s.image());
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(SourceLanes, SoundRowsHoldTheSourceTimeTracksAndMuteARowInOneEdit) {
    Screen s({1000, 400});
    b.wav("microphone.wav", 30);
    b.wav("music.wav", 5);
    core::Manifest m = core::testing::plain_manifest(30);
    m.removed = {{sec(10), sec(20)}};
    core::AudioTrack voice = core::testing::audio_track("microphone.wav", 30);
    voice.name = "Voice";
    core::AudioTrack music = core::testing::audio_track("music.wav", 5);
    music.name = "Music";
    music.on_sequence = true;
    m.audio = {voice, music};
    open(m);
    clip::Clip& c = *session;
    top(s);
    // The track placed on the sequence has no row here.
    const tk::AccessInfo* row = toggle(s, "Voice");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(toggle(s, "Music"), nullptr);
    // The row's header ends 6 points before the axis.
    EXPECT_NEAR(row->max.x, kLeft - 6, 0.5);
    // The removed span is shaded over the track's slice, the kept time is not.
    const float y = middle(*row).y;
    const std::uint32_t body = testing::rgb(audio_lane::colours(false).body);
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(25), y}), body, 3));
    EXPECT_TRUE(ts::pixel_near(s.at({x_of(15), y}), testing::mixed(body, 0x000000, 145.0 / 255), 3));

    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*row), draw);
    s.frame(draw);
    EXPECT_TRUE(c.project.manifest.audio[0].muted);
    EXPECT_FALSE(c.project.manifest.audio[1].muted);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    EXPECT_FALSE(toggle(s, "Voice")->on.value_or(true));
    EXPECT_TRUE(tl->error.empty()) << tl->error;

    // With every track on the sequence there are no sound rows.
    m.audio[0].on_sequence = true;
    reopen(m);
    top(s);
    EXPECT_EQ(toggle(s, "Voice"), nullptr);
}

TEST_F(SourceLanes, AnnotationsLieOverTheWholeRecordingAboveTheCameraRows) {
    Screen s({1000, 400});
    core::Manifest m = with_camera(b);
    m.removed = {{sec(10), sec(20)}};
    // One annotation in kept time, one in the removed span (which this view still shows).
    m.ink = core::InkStrokes(std::vector<core::InkStroke>{clip::testing::ink_stroke(3), clip::testing::ink_stroke(15)});
    open(m);
    clip::Clip& c = *session;
    top(s);
    const std::string name = annotations::tool_label(m.ink.get()[0]);
    const std::vector<tk::AccessInfo> blocks = records(s, name, tk::AccessRole::Button);
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& [block, from] : {std::pair{blocks[0], 3.0}, std::pair{blocks[1], 15.0}}) {
        EXPECT_NEAR(block.min.x, x_of(from), 0.5) << from;
        EXPECT_NEAR(block.max.x, x_of(from + 1.5), 0.5) << from;
    }
    const tk::AccessInfo* camera = camera_block(s, "Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_LT(blocks[0].max.y, camera->min.y);
    EXPECT_EQ(toggle(s, "Annotations")->on, std::optional<bool>(true));

    // A click selects the annotation and seeks in recording time; in the removed span it lands on the next kept material.
    struct Case {
        std::size_t block;
        double source;
    };
    for (const Case& k : {Case{0, 3.75}, Case{1, 20}}) {
        c.section = Section::Clip;
        c.selected_annotation.reset();
        tl->playing = true;
        tl->seeked = false;
        const Vec2 at{std::round(middle(blocks[k.block]).x), middle(blocks[k.block]).y};
        s.click(at, draw);
        EXPECT_EQ(c.selected_annotation, std::optional<std::size_t>(k.block));
        EXPECT_EQ(c.section, Section::Annotations);
        EXPECT_TRUE(tl->seeked);
        EXPECT_FALSE(tl->playing);
        EXPECT_NEAR(c.source_playhead.to_seconds(), k.source, 30.0 / kWidth) << k.block;
    }

    // The header hides them in one style edit; undo gives the manifest back.
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*toggle(s, "Annotations")), draw);
    s.frame(draw);
    EXPECT_TRUE(c.project.manifest.style.hide_ink);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    EXPECT_EQ(toggle(s, "Annotations")->on, std::optional<bool>(false));
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(SourceLanes, AudioSlicesSelectSeekAndMoveOrTrimTheirTrackOneUndoStepEach) {
    Screen s({1000, 400});
    b.wav("music.wav", 5);
    core::Manifest m = core::testing::plain_manifest(30);
    core::AudioTrack music = core::testing::audio_track("music.wav", 5);
    music.name = "Music";
    music.at = sec(4);
    m.audio = {music};
    open(m);
    clip::Clip& c = *session;
    top(s);
    const std::vector<tk::AccessInfo> slices = records(s, "Music", tk::AccessRole::Other);
    ASSERT_EQ(slices.size(), 1u);
    const tk::AccessInfo slice = slices[0];
    EXPECT_NEAR(slice.min.x, x_of(4), 0.5);
    EXPECT_NEAR(slice.max.x, x_of(9), 0.5);
    EXPECT_FLOAT_EQ(slice.max.y - slice.min.y, 24);
    EXPECT_FLOAT_EQ(slice.min.y, toggle(s, "Music")->min.y);
    const float y = middle(slice).y;

    // A click selects the track and moves the playhead to the pointer's recording time.
    c.section = Section::Clip;
    tl->playing = true;
    s.click({x_of(6), y}, draw);
    EXPECT_EQ(c.section, Section::Audio);
    EXPECT_EQ(c.selected_audio, std::optional<std::size_t>(0));
    EXPECT_FALSE(tl->playing);
    EXPECT_TRUE(tl->seeked);
    EXPECT_NEAR(c.source_playhead.to_seconds(), 6, 30.0 / kWidth);
    EXPECT_EQ(c.project.manifest.audio, m.audio);
    s.frame(draw);
    EXPECT_TRUE(records(s, "Music", tk::AccessRole::Other).at(0).selected);

    auto track = [&] { return c.project.manifest.audio.at(0); };
    const double pt = 30.0 / kWidth;
    // The body moves the track and keeps what it plays; far left it stops at 0.
    one_step(s, {x_of(6), y}, {x_of(6) + 100, y}, [&] {
        EXPECT_NEAR(track().at.to_seconds(), 4 + 100 * pt, 1e-3);
        EXPECT_EQ(track().offset, music.offset);
        EXPECT_EQ(track().length, music.length);
    });
    one_step(s, {x_of(6), y}, {2, y}, [&] { EXPECT_EQ(track().at, Tick::zero()); });
    // The start edge trims: what stays plays at the same time, the end stays.
    one_step(s, {x_of(4) + 2, y}, {x_of(4) + 82, y}, [&] {
        EXPECT_NEAR(track().at.to_seconds(), 4 + 80 * pt, 1e-3);
        EXPECT_EQ(track().offset - music.offset, track().at - music.at);
        EXPECT_EQ(track().at + track().length, music.at + music.length);
    });
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(SourceLanes, SoundEffectLanesSeekInTheEditAndSwitchInOneEdit) {
    Screen s({1000, 400});
    ts::ContactSheet sheet("orvo-ui-source-lanes-joined");
    core::Manifest m = with_camera(b);
    m.removed = {{sec(10), sec(20)}};
    m.sound_effects.clicks.enabled = true;
    m.ink = core::InkStrokes(std::vector<core::InkStroke>{clip::testing::ink_stroke(3), clip::testing::ink_stroke(4)});
    b.wav("music.wav", 5);
    core::AudioTrack music = core::testing::audio_track("music.wav", 5);
    music.name = "Music";
    m.audio = {music};
    open(m);
    clip::Clip& c = *session;
    top(s);
    s.move_to({500, 395});
    s.frame(draw);
    sheet.add("annotations, camera, sound row and both sound-effect lanes, light", s.image());
    const core::Manifest opened = c.project.manifest;
    const tk::AccessInfo* clicks = toggle(s, "Click sounds");
    const tk::AccessInfo* cuts = toggle(s, "Transition sounds");
    ASSERT_NE(clicks, nullptr);
    ASSERT_NE(cuts, nullptr);
    // Below the sound rows.
    EXPECT_GT(clicks->min.y, toggle(s, "Music")->max.y);
    const float y = middle(*clicks).y;

    struct Case {
        double x_seconds;  // recording time under the pointer
        double source, output;
    };
    // Kept time maps into the edit; the removed span lands where the edit resumes.
    for (const Case& k : {Case{25, 25, 15}, Case{15, 20, 10}, Case{5, 5, 5}}) {
        c.section = Section::Clip;
        c.selected_audio = 0;
        tl->playing = true;
        s.click({x_of(k.x_seconds), y}, draw);
        EXPECT_EQ(c.section, Section::Audio) << k.x_seconds;
        EXPECT_EQ(c.selected_audio, std::nullopt) << k.x_seconds;
        EXPECT_FALSE(tl->playing) << k.x_seconds;
        EXPECT_NEAR(c.source_playhead.to_seconds(), k.source, 30.0 / kWidth) << k.x_seconds;
        EXPECT_NEAR(c.playhead.to_seconds(), k.output, 30.0 / kWidth) << k.x_seconds;
    }
    EXPECT_EQ(c.project.manifest, opened);

    // Switching transition sounds on is one edit; undo gives the manifest back.
    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*cuts), draw);
    s.frame(draw);
    EXPECT_TRUE(c.project.manifest.sound_effects.transitions.enabled);
    EXPECT_TRUE(c.project.manifest.sound_effects.clicks.enabled);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, opened);
    EXPECT_TRUE(tl->error.empty()) << tl->error;
    s.ctx().set_theme_preference(tk::ThemePreference::Dark);
    s.frame(draw);
    s.frame(draw);
    sheet.add("the same, dark", s.image());
}

TEST_F(SourceLanes, FilmstripsShowTheTrimmedScreenAndEachShownCameraInItsBlock) {
    Screen s({1000, 400});
    ts::ContactSheet sheet("orvo-ui-source-lanes-filmstrips");
    const auto x6 = [](double t) { return x_of(t, 6); };
    core::Manifest m = core::testing::plain_manifest(6);
    m.trim = core::Trim{sec(2), sec(5)};
    second_colour_movie(b, "cam.mp4");
    m.camera = core::testing::camera_track("cam.mp4", 6);
    m.camera->edit = core::CameraEdit{sec(1), sec(2), sec(3)};
    b.manifest(m);
    second_colour_movie(b);
    ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
    session.emplace(b.session());
    tl.emplace(*session);
    session->source_view = true;
    draw = tl->draw();
    clip::Clip& c = *session;
    const float y0 = top(s);
    start_strips(s);
    s.move_to({500, 395});
    s.frame(draw);
    s.frame(draw);
    sheet.add("screen trimmed to 2..5 s, camera 1..4 s from media 2 s", s.image());

    // Probes low in each tile, clear of the lanes' labels.
    auto check_tiles = [&](const tk::Rect& r, double from, double to, const char* what) {
        int probed = 0;
        const float tile = 1.78f * r.height();
        for (int i = 0; r.min.x + float(i + 1) * tile <= r.max.x; ++i)
            if (const auto colour = tile_colour(r, from, to, i)) {
                const Vec2 at{r.min.x + float(i) * tile + 6, r.max.y - 4};
                EXPECT_TRUE(ts::pixel_near(s.at(at), *colour, 8))
                    << what << " tile " << i << " at " << at.x << " got " << int(s.at(at)[0]) << "," << int(s.at(at)[1]) << ","
                    << int(s.at(at)[2]) << " wanted " << std::hex << *colour;
                ++probed;
            }
        EXPECT_GE(probed, 2) << what;
    };
    // The screen: media 2..5 s, 1 point inside the trimmed range; the lane outside it stays empty.
    const tk::Rect screen{{x6(2) + 1, y0 + 24}, {x6(5) - 1, y0 + 56}};
    check_tiles(screen, 2, 5, "screen");
    EXPECT_TRUE(ts::pixel_near(s.at({x6(1), y0 + 52}), 0xEDEDF0, 4));
    EXPECT_TRUE(ts::pixel_near(s.at({x6(5.5), y0 + 52}), 0xEDEDF0, 4));

    // A camera: from its offset for its length, or up to the recording's end when it reaches past it
    // (without the trim, so that no removed time shades the blocks).
    ASSERT_TRUE(c.trim(Tick::zero(), sec(6)).has_value());
    struct Case {
        core::CameraEdit edit;
        double from, to;
    };
    for (const Case& k : {Case{{sec(1), sec(2), sec(3)}, 2, 5}, Case{{sec(4), Tick::zero(), sec(3)}, 0, 2}}) {
        c.camera = 0;
        ASSERT_TRUE(c.camera_edit(k.edit).has_value());
        s.frame(draw);
        s.frame(draw);
        const tk::AccessInfo* block = camera_block(s, "Camera");
        ASSERT_NE(block, nullptr);
        check_tiles(tk::Rect{block->min, block->max}.expand(-1), k.from, k.to, k.from == 0 ? "camera at 4 s" : "camera at 1 s");
    }
    sheet.add("camera 4..6 s from media 0 s", s.image());

    // A hidden camera shows no pictures, only the grey block; the hidden screen none either.
    c.camera_visibility(std::vector<std::size_t>{0}, false);
    core::Style style = c.project.manifest.style;
    style.hide_screen = true;
    ASSERT_TRUE(c.style(style).has_value());
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo* hidden = camera_block(s, "Camera");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(ts::pixel_near(s.at({hidden->min.x + 7, hidden->max.y - 5}), 0x606060, 4));
    EXPECT_TRUE(ts::pixel_near(s.at({screen.min.x + 6, screen.max.y - 4}), 0xEDEDF0, 4));
    sheet.add("camera and screen hidden", s.image());
    drop_strips(s);
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

}  // namespace
}  // namespace orvo::ui
