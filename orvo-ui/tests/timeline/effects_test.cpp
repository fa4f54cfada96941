// The sound-effect lanes and their controls on Xvfb: which lanes a project
// shows, the cues drawn on either view's axis (a cue within a point of the
// last drawn one left out, short cues 2 points wide, nothing painted outside
// the visible part), the header toggle greying a lane and committed by the
// sequence view as one edit, seeks from clicks and drags, and the
// inspector's check boxes and volume sliders.

#include "session_screen.hpp"

#include "orvo_ui/effects.hpp"
#include "orvo_ui/timeline/lanes.hpp"

#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::scene;
using core::testing::event_line;
using core::testing::sec;
using testing::find_last;
using testing::middle;
using testing::Screen;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

std::string clicks_at(std::initializer_list<double> times) {
    std::string out;
    for (const double t : times) out += event_line("click", t, 0.5, 0.5) + "\n";
    return out;
}

// Colours are premultiplied; the draw lists hold them unpremultiplied.
tk::Color32 as_drawn(tk::Color32 c) {
    const std::uint32_t p = c.packed();
    return {std::uint8_t(p >> IM_COL32_R_SHIFT), std::uint8_t(p >> IM_COL32_G_SHIFT), std::uint8_t(p >> IM_COL32_B_SHIFT),
            std::uint8_t(p >> IM_COL32_A_SHIFT)};
}
const tk::Color32 kBlock = as_drawn(effects::block_color(effects::kLaneColor));

std::size_t count(const std::vector<tk::Color32>& colors, tk::Color32 c) { return std::size_t(std::count(colors.begin(), colors.end(), c)); }

int distance(const std::array<std::uint8_t, 4>& p, tk::Color32 c) {
    return std::max({std::abs(p[0] - c.r), std::abs(p[1] - c.g), std::abs(p[2] - c.b)});
}

TEST(EffectLanes, TheBlockColourIsTheLaneColourScaledInEveryChannel) {
    EXPECT_EQ(effects::block_color(effects::kLaneColor), (tk::Color32{80, 104, 99, 166}));
    EXPECT_EQ(kBlock, (tk::Color32{123, 160, 152, 166})) << "the lane colour at 65 % opacity";
    EXPECT_EQ(effects::block_color({255, 1, 0, 3}), (tk::Color32{166, 1, 0, 2}));
}

TEST(EffectLanes, TheProjectShowsALaneForClicksAndOneForCuts) {
    struct Case {
        const char* what;
        std::function<void(core::Manifest&)> edit;
        std::string telemetry;
        bool clicks, transitions;
    };
    const std::vector<Case> cases = {
        {"clicks and a removed span", [](core::Manifest& m) { m.removed = {{sec(3), sec(4)}}; }, clicks_at({1}), true, true},
        {"neither, both sounds off", [](core::Manifest&) {}, "", false, false},
        {"click sounds on without clicks", [](core::Manifest& m) { m.sound_effects.clicks.enabled = true; }, "", true, false},
        {"transition sounds on with one scene", [](core::Manifest& m) { m.sound_effects.transitions.enabled = true; }, "", false, true},
        {"two scenes", [](core::Manifest& m) { m.scenes = {scene(sec(0), sec(5)), scene(sec(5), sec(10))}; }, "", false, true},
        {"a split", [](core::Manifest& m) { m.splits = {sec(5)}; }, "", false, true},
        {"a click only", [](core::Manifest&) {}, clicks_at({2}), true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        core::Manifest m = core::testing::plain_manifest(10);
        k.edit(m);
        auto p = core::timeline::Project::from_manifest(m, k.telemetry);
        ASSERT_TRUE(p.has_value()) << p.error().to_string();
        const effects::Shown s = effects::shown(*p);
        EXPECT_EQ(s.clicks, k.clicks);
        EXPECT_EQ(s.transitions, k.transitions);
        EXPECT_EQ(effects::lane_count(*p), std::size_t(k.clicks) + std::size_t(k.transitions));
    }
}

// The lanes drawn alone on an axis of the test's choosing.
struct Alone {
    explicit Alone(const core::timeline::Project& p) : project(&p), fx(p.manifest.sound_effects) {}
    const core::timeline::Project* project;
    core::SoundEffects fx;
    bool source_view = false;
    Tick playhead;
    float left = 200, width = 600;
    std::optional<Tick> seek;
    tk::Rect rows;
    tk::Rect visible;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            ui.spacing().item_spacing = {4, 2};
            const Vec2 top = ui.next_position();
            visible = ui.clip_rect();
            seek = effects::lanes(ui, *project, fx, source_view, playhead, left, width);
            rows = {top, ui.min_rect().max};
        };
    }
    // The vertical middle of lane `i` (0 clicks, 1 transitions when both show).
    float middle_y(int i) const { return rows.min.y + (effects::kLaneHeight + 2) * float(i) + effects::kLaneHeight / 2; }
};

class EffectLaneScreen : public testing::TimelineSession {};

TEST_F(EffectLaneScreen, CuesStandAtTheirTimeOnEitherViewsAxis) {
    // 60 s with 20 .. 30 s removed: a click at 40 s is at 30 s in the edit.
    core::Manifest m = core::testing::plain_manifest(60);
    m.removed = {{sec(20), sec(30)}};
    clip::Clip& c = open(m, clicks_at({40}));
    ASSERT_EQ(c.project.sounds->clicks.size(), 1u);
    Screen s({1000, 120});
    Alone lanes(c.project);
    struct Case {
        bool source_view;
        double fraction;  // of the lane's width
    };
    for (const Case& k : {Case{true, 40.0 / 60}, Case{false, 30.0 / 50}}) {
        SCOPED_TRACE(k.source_view);
        lanes.source_view = k.source_view;
        s.frame(lanes.draw());
        const float x = std::round(lanes.left + lanes.width * float(k.fraction));
        const float y = lanes.middle_y(0) - 5;  // on the cue's line, above its block
        const tk::Color32 bg = s.ctx().style().visuals.extreme_bg_color;
        EXPECT_GT(distance(s.at({x, y}), bg), 40) << "the cue's line";
        EXPECT_LE(distance(s.at({x - 6, y}), bg), 3);
        EXPECT_LE(distance(s.at({x + 6, y}), bg), 3);
    }
}

TEST_F(EffectLaneScreen, ACueWithinAPointOfTheLastDrawnIsLeftOutAndNothingOutsideTheViewIsPainted) {
    // 20,000 clicks 3 ms apart over 60 s: at 600 points for 60 s, 33 share a point.
    std::string telemetry;
    for (int i = 0; i < 20000; ++i) telemetry += event_line("click", 0.5 + 0.003 * i, 0.5, 0.5) + "\n";
    clip::Clip& c = open(core::testing::plain_manifest(61), telemetry);
    const auto& cues = c.project.sounds->clicks;
    ASSERT_EQ(cues.size(), 20000u);
    double cue_seconds = 0;
    for (const core::timeline::PlannedCue& cue : cues) cue_seconds = std::max(cue_seconds, (cue.end - cue.at).to_seconds());
    Screen s({1000, 120});
    Alone lanes(c.project);
    lanes.fx.clicks.enabled = true;
    const tk::Rect everywhere{{-1e7f, -1e7f}, {1e7f, 1e7f}};

    // The walk in list order, each cue against the last one kept: the x of
    // each kept cue that reaches into the window.
    auto expected = [&](float width) {
        std::vector<float> drawn;
        std::optional<float> last;
        for (const core::timeline::PlannedCue& cue : cues) {
            const float x = lanes.left + float(cue.at.to_seconds() / 61.0) * width;
            if (last && std::abs(x - *last) < 1) continue;
            last = x;
            if (x <= lanes.visible.max.x) drawn.push_back(x);
        }
        return drawn;
    };
    // One cue's block vertices, from a frame with a single cue: blocks that
    // overlap are one run, far fewer than one a cue.
    auto single = core::timeline::Project::from_manifest(core::testing::plain_manifest(61), clicks_at({0.1}));
    ASSERT_TRUE(single.has_value());
    const tk::Color32 line = as_drawn(effects::kLaneColor);
    Alone one(*single);
    one.fx.clicks.enabled = true;
    s.frame(one.draw());
    const std::size_t each = count(s.vertex_colors(everywhere), kBlock);
    ASSERT_GT(each, 0u);
    // At 600 points the whole lane shows, the kept cues a point or so apart;
    // 100,000 points from -600 put the first cues in the window, about 5 points
    // apart, and the rest far right of it.
    for (const auto& [left, width] : {std::pair{200.0f, 600.0f}, std::pair{-600.0f, 100000.0f}}) {
        SCOPED_TRACE(width);
        lanes.left = left;
        lanes.width = width;
        s.frame(lanes.draw());
        const std::vector<float> drawn = expected(width);
        ASSERT_GT(drawn.size(), 100u);
        // On screen, above the blocks: a pixel column shows the line colour
        // exactly where a kept cue's line (1.5 points wide) covers its centre
        // (columns within a hundredth of a line's edge are left out).
        const float y = lanes.middle_y(0) - 5;
        const float first = std::max(lanes.visible.min.x, left), past = std::min(lanes.visible.max.x, left + width);
        int columns = 0, shown = 0;
        for (float k = std::ceil(first); k + 1 <= past; ++k) {
            const float centre = k + 0.5f;
            bool covered = false, edge = false;
            for (const float x : drawn) {
                covered = covered || (x - 0.75f <= centre && centre < x + 0.75f);
                edge = edge || std::abs(centre - (x - 0.75f)) < 0.01f || std::abs(centre - (x + 0.75f)) < 0.01f;
            }
            if (edge) continue;
            ++columns;
            shown += covered;
            EXPECT_EQ(distance(s.at({k, y}), line) <= 3, covered) << "column " << k;
        }
        EXPECT_GT(columns, 500);
        EXPECT_GT(shown, 100);
        // Runs are drawn in pieces a tile column wide (so that a moving end changes only its own):
        // still a fifth of one block a cue at most.
        EXPECT_LT(count(s.vertex_colors(everywhere), kBlock) * 5, drawn.size() * each);
        // No cue starts right of the window; a block begun inside may reach out by its length.
        const float longest = width * float(cue_seconds / 61.0) + 2;
        EXPECT_EQ(count(s.vertex_colors({{lanes.visible.max.x + 1, -1e7f}, {1e7f, 1e7f}}), line), 0u);
        EXPECT_EQ(count(s.vertex_colors({{lanes.visible.max.x + longest + 1, -1e7f}, {1e7f, 1e7f}}), kBlock), 0u);
    }
    // At 600 points about one block a point.
    lanes.left = 200;
    lanes.width = 600;
    EXPECT_LT(expected(600).size(), 610u);
    EXPECT_GT(expected(600).size(), 500u);
}

TEST_F(EffectLaneScreen, AShortCueIsTwoPointsWideAndASwitchedOffLaneIsGrey) {
    // A click cue lasts a fraction of a second: at 600 points for 600 s well under a point.
    // At 300.5 s the cue's line (1.5 wide with its soft edge) stays left of the pixel after x + 1.5.
    clip::Clip& c = open(core::testing::plain_manifest(600), clicks_at({300.5}));
    ASSERT_LT((c.project.sounds->clicks[0].end - c.project.sounds->clicks[0].at).to_seconds(), 0.5);
    Screen s({1000, 120});
    Alone lanes(c.project);
    lanes.fx.clicks.enabled = true;
    s.frame(lanes.draw());
    const float x = lanes.left + lanes.width * 300.5f / 600, y = lanes.middle_y(0);
    const tk::Color32 bg = s.ctx().style().visuals.extreme_bg_color;
    EXPECT_GT(distance(s.at({x + 1.5f, y + 2}), bg), 20) << "the block reaches 2 points";
    EXPECT_LE(distance(s.at({x + 4, y + 2}), bg), 3);
    EXPECT_GT(count(s.vertex_colors(lanes.rows), kBlock), 0u);

    // The header's toggle switches the working copy off: grey blocks at once.
    const tk::AccessInfo toggle = *find_last(s, "Click sounds");
    EXPECT_EQ(toggle.role, tk::AccessRole::Toggle);
    EXPECT_EQ(toggle.on, std::optional<bool>(true));
    s.click(middle(toggle), lanes.draw());
    EXPECT_FALSE(lanes.fx.clicks.enabled);
    const tk::Color32 grey = as_drawn(effects::block_color(s.ctx().style().visuals.weak_text()));
    EXPECT_EQ(count(s.vertex_colors(lanes.rows), kBlock), 0u);
    EXPECT_GT(count(s.vertex_colors(lanes.rows), grey), 0u);
}

TEST_F(EffectLaneScreen, OnlyTheSourceViewDrawsThePlayhead) {
    core::Manifest m = core::testing::plain_manifest(60);
    m.scenes = {scene(sec(0), sec(30)), scene(sec(30), sec(60))};
    clip::Clip& c = open(m, clicks_at({10}));
    Screen s({1000, 120});
    Alone lanes(c.project);
    lanes.playhead = sec(45);
    const bool dark = s.ctx().style().visuals.dark_mode;
    const tk::Color32 head = dark ? tk::Color32{248, 191, 102, 255} : tk::Color32{150, 79, 16, 255};
    for (const bool source : {true, false}) {
        SCOPED_TRACE(source);
        lanes.source_view = source;
        s.frame(lanes.draw());
        EXPECT_EQ(count(s.vertex_colors(lanes.rows), head) > 0, source);
    }
}

// The lanes inside the sequence view, as the timeline frame draws it.
struct Timeline {
    explicit Timeline(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    bool playing = true;
    bool seeked = false;
    std::string error;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            ui.spacing().item_spacing = {4, 2};
            if (auto r = timeline::lanes(ui, clip, playing, seeked, false, clip.zoom_factor); !r) error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(ui.ctx().time());
        };
    }
};

TEST_F(EffectLaneScreen, InTheSequenceViewTheToggleIsOneEditAndClicksAndDragsSeekWithinTheSpan) {
    core::Manifest m = core::testing::plain_manifest(30);
    m.scenes = {scene(sec(0), sec(10)), scene(sec(10), sec(20)), scene(sec(20), sec(30))};
    m.sound_effects.clicks = {true, 70};
    clip::Clip& c = open(m, clicks_at({4, 12}));
    Screen s({1000, 320});
    ts::ContactSheet sheet("orvo-ui-effect-lanes");
    Timeline tl(c);
    auto draw = tl.draw();
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo clicks = *find_last(s, "Click sounds");
    const tk::AccessInfo transitions = *find_last(s, "Transition sounds");
    EXPECT_EQ(transitions.on, std::optional<bool>(false));
    sheet.add("both lanes", s.image());
    ts::write_png(ts::test_output_folder("orvo-ui-effect-lanes") / "sequence.png", s.image());

    // The toggle: greyed in the frame of the click, one sound-effect edit.
    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(clicks), draw);
    EXPECT_FALSE(c.project.manifest.sound_effects.clicks.enabled);
    EXPECT_EQ(c.project.manifest.sound_effects.clicks.volume, 70);
    s.frame(draw);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    sheet.add("clicks off", s.image());
    ts::write_png(ts::test_output_folder("orvo-ui-effect-lanes") / "clicks-off.png", s.image());

    // The lane: 166 .. 980 for 30 s; the far right seeks to the end.
    const float y = middle(transitions).y, lane_right = 979;  // the lane's last pixel
    struct Gesture {
        const char* what;
        Vec2 from, to;
        double seconds;
    };
    const Gesture gestures[] = {
        {"click at the far right", {lane_right, y}, {lane_right, y}, 30},
        {"click in the middle", {166 + 407, y}, {166 + 407, y}, 15},
        {"drag beyond the right end", {600, y}, {998, y}, 30},
        {"drag beyond the left end", {600, y}, {20, y}, 0},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.what);
        c.section = inspector::Section::Clip;
        c.selected_audio = 0;
        tl.playing = true;
        s.move_to(g.from);
        s.frame(draw);
        s.press(g.from);
        s.frame(draw);
        for (int i = 1; i <= 4; ++i) {
            s.move_to({g.from.x + (g.to.x - g.from.x) * float(i) / 4, y});
            s.frame(draw);
        }
        s.release(g.to);
        s.frame(draw);
        if (g.from.x == g.to.x) s.frame(draw);
        // The pointer lies on whole pixels: the lane's last one is a point before its end.
        EXPECT_NEAR(c.playhead.to_seconds(), g.seconds, 30.0 / 814 + 1e-6) << tl.error;
        EXPECT_EQ(c.section, inspector::Section::Audio);
        EXPECT_EQ(c.selected_audio, std::nullopt);
        EXPECT_FALSE(tl.playing);
    }
}

TEST_F(EffectLaneScreen, TheControlsSwitchAndSetTheVolumeAsEditsAndTheSliderFollowsItsCheckBox) {
    core::Manifest m = core::testing::plain_manifest(10);
    m.sound_effects.transitions = {true, 40};
    clip::Clip& c = open(m, clicks_at({2}));
    Screen s({400, 200});
    std::string error;
    auto draw = [&](tk::Ui& ui) {
        if (auto r = effects::controls(ui, c); !r) error = r.error().text();
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) c.finish_edit(ui.ctx().time());
    };
    auto sliders = [&] {
        std::vector<tk::AccessInfo> out;
        for (const tk::AccessInfo& a : s.ctx().access_records())
            if (a.label == "Volume") out.push_back(a);
        return out;
    };
    s.frame(draw);
    ASSERT_EQ(sliders().size(), 2u);
    EXPECT_FALSE(sliders()[0].enabled) << "click sounds are off";
    EXPECT_TRUE(sliders()[1].enabled);
    ts::write_png(ts::test_output_folder("orvo-ui-effect-lanes") / "controls.png", s.image());

    const std::size_t steps = c.history().undo_list().size();
    s.click(middle(*find_last(s, "Click sounds")), draw);
    EXPECT_TRUE(c.project.manifest.sound_effects.clicks.enabled);
    s.frame(draw);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    ASSERT_TRUE(sliders()[0].enabled);

    // The slider's left end sets the volume to 0; the track stays on.
    const tk::AccessInfo volume = sliders()[0];
    s.click({volume.min.x + 1, middle(volume).y}, draw);
    s.frame(draw);
    EXPECT_EQ(c.project.manifest.sound_effects.clicks.volume, 0);
    EXPECT_TRUE(c.project.manifest.sound_effects.clicks.enabled);
    EXPECT_EQ(c.project.manifest.sound_effects.transitions, (core::EffectTrack{true, 40}));
    EXPECT_EQ(c.history().undo_list().size(), steps + 2);
    EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
}  // namespace orvo::ui
