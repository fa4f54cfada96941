#include "arguments.hpp"
#include "picker.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvo::region_helper {
namespace {

Picker with(std::optional<Rect> selection, double w = 1920, double h = 1080) {
    Picker p(w, h, selection);
    p.set_bar_size(400, 38);
    return p;
}

void gesture(Picker& p, Point from, Point to) {
    p.press(p.point(from.x, from.y));
    p.drag(p.point((from.x + to.x) / 2, (from.y + to.y) / 2));
    p.release(p.point(to.x, to.y));
}

TEST(Picker, DrawingInEitherDirectionGivesTheSameRectangle) {
    Picker a = with(std::nullopt), b = with(std::nullopt);
    gesture(a, {100, 100}, {400, 300});
    gesture(b, {400, 300}, {100, 100});
    ASSERT_TRUE(a.selection().has_value());
    EXPECT_EQ(*a.selection(), (Rect{100, 100, 300, 200}));
    EXPECT_EQ(a.selection(), b.selection());
}

TEST(Picker, ClicksWithoutMovementLeaveTheSelection) {
    Picker p = with(std::nullopt);
    gesture(p, {100, 100}, {100, 100});
    EXPECT_FALSE(p.selection().has_value());
    gesture(p, {100, 100}, {101, 300});  // under 2 points across
    EXPECT_FALSE(p.selection().has_value());
    Picker q = with(Rect{500, 500, 100, 100});
    gesture(q, {100, 100}, {100, 100});  // outside the selection: a draw that never grew
    EXPECT_EQ(*q.selection(), (Rect{500, 500, 100, 100}));
}

TEST(Picker, PointsAreWholeAndClampedToTheDisplay) {
    Picker p = with(std::nullopt);
    EXPECT_EQ(p.point(10.5, 3.49), (Point{11, 3}));
    EXPECT_EQ(p.point(-5, 2000), (Point{0, 1080}));
    gesture(p, {1800, 1000}, {2500, 1500});  // leaves the display
    EXPECT_EQ(*p.selection(), (Rect{1800, 1000, 120, 80}));
}

TEST(Picker, ResizeStopsTwoPointsBeforeTheOppositeEdge) {
    Picker p = with(Rect{100, 100, 200, 100});
    gesture(p, {100, 150}, {900, 150});  // the left edge across the right one
    EXPECT_EQ(*p.selection(), (Rect{298, 100, 2, 100}));
    Picker q = with(Rect{100, 100, 200, 100});
    gesture(q, {300, 200}, {0, 0});  // the bottom-right corner across the top-left one
    EXPECT_EQ(*q.selection(), (Rect{100, 100, 2, 2}));
}

TEST(Picker, MovingAgainstAnEdgeKeepsTheSize) {
    Picker p = with(Rect{10, 10, 100, 50}, 800, 600);
    gesture(p, {60, 35}, {65, 15});  // by (5, -20): y stops at 0
    EXPECT_EQ(*p.selection(), (Rect{15, 0, 100, 50}));
    EXPECT_EQ(p.result_line(), "[15,0,100,50]\n");
    gesture(p, {60, 25}, {2000, 25});
    EXPECT_EQ(*p.selection(), (Rect{700, 0, 100, 50}));
}

TEST(Picker, GripBandsAndReach) {
    struct Case {
        Rect selection;
        Point p;
        Mode mode;
    };
    const Case cases[] = {
        {{100, 100, 6, 6}, {102, 103}, {Mode::Kind::resize, Grip::left}},  // 6 / 3 = 2-point bands
        {{100, 100, 6, 6}, {103, 103}, {Mode::Kind::move}},
        {{100, 100, 30, 30}, {107, 115}, {Mode::Kind::resize, Grip::left}},  // 7-point bands
        {{100, 100, 30, 30}, {108, 115}, {Mode::Kind::move}},
        {{100, 100, 30, 30}, {93, 93}, {Mode::Kind::resize, Grip::topLeft}},  // 7 outside still grabs
        {{100, 100, 30, 30}, {92, 93}, {Mode::Kind::draw}},
        {{100, 100, 30, 30}, {136, 136}, {Mode::Kind::resize, Grip::bottomRight}},
        {{100, 100, 30, 30}, {115, 125}, {Mode::Kind::resize, Grip::bottom}},
        {{100, 100, 30, 30}, {125, 100}, {Mode::Kind::resize, Grip::topRight}},
    };
    for (const Case& c : cases) {
        const Picker p = with(c.selection);
        EXPECT_EQ(p.hit(c.p), c.mode) << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(with(std::nullopt).hit({5, 5}), Mode{});
}

TEST(Picker, CursorsByPlaceAndGesture) {
    Picker p = with(Rect{100, 200, 300, 300});
    EXPECT_EQ(p.cursor_at({250, 350}).cursor, Cursor::open_hand);
    EXPECT_EQ(p.cursor_at({50, 350}).cursor, Cursor::crosshair);
    EXPECT_EQ(p.cursor_at({100, 350}), (CursorChoice{Cursor::resize, Grip::left}));
    EXPECT_EQ(p.cursor_at({960, 40}).cursor, Cursor::arrow);  // on the bar
    p.press({250, 350});
    EXPECT_EQ(p.cursor_at({50, 350}).cursor, Cursor::closed_hand);  // the drag's mode wherever the pointer is
}

TEST(Picker, TheBarKeepsOutOfTheSelection) {
    struct Case {
        std::optional<Rect> selection;
        double y;
    };
    const Case cases[] = {
        {std::nullopt, 36},
        {Rect{100, 100, 200, 200}, 36},             // away from the top middle
        {Rect{800, 0, 300, 200}, 1080 - 38 - 36},   // covers the top middle
        {Rect{800, 0, 300, 1080}, 36},              // covers both places
    };
    for (const Case& c : cases) {
        const Picker p = with(c.selection);
        EXPECT_EQ(p.bar(), (Rect{760, c.y, 400, 38}));
    }
    // During a drag the bar stays; it moves at the release.
    Picker p = with(std::nullopt);
    p.press({800, 10});
    p.drag({1100, 300});
    p.set_bar_size(400, 38);
    EXPECT_EQ(p.bar().y, 36);
    p.release({1100, 300});
    EXPECT_EQ(p.bar().y, 1080 - 38 - 36);
}

TEST(Picker, TextsSizeAndResult) {
    Picker p = with(std::nullopt);
    const Texts en = texts(true), uk = texts(false);
    EXPECT_EQ(p.hint(en), "Drag to select a region");
    EXPECT_EQ(p.hint(uk), "Окресліть область мишею");
    EXPECT_EQ(p.size_text(), "");
    EXPECT_FALSE(p.done_enabled());
    EXPECT_FALSE(p.result_line().has_value());  // Return does nothing without a selection
    Picker q = with(Rect{12, 40, 800, 600});
    EXPECT_EQ(q.hint(en), "Drag the center, an edge, or a corner");
    EXPECT_EQ(q.hint(uk), "Тягніть за середину, край або кут");
    EXPECT_EQ(q.size_text(), "800 \u00d7 600");
    EXPECT_EQ(q.result_line(), "[12,40,800,600]\n");
    EXPECT_EQ(en.done, "Done");
    EXPECT_EQ(uk.cancel, "Скасувати");
}

TEST(Language, EnglishOnlyForExactlyEn) {
    EXPECT_TRUE(english_from("en"));
    for (const char* other : {"EN", "en-US", "uk", ""}) EXPECT_FALSE(english_from(other)) << other;
    EXPECT_FALSE(english_from(nullptr));
}

TEST(Arguments, HeadAndInitialRegion) {
    using Args = std::vector<std::string_view>;
    struct Case {
        Args args;
        bool ok;
    };
    const Case heads[] = {
        {{"1", "1920"}, false},
        {{"1", "1920", "1080", "0", "0", "10"}, false},
        {{"1", "1920", "1080", "0", "0", "10", "10", "1"}, false},
        {{"-1", "1920", "1080"}, false},
        {{"4294967296", "1920", "1080"}, false},
        {{"4294967295", "1920", "1080"}, true},
        {{"+7", "-1920", "+1080"}, true},
        {{"7", "19.5", "1080"}, false},
    };
    for (const Case& c : heads) EXPECT_EQ(parse_head(c.args).has_value(), c.ok) << c.args[0] << " " << c.args.size();

    const Case regions[] = {
        {{"1", "800", "600", "0", "0", "800", "600"}, true},  // the whole display
        {{"1", "800", "600", "10", "10", "12.5", "50"}, false},
        {{"1", "800", "600", "10", "", "100", "50"}, false},
        {{"1", "800", "600", "10", "10", "1", "50"}, false},   // width 1
        {{"1", "800", "600", "701", "10", "100", "50"}, false},  // one point past the right edge
        {{"1", "800", "600", "-1", "10", "100", "50"}, false},
    };
    for (const Case& c : regions) EXPECT_EQ(parse_initial(c.args, 800, 600).has_value(), c.ok) << c.args[3];
    EXPECT_EQ(parse_initial(Args{"1", "800", "600"}, 800, 600).value(), std::nullopt);
    EXPECT_EQ(parse_initial(Args{"1", "800", "600", "10", "10", "100", "50"}, 800, 600).value(), (Rect{10, 10, 100, 50}));
}

}  // namespace
}  // namespace orvo::region_helper
