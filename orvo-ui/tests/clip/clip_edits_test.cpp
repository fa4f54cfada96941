// The edit entry points and the history of a session: bookkeeping of accepted
// values, untouched state after refused ones, split, segment removal, zoom
// keys, commits of drags and wheel bursts, recovery, failed restores, and a
// bundle that the session never writes to.

#include "clip_fixture.hpp"

#include <functional>
#include <map>

namespace orvo::ui::clip::testing {
namespace {

namespace fs = std::filesystem;

void wav(const Bundle& b, const std::string& name, double seconds) { b.wav(name, seconds); }

// A 6 s project at 10 frames per second with a main camera and a 10 s WAV.
Clip editing_session(Bundle& b) {
    b.movie("cam.mp4", "32x24", 60, 10);
    wav(b, "voice.wav", 10);
    core::Manifest m = core::testing::plain_manifest(6);
    m.camera = core::testing::camera_track("cam.mp4", 6);
    ten_fps_bundle(b, 6, m);
    return b.session();
}

struct Flags {
    std::uint64_t revision;
    bool pending, dirty;
    std::optional<Tick> drawn;
    std::size_t snapshots;
};
Flags flags(const Clip& c) {
    return {c.revision, c.pending, c.dirty, c.drawn, c.history().undo_list().size()};
}

struct EntryCase {
    const char* name;
    std::function<Result(Clip&)> accepted;
    std::function<Result(Clip&)> refused;
    std::string_view message;
};

Result ok_of(const std::expected<bool, AppError>& r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

TEST(ClipEdits, EveryEntryPointKeepsBooksOrRefusesWithoutATrace) {
    core::CaptionTypography big;
    big.size_percent = 250;
    core::CaptionTypography larger;
    larger.size_percent = 150;
    core::AutoZoomSettings wide;
    wide.max_scale_percent = 500;
    const std::vector<EntryCase> cases = {
        {"set_scenes", [](Clip& c) { return c.set_scenes({scene(sec(0), sec(2)), scene(sec(3), sec(6))}, sec(1)); },
         [](Clip& c) { return c.set_scenes({scene(sec(0), sec(7))}, sec(1)); },
         "trim must satisfy 0 <= start < end <= duration"},
        {"camera_edit", [](Clip& c) { return c.camera_edit(core::CameraEdit{sec(1), Tick{0}, sec(2)}); },
         [](Clip& c) { return c.camera_edit(core::CameraEdit{sec(1), Tick{0}, Tick{0}}); }, "invalid camera clip"},
        {"camera_layout",
         [](Clip& c) {
             core::CameraOverlay o = c.project.manifest.style.overlay;
             o.circle = !o.circle;
             return ok_of(c.camera_layout(o));
         },
         [](Clip& c) {
             core::CameraOverlay o = c.project.manifest.style.overlay;
             o.position = core::Point{2, 2};
             return ok_of(c.camera_layout(o));
         },
         "invalid webcam layout"},
        {"sound_effects",
         [](Clip& c) {
             core::SoundEffects fx;
             fx.clicks.volume = 100;
             return c.sound_effects(fx);
         },
         [](Clip& c) {
             core::SoundEffects fx;
             fx.clicks.volume = 101;
             return c.sound_effects(fx);
         },
         "sound effect volume must be 0–100"},
        {"caption_position", [](Clip& c) { return c.caption_position(core::CaptionPosition::custom({0.5, 0.2})); },
         [](Clip& c) { return c.caption_position(core::CaptionPosition::custom({1.5, 0.2})); },
         "caption center must be inside the canvas"},
        {"rebuild_auto_zoom", [](Clip& c) { return c.rebuild_auto_zoom({}); },
         [wide](Clip& c) { return c.rebuild_auto_zoom(wide); },
         "auto zoom must be 1–4× with hold times of 0–30 seconds"},
        {"toggle_focus_mark", [](Clip& c) { return c.toggle_focus_mark(sec(1), false, 0); },
         [](Clip& c) { return c.toggle_focus_mark(sec(9), false, 0); }, "invalid presenter shortcut times"},
        {"caption_typography", [larger](Clip& c) { return c.caption_typography(larger); },
         [big](Clip& c) { return c.caption_typography(big); }, "caption font size must be 50 to 200 percent"},
        {"set_auto_zoom_settings", [](Clip& c) { return c.set_auto_zoom_settings(core::AutoZoomSettings{}); },
         [wide](Clip& c) { return c.set_auto_zoom_settings(wide); },
         "auto zoom must be 1–4× with hold times of 0–30 seconds"},
        {"trim", [](Clip& c) { return c.trim(sec(1), sec(5)); }, [](Clip& c) { return c.trim(sec(3), sec(1)); },
         "trim must satisfy 0 <= start < end <= duration"},
        {"zoom",
         [](Clip& c) {
             return c.zoom({core::ZoomKeyframe{false, sec(1), 2.0, core::ZoomTarget::point({0.5, 0.5})}}, 0);
         },
         [](Clip& c) {
             return c.zoom({core::ZoomKeyframe{false, sec(1), 0.5, core::ZoomTarget::point({0.5, 0.5})}}, 0);
         },
         "zoom scale must be finite and at least 1"},
        {"audio", [](Clip& c) { return c.audio({voice(0, 4)}); },
         [](Clip& c) {
             core::AudioTrack t = voice(0, 4);
             t.gain = 3;
             return c.audio({t});
         },
         "invalid audio track"},
        {"steps", [](Clip& c) { return c.steps({core::GuideStep{sec(1), "Open", ""}}); },
         [](Clip& c) { return c.steps({core::GuideStep{sec(9), "Open", ""}}); }, "invalid guide steps"},
        {"style",
         [](Clip& c) {
             core::Style s = c.project.manifest.style;
             s.hide_screen = true;
             return ok_of(c.style(s));
         },
         [](Clip& c) {
             core::Style s = c.project.manifest.style;
             s.cursor.size_percent = 20;
             return ok_of(c.style(s));
         },
         "cursor size must be between 50 and 300 percent"},
        {"captions", [](Clip& c) { return c.captions({core::Caption{{}, core::Trim{sec(1), sec(2)}, "Hello"}}, false); },
         [](Clip& c) { return c.captions({core::Caption{{}, core::Trim{sec(1), sec(2)}, ""}}, false); },
         "caption must contain 1–500 printable characters"},
        {"graphics", [](Clip& c) { return c.graphics({}); },
         [](Clip& c) {
             std::vector<core::Graphic> many(1000);
             return c.graphics(many);
         },
         "too many graphics"},
    };
    Bundle b;
    Clip clip = editing_session(b);
    for (const EntryCase& c : cases) {
        const core::Manifest before = clip.project.manifest;
        const Flags was = flags(clip);
        const auto refused = c.refused(clip);
        ASSERT_FALSE(refused.has_value()) << c.name;
        EXPECT_EQ(refused.error().message, c.message) << c.name;
        EXPECT_EQ(clip.project.manifest, before) << c.name;
        const Flags now = flags(clip);
        EXPECT_EQ(now.revision, was.revision) << c.name;
        EXPECT_EQ(now.pending, was.pending) << c.name;
        EXPECT_EQ(now.dirty, was.dirty) << c.name;
        EXPECT_EQ(now.drawn, was.drawn) << c.name;
        EXPECT_EQ(now.snapshots, was.snapshots) << c.name;

        ASSERT_TRUE(clip.draw().has_value());
        const auto accepted = c.accepted(clip);
        ASSERT_TRUE(accepted.has_value()) << c.name << ": " << accepted.error().text();
        EXPECT_EQ(clip.revision, was.revision + 1) << c.name;
        EXPECT_FALSE(clip.drawn.has_value()) << c.name;
        EXPECT_TRUE(clip.pending) << c.name;
        EXPECT_EQ(clip.dirty, clip.project.manifest != clip.saved) << c.name;
        clip.finish_edit(0);
        EXPECT_FALSE(clip.pending) << c.name;
    }
}

TEST(ClipEdits, CameraVisibilityAndLayoutUseTheListedCameras) {
    Bundle b;
    b.movie("cam.mp4", "32x24", 60, 10);
    b.movie("cam-2.mp4", "32x24", 10, 10);
    core::Manifest m = core::testing::plain_manifest(6);
    m.camera = core::testing::camera_track("cam.mp4", 6);
    core::CameraTrack second = core::testing::camera_track("cam-2.mp4", 1);
    second.at = sec(3);
    m.camera_clips = {core::CameraClip{second, {}}};
    ten_fps_bundle(b, 6, m);
    Clip clip = b.session();
    const std::vector<std::size_t> both{0, 1, 7};
    clip.camera_visibility(both, false);
    EXPECT_FALSE(clip.project.manifest.style.overlay.visible);
    EXPECT_FALSE(clip.project.manifest.camera_clips[0].overlay.visible);
    EXPECT_TRUE(clip.pending && clip.dirty);

    clip.seek(at(35, 10));
    ASSERT_EQ(clip.camera, 1u);
    core::CameraOverlay o = clip.project.manifest.camera_clips[0].overlay;
    o.circle = !o.circle;
    ASSERT_TRUE(clip.camera_layout(o).has_value());
    EXPECT_EQ(clip.project.manifest.camera_clips[0].overlay.circle, o.circle);
    ASSERT_TRUE(clip.camera_edit(core::CameraEdit{sec(4), Tick{0}, at(5, 10)}).has_value());
    EXPECT_EQ(clip.project.manifest.camera_clips[0].track.edit, (core::CameraEdit{sec(4), Tick{0}, at(5, 10)}));
    EXPECT_FALSE(clip.project.manifest.camera->edit.has_value());
}

TEST(ClipEdits, FocusMarksRemoveSortedAndPastTheEnd) {
    Bundle b;
    Clip clip = editing_session(b);
    ASSERT_TRUE(clip.toggle_focus_mark(sec(3), false, 0).has_value());
    ASSERT_TRUE(clip.toggle_focus_mark(sec(1), false, 0).has_value());
    EXPECT_EQ(clip.project.manifest.presenter.marks.get(), (std::vector<Tick>{sec(1), sec(3)}));
    clip.finish_edit(0);
    const auto snapshots = clip.history().undo_list().size();
    ASSERT_TRUE(clip.toggle_focus_mark(sec(3), false, 0).has_value());  // already a mark: an edit, same list
    EXPECT_TRUE(clip.pending);
    clip.finish_edit(0);
    EXPECT_EQ(clip.history().undo_list().size(), snapshots);
    const auto revision = clip.revision;
    ASSERT_TRUE(clip.toggle_focus_mark(Tick{0}, true, 5).has_value());  // past the marks: nothing
    EXPECT_EQ(clip.revision, revision);
    ASSERT_TRUE(clip.toggle_focus_mark(Tick{0}, true, 0).has_value());
    EXPECT_EQ(clip.project.manifest.presenter.marks.get(), (std::vector<Tick>{sec(3)}));
}

TEST(ClipSplit, AudioSplitCases) {
    Bundle b;
    Clip clip = editing_session(b);
    ASSERT_TRUE(clip.trim(Tick{0}, sec(6)).has_value());
    ASSERT_TRUE(clip.audio({voice(1, 5)}).has_value());
    clip.section = inspector::Section::Audio;
    clip.selected_audio = 0;
    clip.seek(sec(5));
    ASSERT_TRUE(clip.can_split());
    ASSERT_TRUE(clip.split().has_value());
    ASSERT_EQ(clip.project.manifest.audio.size(), 2u);
    EXPECT_EQ(clip.project.manifest.audio[0].length, sec(4));
    EXPECT_EQ(clip.project.manifest.audio[1].at, sec(5));
    EXPECT_EQ(clip.project.manifest.audio[1].offset, sec(4));
    EXPECT_EQ(clip.project.manifest.audio[1].length, sec(1));
    EXPECT_EQ(clip.selected_audio, 1u);
    EXPECT_EQ(clip.media_rows->audio, (std::vector<std::vector<std::size_t>>{{0}, {1}}));

    // A track placed in output time is not split in the source lanes view.
    core::AudioTrack placed = voice(0, 5);
    placed.on_sequence = true;
    ASSERT_TRUE(clip.audio({placed}).has_value());
    clip.selected_audio = 0;
    clip.seek(sec(2));
    clip.source_view = true;
    EXPECT_FALSE(clip.can_split());
    const auto revision = clip.revision;
    ASSERT_TRUE(clip.split().has_value());
    EXPECT_EQ(clip.revision, revision);
    clip.source_view = false;
    EXPECT_TRUE(clip.can_split());

    // Sixteen tracks: nothing.
    ASSERT_TRUE(clip.audio(std::vector<core::AudioTrack>(16, voice(0, 5))).has_value());
    EXPECT_FALSE(clip.can_split());
    ASSERT_TRUE(clip.split().has_value());
    EXPECT_EQ(clip.project.manifest.audio.size(), 16u);
}

TEST(ClipSplit, SceneSplitRemoveSegmentAndAddKey) {
    Bundle b;
    Clip clip = editing_session(b);
    clip.seek(sec(2));
    ASSERT_TRUE(clip.split().has_value());
    const auto scenes = clip.project.manifest.all_scenes();
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].range, (core::Trim{Tick{0}, sec(2)}));
    // Exactly at a segment's start: nothing to split.
    EXPECT_FALSE(clip.can_split());
    const auto revision = clip.revision;
    ASSERT_TRUE(clip.split().has_value());
    EXPECT_EQ(clip.revision, revision);

    // At the edited duration the scene that shows the last tick goes.
    clip.seek_output(sec(6));
    ASSERT_TRUE(clip.remove_segment().has_value());
    EXPECT_EQ(clip.project.manifest.all_scenes().size(), 1u);
    EXPECT_EQ(clip.project.manifest.edited_duration(), sec(2));
    EXPECT_EQ(clip.playhead, sec(2));
    const auto left = clip.revision;
    ASSERT_TRUE(clip.remove_segment().has_value());  // the only scene stays
    EXPECT_EQ(clip.revision, left);

    clip.seek(sec(1));
    ASSERT_TRUE(clip.add_key().has_value());
    ASSERT_EQ(clip.project.manifest.zoom.size(), 1u);
    EXPECT_EQ(clip.project.manifest.zoom[0].at, sec(1));
    EXPECT_EQ(clip.selected_key, 0u);
    clip.selected_key.reset();
    const auto keyed = clip.revision;
    ASSERT_TRUE(clip.add_key().has_value());  // a key is there already: selected, nothing added
    EXPECT_EQ(clip.selected_key, 0u);
    EXPECT_EQ(clip.revision, keyed);
    EXPECT_EQ(clip.project.manifest.zoom.size(), 1u);
}

TEST(ClipHistory, ADragIsOneSnapshotAndAWheelBurstIsOne) {
    Bundle b;
    Clip clip = editing_session(b);
    // Sixty frames of a held button, then the release frame's commit.
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(clip.trim(at(frame, 60), sec(6)).has_value());
    }
    clip.finish_edit(1.0);
    EXPECT_EQ(clip.history().undo_list().size(), 2u);

    // Three wheel steps, each pushing the commit deadline; frames in between commit nothing.
    double now = 2.0;
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(clip.zoom({core::ZoomKeyframe{false, sec(2), 1.5 + step, core::ZoomTarget::point({0.5, 0.5})}},
                              0)
                        .has_value());
        clip.commit_at = now + 0.26;
        clip.finish_edit(now);
        now += 0.06;
    }
    EXPECT_EQ(clip.history().undo_list().size(), 2u);
    // The shell: the deadline has passed, so it clears it and commits.
    clip.commit_at.reset();
    clip.finish_edit(now + 0.3);
    EXPECT_EQ(clip.history().undo_list().size(), 3u);

    ASSERT_TRUE(clip.apply_history(false).has_value());
    EXPECT_TRUE(clip.project.manifest.zoom.empty());
    ASSERT_TRUE(clip.apply_history(false).has_value());
    EXPECT_EQ(clip.project.manifest, clip.saved);
    EXPECT_FALSE(clip.dirty);  // undone back to the saved manifest
    EXPECT_FALSE(clip.can_undo());
    EXPECT_TRUE(clip.can_redo());
}

TEST(ClipHistory, ADragBackToWhereItStartedIsNoStepAndLeavesTheSessionClean) {
    Bundle b;
    Clip clip = editing_session(b);
    const core::Manifest opened = clip.project.manifest;
    for (const int frame : {10, 20, 30, 20, 10, 0}) {
        ASSERT_TRUE(clip.trim(at(frame, 60), sec(6)).has_value());
        EXPECT_EQ(clip.dirty, frame != 0) << frame;
        EXPECT_EQ(clip.can_undo(), frame != 0) << frame;
        EXPECT_FALSE(clip.can_redo()) << frame;
    }
    EXPECT_EQ(clip.project.manifest, opened);
    clip.finish_edit(1.0);
    EXPECT_EQ(clip.history().undo_list().size(), 1u);

    // The same with a committed step before it: the drag back is no second step.
    ASSERT_TRUE(clip.trim(sec(1), sec(6)).has_value());
    clip.finish_edit(2.0);
    ASSERT_TRUE(clip.zoom({core::ZoomKeyframe{false, sec(2), 2, core::ZoomTarget::point({0.5, 0.5})}}, 0).has_value());
    ASSERT_TRUE(clip.zoom({}, std::nullopt).has_value());
    EXPECT_FALSE(clip.can_redo());
    EXPECT_TRUE(clip.dirty);  // the trim still differs from the saved manifest
    clip.finish_edit(3.0);
    EXPECT_EQ(clip.history().undo_list().size(), 2u);
    ASSERT_TRUE(clip.apply_history(false).has_value());
    EXPECT_EQ(clip.project.manifest, opened);
    EXPECT_FALSE(clip.dirty);
}

TEST(ClipHistory, UndoClearsSelectionsAndReseeks) {
    Bundle b;
    Clip clip = editing_session(b);
    ASSERT_TRUE(clip.audio({voice(0, 2)}).has_value());
    clip.finish_edit(0);
    clip.selected_audio = 0;
    clip.selected_key = 0;
    clip.selected_graphic = 3;
    clip.seek(sec(4));
    ASSERT_TRUE(clip.trim(Tick{0}, sec(3)).has_value());
    EXPECT_EQ(clip.playhead, sec(3));
    clip.commit_at = 5.0;
    ASSERT_TRUE(clip.apply_history(false).has_value());  // the uncommitted trim goes to redo
    EXPECT_EQ(clip.project.manifest.trim, std::nullopt);
    EXPECT_EQ(clip.playhead, sec(3));  // the source time 3 s is kept again
    EXPECT_FALSE(clip.selected_audio || clip.selected_key || clip.selected_graphic || clip.commit_at);
    EXPECT_FALSE(clip.pending);
    ASSERT_TRUE(clip.apply_history(true).has_value());
    EXPECT_EQ(clip.project.manifest.trim, (core::Trim{Tick{0}, sec(3)}));
}

TEST(ClipHistory, RecoveryIsOneStepAfterTheOpenedManifest) {
    Bundle b;
    Clip clip = editing_session(b);
    const core::Manifest opened = clip.project.manifest;
    core::Manifest draft = opened;
    draft.trim = core::Trim{sec(1), sec(4)};
    draft.audio = {voice(1, 2)};
    ASSERT_TRUE(clip.recover_edits(draft).has_value());
    EXPECT_EQ(clip.project.manifest.trim, draft.trim);
    EXPECT_FALSE(clip.pending);
    EXPECT_TRUE(clip.dirty);
    EXPECT_EQ(clip.history().undo_list().size(), 2u);
    EXPECT_EQ(clip.media_rows->audio.size(), 1u);
    ASSERT_TRUE(clip.apply_history(false).has_value());
    EXPECT_EQ(clip.project.manifest, opened);
    EXPECT_FALSE(clip.dirty);
}

TEST(ClipHistory, ARefusedRestoreLeavesProjectHistoryAndPlayheadAsTheyWere) {
    Bundle b;
    Clip clip = editing_session(b);
    // A state the engine would refuse, written straight into the live manifest and committed.
    clip.project.manifest.sound_effects.clicks.volume = 150;
    clip.changed();
    clip.finish_edit(0);
    ASSERT_TRUE(clip.apply_history(false).has_value());  // back to the opened state
    ASSERT_TRUE(clip.can_redo());

    clip.seek(sec(2));
    clip.selected_graphic = 0;
    clip.selected_annotation = 1;
    const core::Manifest before = clip.project.manifest;
    const auto undo = clip.history().undo_list().size();
    const auto redo = clip.history().redo_stack().size();
    const auto revision = clip.revision;
    const auto refused = clip.apply_history(true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "sound effect volume must be 0–100");
    EXPECT_EQ(clip.project.manifest, before);
    EXPECT_EQ(clip.history().undo_list().size(), undo);
    EXPECT_EQ(clip.history().redo_stack().size(), redo);
    EXPECT_TRUE(clip.can_redo());
    EXPECT_EQ(clip.playhead, sec(2));
    EXPECT_EQ(clip.selected_graphic, 0u);
    EXPECT_EQ(clip.selected_annotation, 1u);
    EXPECT_EQ(clip.revision, revision);
}

std::map<std::string, std::vector<std::uint8_t>> bundle_files(const fs::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = test_support::read_file(e.path());
    }
    return out;
}

TEST(ClipHistory, AScriptedSessionWritesNothingIntoTheBundle) {
    Bundle b;
    Clip clip = editing_session(b);
    const auto before = bundle_files(b.dir.path());
    ASSERT_TRUE(clip.trim(sec(1), sec(5)).has_value());
    clip.finish_edit(0);
    ASSERT_TRUE(clip.audio({voice(1, 3)}).has_value());
    clip.finish_edit(0);
    clip.seek(sec(3));
    ASSERT_TRUE(clip.split().has_value());
    ASSERT_TRUE(clip.add_key().has_value());
    clip.finish_edit(0);
    ASSERT_TRUE(clip.apply_history(false).has_value());
    ASSERT_TRUE(clip.apply_history(false).has_value());
    ASSERT_TRUE(clip.apply_history(true).has_value());
    ASSERT_TRUE(clip.draw().has_value());
    EXPECT_EQ(bundle_files(b.dir.path()), before);
}

}  // namespace
}  // namespace orvo::ui::clip::testing

namespace orvo::ui::clip::testing {
namespace {

core::InkStroke stroke(double at_seconds) { return ink_stroke(at_seconds); }

TEST(ClipEdits, RemovingAnAnnotationAndTheAnnotationSelectionOnUndo) {
    Bundle b;
    core::Manifest m = core::testing::plain_manifest(6);
    m.ink = core::InkStrokes(std::vector<core::InkStroke>{stroke(1), stroke(2)});
    ten_fps_bundle(b, 6, m);
    Clip clip = b.session();

    clip.selected_annotation = 1;
    ASSERT_TRUE(clip.remove_annotation(5).has_value());  // no such annotation: nothing but the selection
    EXPECT_FALSE(clip.selected_annotation.has_value());
    EXPECT_FALSE(clip.pending);
    ASSERT_TRUE(clip.remove_annotation(0).has_value());
    ASSERT_EQ(clip.project.manifest.ink->size(), 1u);
    EXPECT_EQ(clip.project.manifest.ink->front().points->front().at, sec(2));
    EXPECT_TRUE(clip.pending && clip.dirty);
    clip.finish_edit(0);

    // Another edit over the same annotations: undoing it keeps the selection.
    ASSERT_TRUE(clip.trim(sec(1), sec(6)).has_value());
    clip.finish_edit(0);
    clip.selected_annotation = 0;
    ASSERT_TRUE(clip.apply_history(false).has_value());
    EXPECT_EQ(clip.selected_annotation, 0u);
    // Undoing the removal brings other annotations back: the selection goes.
    ASSERT_TRUE(clip.apply_history(false).has_value());
    EXPECT_EQ(clip.project.manifest.ink->size(), 2u);
    EXPECT_FALSE(clip.selected_annotation.has_value());
    EXPECT_FALSE(clip.dirty);
}

}  // namespace
}  // namespace orvo::ui::clip::testing
