// The annotation lane without a display: row packing per span, blocks across
// cuts, the panel's extra height, the tool names and the inspector's seek target.

#include "orvo_ui/annotations/annotations.hpp"

#include "timeline_fixture.hpp"

#include "orvo_i18n/text.hpp"

#include <gtest/gtest.h>

namespace orvo::ui {
namespace {

using annotations::Block;
using annotations::LaneSpan;
using core::testing::sec;

// A stroke drawn from `from` to `release`, gone 1.5 s after the release.
core::InkStroke stroke(double from, double release, core::InkTool tool = core::InkTool::pen, bool constrained = false) {
    core::InkStroke s;
    s.tool = tool;
    s.points = std::vector<core::InkPoint>{{sec(from), 0.2f, 0.2f, false}, {sec(release), 0.4f, 0.4f, constrained}};
    s.released_at = sec(release);
    s.end = sec(release + 1.5);
    return s;
}

std::vector<std::size_t> rows_of(const annotations::Packed& p) {
    std::vector<std::size_t> out;
    for (const Block& b : p.blocks) out.push_back(b.row);
    return out;
}

const LaneSpan kWhole[] = {{{sec(0), sec(10)}, sec(0)}, {{sec(12), sec(60)}, sec(10)}};

TEST(AnnotationRows, OverlapsStackAndAFreedRowIsReused) {
    struct Case {
        const char* name;
        std::vector<core::InkStroke> strokes;
        std::vector<std::size_t> rows;
        std::size_t lane_rows;
        float height;
        float extra;
    };
    const Case cases[] = {
        // Ends 5.5, 6.5, 7.5; the fourth starts after the first ended.
        {"three pairwise, a fourth after the first", {stroke(1, 4), stroke(2, 5), stroke(3, 6), stroke(6, 8)}, {0, 1, 2, 0}, 3, 76, 85},
        {"one", {stroke(1, 2)}, {0}, 1, 28, 37},
        {"end meets start: the row is free", {stroke(1, 2), stroke(3.5, 4)}, {0, 0}, 1, 28, 37},
        {"two", {stroke(1, 2), stroke(3, 4)}, {0, 1}, 2, 52, 61},
        {"five at once: the lane grows, the height stops",
         {stroke(1, 9), stroke(2, 9), stroke(3, 9), stroke(4, 9), stroke(5, 9)}, {0, 1, 2, 3, 4}, 5, 124, 109},
        // Row 1 is freed before row 0 (ends 4.5 and 5.5): the fourth takes the smaller.
        {"the smallest free row", {stroke(1, 2), stroke(1.5, 3), stroke(3.6, 4), stroke(6, 7)}, {0, 1, 0, 0}, 2, 52, 61},
        {"wholly in the removed part", {stroke(10.2, 10.3)}, {}, 1, 28, 37},
    };
    for (const Case& c : cases) {
        const annotations::Packed p = annotations::pack(c.strokes, kWhole);
        EXPECT_EQ(rows_of(p), c.rows) << c.name;
        EXPECT_EQ(p.rows, c.lane_rows) << c.name;
        EXPECT_EQ(annotations::lane_height(p.rows), c.height) << c.name;
        EXPECT_EQ(annotations::extra_height(c.strokes), c.extra) << c.name;
    }
    EXPECT_EQ(annotations::extra_height({}), 0);
    EXPECT_EQ(annotations::pack({}, kWhole).rows, 1u);
}

TEST(AnnotationRows, EachSpanPacksItsOwnRowsInLaneTime) {
    // Kept 0..10 at 0 and 12..20 at 10: the stroke over the cut gives two
    // blocks, each clipped, its release clamped into the visible part.
    const LaneSpan spans[] = {{{sec(0), sec(10)}, sec(0)}, {{sec(12), sec(20)}, sec(10)}};
    // The second is released in the cut and ends 0.5 s into the second part.
    const std::vector<core::InkStroke> strokes = {stroke(7, 8), stroke(8, 11), stroke(15, 16)};
    const annotations::Packed p = annotations::pack(strokes, spans);
    const std::vector<Block> expected = {
        {0, 0, sec(7), sec(8), sec(9.5)},
        {1, 1, sec(8), sec(10), sec(10)},
        {1, 0, sec(10), sec(10), sec(10.5)},
        {2, 0, sec(13), sec(14), sec(15.5)},
    };
    EXPECT_EQ(p.blocks, expected);
    EXPECT_EQ(p.rows, 2u);
}

TEST(AnnotationRows, ToolNamesFollowTheLastPointsConstraint) {
    Language::activate(Language::English);
    using core::InkTool;
    struct Case {
        InkTool tool;
        bool constrained;
        const char* en;
        const char* uk;
    };
    const Case cases[] = {
        {InkTool::pen, true, "Pen", "Олівець"},
        {InkTool::marker, false, "Highlighter", "Маркер"},
        {InkTool::arrow, false, "Arrow", "Стрілка"},
        {InkTool::rounded_rectangle, false, "Rounded rectangle", "Заокруглений прямокутник"},
        {InkTool::rounded_rectangle, true, "Rounded square", "Заокруглений квадрат"},
        {InkTool::oval, false, "Oval", "Овал"},
        {InkTool::oval, true, "Circle", "Коло"},
        {InkTool::rounded_square, false, "Rounded square", "Заокруглений квадрат"},
        {InkTool::circle, false, "Circle", "Коло"},
        {InkTool::line, false, "Line", "Лінія"},
    };
    for (const Case& c : cases) {
        const core::InkStroke s = stroke(1, 2, c.tool, c.constrained);
        Language::activate(Language::English);
        EXPECT_EQ(annotations::tool_label(s), c.en);
        Language::activate(Language::Ukrainian);
        EXPECT_EQ(annotations::tool_label(s), c.uk);
    }
    Language::activate(Language::English);
    // Only the last point counts.
    core::InkStroke first_only = stroke(1, 2, InkTool::oval);
    first_only.points = std::vector<core::InkPoint>{{sec(1), 0.1f, 0.1f, true}, {sec(2), 0.3f, 0.3f, false}};
    EXPECT_EQ(annotations::tool_label(first_only), "Oval");
}

TEST(AnnotationRows, APickedAnnotationSeeksATickBeforeItsReleaseInTheFirstKeptPart) {
    core::Manifest m = core::testing::plain_manifest(30);
    core::Scene a, b;
    a.bounds = a.range = {sec(0), sec(10)};
    b.bounds = {sec(10), sec(30)};
    b.range = {sec(12), sec(30)};
    m.scenes = {a, b};
    struct Case {
        const char* name;
        core::InkStroke stroke;
        std::optional<Tick> target;
    };
    const Case cases[] = {
        {"inside a kept part", stroke(2, 4), sec(4) - Tick{1}},
        {"from the removed part into the next", stroke(10.5, 13), sec(13) - Tick{1}},
        // Released in the cut: the end of what the first part shows, a tick before.
        {"released in the cut", stroke(8, 11), sec(10) - Tick{1}},
        {"wholly removed", stroke(10.2, 10.4), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(annotations::pick_target(m, c.stroke), c.target) << c.name;
    // The trim counts: a stroke starting before it seeks no earlier than its start.
    m.trim = core::Trim{sec(3), sec(30)};
    EXPECT_EQ(annotations::pick_target(m, stroke(1, 3.5)), sec(3.5) - Tick{1});
    EXPECT_EQ(annotations::pick_target(m, stroke(1, 2)), sec(3));
}

}  // namespace
}  // namespace orvo::ui
