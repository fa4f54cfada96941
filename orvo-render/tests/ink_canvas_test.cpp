#include "orvo_render/ink_canvas.hpp"

#include "test_media.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orvo::render {
namespace {

using core::InkTool;
using ink::CanvasSize;

Tick ms(std::int64_t v) { return Tick::from_units(v, 1000); }

// A stroke whose points are given in canvas pixels of `c`, one every 10 ms from `start`.
core::InkStroke stroke(InkTool tool, std::vector<std::array<double, 2>> px, CanvasSize c, std::int64_t start_ms = 0,
                       bool constrained = false, core::Rgb colour = {230, 40, 40}) {
    core::InkStroke s;
    s.tool = tool;
    s.color = colour;
    std::vector<core::InkPoint> points;
    for (std::size_t i = 0; i < px.size(); ++i)
        points.push_back({ms(start_ms + 10 * static_cast<std::int64_t>(i)), static_cast<float>(px[i][0] / c.width),
                          static_cast<float>(px[i][1] / c.height), constrained});
    s.released_at = ms(start_ms + 10 * static_cast<std::int64_t>(px.size()) + 5000);
    s.end = *s.released_at + core::InkStroke::fade_time();
    s.points = std::move(points);
    return s;
}

std::uint8_t alpha_at(const ink::InkCanvas& canvas, double x, double y) {
    const auto c = canvas.size();
    const auto ix = static_cast<std::uint32_t>(x), iy = static_cast<std::uint32_t>(y);
    if (ix >= c.width || iy >= c.height) return 0;
    return canvas.pixels()[(std::size_t{iy} * c.width + ix) * 4 + 3];
}

// The canvas over mid grey, straight alpha, for looking at.
RgbaImage over_grey(const ink::InkCanvas& canvas) {
    const auto c = canvas.size();
    return testing::paint(c.width, c.height, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &canvas.pixels()[(std::size_t{y} * c.width + x) * 4];
        std::array<std::uint8_t, 4> out{};
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(p[k] + (128 * (255 - p[3]) + 127) / 255);
        out[3] = 255;
        return out;
    });
}

TEST(InkCanvas, CanvasSizesAndWidths) {
    struct Case {
        std::uint32_t w, h;
        CanvasSize canvas;
        double pen, marker;
    };
    const Case cases[] = {
        {3840, 2160, {1920, 1080}, 6.48, 37.8},
        {1280, 800, {1280, 800}, 4.8, 28.0},
        {2560, 1600, {1920, 1200}, 7.2, 42.0},
        {1080, 3840, {540, 1920}, 3.24, 18.9},
        {5000, 1, {1920, 1}, 0.006, 0.035},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(ink::canvas_size(c.w, c.h), c.canvas);
        EXPECT_NEAR(ink::stroke_width(InkTool::pen, c.canvas), c.pen, 1e-9);
        EXPECT_NEAR(ink::stroke_width(InkTool::circle, c.canvas), c.pen, 1e-9);
        EXPECT_NEAR(ink::stroke_width(InkTool::marker, c.canvas), c.marker, 1e-9);
    }
}

TEST(InkCanvas, AlphaFadesAfterRelease) {
    const CanvasSize c{100, 100};
    core::InkStroke pen = stroke(InkTool::pen, {{10, 10}, {20, 20}}, c);
    pen.released_at = ms(10'000);
    pen.end = ms(11'500);
    core::InkStroke marker = pen;
    marker.tool = InkTool::marker;
    const std::tuple<std::int64_t, int, int> cases[] = {
        {5'000, 255, 100}, {9'999, 255, 100}, {10'750, 128, 50}, {11'499, 0, 0}, {11'500, 0, 0}};
    for (auto [t, pen_alpha, marker_alpha] : cases) {
        EXPECT_NEAR(ink::stroke_alpha(pen, ms(t)), pen_alpha, 1) << t;
        EXPECT_NEAR(ink::stroke_alpha(marker, ms(t)), marker_alpha, 1) << t;
    }
}

TEST(InkCanvas, VisibleListFollowsTime) {
    const CanvasSize c{100, 100};
    std::vector<core::InkStroke> list = {
        stroke(InkTool::pen, {{1, 1}, {2, 2}, {3, 3}}, c, 0),         // ends at 1.53 s
        stroke(InkTool::marker, {{5, 5}, {6, 6}}, c, 1000),          // ends at 2.52 s
        stroke(InkTool::line, {{9, 9}, {10, 10}, {11, 11}}, c, 3000),
    };
    struct Case {
        std::int64_t t;
        std::vector<ink::Visible> expected;
    };
    const Case cases[] = {
        {-1, {}},
        {0, {{0, 1, 255}}},
        {25, {{0, 3, 255}}},
        {1005, {{0, 3, 255}, {1, 1, 100}}},
        {5030, {{0, 3, 255}, {1, 2, 100}, {2, 3, 255}}},
        {6000, {{0, 3, ink::stroke_alpha(list[0], ms(6000))}, {1, 2, 100}, {2, 3, 255}}},
        {6530, {{1, 2, ink::stroke_alpha(list[1], ms(6530))}, {2, 3, 255}}},
        {7600, {{2, 3, ink::stroke_alpha(list[2], ms(7600))}}},
        {9600, {}},
    };
    for (const Case& k : cases) EXPECT_EQ(ink::visible_at(list, ms(k.t)), k.expected) << k.t;
}

TEST(InkCanvas, EveryToolDraws) {
    const CanvasSize c{640, 360};
    struct Case {
        InkTool tool;
        const char* name;
        std::vector<std::array<double, 2>> points;
        std::vector<std::array<double, 2>> inked;  // probes with ink
        std::vector<std::array<double, 2>> clear;  // probes without
    };
    const Case cases[] = {
        {InkTool::pen, "pen", {{100, 100}, {200, 150}, {300, 100}}, {{150, 125}, {250, 125}}, {{200, 100}, {100, 150}}},
        {InkTool::marker, "marker", {{100, 200}, {400, 200}}, {{250, 200}, {250, 205}}, {{250, 208}}},
        {InkTool::line, "line", {{100, 100}, {250, 250}, {400, 100}}, {{250, 100}, {400, 100}}, {{250, 250}}},
        {InkTool::arrow, "arrow", {{100, 180}, {400, 180}}, {{250, 180}, {395, 177}, {395, 183}}, {{250, 170}, {420, 180}}},
        {InkTool::rounded_rectangle, "rounded_rectangle", {{100, 100}, {300, 250}}, {{200, 100}, {300, 175}, {100, 175}}, {{200, 175}, {101, 101}}},
        {InkTool::oval, "oval", {{100, 100}, {300, 250}}, {{200, 100}, {100, 175}, {300, 175}}, {{200, 175}, {105, 105}}},
        // drag 100 right and 40 up from P: a 40 pixel square from P up and right
        {InkTool::rounded_square, "rounded_square", {{300, 200}, {400, 160}}, {{320, 160}, {300, 180}, {340, 180}}, {{370, 180}, {320, 140}}},
        {InkTool::circle, "circle", {{300, 200}, {400, 160}}, {{320, 160}, {300, 180}, {340, 180}}, {{370, 180}, {320, 180}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ink::InkCanvas canvas;
        const core::InkStrokes strokes(std::vector<core::InkStroke>{stroke(k.tool, k.points, c)});
        auto drawn = canvas.prepare(c.width, c.height, strokes, ms(1000));
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(*drawn);
        EXPECT_EQ(canvas.size(), c);
        std::printf("snapshot %s\n", testing::write_snapshot(std::string("ink_") + k.name, over_grey(canvas)).c_str());
        const int full = k.tool == InkTool::marker ? 100 : 255;
        for (auto p : k.inked) EXPECT_GT(alpha_at(canvas, p[0], p[1]), full * 3 / 4) << p[0] << "," << p[1];
        for (auto p : k.clear) EXPECT_EQ(alpha_at(canvas, p[0], p[1]), 0) << p[0] << "," << p[1];
        // Premultiplied: no channel above alpha.
        for (std::size_t i = 0; i < canvas.pixels().size(); i += 4)
            ASSERT_LE(std::max({canvas.pixels()[i], canvas.pixels()[i + 1], canvas.pixels()[i + 2]}), canvas.pixels()[i + 3]);
    }
}

TEST(InkCanvas, DotsConstraintAndUnchangedFrames) {
    const CanvasSize c{1280, 800};  // pen width 4.8
    ink::InkCanvas canvas;
    const core::InkStrokes single(std::vector<core::InkStroke>{stroke(InkTool::pen, {{400, 400}}, c)});
    ASSERT_TRUE(canvas.prepare(c.width, c.height, single, ms(5)).value());
    EXPECT_GT(alpha_at(canvas, 400, 400), 250);
    EXPECT_GT(alpha_at(canvas, 401.5, 400), 100);
    EXPECT_EQ(alpha_at(canvas, 403.5, 400), 0);
    EXPECT_EQ(alpha_at(canvas, 400, 396.5), 0);
    // Same list, same time: nothing redrawn; a point appearing redraws.
    EXPECT_FALSE(canvas.prepare(c.width, c.height, single, ms(5)).value());
    EXPECT_FALSE(canvas.prepare(c.width, c.height, single, ms(6)).value());

    // A constrained rounded rectangle dragged 20 right and 80 down from 30
    // pixels before the right edge: 30 wide (the room), 80 tall.
    ink::InkCanvas shapes;
    const core::InkStrokes constrained(
        std::vector<core::InkStroke>{stroke(InkTool::rounded_rectangle, {{1250, 100}, {1270, 180}}, c, 0, true)});
    ASSERT_TRUE(shapes.prepare(c.width, c.height, constrained, ms(100)).value());
    EXPECT_GT(alpha_at(shapes, 1265, 180), 200);   // bottom edge at 80
    EXPECT_GT(alpha_at(shapes, 1279, 140), 200);   // right edge at the canvas edge
    EXPECT_EQ(alpha_at(shapes, 1265, 140), 0);
    const core::InkStrokes loose(
        std::vector<core::InkStroke>{stroke(InkTool::rounded_rectangle, {{1250, 100}, {1270, 180}}, c, 0, false)});
    ASSERT_TRUE(shapes.prepare(c.width, c.height, loose, ms(100)).value());
    EXPECT_GT(alpha_at(shapes, 1270, 140), 200);   // right edge 20 from P
    EXPECT_EQ(alpha_at(shapes, 1279, 140), 0);

    // Nothing visible: hidden, no drawing.
    EXPECT_FALSE(shapes.prepare(c.width, c.height, loose, ms(60'000)).value());
    EXPECT_FALSE(shapes.shown());
}

}  // namespace
}  // namespace orvo::render
