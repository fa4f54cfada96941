// The practice pad's stages over frames of pad input, and its instructions
// with the user's drawing key.

#include "orvo_ui/onboarding/practice.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvo::ui;
using onboarding::Practice;
using onboarding::PracticeStage;

// A pad of 300 x 94 at (50, 100); its centre is (200, 147).
const tk::Rect kPad{{50, 100}, {350, 194}};
const tk::Vec2 kCentre{200, 147};

Practice::Input over(tk::Vec2 p, double now = 1) {
    Practice::Input in;
    in.pad = kPad;
    in.now = now;
    in.pointer = p;
    in.hovered_or_dragged = true;
    in.interaction = p;
    return in;
}
Practice::Input click(tk::Vec2 p, bool secondary) {
    Practice::Input in = over(p);
    (secondary ? in.secondary_click : in.primary_click) = true;
    return in;
}
Practice::Input drag(tk::Vec2 p, tk::Vec2 origin, bool held) {
    Practice::Input in = over(p);
    in.dragging = true;
    in.press_origin = origin;
    in.held = held;
    return in;
}

Practice at(PracticeStage s) {
    Practice p;
    p.stage = s;
    return p;
}

TEST(PracticePad, MovingTwentyFourPointsFromTheEntryAdvances) {
    Practice p;
    p.advance(over({100, 120}));
    ASSERT_EQ(p.entry_point, (tk::Vec2{50, 20}));
    p.advance(over({120, 120}));
    EXPECT_EQ(p.stage, PracticeStage::Move);
    // Leaving the pad forgets where the pointer came in.
    Practice::Input away = over({0, 0});
    away.pointer.reset();
    p.advance(away);
    EXPECT_FALSE(p.entry_point.has_value());
    p.advance(over({120, 120}));
    p.advance(over({144, 120}));
    EXPECT_EQ(p.stage, PracticeStage::LeftClick);
}

TEST(PracticePad, ClicksCountOnlyOnTheTargetWithTheRightButton) {
    struct Case {
        const char* name;
        PracticeStage from;
        tk::Vec2 at;
        bool secondary;
        PracticeStage to;
    };
    const Case cases[] = {
        {"left click on target", PracticeStage::LeftClick, {kCentre.x + 24, kCentre.y}, false, PracticeStage::RightClick},
        {"left click outside", PracticeStage::LeftClick, {kCentre.x + 24.5f, kCentre.y}, false, PracticeStage::LeftClick},
        {"right click at left stage", PracticeStage::LeftClick, kCentre, true, PracticeStage::LeftClick},
        {"right click on target", PracticeStage::RightClick, {kCentre.x, kCentre.y - 20}, true, PracticeStage::Draw},
        {"left click at right stage", PracticeStage::RightClick, kCentre, false, PracticeStage::RightClick},
    };
    for (const Case& c : cases) {
        Practice p = at(c.from);
        p.advance(click(c.at, c.secondary));
        EXPECT_EQ(p.stage, c.to) << c.name;
        EXPECT_EQ(p.ripple.has_value(), c.to != c.from) << c.name;
        if (p.ripple) {
            EXPECT_EQ(p.ripple->centre, (tk::Vec2{150, 47})) << c.name;
            EXPECT_EQ(p.ripple->start, 1.0) << c.name;
        }
    }
}

TEST(PracticePad, DrawingWithTheKeyStartsAtThePressOriginAndFadesAfterRelease) {
    Practice p = at(PracticeStage::Draw);
    // Without the key nothing is drawn.
    EXPECT_FALSE(p.advance(drag({120, 130}, {100, 130}, false)));
    EXPECT_TRUE(p.points.empty());
    // The key pressed while the button is down: the line starts at the press origin.
    EXPECT_TRUE(p.advance(drag({105, 130}, {100, 130}, true)));
    ASSERT_EQ(p.points.size(), 2u);
    EXPECT_EQ(p.points[0], (tk::Vec2{50, 30}));
    EXPECT_EQ(p.stage, PracticeStage::Draw);
    p.advance(drag({106, 130}, {100, 130}, true));  // under 2 points from the last: not kept
    EXPECT_EQ(p.points.size(), 2u);
    p.advance(drag({111, 130}, {100, 130}, true));
    EXPECT_EQ(p.stage, PracticeStage::Release);
    // A point outside the pad is limited to it.
    p.advance(drag({10, 500}, {100, 130}, true));
    EXPECT_EQ(p.points.back(), (tk::Vec2{0, 94}));
    // The button up, the key still held: the line stays.
    Practice::Input still = over({120, 130});
    still.held = true;
    p.advance(still);
    EXPECT_EQ(p.stage, PracticeStage::Release);
    EXPECT_EQ(p.points.size(), 4u);
    // The key up: the fade begins and the stage is done.
    Practice::Input up = over({120, 130}, 4.5);
    p.advance(up);
    EXPECT_EQ(p.stage, PracticeStage::Done);
    EXPECT_EQ(p.released_at, 4.5);
    EXPECT_EQ(p.points.size(), 4u);
}

TEST(PracticePad, ALineShorterThanTenPointsIsDiscardedAndLongLinesStopGrowing) {
    Practice p = at(PracticeStage::Draw);
    p.advance(drag({105, 130}, {100, 130}, true));
    EXPECT_EQ(p.points.size(), 2u);
    p.advance(over({105, 130}));  // key released before 10 points
    EXPECT_TRUE(p.points.empty());
    EXPECT_EQ(p.stage, PracticeStage::Draw);

    // Held without dragging at Draw empties the line too.
    p.advance(drag({105, 130}, {100, 130}, true));
    Practice::Input held = over({105, 130});
    held.held = true;
    p.advance(held);
    EXPECT_TRUE(p.points.empty());

    Practice q = at(PracticeStage::Draw);
    for (int i = 0; i < 600; ++i) q.advance(drag({60 + float(i % 2) * 3, 110 + float(i) * 0.1f}, {60, 110}, true));
    EXPECT_EQ(q.points.size(), onboarding::kMaxPoints);
    q.advance(drag({300, 110}, {60, 110}, true));
    EXPECT_EQ(q.points.size(), onboarding::kMaxPoints);
    EXPECT_EQ(q.stage, PracticeStage::Release);
}

TEST(PracticePad, TheDrawingInstructionNamesTheBoundDrawKey) {
    orvo::Language::activate(orvo::Language::English);
    tk::Context ctx;
    EXPECT_EQ(shortcuts::ink_text(ctx, onboarding::instruction(PracticeStage::Draw)), "Hold Alt and drag to draw a line.");
    EXPECT_EQ(shortcuts::ink_text(ctx, onboarding::instruction(PracticeStage::Move)), "Move your pointer across the pad.");
    Bindings b;
    b.recording.draw = GestureKey::control;
    b.install(ctx);
    EXPECT_EQ(shortcuts::ink_text(ctx, onboarding::instruction(PracticeStage::Draw)), "Hold Super and drag to draw a line.");
    EXPECT_EQ(shortcuts::gesture_modifier(b.recording.draw), (tk::Modifiers{.ctrl = true}));
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(shortcuts::ink_text(ctx, onboarding::instruction(PracticeStage::Draw)),
              "Затисніть Super і протягніть мишею, щоб намалювати лінію.");
}

}  // namespace
