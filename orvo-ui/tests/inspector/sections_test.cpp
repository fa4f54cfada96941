// The Clip, Zoom and Audio sections through the panel body on Xvfb: clicks
// and typed values injected through the toolkit's queue, then the session's
// manifest, selections and undo history checked; each change is one undo
// step whose undo gives back the manifest from before. A contact sheet shows
// the sections as drawn.

#include "inspector/inspector_fixture.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/inspector/fields.hpp"
#include "orvo_ui/inspector/sections.hpp"

#include <imgui.h>

namespace orvo::ui::inspector {
namespace {

using namespace inspector::testing;

test_support::ContactSheet& sheet() {
    static test_support::ContactSheet s("orvo-ui-inspector");
    return s;
}

class Sections : public Panel {
protected:
    // The panel body as the editor draws it: 280 points wide, the track choice above the Audio
    // section; a pending change is committed in every frame without a held button.
    std::function<void(tk::Ui&)> panel(clip::Clip& c) {
        return [this, &c](tk::Ui& ui) {
            ui.set_width(280);
            ui.spacing().item_spacing.y = 8;
            if (c.section == Section::Audio) select_audio_track(ui, c);
            if (auto r = show(ui, c, playing, preferences, recording, dialog); !r) error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
        };
    }
};

core::Manifest three_scenes() {
    core::Manifest m = core::testing::plain_manifest(3);
    m.scenes = {clip::testing::scene(sec(0), sec(1)), clip::testing::scene(sec(1), sec(2)),
                clip::testing::scene(sec(2), sec(3))};
    return m;
}

std::vector<Tick> starts(const clip::Clip& c) {
    std::vector<Tick> out;
    for (const core::Scene& s : c.project.manifest.all_scenes()) out.push_back(s.range.start);
    return out;
}

TEST_F(Sections, OneSceneHasNoMoveButtonsAndNoTransition) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    Screen s({320, 600});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_NE(find(s, "Scene 1"), nullptr);
    EXPECT_NE(find(s, "Source in"), nullptr);
    for (const char* absent : {"Move earlier", "Move later", "Incoming transition"})
        EXPECT_EQ(find(s, absent), nullptr) << absent;
    sheet().add("clip: one scene", s.image());
}

TEST_F(Sections, MoveEarlierMakesTheSecondSceneTheFirstInOneUndoStep) {
    clip::Clip& c = open(three_scenes());
    Screen s({320, 700});
    auto draw = panel(c);
    c.seek(sec(1.5));
    s.frame(draw);
    ASSERT_NE(find(s, "Scene 2"), nullptr);
    EXPECT_NE(find(s, "Incoming transition"), nullptr);
    sheet().add("clip: scene 2 of 3", s.image());
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Move earlier", draw);
    EXPECT_EQ(starts(c), (std::vector<Tick>{sec(1), sec(0), sec(2)}));
    EXPECT_EQ(c.source_playhead, sec(1.5));
    EXPECT_NE(find(s, "Scene 1"), nullptr);
    EXPECT_EQ(find(s, "Scene 2"), nullptr);
    EXPECT_EQ(find(s, "Incoming transition"), nullptr);  // now the first
    one_undo_step(c, steps, before);

    // "Move later" on the last listed scene does nothing.
    c.seek(sec(2.5));
    s.frame(draw);
    ASSERT_NE(find(s, "Scene 3"), nullptr);
    const core::Manifest last = c.project.manifest;
    click(s, "Move later", draw);
    EXPECT_EQ(c.project.manifest, last);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, ScenesOutsideTheTrimAreNeitherNumberedNorMoveTargets) {
    core::Manifest m = three_scenes();
    m.trim = core::Trim{sec(1), sec(3)};
    clip::Clip& c = open(m);
    Screen s({320, 700});
    auto draw = panel(c);
    const struct {
        Tick source;
        const char* heading;
        bool earlier, later;
    } cases[] = {{sec(1.5), "Scene 1", false, true}, {sec(2.5), "Scene 2", true, false}};
    for (const auto& k : cases) {
        c.seek(k.source);
        s.frame(draw);
        EXPECT_NE(find(s, k.heading), nullptr) << k.heading;
        ASSERT_NE(find(s, "Move earlier"), nullptr);
        EXPECT_EQ(find(s, "Move earlier")->enabled, k.earlier) << k.heading;
        EXPECT_EQ(find(s, "Move later")->enabled, k.later) << k.heading;
    }
    // The first listed scene cannot move before the one outside the trim.
    c.seek(sec(1.5));
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    click(s, "Move earlier", draw);
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, AHalfMillisecondScenesPointsCannotMoveInward) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.scenes = {clip::testing::scene(sec(0), sec(1)), clip::testing::scene(sec(1), sec(1.0005)),
                clip::testing::scene(sec(1.0005), sec(3))};
    clip::Clip& c = open(m);
    Screen s({320, 700});
    auto draw = panel(c);
    c.seek(sec(1.0002));
    s.frame(draw);
    ASSERT_NE(find(s, "Scene 2"), nullptr);
    const core::Manifest before = c.project.manifest;
    type(s, "Source in", "1.0004", draw);
    type(s, "Source out", "1.0001", draw);
    EXPECT_EQ(c.project.manifest, before);
    // Outward both move.
    type(s, "Source in", "0.5", draw);
    EXPECT_EQ(c.project.manifest.all_scenes()[1].range.start, sec(1)) << "bounded by the scene's bounds";
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, TheTrimGroupOfAnUntrimmedRecordingAndATrimEdit) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    Screen s({320, 600});
    auto draw = panel(c);
    s.frame(draw);
    open_group(s, "Trim entire recording", draw);
    ASSERT_NE(find(s, "Start"), nullptr);
    EXPECT_EQ(find(s, "Start")->description, "0.000 s");
    EXPECT_EQ(find(s, "End")->description, "3.000 s");
    const std::string size = fmt::format("{} × {} · 3.00 s after edits", c.canvas.first, c.canvas.second);
    EXPECT_NE(find(s, size), nullptr) << size;
    sheet().add("clip: trim group", s.image());

    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    type(s, "Start", "1", draw);
    ASSERT_TRUE(c.project.manifest.trim.has_value());
    EXPECT_EQ(c.project.manifest.trim->start, sec(1));
    EXPECT_EQ(c.project.manifest.trim->end, sec(3));
    EXPECT_NE(find(s, fmt::format("{} × {} · 2.00 s after edits", c.canvas.first, c.canvas.second)), nullptr);
    one_undo_step(c, steps, before);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, AutomaticZoomNeedsActivityAndTheProjectSettingFollowsTheDefaultUntilChanged) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    c.section = Section::Zoom;
    ASSERT_FALSE(c.project.has_zoom_input);
    Screen s({320, 700});
    auto draw = panel(c);
    s.frame(draw);
    const std::uint64_t revision = c.revision;
    EXPECT_FALSE(find(s, "Automatic zoom")->enabled);
    click(s, "Automatic zoom", draw);
    EXPECT_EQ(c.revision, revision) << "disabled without clicks, typing or scrolling";

    open_group(s, "Auto zoom settings", draw);
    EXPECT_EQ(find(s, "Use recording defaults"), nullptr);
    EXPECT_EQ(find(s, "Maximum zoom")->description, "2×");
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    type(s, "Maximum zoom", "3", draw);
    EXPECT_EQ(c.project.manifest.auto_zoom, (core::AutoZoomSettings{300, 2000, 3000}));
    EXPECT_NE(find(s, "Use recording defaults"), nullptr);
    sheet().add("zoom: own setting", s.image());
    one_undo_step(c, steps, before);

    type(s, "Maximum zoom", "3", draw);
    ASSERT_TRUE(c.project.manifest.auto_zoom.has_value());
    click(s, "Use recording defaults", draw);
    EXPECT_EQ(c.project.manifest.auto_zoom, std::nullopt);
    EXPECT_EQ(find(s, "Use recording defaults"), nullptr);
    EXPECT_EQ(find(s, "Maximum zoom")->description, "2×");
    EXPECT_TRUE(error.empty()) << error;
}

core::ZoomKeyframe key(double at, double scale) {
    return core::ZoomKeyframe{false, sec(at), scale, core::ZoomTarget::point({0.5, 0.5})};
}

TEST_F(Sections, ZoomKeysAddSelectScaleAndDelete) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.zoom = {key(0.5, 2), key(1, 20), key(2, 3)};
    clip::Clip& c = open(m);
    c.section = Section::Zoom;
    Screen s({320, 800});
    auto draw = panel(c);

    // Adding at an existing key selects it.
    c.seek(sec(1));
    s.frame(draw);
    // The session opens on the last key.
    EXPECT_EQ(find(s, "Keyframes")->description, "00:02.000  ·  3.00×");
    click(s, "Add keyframe", draw);
    EXPECT_EQ(c.selected_key, std::optional<std::size_t>(1));
    EXPECT_EQ(c.project.manifest.zoom.size(), 3u);
    EXPECT_EQ(find(s, "Keyframes")->description, "00:01.000  ·  20.00×");
    EXPECT_NE(find(s, "Jump to this keyframe"), nullptr);
    sheet().add("zoom: key selected", s.image());

    // A stored 20 is editable up to 20; once below 16 the bound is 16.
    const struct {
        const char* typed;
        double scale;
    } scales[] = {{"25", 20}, {"12", 12}, {"18", 16}};
    for (const auto& sc : scales) {
        const core::Manifest before = c.project.manifest;
        const std::size_t steps = c.history().undo_list().size();
        type(s, "Scale", sc.typed, draw);
        EXPECT_EQ(c.project.manifest.zoom[1].scale, sc.scale) << sc.typed;
        if (before.zoom[1].scale != sc.scale) {
            EXPECT_EQ(c.history().undo_list().size(), steps + 1) << sc.typed;
        }
    }

    // Keyframe time stays between the neighbours and moves the playhead.
    type(s, "Keyframe time", "5", draw);
    EXPECT_EQ(c.project.manifest.zoom[1].at, sec(2) - Tick{1});
    EXPECT_EQ(c.source_playhead, sec(2) - Tick{1});

    // Choosing the first key from the list seeks to it; it has no jump checkbox.
    click(s, "Keyframes", draw);
    click(s, "00:00.500  ·  2.00×", draw);
    EXPECT_EQ(c.selected_key, std::optional<std::size_t>(0));
    EXPECT_EQ(c.source_playhead, sec(0.5));
    EXPECT_EQ(find(s, "Jump to this keyframe"), nullptr);

    // Deleting the last of three selects the new last.
    c.selected_key = 2;
    s.frame(draw);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Delete keyframe", draw);
    EXPECT_EQ(c.project.manifest.zoom.size(), 2u);
    EXPECT_EQ(c.selected_key, std::optional<std::size_t>(1));
    one_undo_step(c, steps, before);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, WithRecordedActivityTheTargetFollowsThePointerAndAutomaticZoomRebuilds) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.zoom = {key(1, 2)};
    using core::testing::event_line;
    clip::Clip& c = open(m, {},
                         {event_line("move", 0, 0.2, 0.3), event_line("move", 0.9, 0.25, 0.75),
                          event_line("click", 1, 0.25, 0.75), event_line("move", 2, 0.6, 0.4)});
    ASSERT_TRUE(c.project.has_zoom_input);
    c.section = Section::Zoom;
    c.selected_key = 0;
    c.seek(sec(1.2));
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    const std::optional<core::Point> pointer = c.project.frame_state_at(c.source_playhead).cursor;
    ASSERT_TRUE(pointer.has_value());
    ASSERT_TRUE(find(s, "Set target to cursor")->enabled);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Set target to cursor", draw);
    EXPECT_EQ(c.project.manifest.zoom[0].target, core::ZoomTarget::point(*pointer));
    one_undo_step(c, steps, before);

    // The rebuild plans from the activity with the working setting and clears the key selection.
    s.frame(draw);
    ASSERT_TRUE(find(s, "Automatic zoom")->enabled);
    const auto planned = c.project.plan_auto_zoom(recording);
    ASSERT_TRUE(planned.has_value());
    ASSERT_NE(*planned, c.project.manifest.zoom);
    click(s, "Automatic zoom", draw);
    EXPECT_EQ(c.project.manifest.zoom, *planned);
    EXPECT_EQ(c.project.manifest.auto_zoom, std::optional<core::AutoZoomSettings>(recording));
    EXPECT_EQ(c.selected_key, std::nullopt);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, TheZoomHintNamesTheBoundModifier) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    c.section = Section::Zoom;
    Screen s({320, 600});
    const struct {
        std::optional<GestureKey> key;
        const char* last;
    } cases[] = {
        {std::nullopt, "Shift-drag to zoom to an area."},
        {GestureKey::command, "Ctrl-drag to zoom to an area."},
        {GestureKey::option, "Alt-drag to zoom to an area."},
        {GestureKey::control, "Super-drag to zoom to an area."},
    };
    for (const auto& k : cases) {
        if (k.key) {
            Bindings bindings;
            bindings.zoom_area = *k.key;
            bindings.install(s.ctx());
        }
        const std::string hint = zoom_hint(s.ctx());
        EXPECT_TRUE(hint.ends_with(k.last)) << hint;
        EXPECT_TRUE(hint.starts_with("Scroll to zoom at the pointer. Drag to pan. ")) << hint;
        s.frame(panel(c));
        EXPECT_NE(find(s, hint), nullptr);
    }
    Language::activate(Language::Ukrainian);
    Bindings bindings;
    bindings.zoom_area = GestureKey::command;
    bindings.install(s.ctx());
    EXPECT_TRUE(zoom_hint(s.ctx()).ends_with("Ctrl і перетягування — наблизити область.")) << zoom_hint(s.ctx());
}

TEST_F(Sections, HidingTheCursorDisablesItsControlsButKeepsTheirValues) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.style.cursor.touch = true;
    clip::Clip& c = open(m);
    c.section = Section::Zoom;
    Screen s({320, 900});
    auto draw = panel(c);
    s.frame(draw);
    open_group(s, "Cursor and clicks", draw);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Hide cursor", draw);
    EXPECT_TRUE(c.project.manifest.style.cursor.hidden);
    EXPECT_TRUE(c.project.manifest.style.cursor.touch);
    sheet().add("zoom: cursor hidden", s.image());
    one_undo_step(c, steps, before);
    click(s, "Hide cursor", draw);
    ASSERT_TRUE(c.project.manifest.style.cursor.hidden);
    const core::Style hidden = c.project.manifest.style;
    for (const char* control : {"Hide after 1.5 s of inactivity", "Use original pointer motion", "Round touch pointer",
                                "Cursor size"})
        EXPECT_FALSE(find(s, control)->enabled) << control;
    EXPECT_EQ(find(s, "Cursor size")->description, "100%");
    EXPECT_TRUE(find(s, "Click ripples")->enabled);
    for (const char* control : {"Hide after 1.5 s of inactivity", "Use original pointer motion", "Round touch pointer"}) {
        click(s, control, draw);
        EXPECT_EQ(c.project.manifest.style, hidden) << control;
    }
    // Shown again, the same control works.
    click(s, "Hide cursor", draw);
    click(s, "Round touch pointer", draw);
    EXPECT_FALSE(c.project.manifest.style.cursor.touch);
    EXPECT_TRUE(error.empty()) << error;
}

core::AudioTrack track(const std::string& asset, double seconds) {
    core::AudioTrack t = core::testing::audio_track(asset, seconds);
    t.name = asset;
    return t;
}

TEST_F(Sections, WithoutTracksOnlyTheSoundEffectsGroupOpen) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    c.section = Section::Audio;
    Screen s({320, 500});
    auto draw = panel(c);
    s.frame(draw);
    const tk::AccessInfo* fx = find(s, "Sound effects");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->on, std::optional<bool>(true));
    for (const char* absent : {"Audio track", "Track mix", "Mute", "Timing", "Remove track"})
        EXPECT_EQ(find(s, absent), nullptr) << absent;
    // Its body: the click and transition sound controls, each switch one undo step.
    settle(s, draw);
    ASSERT_NE(find(s, "Click sounds"), nullptr);
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Click sounds", draw);
    EXPECT_NE(c.project.manifest.sound_effects.clicks.enabled, before.sound_effects.clicks.enabled);
    one_undo_step(c, steps, before);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, TheBodyIsTheSelectedSections) {
    clip::Clip& c = open(core::testing::plain_manifest(3));
    Screen s({320, 700});
    auto draw = panel(c);
    const struct {
        Section section;
        const char* shown;
        const char* not_shown;
    } cases[] = {
        {Section::Clip, "Scene 1", "Add keyframe"},
        {Section::Zoom, "Add keyframe", "Scene 1"},
        {Section::Background, "Canvas dimensions", "Scene 1"},
        {Section::Audio, "Sound effects", "Scene 1"},
        {Section::Annotations, "This recording has no annotations.", "Scene 1"},
    };
    for (const auto& k : cases) {
        c.section = k.section;
        s.frame(draw);
        EXPECT_NE(find(s, k.shown), nullptr) << k.shown;
        EXPECT_EQ(find(s, k.not_shown), nullptr) << k.not_shown;
    }
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, ALaterSourceOffsetShortensTheLengthInTheSameEdit) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.audio = {track("voice.wav", 2), track("click.wav", 0.0008)};
    m.audio[1].source_length = m.audio[1].length = Tick::from_units(38, 48000);
    clip::Clip& c = open(m, {{"voice.wav", 2}, {"click.wav", 38.0 / 48000}});
    c.section = Section::Audio;
    c.selected_audio = 0;
    Screen s({320, 800});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_EQ(find(s, "Sound effects")->on, std::optional<bool>(false)) << "closed with a selected track";
    open_group(s, "Timing", draw);
    sheet().add("audio: timing", s.image());
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    type(s, "Source offset", "0.5", draw);
    EXPECT_EQ(c.project.manifest.audio[0].offset, sec(0.5));
    EXPECT_EQ(c.project.manifest.audio[0].length, sec(1.5));
    one_undo_step(c, steps, before);

    // Under 1 ms of file: the offset stays 0.
    c.selected_audio = 1;
    s.frame(draw);
    open_group(s, "Timing", draw);
    type(s, "Source offset", "0.0005", draw);
    EXPECT_EQ(c.project.manifest.audio[1].offset, Tick::zero());
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, ATrackStartsAtMostOneTickBeforeTheEndOfItsTimeline) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.trim = core::Trim{sec(0), sec(2)};
    m.audio = {track("seq.wav", 0.5), track("rec.wav", 0.5)};
    m.audio[0].on_sequence = true;
    clip::Clip& c = open(m, {{"seq.wav", 0.5}, {"rec.wav", 0.5}});
    c.section = Section::Audio;
    Screen s({320, 800});
    auto draw = panel(c);
    const struct {
        std::size_t track;
        Tick end;  // the edited length on the sequence, the recording's otherwise
    } cases[] = {{0, sec(2)}, {1, sec(3)}};
    for (const auto& k : cases) {
        c.selected_audio = k.track;
        s.frame(draw);
        open_group(s, "Timing", draw);
        type(s, "Timeline position", "99", draw);
        EXPECT_EQ(c.project.manifest.audio[k.track].at, k.end - Tick{1}) << k.track;
    }
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Sections, RemoveTrackCommitsTheShorterListAndClearsTheSelection) {
    core::Manifest m = core::testing::plain_manifest(3);
    m.audio = {track("one.wav", 1), track("two.wav", 1)};
    clip::Clip& c = open(m, {{"one.wav", 1}, {"two.wav", 1}});
    c.section = Section::Audio;
    c.selected_audio = 0;
    Screen s({320, 700});
    auto draw = panel(c);
    s.frame(draw);
    EXPECT_EQ(find(s, "Audio track")->description, "one.wav");
    const core::Manifest before = c.project.manifest;
    const std::size_t steps = c.history().undo_list().size();
    click(s, "Remove track", draw);
    ASSERT_EQ(c.project.manifest.audio.size(), 1u);
    EXPECT_EQ(c.project.manifest.audio[0].asset, "two.wav");
    EXPECT_EQ(c.selected_audio, std::nullopt);
    EXPECT_EQ(find(s, "Audio track")->description, "Select a track");
    EXPECT_EQ(find(s, "Track mix"), nullptr);
    one_undo_step(c, steps, before);
    EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
}  // namespace orvo::ui::inspector
