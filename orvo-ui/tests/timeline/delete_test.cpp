// Deleting the selected timeline item: which item each selection names in
// either view, its removal through the session with the order of the rest
// kept, and the Delete and Backspace keys while the timeline holds the focus.

#include "design_screen.hpp"

#include "clip/clip_fixture.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/timeline/delete.hpp"
#include "orvo_ui/timeline/lanes.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::Bundle;
using clip::testing::scene;
using core::testing::sec;
using inspector::Section;
using testing::Screen;
using timeline::deletion::Target;
using Kind = Target::Kind;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

core::Caption caption(double from, double to, std::string text) {
    core::Caption c;
    c.range = {sec(from), sec(to)};
    c.text = std::move(text);
    return c;
}
core::GuideStep step(double at, std::string title) {
    core::GuideStep s;
    s.at = sec(at);
    s.title = std::move(title);
    return s;
}
core::AudioTrack track(std::string name, bool on_sequence) {
    core::AudioTrack t = core::testing::audio_track("voice.wav", 4);
    t.name = std::move(name);
    t.on_sequence = on_sequence;
    return t;
}
core::Graphic box(double from, double x) {
    core::Graphic g;
    g.kind.value = core::GraphicKind::Rectangle{};
    g.range = {sec(from), sec(from + 2)};
    g.a = {x, 0.1};
    g.b = {x + 0.2, 0.5};
    g.stroke = 0.01f;
    return g;
}
core::ZoomKeyframe key(double at, double scale) {
    return core::ZoomKeyframe{false, sec(at), scale, core::ZoomTarget::point({0.5, 0.5})};
}

// Three scenes of 10 s in a 30 s recording with two items of every kind.
core::Manifest full(bool one_scene = false) {
    core::Manifest m = core::testing::plain_manifest(30);
    if (!one_scene) m.scenes = {scene(sec(0), sec(10)), scene(sec(10), sec(20)), scene(sec(20), sec(30))};
    m.captions = {caption(2, 4, "first"), caption(5, 8, "second"), caption(28, 30, "last")};
    m.steps = {step(3, "one"), step(6, "two")};
    m.zoom = {key(1, 2), key(2, 1.5)};
    m.audio = {track("recorded", false), track("placed", true)};
    m.graphics = {box(1, 0.1), box(4, 0.5)};
    m.ink = core::InkStrokes(std::vector<core::InkStroke>{clip::testing::ink_stroke(1), clip::testing::ink_stroke(2)});
    return m;
}

class Deletion : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override {
        ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.reset();
    }
    clip::Clip& open(const core::Manifest& m) {
        b.movie("screen.mp4", "64x48", int(m.duration.to_seconds() * 10), 10);
        b.wav("voice.wav", 4);
        b.manifest(m);
        EXPECT_TRUE(clip::testing::gpu()->make_current().has_value());
        session.emplace(b.session());
        return *session;
    }
    Bundle b;
    std::optional<clip::Clip> session;
};

TEST_F(Deletion, TheSelectionNamesOneItemBySectionAndView) {
    clip::Clip& c = open(full());
    struct Case {
        const char* what;
        Section section;
        bool source_view;
        std::function<void(clip::Clip&)> select;
        std::optional<Target> expected;
    };
    const auto none = [](clip::Clip&) {};
    const std::vector<Case> cases = {
        {"kept span at the playhead", Section::Clip, false, none, Target{Kind::Segment, 0}},
        {"kept span in the source view", Section::Clip, true, none, Target{Kind::Segment, 0}},
        {"zoom key", Section::Zoom, true, [](auto& c) { c.selected_key = 1; }, Target{Kind::ZoomKey, 1}},
        {"zoom key past the list", Section::Zoom, false, [](auto& c) { c.selected_key = 2; }, std::nullopt},
        {"zoom without a key", Section::Zoom, false, [](auto& c) { c.selected_key.reset(); }, std::nullopt},
        {"recorded track in the source view", Section::Audio, true, [](auto& c) { c.selected_audio = 0; },
         Target{Kind::Audio, 0}},
        {"sequence track in the source view", Section::Audio, true, [](auto& c) { c.selected_audio = 1; },
         std::nullopt},
        {"sequence track on the sequence", Section::Audio, false, [](auto& c) { c.selected_audio = 1; },
         Target{Kind::Audio, 1}},
        {"track past the list", Section::Audio, false, [](auto& c) { c.selected_audio = 2; }, std::nullopt},
        {"element", Section::ElementProperties, false, [](auto& c) { c.selected_graphic = 1; },
         Target{Kind::Graphic, 1}},
        {"element in the source view", Section::ElementProperties, true, [](auto& c) { c.selected_graphic = 1; },
         std::nullopt},
        {"annotation in the source view", Section::Annotations, true, [](auto& c) { c.selected_annotation = 0; },
         Target{Kind::Annotation, 0}},
        {"annotation past the list", Section::Annotations, false, [](auto& c) { c.selected_annotation = 2; },
         std::nullopt},
        {"step at its exact time", Section::Steps, false, [](auto& c) { c.selected_step = sec(6); },
         Target{Kind::Step, 1}},
        {"step a tick off", Section::Steps, false, [](auto& c) { c.selected_step = sec(6) + Tick{1}; },
         std::nullopt},
        {"step in the source view", Section::Steps, true, [](auto& c) { c.selected_step = sec(3); }, std::nullopt},
        {"caption under the playhead", Section::Captions, false, [](auto& c) { c.seek_output(sec(3)); },
         Target{Kind::Caption, 0}},
        {"caption starting at the playhead", Section::Captions, false, [](auto& c) { c.seek_output(sec(5)); },
         Target{Kind::Caption, 1}},
        {"caption ending at the playhead", Section::Captions, false, [](auto& c) { c.seek_output(sec(4)); },
         std::nullopt},
        {"between captions", Section::Captions, false, [](auto& c) { c.seek_output(sec(9)); }, std::nullopt},
        {"caption under the last tick", Section::Captions, false,
         [](auto& c) { c.playhead = c.project.manifest.edited_duration(); }, Target{Kind::Caption, 2}},
        {"caption in the source view", Section::Captions, true, [](auto& c) { c.seek_output(sec(3)); },
         std::nullopt},
        {"background", Section::Background, false, none, std::nullopt},
        {"camera", Section::Camera, false, none, std::nullopt},
    };
    for (const Case& k : cases) {
        c.section = k.section;
        c.source_view = k.source_view;
        k.select(c);
        EXPECT_EQ(Target::selected(c), k.expected) << k.what;
    }
}

TEST_F(Deletion, ASingleKeptSpanOffersNothingAndTwoRemoveTheSpanAtThePlayhead) {
    clip::Clip& c = open(full(true));
    c.section = Section::Clip;
    EXPECT_EQ(Target::selected(c), std::nullopt);
    EXPECT_EQ(Target::remove(Target{Kind::Segment, 0}, c), false);
    EXPECT_EQ(c.project.manifest.all_scenes().size(), 1u);

    ASSERT_TRUE(clip::testing::gpu()->make_current().has_value());
    session.reset();
    clip::Clip& d = open(full());
    d.section = Section::Clip;
    d.seek_output(sec(15));
    const auto target = Target::selected(d);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(Target::remove(*target, d), true);
    const auto scenes = d.project.manifest.all_scenes();
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].range.start, sec(0));
    EXPECT_EQ(scenes[1].range.start, sec(20));
}

TEST_F(Deletion, EachItemGoesWithTheRestInOrderAndItsSelectionCleared) {
    clip::Clip& c = open(full());
    c.selected_audio = 0;
    ASSERT_EQ(Target::remove(Target{Kind::Audio, 0}, c), true);
    ASSERT_EQ(c.project.manifest.audio.size(), 1u);
    EXPECT_EQ(c.project.manifest.audio[0].name, "placed");
    EXPECT_FALSE(c.selected_audio.has_value());

    c.selected_graphic = 0;
    ASSERT_EQ(Target::remove(Target{Kind::Graphic, 0}, c), true);
    ASSERT_EQ(c.project.manifest.graphics.size(), 1u);
    EXPECT_EQ(c.project.manifest.graphics[0].range.start, sec(4));
    EXPECT_FALSE(c.selected_graphic.has_value());

    ASSERT_EQ(Target::remove(Target{Kind::ZoomKey, 0}, c), true);
    ASSERT_EQ(c.project.manifest.zoom.size(), 1u);
    EXPECT_EQ(c.project.manifest.zoom[0].at, sec(2));

    c.project.manifest.hide_captions = true;
    ASSERT_EQ(Target::remove(Target{Kind::Caption, 1}, c), true);
    ASSERT_EQ(c.project.manifest.captions.size(), 2u);
    EXPECT_EQ(c.project.manifest.captions[0].text, "first");
    EXPECT_EQ(c.project.manifest.captions[1].text, "last");
    EXPECT_TRUE(c.project.manifest.hide_captions);

    c.selected_step = sec(3);
    ASSERT_EQ(Target::remove(Target{Kind::Step, 0}, c), true);
    ASSERT_EQ(c.project.manifest.steps.size(), 1u);
    EXPECT_EQ(c.project.manifest.steps[0].title, "two");
    EXPECT_FALSE(c.selected_step.has_value());

    ASSERT_EQ(Target::remove(Target{Kind::Annotation, 1}, c), true);
    ASSERT_EQ(c.project.manifest.ink.get().size(), 1u);
    EXPECT_EQ(c.project.manifest.ink.get()[0].end, sec(2.5));
}

TEST_F(Deletion, ATargetPastItsListRemovesNothing) {
    clip::Clip& c = open(full());
    const core::Manifest before = c.project.manifest;
    for (const Kind kind : {Kind::Audio, Kind::Annotation, Kind::Graphic, Kind::ZoomKey, Kind::Caption, Kind::Step})
        EXPECT_EQ(Target::remove(Target{kind, 3}, c), false) << int(kind);
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_FALSE(c.pending);
}

TEST_F(Deletion, ARefusedEditKeepsTheSelection) {
    clip::Clip& c = open(full());
    // A step list that no longer passes its rule: the removal is refused as a whole.
    c.project.manifest.steps.push_back(step(40, "past the end"));
    c.selected_step = sec(3);
    const auto r = Target::remove(Target{Kind::Step, 0}, c);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(c.selected_step, sec(3));
}

TEST_F(Deletion, TheHoverTextNamesTheTargetAndTheDeleteKeys) {
    Screen s({200, 100});
    const tk::Context& ctx = s.ctx();
    struct Case {
        std::optional<Target> target;
        const char* en;
        const char* uk;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "Delete selected timeline item", "Видалити вибраний елемент таймлайну"},
        {Target{Kind::Segment, 0}, "Remove the selected segment from all tracks",
         "Вирізати виділений фрагмент з усіх доріжок"},
        {Target{Kind::Audio, 1}, "Remove track", "Видалити доріжку"},
        {Target{Kind::Annotation, 0}, "Delete annotation", "Видалити анотацію"},
        {Target{Kind::Graphic, 0}, "Delete selected timeline item", "Видалити вибраний елемент таймлайну"},
        {Target{Kind::Caption, 2}, "Delete selected timeline item", "Видалити вибраний елемент таймлайну"},
        {Target{Kind::ZoomKey, 0}, "Delete keyframe", "Видалити ключ"},
        {Target{Kind::Step, 0}, "Delete step", "Видалити крок"},
    };
    const std::string keys = shortcuts::delete_label(ctx);
    EXPECT_EQ(keys, "Delete / Backspace");
    for (const Case& k : cases) {
        EXPECT_EQ(timeline::deletion::hint(ctx, k.target), std::string(k.en) + " (" + keys + ")");
        Language::activate(Language::Ukrainian);
        EXPECT_EQ(timeline::deletion::hint(ctx, k.target).substr(0, std::string(k.uk).size()), k.uk);
        Language::activate(Language::English);
    }
}

// The editor's call: the lanes, then the shortcut while the timeline holds the focus.
TEST_F(Deletion, DeleteAndBackspaceRemoveOnlyWhileTheTimelineHoldsTheFocus) {
    Screen s({1000, 300});
    clip::Clip& c = open(full());
    bool playing = false, seeked = false, field = false;
    std::vector<bool> removed;
    std::string error;
    const auto draw = [&](tk::Ui& ui) {
        ui.spacing().item_spacing = {4, 2};
        if (field) {
            static char buffer[16] = "";
            ImGui::SetCursorScreenPos({20, 250});
            ImGui::SetNextItemWidth(200);
            if (!ui.ctx().text_field_has_focus()) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##elsewhere", buffer, sizeof buffer);
        }
        if (auto r = timeline::lanes(ui, c, playing, seeked, false, c.zoom_factor); !r) error = r.error().text();
        if (timeline::has_focus(ui.ctx())) {
            auto r = timeline::delete_shortcut(ui.ctx(), c);
            if (r) removed.push_back(*r);
            else error = r.error().text();
        }
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
    };
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo* scene2 = nullptr;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == "Scene 2") scene2 = &a;
    ASSERT_NE(scene2, nullptr);
    s.click({(scene2->min.x + scene2->max.x) / 2, (scene2->min.y + scene2->max.y) / 2}, draw);
    s.frame(draw);
    ASSERT_TRUE(timeline::has_focus(s.ctx()));

    c.section = Section::Captions;
    c.seek_output(sec(6));
    removed.clear();
    s.key(tk::Key::Delete);
    s.frame(draw);
    ASSERT_EQ(c.project.manifest.captions.size(), 2u);
    EXPECT_EQ(c.project.manifest.captions[1].text, "last");
    EXPECT_NE(std::find(removed.begin(), removed.end(), true), removed.end());
    s.frame(draw);
    const std::size_t snapshots = c.history().undo_list().size();

    c.section = Section::Steps;
    c.selected_step = sec(6);
    s.key(tk::Key::Backspace);
    s.frame(draw);
    ASSERT_EQ(c.project.manifest.steps.size(), 1u);
    EXPECT_EQ(c.project.manifest.steps[0].title, "one");
    s.frame(draw);
    EXPECT_EQ(c.history().undo_list().size(), snapshots + 1);

    // A text field takes the keyboard: Delete goes to it, not to the timeline.
    field = true;
    s.frame(draw);
    s.frame(draw);
    ASSERT_FALSE(timeline::has_focus(s.ctx()));
    c.section = Section::Zoom;
    c.selected_key = 0;
    s.key(tk::Key::Delete);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.zoom.size(), 2u);
    EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
}  // namespace orvo::ui
