// Seeking, stepping, the frames an edit shows and audio labels.

#include "clip_fixture.hpp"

#include "orvo_i18n/text.hpp"

namespace orvo::ui::clip::testing {
namespace {

// A 6 s movie at 10 frames per second, the manifest shaped by `edit`.
template <class Edit>
Clip six_seconds(Bundle& b, Edit edit) {
    core::Manifest m = core::testing::plain_manifest(6);
    edit(m);
    ten_fps_bundle(b, 6, m);
    return b.session();
}

TEST(ClipStep, RenderRateFramesBackFromBetweenAndFromExactFrames) {
    Bundle b;
    Clip clip = six_seconds(b, [](core::Manifest& m) { m.render_fps = core::json::NonZeroU8{30}; });
    struct Case {
        Tick from;
        int direction;
        Tick to;
    };
    const Tick between = at(1, 30) + Tick{12345};
    const std::vector<Case> cases = {
        {between, -1, at(1, 30)},    // between frames 1 and 2: back to frame 1
        {at(2, 30), -1, at(1, 30)},  // exactly on frame 2: the previous frame
        {at(2, 30), 0, at(1, 30)},   // any direction below 1 steps back
        {between, 1, at(2, 30)},
        {at(2, 30), 5, at(3, 30)},
        {Tick{0}, -1, Tick{0}},  // clamped into the edit
    };
    for (const Case& c : cases) {
        clip.seek_output(c.from);
        clip.step(c.direction);
        EXPECT_EQ(clip.playhead, c.to) << c.from.value << " " << c.direction;
    }
}

TEST(ClipStep, StopsOnSegmentBoundariesAndThenEntersTheNeighbour) {
    Bundle b;
    // Kept: [0, 2 s) and [3 s, 6 s); output 2 s is the second segment's start.
    Clip clip = six_seconds(b, [](core::Manifest& m) { m.removed = {core::Trim{sec(2), sec(3)}}; });
    ASSERT_EQ(clip.project.manifest.edited_duration(), sec(5));
    clip.seek_output(at(19, 10));  // the last frame of the first segment
    clip.step(1);
    EXPECT_EQ(clip.playhead, at(2, 1));
    EXPECT_EQ(clip.source_playhead, at(3, 1));
    clip.step(1);
    EXPECT_EQ(clip.playhead, at(21, 10));  // source frame 3.1 s

    clip.step(-1);  // back to the first frame inside the second segment: its start
    EXPECT_EQ(clip.playhead, at(2, 1));
    clip.step(-1);  // then into the first segment, its last frame
    EXPECT_EQ(clip.playhead, at(19, 10));

    // Direction 0 looks for a frame before the playhead's own source time.
    clip.seek_output(at(21, 10));
    clip.step(0);
    EXPECT_EQ(clip.playhead, at(2, 1));
    clip.step(0);  // the frame before 3 s lies in the cut: stays on the segment's start
    EXPECT_EQ(clip.playhead, at(2, 1));
    clip.step(-1);
    EXPECT_EQ(clip.playhead, at(19, 10));

    clip.seek_output(at(49, 10));
    clip.step(1);
    EXPECT_EQ(clip.playhead, at(5, 1));  // the end of the edit
}

TEST(ClipSeek, SeekStartAndCutsAndTrims) {
    Bundle b;
    // Reordered scenes: [3 s, 6 s) plays first, then [0, 2 s).
    Clip clip = six_seconds(b, [](core::Manifest& m) { m.scenes = {scene(sec(3), sec(6)), scene(sec(0), sec(2))}; });
    clip.seek_output(sec(4));
    clip.seek_start();
    EXPECT_EQ(clip.playhead, Tick{0});
    clip.source_view = true;
    clip.seek_start();
    EXPECT_EQ(clip.playhead, sec(3));  // the output time of source time 0
    EXPECT_EQ(clip.source_playhead, Tick{0});

    clip.seek(at(25, 10));  // inside the cut: the next kept scene in recording order starts at 3 s
    EXPECT_EQ(clip.playhead, Tick{0});
    EXPECT_EQ(clip.source_playhead, sec(3));
}

TEST(ClipSeek, TrimsPastThePlayheadMoveIt) {
    Bundle b;
    Clip clip = six_seconds(b, [](core::Manifest&) {});
    clip.seek(sec(1));
    ASSERT_TRUE(clip.trim(sec(2), sec(6)).has_value());
    EXPECT_EQ(clip.playhead, Tick{0});
    EXPECT_EQ(clip.source_playhead, sec(2));

    ASSERT_TRUE(clip.trim(Tick{0}, sec(6)).has_value());
    clip.seek(sec(5));
    ASSERT_TRUE(clip.trim(Tick{0}, sec(4)).has_value());
    EXPECT_EQ(clip.playhead, sec(4));  // the end of the edit
}

TEST(ClipSeek, CameraFollowsThePlayheadOnlyWhereOneIsShown) {
    Bundle b;
    b.movie("cam.mp4", "32x24", 10, 10);
    b.movie("cam-2.mp4", "32x24", 10, 10);
    Clip clip = six_seconds(b, [](core::Manifest& m) {
        m.camera = core::testing::camera_track("cam.mp4", 1);
        core::CameraTrack second = core::testing::camera_track("cam-2.mp4", 1);
        second.at = sec(3);
        m.camera_clips = {core::CameraClip{second, {}}};
    });
    clip.seek(at(35, 10));
    EXPECT_EQ(clip.camera, 1u);
    clip.seek(sec(2));  // no camera there: keeps the last one
    EXPECT_EQ(clip.camera, 1u);
    clip.seek(at(5, 10));
    EXPECT_EQ(clip.camera, 0u);
}

TEST(ClipFrames, EditedSourceFrames) {
    struct Case {
        const char* name;
        std::function<void(core::Manifest&)> edit;
        std::uint64_t frames;
    };
    const std::vector<Case> cases = {
        {"no edit", [](core::Manifest&) {}, 60},
        {"a cut from 2 s to 3 s", [](core::Manifest& m) { m.removed = {core::Trim{sec(2), sec(3)}}; }, 50},
        {"a scene starting between frames shows the frame under its start",
         [](core::Manifest& m) { m.scenes = {scene(at(5, 100), sec(1))}; }, 10},
        {"a trim", [](core::Manifest& m) { m.trim = core::Trim{at(1, 1), at(2, 1)}; }, 10},
    };
    for (const Case& c : cases) {
        Bundle b;
        const Clip clip = six_seconds(b, c.edit);
        EXPECT_EQ(clip.edited_source_frames(), c.frames) << c.name;
    }
}

TEST(ClipDraw, AtTheEndTheEditsLastTickIsDrawn) {
    Bundle b;
    Clip clip = six_seconds(b, [](core::Manifest& m) { m.scenes = {scene(sec(3), sec(6)), scene(sec(0), sec(2))}; });
    clip.seek_output(sec(5));
    ASSERT_TRUE(clip.draw().has_value());
    EXPECT_EQ(clip.drawn, sec(2) - Tick{1});
    const auto before = clip.draws();
    ASSERT_TRUE(clip.draw().has_value());
    EXPECT_EQ(clip.draws(), before);  // nothing changed: no second composite
    ASSERT_TRUE(clip.sound_effects(clip.project.manifest.sound_effects).has_value());
    ASSERT_TRUE(clip.draw().has_value());
    EXPECT_EQ(clip.draws(), before + 1);  // an edit draws again
}

TEST(ClipDraw, AnAspectChangeRebuildsTheCompositor) {
    Bundle b;
    Clip clip = six_seconds(b, [](core::Manifest&) {});
    core::Style style = clip.project.manifest.style;
    style.aspect = core::AspectRatio::square;
    ASSERT_TRUE(clip.style(style).has_value());
    ASSERT_TRUE(clip.draw().has_value());
    EXPECT_EQ(clip.canvas, (std::pair<std::uint32_t, std::uint32_t>{64, 64}));
    EXPECT_EQ(clip.compositor().canvas_width(), 64u);
    EXPECT_EQ(clip.compositor().canvas_height(), 64u);
}

TEST(ClipDraw, AShownSizeIsComposedForOneDrawAndTheFrameStaysAtTheCanvasSize) {
    Bundle b;
    Clip clip = six_seconds(b, [](core::Manifest&) {});
    clip.seek(sec(1));
    ASSERT_TRUE(clip.draw().has_value());
    const auto [cw, ch] = clip.canvas;
    ASSERT_GT(cw, 8u);
    const auto whole = clip.frame_rgba();
    ASSERT_TRUE(whole.has_value()) << whole.error().text();
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    const auto composed = [&] { return Size{clip.compositor().canvas_width(), clip.compositor().canvas_height()}; };
    struct Case {
        Size shown, composed;
    };
    for (const Case& c : {Case{{cw / 2, ch / 2}, {cw / 2, ch / 2}}, Case{{cw * 3, ch * 3}, {cw, ch}},
                          Case{{0, ch / 3}, {1, ch / 3}}, Case{{cw - 1, ch - 1}, {cw - 1, ch - 1}}}) {
        const std::string what = std::to_string(c.shown.first) + " x " + std::to_string(c.shown.second);
        const auto draws = clip.draws();
        clip.shown_pixels = c.shown;
        ASSERT_TRUE(clip.draw().has_value()) << what;
        EXPECT_FALSE(clip.shown_pixels.has_value()) << what;  // taken by the draw
        EXPECT_EQ(composed(), c.composed) << what;
        EXPECT_EQ(clip.draws(), draws + (c.composed == Size{cw, ch} ? 0 : 1)) << what;  // a new size is drawn again
        // The frame handed out is the canvas's, whatever the preview shows.
        const auto frame = clip.frame_rgba();
        ASSERT_TRUE(frame.has_value()) << frame.error().text();
        EXPECT_EQ(*frame, *whole) << what;
        EXPECT_EQ(composed(), (Size{cw, ch})) << what;
    }
    // Without a shown size the next draw goes back to the canvas size.
    clip.shown_pixels = Size{cw / 2, ch / 2};
    ASSERT_TRUE(clip.draw().has_value());
    ASSERT_TRUE(clip.draw().has_value());
    EXPECT_EQ(composed(), (Size{cw, ch}));
}

TEST(ClipDraw, ARebuiltCompositorGetsTheCameraPictureAgain) {
    Bundle b;
    b.movie("cam.mp4", "32x24", 60, 10);
    Clip clip = six_seconds(b, [](core::Manifest& m) { m.camera = core::testing::camera_track("cam.mp4", 6); });
    clip.seek(sec(1));
    ASSERT_TRUE(clip.draw().has_value());
    const auto decodes = clip.cameras().webcams()[0].decodes;
    core::Style style = clip.project.manifest.style;
    style.aspect = core::AspectRatio::portrait;
    ASSERT_TRUE(clip.style(style).has_value());
    ASSERT_TRUE(clip.draw().has_value());
    EXPECT_EQ(clip.cameras().webcams()[0].decodes, decodes + 1);  // the same frame, read for the new compositor
    EXPECT_TRUE(clip.compositor().camera_visible);
}

TEST(AudioLabel, RecordedTracksUnderTheirDefaultNamesFollowTheLanguage) {
    struct Case {
        const char* asset;
        const char* name;
        const char* english;
        const char* ukrainian;
    };
    const std::vector<Case> cases = {
        {"take/microphone.wav", "Мікрофон", "Microphone", "Мікрофон"},
        {"microphone.wav", "Microphone", "Microphone", "Мікрофон"},
        {"microphone.wav", "Interview", "Interview", "Interview"},
        {"voice.wav", "Microphone", "Microphone", "Microphone"},
        {"system.wav", "Системний звук", "System audio", "Системний звук"},
        {"system.wav", "Мікрофон", "Мікрофон", "Мікрофон"},
    };
    const Language was = Language::current();
    for (const Case& c : cases) {
        core::AudioTrack t = core::testing::audio_track(c.asset, 1);
        t.name = c.name;
        Language::activate(Language::English);
        EXPECT_EQ(audio_label(t), c.english) << c.asset << " " << c.name;
        Language::activate(Language::Ukrainian);
        EXPECT_EQ(audio_label(t), c.ukrainian) << c.asset << " " << c.name;
    }
    Language::activate(was);
}

}  // namespace
}  // namespace orvo::ui::clip::testing
