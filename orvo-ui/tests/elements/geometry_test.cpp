// The arithmetic of drawing a new element and of dragging an element's parts,
// the palette's columns and armed tools, and the property conversions.

#include "orvo_ui/elements/elements.hpp"
#include "orvo_ui/elements/placement.hpp"
#include "orvo_ui/elements/toolbar.hpp"

#include "orvo_i18n/text.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvo::ui::elements {
namespace {

using core::GraphicKind;
using placement::Placement;
using Type = GraphicKind::Type;
using tk::Vec2;

constexpr tk::Rect kBounds{{0, 0}, {400, 300}};

Placement armed(GraphicKind kind, bool keep = false, float aspect = 1.0f) {
    Placement p;
    p.kind = std::move(kind);
    p.keep_aspect = keep;
    p.aspect = aspect;
    return p;
}

TEST(DrawnPoints, ConstraintsMinimumSizeAndAspect) {
    struct Case {
        const char* what;
        Placement placement;
        Vec2 start, end;
        bool constrain;
        std::optional<std::pair<Vec2, Vec2>> want;
    };
    const Placement rect = armed(GraphicKind{GraphicKind::Rectangle{}});
    const Placement line = armed(GraphicKind{GraphicKind::Line{}});
    const Placement arrow = armed(GraphicKind{GraphicKind::Arrow{}});
    const Placement circle = armed(GraphicKind{GraphicKind::Circle{}}, true);
    const Placement gif = armed(GraphicKind{GraphicKind::Gif{}}, true, 2.0f);
    const std::vector<Case> cases{
        {"square stops at the right edge", rect, {380, 100}, {480, 160}, true, std::pair{Vec2{380, 100}, Vec2{400, 120}}},
        {"no modifier: the drag as it is", rect, {380, 100}, {480, 160}, false, std::pair{Vec2{380, 100}, Vec2{400, 160}}},
        {"vertical drag in the right half grows left", rect, {300, 100}, {300, 150}, true,
         std::pair{Vec2{250, 100}, Vec2{300, 150}}},
        {"vertical drag in the left half grows right", rect, {100, 100}, {100, 150}, true,
         std::pair{Vec2{100, 100}, Vec2{150, 150}}},
        {"boxes are ordered", rect, {200, 200}, {150, 120}, false, std::pair{Vec2{150, 120}, Vec2{200, 200}}},
        {"line (30, 30) is horizontal", line, {100, 100}, {130, 130}, true, std::pair{Vec2{100, 100}, Vec2{130, 100}}},
        {"line (30, 31) is vertical", line, {100, 100}, {130, 131}, true, std::pair{Vec2{100, 100}, Vec2{100, 131}}},
        {"an arrow is never constrained", arrow, {100, 100}, {130, 131}, true, std::pair{Vec2{100, 100}, Vec2{130, 131}}},
        {"a line keeps its direction", line, {130, 130}, {100, 100}, false, std::pair{Vec2{130, 130}, Vec2{100, 100}}},
        {"(2, 50) is too narrow for a box", rect, {100, 100}, {102, 150}, false, std::nullopt},
        {"(2, 50) is a line", line, {100, 100}, {102, 150}, false, std::pair{Vec2{100, 100}, Vec2{102, 150}}},
        {"a line under 3 points", line, {100, 100}, {102, 102}, false, std::nullopt},
        {"a circle is square without the modifier", circle, {100, 100}, {140, 110}, false,
         std::pair{Vec2{100, 100}, Vec2{110, 110}}},
        {"a 200 x 100 GIF dragged (90, 90)", gif, {100, 100}, {190, 190}, false,
         std::pair{Vec2{100, 100}, Vec2{190, 145}}},
        {"a GIF dragged up and left", gif, {200, 200}, {110, 110}, false, std::pair{Vec2{110, 155}, Vec2{200, 200}}},
        {"points are clamped into the bounds", rect, {-20, -20}, {50, 40}, false, std::pair{Vec2{0, 0}, Vec2{50, 40}}},
    };
    for (const Case& c : cases) {
        const auto got = placement::dragged_points(c.placement, c.start, c.end, kBounds, c.constrain);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->first, c.want->first) << c.what;
        EXPECT_EQ(got->second, c.want->second) << c.what;
    }
}

TEST(NewElement, DefaultsByKind) {
    const core::Trim range{Tick::zero(), Tick::from_seconds(1)};
    const core::Graphic spot = placement::new_element(GraphicKind{GraphicKind::Spotlight{}}, {0, 0}, {1, 1}, range);
    EXPECT_EQ(spot.opacity, 170);
    EXPECT_EQ(spot.color, (core::Rgb{26, 27, 32}));
    const core::Graphic text =
        placement::new_element(GraphicKind{core::TextBlock{"x", core::TextFont::inter, 64}}, {0, 0}, {1, 1}, range);
    EXPECT_EQ(text.color, (core::Rgb{255, 255, 255}));
    EXPECT_EQ(text.opacity, 255);
    const core::Graphic arrow = placement::new_element(GraphicKind{GraphicKind::Arrow{}}, {0, 0}, {1, 1}, range);
    EXPECT_EQ(arrow.color, (core::Rgb{255, 184, 55}));
    EXPECT_FLOAT_EQ(arrow.stroke, 0.009f);
    EXPECT_FALSE(arrow.filled);
    EXPECT_TRUE(arrow.visible);
    EXPECT_EQ(arrow.range, range);
}

TEST(DraggedParts, MovesAndResizesStayValid) {
    struct Case {
        const char* what;
        Type type;
        int part;
        core::Point a0, b0, d;
        std::optional<std::pair<core::Point, core::Point>> want;
    };
    const Vec2 size{400, 300};
    const std::vector<Case> cases{
        {"a body past the right edge stops flush", Type::rectangle, 0, {0.5, 0.5}, {0.75, 0.75}, {0.5, 0.1},
         std::pair{core::Point{0.75, 0.6}, core::Point{1.0, 0.85}}},
        {"a body past the top-left corner", Type::rectangle, 0, {0.25, 0.5}, {0.5, 0.75}, {-0.5, -0.75},
         std::pair{core::Point{0, 0}, core::Point{0.25, 0.25}}},
        {"a rectangle's b past its a", Type::rectangle, 2, {0.25, 0.25}, {0.5, 0.5}, {-0.5, 0}, std::nullopt},
        {"a rectangle's b handle", Type::rectangle, 2, {0.25, 0.25}, {0.5, 0.5}, {0.25, -0.125},
         std::pair{core::Point{0.25, 0.25}, core::Point{0.75, 0.375}}},
        // A 100-point circle whose b handle moves (40, 10) points: the side grows by 10.
        {"a circle's b handle (40, 10)", Type::circle, 2, {0.25, 0.25}, {0.5, 0.25 + 100.0 / 300}, {0.1, 10.0 / 300},
         std::pair{core::Point{0.25, 0.25}, core::Point{0.25 + 110.0 / 400, 0.25 + 110.0 / 300}}},
        {"a circle's a handle shrinking it", Type::circle, 1, {0.25, 0.25}, {0.5, 0.25 + 100.0 / 300},
         {0.05, 20.0 / 300},
         std::pair{core::Point{0.5 - 80.0 / 400, 0.25 + 20.0 / 300}, core::Point{0.5, 0.25 + 100.0 / 300}}},
        {"a circle's handle past its anchor", Type::circle, 2, {0.25, 0.25}, {0.5, 0.5}, {-0.5, 0.1}, std::nullopt},
        {"a line's end onto its start", Type::line, 2, {0.25, 0.25}, {0.5, 0.5}, {-0.25, -0.25}, std::nullopt},
        {"a line's end across its start", Type::line, 2, {0.25, 0.25}, {0.5, 0.5}, {-0.5, -0.375},
         std::pair{core::Point{0.25, 0.25}, core::Point{0, 0.125}}},
        {"a handle stays on the canvas", Type::arrow, 1, {0.25, 0.25}, {0.5, 0.5}, {-1, 2},
         std::pair{core::Point{0, 1}, core::Point{0.5, 0.5}}},
    };
    for (const Case& c : cases) {
        const auto got = dragged(c.type, c.part, c.a0, c.b0, c.d, size);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) continue;
        EXPECT_NEAR(got->first.x, c.want->first.x, 1e-12) << c.what;
        EXPECT_NEAR(got->first.y, c.want->first.y, 1e-12) << c.what;
        EXPECT_NEAR(got->second.x, c.want->second.x, 1e-12) << c.what;
        EXPECT_NEAR(got->second.y, c.want->second.y, 1e-12) << c.what;
    }
}

TEST(Palette, ColumnsAndInlineTools) {
    struct Case {
        float width;
        std::size_t columns, inline_tools;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 0}, {83.9f, 1, 0}, {84, 2, 1}, {443, 11, 10}, {444, 12, 12},
                                           {2000, 12, 12}, {-50, 1, 0}}) {
        EXPECT_EQ(toolbar::columns(c.width), c.columns) << c.width;
        EXPECT_EQ(toolbar::inline_tools(toolbar::columns(c.width)), c.inline_tools) << c.width;
    }
}

TEST(Palette, ActiveToolFollowsTheArmedKindWithItsData) {
    const auto tools = toolbar::tools();
    ASSERT_EQ(tools.size(), 12u);
    const toolbar::Tool& select = tools[0];
    const toolbar::Tool& blur = tools[6];
    const toolbar::Tool& text = tools[5];
    const toolbar::Tool& gif = tools[9];
    EXPECT_TRUE(select.insert.active(std::nullopt));
    EXPECT_FALSE(blur.insert.active(std::nullopt));
    EXPECT_TRUE(blur.insert.active(toolbar::armed(GraphicKind{GraphicKind::Blur{55}})));
    EXPECT_FALSE(blur.insert.active(toolbar::armed(GraphicKind{GraphicKind::Blur{30}})));
    EXPECT_FALSE(select.insert.active(toolbar::armed(GraphicKind{GraphicKind::Blur{30}})));
    EXPECT_TRUE(text.insert.active(toolbar::armed(GraphicKind{core::TextBlock{"other", core::TextFont::inter, 9}})));
    EXPECT_TRUE(gif.insert.active(toolbar::armed(GraphicKind{GraphicKind::Gif{core::SharedText(std::string("R0lG"))}})));
    const Placement circle = toolbar::armed(GraphicKind{GraphicKind::Circle{}});
    EXPECT_TRUE(circle.keep_aspect);
    EXPECT_FALSE(toolbar::armed(GraphicKind{GraphicKind::Redact{}}).keep_aspect);
    EXPECT_TRUE(tools[8].insert.active(circle));
    EXPECT_FALSE(tools[7].insert.active(circle));
}

TEST(Palette, TheArmedTextKeepsTheLanguageItWasChosenIn) {
    Language::activate(Language::Ukrainian);
    const Placement armed = toolbar::armed_text();
    Language::activate(Language::English);
    EXPECT_EQ(armed.kind.as_text()->content, "Ваш текст");
    EXPECT_EQ(armed.kind.as_text()->size, 64);
    EXPECT_EQ(armed.kind.as_text()->font, core::TextFont::inter);
    EXPECT_EQ(toolbar::armed_text().kind.as_text()->content, "Your text");
}

TEST(Palette, GifReadStopsOneBytePastEightMebibytes) {
    test_support::TempDir dir;
    struct Case {
        std::size_t size, read;
    };
    for (const Case& c : std::vector<Case>{{8u << 20, 8u << 20}, {(8u << 20) + 1, (8u << 20) + 1},
                                           {9u << 20, (8u << 20) + 1}, {6, 6}}) {
        const auto path = dir.path() / "picture.gif";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            const std::string block(c.size, 'G');
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        const auto bytes = toolbar::read_gif(path);
        ASSERT_TRUE(bytes.has_value()) << c.size;
        EXPECT_EQ(bytes->size(), c.read) << c.size;
    }
    EXPECT_FALSE(toolbar::read_gif(dir.path() / "missing.gif").has_value());
}

TEST(Properties, OpacityPercentBothWays) {
    EXPECT_EQ(opacity_percent(255), 100);
    EXPECT_EQ(opacity_percent(0), 0);
    EXPECT_EQ(opacity_percent(128), 50);
    EXPECT_EQ(opacity_of_percent(50), 128);
    EXPECT_EQ(opacity_of_percent(1), 3);
    EXPECT_EQ(opacity_of_percent(100), 255);
    EXPECT_EQ(opacity_of_percent(0), 0);
}

TEST(Properties, ControlCharactersAreTakenOut) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{{std::string("a\0b", 3), "ab"},
                                           {"x\x1b[31my", "x[31my"},
                                           {"tab\there\r\nnext", "tab\there\r\nnext"},
                                           {"del\x7f!", "del!"},
                                           {"c1\xc2\x85.", "c1."},
                                           {"\xc2\xa0nbsp \xd0\x96", "\xc2\xa0nbsp \xd0\x96"}}) {
        EXPECT_EQ(without_controls(c.in), c.out);
    }
}

}  // namespace
}  // namespace orvo::ui::elements
