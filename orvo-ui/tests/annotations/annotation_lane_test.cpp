// The annotation lane in the sequence view and the inspector's Annotations
// section on Xvfb: rows, blocks across a cut, clicks and keyboard activation,
// hiding and deleting as undoable edits, with probes and a contact sheet.

#include "timeline/lanes_fixture.hpp"

#include "orvo_ui/annotations/annotations.hpp"

#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <imgui.h>
#include <imgui_internal.h>

namespace orvo::ui {
namespace {

namespace ts = test_support;
using clip::testing::scene;
using core::testing::sec;
using testing::find;
using testing::middle;
using testing::Screen;
using testing::undo;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

core::InkStroke stroke(double from, double release, core::InkTool tool, core::Rgb color, bool constrained = false,
                       double fade = 1.5) {
    core::InkStroke s;
    s.tool = tool;
    s.color = color;
    s.points = std::vector<core::InkPoint>{{sec(from), 0.2f, 0.2f, false}, {sec(release), 0.6f, 0.5f, constrained}};
    s.released_at = sec(release);
    s.end = sec(release + fade);
    return s;
}

// 30 s in three scenes, the second kept from 12 s: 28 s of output.
core::Manifest cut_manifest() {
    core::Manifest m = core::testing::plain_manifest(30);
    m.scenes = {scene(sec(0), sec(10)), scene(sec(10), sec(20)), scene(sec(20), sec(30))};
    m.scenes[1].range = {sec(12), sec(20)};
    return m;
}

constexpr core::Rgb kRed{220, 40, 40};
constexpr core::Rgb kGreen{40, 200, 60};
constexpr core::Rgb kBlue{40, 80, 220};

// Three overlapping pairwise, a fourth after the first ended, one across the
// cut, one too short for 2 points.
core::Manifest inked() {
    core::Manifest m = cut_manifest();
    m.ink = std::vector<core::InkStroke>{
        stroke(1, 4, core::InkTool::pen, kRed),
        stroke(2, 5, core::InkTool::oval, kGreen, true),
        stroke(3, 6, core::InkTool::marker, kBlue),
        stroke(6, 8, core::InkTool::arrow, kGreen),
        stroke(8, 11, core::InkTool::line, kBlue),
        stroke(25, 25.01, core::InkTool::rounded_square, kRed, false, 0.01),
    };
    return m;
}

std::vector<tk::AccessInfo> all(Screen& s, const std::string& label) {
    std::vector<tk::AccessInfo> out;
    for (const tk::AccessInfo& a : s.ctx().access_records())
        if (a.label == label) out.push_back(a);
    return out;
}

std::uint32_t rgb_of(core::Rgb c) { return (std::uint32_t(c[0]) << 16) | (std::uint32_t(c[1]) << 8) | c[2]; }

void secondary_click(Screen& s, Vec2 p, const std::function<void(tk::Ui&)>& draw) {
    s.move_to(p);
    s.frame(draw);
    s.inject(tk::ButtonEvent{p, tk::PointerButton::Secondary, true, {}});
    s.frame(draw);
    s.inject(tk::ButtonEvent{p, tk::PointerButton::Secondary, false, {}});
    s.frame(draw);
    s.frame(draw);
}

using AnnotationLane = testing::LanesTest;

TEST_F(AnnotationLane, OverlapsTakeRowsAndAStrokeAcrossACutGivesTwoBlocksOfOneAnnotation) {
    Screen s({1000, 400});
    ts::ContactSheet sheet("orvo-ui-annotation-lane");
    open(inked());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    sheet.add("six annotations over a cut, light", s.image());
    ASSERT_TRUE(find(s, "Pen") && find(s, "Circle") && find(s, "Highlighter") && find(s, "Arrow") && find(s, "Rounded square"));
    // Copies: the records are replaced in every frame.
    const std::optional<tk::AccessInfo> pen = *find(s, "Pen"), circle = *find(s, "Circle"),
                                        highlighter = *find(s, "Highlighter"), arrow = *find(s, "Arrow"),
                                        shortest = *find(s, "Rounded square");
    const std::vector<tk::AccessInfo> lines = all(s, "Line");
    ASSERT_EQ(lines.size(), 2u);
    // Rows 0, 1, 2; the fourth reuses row 0, the one over the cut row 1 before it and row 0 after.
    EXPECT_FLOAT_EQ(circle->min.y - pen->min.y, 24);
    EXPECT_FLOAT_EQ(highlighter->min.y - pen->min.y, 48);
    EXPECT_FLOAT_EQ(arrow->min.y, pen->min.y);
    EXPECT_FLOAT_EQ(lines[0].min.y, circle->min.y);
    EXPECT_FLOAT_EQ(lines[1].min.y, pen->min.y);
    EXPECT_FLOAT_EQ(pen->max.y - pen->min.y, 22);
    // The hover text of the block under the pointer.
    s.move_to(middle(*pen));
    s.frame(draw);
    EXPECT_EQ(find(s, "Pen")->description, "Pen   00:01.000 – 00:05.500");
    EXPECT_EQ(find(s, "Circle")->description, "");
    // The first block ends at the cut, the second begins there.
    EXPECT_NEAR(lines[0].max.x, lines[1].min.x, 0.01);

    // The lane is 3 x 24 + 4 = 76 points: its colour down to there, the panel's below (2 points of spacing).
    const float lane_top = pen->min.y - 2;
    const tk::Color32 lane = s.ctx().style().visuals.extreme_bg_color;
    const tk::Color32 panel = s.ctx().style().visuals.panel_fill;
    const float empty_x = shortest->max.x + 20;
    EXPECT_TRUE(ts::pixel_near(s.at({empty_x, lane_top + 75.5f}), testing::rgb(lane), 3));
    EXPECT_TRUE(ts::pixel_near(s.at({empty_x, lane_top + 77}), testing::rgb(panel), 3));
    EXPECT_EQ(annotations::extra_height(c.project.manifest.ink.get()), 85);

    // The accent bar in the stroke's colour, the block 24 % of the way from dark grey to it.
    const Vec2 bar{pen->min.x + 1.5f, middle(*pen).y};
    const Vec2 fill{pen->min.x + 5, pen->min.y + 2};
    EXPECT_TRUE(ts::pixel_near(s.at(bar), rgb_of(kRed), 3));
    EXPECT_TRUE(ts::pixel_near(s.at(fill), testing::mixed(0x282828, rgb_of(kRed), 0.24), 3));

    // Either block over the cut selects the same annotation and seeks to the pointer.
    const std::uint32_t steps = std::uint32_t(c.history().undo_list().size());
    for (const tk::AccessInfo& block : lines) {
        c.selected_annotation.reset();
        c.section = inspector::Section::Clip;
        tl->seeked = false;
        tl->playing = true;
        const Vec2 at{std::round(middle(block).x), middle(block).y};
        s.click(at, draw);
        EXPECT_EQ(c.selected_annotation, 4u);
        EXPECT_EQ(c.section, inspector::Section::Annotations);
        EXPECT_TRUE(tl->seeked);
        EXPECT_FALSE(tl->playing);
        const timeline::TimeAxis axis{find(s, "Scene 1")->min.x, find(s, "Scene 3")->max.x - find(s, "Scene 1")->min.x, sec(28)};
        EXPECT_NEAR(c.playhead.to_seconds(), axis.time_at(at.x).to_seconds(), 1e-6);
    }
    s.frame(draw);
    for (const tk::AccessInfo& block : all(s, "Line")) EXPECT_TRUE(block.selected);
    EXPECT_FALSE(find(s, "Pen")->selected);
    sheet.add("the annotation over the cut selected", s.image());
    EXPECT_EQ(c.history().undo_list().size(), steps);

    // Hiding: one style edit, every block grey; undo gives the manifest back.
    const core::Manifest before = c.project.manifest;
    const tk::AccessInfo toggle = *find(s, "Annotations");
    EXPECT_EQ(toggle.on, std::optional<bool>(true));
    s.click(middle(toggle), draw);
    s.frame(draw);
    EXPECT_TRUE(c.project.manifest.style.hide_ink);
    EXPECT_EQ(c.history().undo_list().size(), steps + 1);
    EXPECT_EQ(find(s, "Annotations")->on, std::optional<bool>(false));
    EXPECT_TRUE(ts::pixel_near(s.at(bar), 0xA0A0A0, 3));
    EXPECT_TRUE(ts::pixel_near(s.at(fill), testing::mixed(0x282828, 0xA0A0A0, 0.24), 3));
    sheet.add("annotations hidden", s.image());
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);

    // The context menu deletes the annotation under it, one undo step.
    s.frame(draw);
    secondary_click(s, middle(*find(s, "Arrow")), draw);
    sheet.add("context menu on the arrow", s.image());
    const tk::AccessInfo* remove = find(s, "Delete annotation");
    ASSERT_NE(remove, nullptr);
    c.selected_annotation = 3;
    s.click(middle(*remove), draw);
    ASSERT_EQ(c.project.manifest.ink->size(), 5u);
    EXPECT_EQ((*c.project.manifest.ink)[3].tool, core::InkTool::line);
    EXPECT_FALSE(c.selected_annotation.has_value());
    s.frame(draw);
    EXPECT_EQ(find(s, "Arrow"), nullptr);
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);

    c.project.manifest.style.hide_ink = false;
    s.ctx().set_theme_preference(tk::ThemePreference::Dark);
    s.frame(draw);
    s.frame(draw);
    sheet.add("six annotations over a cut, dark", s.image());
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(AnnotationLane, AClickAtTheRightEndSeeksATickBeforeTheEndAndTheKeyboardATickBeforeTheRelease) {
    Screen s({1000, 400});
    open(inked());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    // 10 ms is a third of a point: drawn 2 points wide.
    const tk::AccessInfo shortest = *find(s, "Rounded square");
    EXPECT_NEAR(shortest.max.x - shortest.min.x, 2, 1e-3);
    s.click({shortest.max.x - 0.1f, middle(shortest).y}, draw);
    const core::InkStroke& last = c.project.manifest.ink.get()[5];
    EXPECT_EQ(c.playhead, last.end - sec(2) - Tick{1});
    EXPECT_EQ(c.selected_annotation, 5u);

    // From the keyboard: the pen block, released at 4 s, seeks to a tick before.
    // The keyboard focus is put on the block under the pointer (in the lanes' scroll area).
    const tk::AccessInfo pen = *find(s, "Pen");
    std::optional<std::uint32_t> focus;
    auto keyboard_draw = [&](tk::Ui& ui) {
        draw(ui);
        if (const auto id = std::exchange(focus, std::nullopt)) {
            ImGui::SetFocusID(*id, ImGui::GetCurrentContext()->HoveredWindow);
            ImGui::GetCurrentContext()->NavDisableHighlight = false;
        }
    };
    s.move_to(middle(pen));
    s.frame(keyboard_draw);
    focus = pen.id;
    s.frame(keyboard_draw);
    s.frame(keyboard_draw);
    tl->seeked = false;
    s.key(tk::Key::Space);
    s.frame(keyboard_draw);
    s.frame(keyboard_draw);
    EXPECT_EQ(c.playhead, sec(4) - Tick{1});
    EXPECT_EQ(c.selected_annotation, 0u);
    EXPECT_TRUE(tl->seeked);
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

// Blocks away from the pointer skip the toolkit's per-item work; one with the
// keyboard focus keeps it, its outline and its activation.
TEST_F(AnnotationLane, AFocusedBlockAwayFromThePointerKeepsItsOutlineAndTheKeyboard) {
    Screen s({1000, 400});
    open(inked());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo pen = *find(s, "Pen");
    std::optional<std::uint32_t> focus;
    auto keyboard_draw = [&](tk::Ui& ui) {
        draw(ui);
        if (const auto id = std::exchange(focus, std::nullopt)) {
            ImGui::SetFocusID(*id, ImGui::GetCurrentContext()->HoveredWindow);
            ImGui::GetCurrentContext()->NavDisableHighlight = false;
        }
    };
    s.move_to(middle(pen));
    s.frame(keyboard_draw);
    focus = pen.id;
    s.frame(keyboard_draw);
    // The pointer leaves for the window's far corner, over no block.
    s.move_to({995, 395});
    s.frame(keyboard_draw);
    s.frame(keyboard_draw);
    const tk::Color32 accent = s.ctx().style().visuals.selection.stroke.color;
    const auto outline = s.vertex_colors({{pen.min.x - 1, pen.min.y - 1}, {pen.max.x + 1, pen.max.y + 1}});
    EXPECT_GT(std::count(outline.begin(), outline.end(), accent), 0) << "the focus outline";
    tl->seeked = false;
    s.key(tk::Key::Space);
    s.frame(keyboard_draw);
    s.frame(keyboard_draw);
    EXPECT_EQ(c.playhead, sec(4) - Tick{1});
    EXPECT_EQ(c.selected_annotation, 0u);
    EXPECT_TRUE(tl->seeked);
    EXPECT_TRUE(tl->error.empty()) << tl->error;
}

TEST_F(AnnotationLane, WithoutStrokesTheLaneTakesNoSpaceAndOneRowIs28Points) {
    Screen s({1000, 400});
    open(cut_manifest());
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(find(s, "Annotations"), nullptr);
    EXPECT_EQ(annotations::extra_height(c.project.manifest.ink.get()), 0);
    const tk::AccessInfo* zoom = find(s, "Zoom");
    ASSERT_NE(zoom, nullptr);
    const float without = zoom->min.y;
    // One stroke: one row, the rows below move down by the lane and the item spacing.
    c.project.manifest.ink = std::vector<core::InkStroke>{stroke(1, 4, core::InkTool::pen, kRed)};
    s.frame(draw);
    s.frame(draw);
    ASSERT_NE(find(s, "Annotations"), nullptr);
    EXPECT_FLOAT_EQ(find(s, "Zoom")->min.y - without, 28 + 2);
}

TEST_F(AnnotationLane, BlocksOnTheSamePixelsArePaintedOnceAndEachStaysAnItem) {
    Screen s({1000, 400});
    core::Manifest m = cut_manifest();
    auto many = [](int n) {
        // 2 ms strokes 3 ms apart in one row: a tenth of a point each, all on the same 2 points.
        std::vector<core::InkStroke> out;
        for (int i = 0; i < n; ++i) out.push_back(stroke(1 + 0.003 * i, 1 + 0.003 * i + 0.001, core::InkTool::pen, kRed, false, 0.001));
        return out;
    };
    m.ink = many(1);
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo one = *find(s, "Pen");
    const tk::Rect around{{one.min.x - 1, one.min.y - 1}, {one.max.x + 1, one.max.y + 1}};
    const std::size_t single = s.vertex_colors(around).size();
    EXPECT_GT(single, 0u);
    c.project.manifest.ink = many(10);
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(all(s, "Pen").size(), 10u);
    for (const tk::AccessInfo& a : all(s, "Pen")) EXPECT_EQ(a.min.y, one.min.y);
    EXPECT_EQ(s.vertex_colors(around).size(), single);
    EXPECT_TRUE(ts::pixel_near(s.at({one.min.x + 1, middle(one).y}), rgb_of(kRed), 3));
}

// A frame like the one before adds the blocks' kept vertices and widget records
// again; what it shows and records must equal a frame that paints them anew
// (the pointer inside the blocks' area, between blocks), also in the frames
// after the selection or the visibility changed with the pointer away. The
// blocks are too narrow for labels (a frame with one is painted anew).
TEST_F(AnnotationLane, AFrameLikeTheLastShowsAndRecordsWhatAFreshPaintDoes) {
    Screen s({1000, 400});
    core::Manifest m = cut_manifest();
    m.ink = std::vector<core::InkStroke>{
        stroke(1, 1.3, core::InkTool::pen, kRed, false, 0.3),     stroke(1.1, 1.4, core::InkTool::oval, kGreen, true, 0.3),
        stroke(1.2, 1.5, core::InkTool::marker, kBlue, false, 0.3), stroke(8, 8.3, core::InkTool::arrow, kGreen, false, 0.3),
        stroke(13, 13.3, core::InkTool::line, kBlue, false, 0.3),
    };
    open(m);
    clip::Clip& c = *session;
    auto draw = tl->draw();
    const Vec2 away{990, 390};
    s.move_to(away);
    s.frame(draw);
    s.frame(draw);
    const std::vector<std::string> names{"Pen", "Circle", "Highlighter", "Arrow", "Line", "Rounded square"};
    auto blocks = [&] {
        std::vector<tk::AccessInfo> out;
        for (const tk::AccessInfo& a : s.ctx().access_records())
            if (std::find(names.begin(), names.end(), a.label) != names.end()) out.push_back(a);
        return out;
    };
    const std::vector<tk::AccessInfo> first = blocks();
    ASSERT_EQ(first.size(), 5u);
    for (const tk::AccessInfo& a : first) ASSERT_LT(a.max.x - a.min.x, 30) << a.label;
    tk::Rect area{first[0].min, first[0].max};
    for (const tk::AccessInfo& a : first)
        area = {{std::min(area.min.x, a.min.x), std::min(area.min.y, a.min.y)}, {std::max(area.max.x, a.max.x), std::max(area.max.y, a.max.y)}};
    // In the highlighter's row over the arrow's time: inside the area, on no block.
    const Vec2 gap{middle(*find(s, "Arrow")).x, middle(*find(s, "Highlighter")).y};
    auto pixels = [&] {
        std::vector<std::array<std::uint8_t, 4>> out;
        for (float y = area.min.y; y < area.max.y; ++y)
            for (float x = area.min.x; x < area.max.x; ++x) out.push_back(s.at({x, y}));
        return out;
    };
    struct Shown {
        std::vector<tk::AccessInfo> records;
        std::vector<std::array<std::uint8_t, 4>> pixels;
    };
    auto after = [&](Vec2 pointer) {
        s.move_to(pointer);
        for (int i = 0; i < 3; ++i) s.frame(draw);
        return Shown{blocks(), pixels()};
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"nothing", [] {}},
        {"a selected annotation", [&] {
             c.section = inspector::Section::Annotations;
             c.selected_annotation = 1;
         }},
        {"the annotations hidden", [&] { c.project.manifest.style.hide_ink = true; }},
        {"shown again, nothing selected", [&] {
             c.project.manifest.style.hide_ink = false;
             c.selected_annotation.reset();
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        const Shown kept = after(away);
        const Shown fresh = after(gap);
        EXPECT_EQ(kept.records.size(), 5u);
        EXPECT_TRUE(kept.records == fresh.records);
        EXPECT_TRUE(kept.pixels == fresh.pixels);
    }
}

// The inspector's section in a column of its own.
struct InspectorColumn {
    explicit InspectorColumn(clip::Clip& c) : clip(c) {}
    clip::Clip& clip;
    bool playing = true;
    std::string error;
    std::function<void(tk::Ui&)> draw() {
        return [this](tk::Ui& ui) {
            ui.set_width(320);
            if (auto r = annotations::inspector(ui, clip, playing); !r) error = r.error().text();
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) clip.finish_edit(ui.ctx().time());
        };
    }
};

using AnnotationInspector = testing::LanesTest;

TEST_F(AnnotationInspector, WithoutAnnotationsItSaysSo) {
    Screen s({400, 300});
    open(cut_manifest());
    InspectorColumn column{*session};
    s.frame(column.draw());
    s.frame(column.draw());
    EXPECT_NE(find(s, "This recording has no annotations."), nullptr);
    EXPECT_EQ(find(s, "Recorded annotation"), nullptr);
    EXPECT_EQ(find(s, "Delete annotation"), nullptr);
}

TEST_F(AnnotationInspector, PicksShowsSourceTimesAndDeletes) {
    Screen s({400, 400});
    ts::ContactSheet sheet("orvo-ui-annotation-inspector");
    core::Manifest m = cut_manifest();
    m.ink = std::vector<core::InkStroke>{
        stroke(2, 4, core::InkTool::pen, kRed),
        stroke(10.2, 10.4, core::InkTool::oval, kGreen, true),  // wholly in the removed part
        stroke(14, 15, core::InkTool::line, kBlue),
    };
    open(m);
    clip::Clip& c = *session;
    InspectorColumn section{c};
    auto draw = section.draw();
    s.frame(draw);
    s.frame(draw);
    const tk::AccessInfo field = *find(s, "Recorded annotation");
    EXPECT_EQ(field.description, "Select an annotation");
    EXPECT_EQ(find(s, "Source in"), nullptr);
    sheet.add("nothing selected", s.image());

    // Nothing selected: the delete button does nothing.
    s.click(middle(*find(s, "Delete annotation")), draw);
    EXPECT_EQ(c.project.manifest.ink->size(), 3u);

    s.click(middle(field), draw);
    s.frame(draw);
    ASSERT_NE(find(s, "Pen · 00:02.000"), nullptr);
    ASSERT_NE(find(s, "Circle · 00:10.200"), nullptr);
    const tk::AccessInfo* line = find(s, "Line · 00:14.000");
    ASSERT_NE(line, nullptr);
    sheet.add("the list open", s.image());
    s.click(middle(*line), draw);
    s.frame(draw);
    EXPECT_EQ(c.selected_annotation, 2u);
    EXPECT_FALSE(section.playing);
    EXPECT_EQ(c.source_playhead, sec(15) - Tick{1});
    EXPECT_EQ(find(s, "Recorded annotation")->description, "Line · 00:14.000");
    ASSERT_NE(find(s, "Source in"), nullptr);
    EXPECT_EQ(find(s, "Source in")->description, "00:14.000");
    EXPECT_EQ(find(s, "Source out")->description, "00:16.500");
    sheet.add("the line selected", s.image());

    // One wholly removed: selected, the playhead stays.
    section.playing = true;
    s.click(middle(*find(s, "Recorded annotation")), draw);
    s.frame(draw);
    s.click(middle(*find(s, "Circle · 00:10.200")), draw);
    s.frame(draw);
    EXPECT_EQ(c.selected_annotation, 1u);
    EXPECT_EQ(c.source_playhead, sec(15) - Tick{1});
    EXPECT_FALSE(section.playing);
    EXPECT_EQ(find(s, "Source out")->description, "00:11.900");

    // Delete: one undo step, the selection cleared.
    const core::Manifest before = c.project.manifest;
    s.click(middle(*find(s, "Delete annotation")), draw);
    s.frame(draw);
    ASSERT_EQ(c.project.manifest.ink->size(), 2u);
    EXPECT_EQ((*c.project.manifest.ink)[1].tool, core::InkTool::line);
    EXPECT_FALSE(c.selected_annotation.has_value());
    EXPECT_EQ(find(s, "Recorded annotation")->description, "Select an annotation");
    ASSERT_TRUE(undo(c).has_value());
    EXPECT_EQ(c.project.manifest, before);
    EXPECT_TRUE(section.error.empty()) << section.error;
}

}  // namespace
}  // namespace orvo::ui
