#include "arguments.hpp"
#include "drawing.hpp"
#include "stroke_log.hpp"
#include "stroke_shape.hpp"

#include "orvo_core/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::ink_helper {
namespace {

constexpr std::uint64_t kShift = 131072, kSuper = 262144, kAlt = 524288, kCtrl = 1048576;

TEST(Toolbar, LayoutByWidthAndSize) {
    struct Case {
        double width, height;
        int columns, rows;
        double slot;
        bool shown;
    };
    const Case cases[] = {
        {245, 600, 5, 2, 32, true},      // two rows of five
        {246, 600, 10, 1, 24, true},     // one row of ten
        {1440, 900, 10, 1, 32, true},    // slots never exceed 32
        {1440, 35, 10, 1, 35.0 / 3, false},  // slot width below 12: no toolbar
        {66, 600, 5, 2, 12, true},       // exactly 12 still shows
        {65, 600, 5, 2, 59.0 / 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Toolbar t = toolbar_for(c.width, c.height);
        EXPECT_EQ(t.columns, c.columns);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_DOUBLE_EQ(t.slot_width, c.slot);
        EXPECT_EQ(!t.box.empty(), c.shown);
        if (c.shown) {
            EXPECT_DOUBLE_EQ(t.box.width, c.columns * c.slot + 2);
            EXPECT_DOUBLE_EQ(t.box.x, (c.width - t.box.width) / 2);
            EXPECT_DOUBLE_EQ(t.box.y, std::min(c.slot / 3, 10.0));
        }
    }
}

TEST(Toolbar, HitsSlotsButNotItsLastPoints) {
    const Toolbar t = toolbar_for(1000, 600);  // ten slots of 32 from x = 339, y = 10
    ASSERT_DOUBLE_EQ(t.box.x, 339);
    ASSERT_DOUBLE_EQ(t.box.y, 10);
    struct Case {
        Point p;
        bool inside;
        std::optional<int> slot;
    };
    const Case cases[] = {
        {{339, 10}, true, 0},          // the first point still hits column and row 0
        {{339 + 1 + 32 * 3 + 5, 20}, true, 3},
        {{339 + 1 + 32 * 9 + 31, 20}, true, 9},
        {{339 + 1 + 32 * 10, 20}, true, std::nullopt},  // past the last column
        {{339 + 1 + 32 * 10 + 0.5, 20}, true, std::nullopt},
        {{500, 10 + 1 + 32}, true, std::nullopt},  // past the last row
        {{500, 10 + 34}, false, std::nullopt},     // below the toolbar
        {{338.9, 20}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        const ToolbarHit hit = hit_toolbar(t, c.p);
        EXPECT_EQ(hit.inside, c.inside);
        EXPECT_EQ(hit.slot, c.slot);
    }
}

Canvas drawing_canvas(std::int64_t fade = 1'500'000'000) {
    Canvas c(fade, Keys{});
    c.resize(1000, 600);
    c.begin_drawing();
    return c;
}

TEST(Canvas, ToolbarClicksSelectAndDrawNothing) {
    Canvas c = drawing_canvas();
    const Toolbar t = c.toolbar();
    c.press({t.cell(4).x + 5, t.cell(4).y + 5}, 0, 10);  // oval
    c.release({t.cell(4).x + 5, t.cell(4).y + 5}, 0, 11);
    c.press({t.cell(8).x + 5, t.cell(8).y + 5}, 0, 12);  // colour 2
    c.release({t.cell(8).x + 5, t.cell(8).y + 5}, 0, 13);
    EXPECT_EQ(c.tool(), Tool::oval);
    EXPECT_EQ(c.color(), 2);
    EXPECT_TRUE(c.strokes().empty());
    EXPECT_EQ(c.stroke_count(), 0u);
    c.press({500, 300}, 0, 20);
    ASSERT_EQ(c.strokes().size(), 1u);
    EXPECT_EQ(c.strokes()[0].tool, Tool::oval);
    EXPECT_EQ(c.strokes()[0].color, (Rgb{60, 220, 182}));
}

TEST(Canvas, NoToolbarOnATinyViewSoEveryClickDraws) {
    Canvas c(0, Keys{});
    c.resize(60, 30);
    c.begin_drawing();
    c.press({30, 5}, 0, 1);
    EXPECT_EQ(c.strokes().size(), 1u);
}

TEST(Canvas, EffectiveToolFromTheGestureKeys) {
    struct Case {
        Tool selected;
        std::uint64_t flags;
        Tool expected;
        bool constrained;
    };
    const Case cases[] = {
        {Tool::pen, 0, Tool::pen, false},
        {Tool::pen, kShift, Tool::marker, false},
        {Tool::line, kShift, Tool::marker, false},
        {Tool::roundedRectangle, kShift, Tool::roundedRectangle, true},
        {Tool::oval, kShift, Tool::oval, true},
        {Tool::pen, kCtrl, Tool::arrow, false},
        {Tool::oval, kCtrl | kShift, Tool::arrow, false},  // the arrow key overrides both
        {Tool::pen, kSuper, Tool::pen, false},
    };
    for (const Case& k : cases) {
        Canvas c = drawing_canvas();
        const Toolbar t = c.toolbar();
        const int slot = static_cast<int>(k.selected);
        c.press({t.cell(slot).x + 3, t.cell(slot).y + 3}, 0, 1);
        c.release({t.cell(slot).x + 3, t.cell(slot).y + 3}, 0, 1);
        c.press({500, 300}, k.flags, 2);
        ASSERT_EQ(c.strokes().size(), 1u);
        EXPECT_EQ(c.strokes()[0].tool, k.expected) << static_cast<int>(k.selected) << " " << k.flags;
        EXPECT_EQ(c.strokes()[0].points[0].constrained, k.constrained);
    }
}

TEST(Canvas, SamplesAreFractionsClampedIntoTheView) {
    Canvas c = drawing_canvas();
    c.press({250, 150}, 0, 5);
    c.drag({-40, 900}, 0, 6);
    c.drag({-80, 950}, 0, 7);  // the same clamped place: not added
    c.drag({1000, 0}, 0, 8);
    c.release({1000, 0}, 0, 9);  // a repeat again
    ASSERT_EQ(c.strokes().size(), 1u);
    const auto& pts = c.strokes()[0].points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0], (Sample{5, 0.25, 0.25, false}));
    EXPECT_EQ(pts[1], (Sample{6, 0, 1, false}));
    EXPECT_EQ(pts[2], (Sample{8, 1, 0, false}));
    EXPECT_EQ(c.sample_count(), 3u);
    EXPECT_FALSE(c.has_current());
}

TEST(Canvas, InputOutsideDrawingModeIsIgnored) {
    Canvas c(0, Keys{});
    c.resize(1000, 600);
    c.press({500, 300}, 0, 1);
    EXPECT_TRUE(c.strokes().empty());
    c.begin_drawing();
    c.press({500, 300}, 0, 2);
    (void)c.end_drawing(3);
    c.drag({600, 300}, 0, 4);  // a drag after drawing mode ended adds nothing
    EXPECT_EQ(c.sample_count(), 1u);
}

TEST(Canvas, ConstraintFollowsTheMarkerKeyWhileThePointerStandsStill) {
    Canvas c = drawing_canvas();
    const Toolbar t = c.toolbar();
    c.press({t.cell(3).x + 3, t.cell(3).y + 3}, 0, 1);
    c.release({t.cell(3).x + 3, t.cell(3).y + 3}, 0, 1);
    c.press({100, 100}, 0, 10);
    c.drag({200, 150}, 0, 11);
    c.refresh_constraint(true, 12);   // shift goes down
    c.refresh_constraint(true, 13);   // no change
    c.drag({220, 160}, kShift, 14);
    c.refresh_constraint(false, 15);  // shift comes up
    const auto& pts = c.strokes()[0].points;
    ASSERT_EQ(pts.size(), 5u);
    const bool expected[] = {false, false, true, true, false};
    for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(pts[i].constrained, expected[i]) << i;
    EXPECT_EQ(pts[2].x, pts[1].x);
    EXPECT_EQ(pts[2].at, 12);
}

TEST(Canvas, CommitEndsAfterTheLastSampleAndFadesOnlyWithAFade) {
    for (std::int64_t fade : {std::int64_t{0}, std::int64_t{1'500'000'000}}) {
        Canvas c = drawing_canvas(fade);
        c.press({10, 10}, 0, 100);
        c.release({20, 10}, 0, 200);
        c.press({30, 30}, 0, 300);  // still being drawn at the commit
        const auto done = c.end_drawing(250);
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0].end, 250);  // the commit moment
        EXPECT_EQ(done[1].end, 301);  // never before its last sample
        EXPECT_FALSE(c.drawing());
        EXPECT_FALSE(c.has_current());
        EXPECT_TRUE(c.strokes().empty());
        EXPECT_EQ(c.fading().size(), fade > 0 ? 2u : 0u);
        if (fade > 0) {
            EXPECT_TRUE(c.expire(250 + fade - 1));
            EXPECT_EQ(c.fading().size(), 2u);
            EXPECT_TRUE(c.expire(250 + fade));
            EXPECT_EQ(c.fading().size(), 1u);  // the first reached its fade's end
            EXPECT_TRUE(c.expire(301 + fade));
            EXPECT_TRUE(c.fading().empty());
            EXPECT_FALSE(c.expire(301 + fade));
        }
    }
}

TEST(Canvas, FadeOpacityIsSmooth) {
    Stroke s;
    s.end = 1000;
    EXPECT_DOUBLE_EQ(fade_opacity(s, 1000, 1000), 1.0);
    EXPECT_DOUBLE_EQ(fade_opacity(s, 1500, 1000), 0.5);
    EXPECT_DOUBLE_EQ(fade_opacity(s, 1250, 1000), 1 - 0.0625 * 2.5);
    EXPECT_DOUBLE_EQ(fade_opacity(s, 2000, 1000), 0.0);
    EXPECT_DOUBLE_EQ(fade_opacity(s, 500, 1000), 1.0);
}

TEST(Canvas, LimitsOfOneRun) {
    Canvas c = drawing_canvas(0);
    for (std::size_t i = 0; i < kMaxStrokes; ++i) {
        c.press({100, 100}, 0, static_cast<std::int64_t>(i));
        c.release({100, 100}, 0, static_cast<std::int64_t>(i));
    }
    EXPECT_FALSE(c.limited());
    EXPECT_EQ(c.strokes().size(), kMaxStrokes);
    c.press({300, 100}, 0, 9000);  // the 8001st stroke
    EXPECT_TRUE(c.limited());
    c.drag({400, 200}, 0, 9001);  // a drag after a refused press adds nothing
    EXPECT_EQ(c.strokes().size(), kMaxStrokes);
    EXPECT_EQ(c.sample_count(), kMaxStrokes);
    EXPECT_EQ(c.strokes().back().points.size(), 1u);

    Canvas d = drawing_canvas(0);
    d.press({0, 0}, 0, 0);
    for (std::size_t i = 1; i < kMaxSamples; ++i) d.drag({static_cast<double>(i % 1000), static_cast<double>(i / 1000)}, 0, 1);
    EXPECT_EQ(d.sample_count(), kMaxSamples);
    EXPECT_FALSE(d.limited());
    d.drag({999, 599}, 0, 2);  // the 100,001st sample
    EXPECT_TRUE(d.limited());
    EXPECT_EQ(d.strokes()[0].points.size(), kMaxSamples);
    // The counters outlive commits.
    (void)d.end_drawing(3);
    d.begin_drawing();
    d.press({5, 5}, 0, 4);
    EXPECT_TRUE(d.strokes().empty());
}

TEST(Tools, TextsAreExact) {
    const std::pair<Tool, std::string_view> names[] = {{Tool::pen, "pen"},   {Tool::marker, "marker"},
                                                       {Tool::arrow, "arrow"}, {Tool::roundedRectangle, "rounded_rectangle"},
                                                       {Tool::oval, "oval"},   {Tool::line, "line"}};
    for (const auto& [tool, text] : names) {
        EXPECT_EQ(tool_text(tool), text);
        EXPECT_EQ(tool_from_text(text), tool);
    }
    for (std::string_view other : {"Rounded_Rectangle", "PEN", "", "roundedRectangle", "pen "}) {
        EXPECT_FALSE(tool_from_text(other).has_value()) << other;
    }
}

Stroke stroke_of(Tool tool, std::vector<std::pair<double, double>> points, bool constrained_last = false) {
    Stroke s;
    s.tool = tool;
    std::int64_t at = 1;
    for (auto [x, y] : points) s.points.push_back({at++, x, y, false});
    s.points.back().constrained = constrained_last;
    return s;
}

TEST(Figure, DotsForStrokesWithoutExtent) {
    struct Case {
        Stroke stroke;
        bool dot;
    };
    const Case cases[] = {
        {stroke_of(Tool::pen, {{0.5, 0.5}}), true},
        {stroke_of(Tool::marker, {{0.5, 0.5}}), true},
        {stroke_of(Tool::pen, {{0.5, 0.5}, {0.6, 0.5}}), false},
        {stroke_of(Tool::line, {{0.5, 0.5}, {0.6, 0.6}, {0.5, 0.5}}), true},  // back where it began
        {stroke_of(Tool::arrow, {{0.5, 0.5}, {0.5 + 0.005 / 1000, 0.5}}), true},  // under 0.01 points
        {stroke_of(Tool::arrow, {{0.5, 0.5}, {0.6, 0.5}}), false},
        {stroke_of(Tool::oval, {{0.5, 0.5}, {0.6, 0.5}}), true},  // no height
        {stroke_of(Tool::roundedRectangle, {{0.5, 0.5}, {0.6, 0.6}}), false},
    };
    for (const Case& c : cases) {
        const StrokeFigure f = figure_of(c.stroke, 1000, 600);
        EXPECT_EQ(std::holds_alternative<Dot>(f.shape), c.dot) << tool_text(c.stroke.tool);
        if (c.dot) {
            EXPECT_DOUBLE_EQ(std::get<Dot>(f.shape).diameter, f.line_width);
            EXPECT_DOUBLE_EQ(std::get<Dot>(f.shape).center.x, 500);
        }
    }
}

TEST(Figure, WidthsAlphaAndTheArrowHead) {
    const StrokeFigure marker = figure_of(stroke_of(Tool::marker, {{0.1, 0.1}, {0.2, 0.1}}), 1000, 600);
    EXPECT_DOUBLE_EQ(marker.line_width, 600 * 0.035);
    EXPECT_DOUBLE_EQ(marker.alpha, 100.0 / 255.0);
    const StrokeFigure arrow = figure_of(stroke_of(Tool::arrow, {{0.1, 0.5}, {0.3, 0.5}}), 1000, 600);
    EXPECT_DOUBLE_EQ(arrow.line_width, 3.6);
    EXPECT_DOUBLE_EQ(arrow.alpha, 1.0);
    const auto& lines = std::get<Polylines>(arrow.shape).lines;
    ASSERT_EQ(lines.size(), 2u);
    // A 200-point shaft to the right: head 16.2 long (4.5 x 3.6), barbs 0.6 x 16.2 to either side.
    EXPECT_DOUBLE_EQ(lines[1][0].x, 300 - 16.2);
    EXPECT_NEAR(lines[1][0].y, 300 + 0.6 * 16.2, 1e-9);
    EXPECT_DOUBLE_EQ(lines[1][1].x, 300);
    EXPECT_NEAR(lines[1][2].y, 300 - 0.6 * 16.2, 1e-9);
}

TEST(Figure, ConstrainedSquareStaysInsideTheView) {
    struct Case {
        Point s, e;
        Point corner;
    };
    const Case cases[] = {
        {{950, 100}, {1000, 110}, {1000, 150}},  // dragging right near the right edge: 50 of room
        {{100, 100}, {300, 150}, {300, 300}},    // the larger side wins
        {{100, 500}, {80, 560}, {40, 560}},      // left and down by the larger side
        {{100, 500}, {80, 700}, {0, 600}},       // limited by the room below (100) and to the left (100)
        {{700, 300}, {700, 250}, {650, 250}},    // no horizontal movement: toward the centre (left of 700)
    };
    for (const Case& c : cases) {
        const Point got = shape_corner(c.s, c.e, true, 1000, 600);
        EXPECT_DOUBLE_EQ(got.x, c.corner.x) << c.s.x << "," << c.s.y;
        EXPECT_DOUBLE_EQ(got.y, c.corner.y) << c.s.x << "," << c.s.y;
    }
    EXPECT_EQ(shape_corner({1, 2}, {30, 40}, false, 1000, 600).x, 30);
    const StrokeFigure square =
        figure_of(stroke_of(Tool::roundedRectangle, {{0.95, 100.0 / 600}, {1.0, 110.0 / 600}}, true), 1000, 600);
    const Box& box = std::get<RoundedBox>(square.shape).box;
    EXPECT_NEAR(box.x + box.width, 1000, 1e-9);
    EXPECT_NEAR(box.width, box.height, 1e-9);
    EXPECT_NEAR(std::get<RoundedBox>(square.shape).radius, 0.2 * box.width, 1e-9);
}

TEST(StrokeLine, CompactObjectWithConstrainedOnlyWhereSet) {
    Stroke s;
    s.tool = Tool::roundedRectangle;
    s.color = kColors[1];
    s.points = {{10, 0.1, 0.0001, false}, {20, 1, 0.5, true}};
    s.end = 21;
    auto line = stroke_line(s);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line,
              "{\"tool\":\"rounded_rectangle\",\"color\":[248,76,99],\"points\":[{\"at\":10,\"x\":0.1,\"y\":1e-04},"
              "{\"at\":20,\"x\":1,\"y\":0.5,\"constrained\":true}],\"end\":21}\n");
    // Every number reads back as the same value.
    const double x = 1.0 / 3.0;
    s.points = {{-5, x, 2.0 / 3.0, false}};
    line = stroke_line(s);
    ASSERT_TRUE(line.has_value());
    auto value = core::json::parse(std::string_view(*line).substr(0, line->size() - 1));
    ASSERT_TRUE(value.has_value());
    const auto& p = value->find("points")->items()[0];
    EXPECT_EQ(std::stod(std::string(p.find("x")->number_text())), x);
    EXPECT_EQ(p.find("at")->number_text(), "-5");
}

TEST(Arguments, CountsMasksAndFadeLimits) {
    auto parse = [](std::vector<std::string_view> a) { return parse_arguments(a); };
    const std::vector<std::string_view> base{"/tmp/l", "0", "25", "1440", "875.5", "0", "1500"};
    auto with = [&](std::vector<std::string_view> more) {
        auto a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    auto ok = parse(base);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->keys.draw, kAlt);
    EXPECT_EQ(ok->keys.marker, kShift);
    EXPECT_EQ(ok->keys.arrow, kCtrl);
    EXPECT_DOUBLE_EQ(ok->height, 875.5);
    auto masks = parse(with({"262144", "1048576", "131072"}));
    ASSERT_TRUE(masks.has_value());
    EXPECT_EQ(masks->keys.draw, kSuper);
    EXPECT_EQ(masks->keys.arrow, kShift);

    struct Case {
        std::vector<std::string_view> args;
        bool ok;
    };
    auto fade = [&](std::string_view f) {
        auto a = base;
        a[6] = f;
        return a;
    };
    auto window = [&](std::string_view w) {
        auto a = base;
        a[5] = w;
        return a;
    };
    const Case cases[] = {
        {with({"524288"}), false},                         // 9 in all
        {with({"524288", "131072"}), false},               // 10 in all
        {with({"524288", "131072", "1048576", "1"}), false},
        {with({"524288", "524288", "1048576"}), false},    // two equal
        {with({"524288", "131072", "1"}), false},          // not an allowed key
        {with({"524288", "131072", "x"}), false},          // does not parse
        {with({"+524288", "131072", "1048576"}), true},
        {fade("10000"), true},
        {fade("10001"), false},
        {fade("-1"), false},
        {fade("0"), true},
        {fade("1.5"), false},
        {window("+42"), true},
        {window("4294967295"), true},
        {window("4294967296"), false},
        {window("-1"), false},
        {{"/tmp/l", "x", "25", "1440", "875.5", "0", "1500"}, false},
        {{"/tmp/l", "nan", "25", "1440", "875.5", "0", "1500"}, false},
        {{"/tmp/l", "-0.5", "1e2", "1440", "875.5", "0", "1500"}, true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        EXPECT_EQ(parse(c.args).has_value(), c.ok) << shown;
    }
}

}  // namespace
}  // namespace orvo::ink_helper
