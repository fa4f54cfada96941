// The tour card's placement and spotlight, and the card in the editor under
// Xvfb: Escape hides the tour remembering its step, the practice pad on its
// card takes clicks, and the record step's practice button asks to record.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace orvo::ui::shell {
namespace {

using testing::Harness;

TEST(TourCard, PlacementAroundTheTarget) {
    struct Case {
        const char* name;
        tk::Vec2 screen;
        std::optional<tk::Rect> target;
        float width;
        std::optional<tk::Rect> hole;
        tk::Vec2 anchor, pivot;
    };
    const Case cases[] = {
        {"button in the upper half: card below", {800, 600}, tk::Rect{{700, 10}, {760, 40}}, 366,
         tk::Rect{{696, 6}, {764, 44}}, {384, 54}, {0, 0}},
        {"button in the lower half: card above", {800, 600}, tk::Rect{{100, 540}, {200, 570}}, 366,
         tk::Rect{{96, 536}, {204, 574}}, {10, 526}, {0, 1}},
        {"hole cut off at the window edge", {800, 600}, tk::Rect{{-2, -2}, {30, 20}}, 366, tk::Rect{{0, 0}, {34, 24}},
         {10, 34}, {0, 0}},
        {"target outside: no hole, centred", {800, 600}, tk::Rect{{-50, -50}, {-10, -10}}, 366, std::nullopt, {400, 300},
         {0.5f, 0.5f}},
        {"no target: centred", {800, 600}, std::nullopt, 366, std::nullopt, {400, 300}, {0.5f, 0.5f}},
        {"narrow window keeps 100 and the left edge", {150, 400}, tk::Rect{{100, 10}, {120, 20}}, 100,
         tk::Rect{{96, 6}, {124, 24}}, {10, 34}, {0, 0}},
        {"width between the limits", {300, 400}, std::nullopt, 240, std::nullopt, {150, 200}, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        const CardPlacement p = card_placement(tk::Rect{{0, 0}, c.screen}, c.target);
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(p.hole, c.hole) << c.name;
        EXPECT_EQ(p.anchor, c.anchor) << c.name;
        EXPECT_EQ(p.pivot, c.pivot) << c.name;
    }
}

// With the card's size known the card stays 10 points inside the screen: on the hole's
// preferred side when it fits there, else beside the hole, else moved in from the edge.
TEST(TourCard, PlacementOfACardOfKnownSize) {
    struct Case {
        const char* name;
        tk::Vec2 screen;
        tk::Rect target;
        tk::Vec2 card;
        tk::Vec2 anchor;  // the card's top left corner
    };
    const Case cases[] = {
        {"fits below the hole in the upper half", {1160, 750}, {{500, 10}, {600, 40}}, {402, 300}, {347, 54}},
        {"fits above the hole in the lower half", {800, 600}, {{100, 540}, {200, 570}}, {300, 200}, {10, 326}},
        {"too tall for either side: right of the hole", {800, 600}, {{100, 250}, {200, 280}}, {300, 320}, {214, 105}},
        {"no room on the right: left of the hole", {800, 600}, {{600, 250}, {700, 280}}, {300, 320}, {286, 105}},
        {"nowhere beside: moved in from the bottom edge", {550, 420}, {{200, 20}, {350, 50}}, {402, 400}, {72, 10}},
        {"nowhere beside, lower half: moved down from the top edge", {550, 420}, {{200, 360}, {350, 390}}, {402, 380},
         {72, 10}},
    };
    for (const Case& c : cases) {
        const CardPlacement p = card_placement(tk::Rect{{0, 0}, c.screen}, c.target, c.card);
        EXPECT_EQ(p.anchor, c.anchor) << c.name;
        EXPECT_EQ(p.pivot, (tk::Vec2{0, 0})) << c.name;
        EXPECT_TRUE(p.hole.has_value()) << c.name;
    }
}

class CardOnScreen : public ::testing::Test {
protected:
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

TEST_F(CardOnScreen, EscapeHidesTheTourRememberingTheCardsStep) {
    Harness h;
    h.start();
    Editor& e = *h.editor;
    e.tour.step = 7;
    e.tour.saved = TourProgress::at(7);
    h.frames(3);
    ASSERT_EQ(e.tour.step, 7u);
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
    h.frames(1);
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
    h.frames(2);
    EXPECT_EQ(e.tour.step, 0u);
    EXPECT_EQ(e.tour.saved, TourProgress::at(7));
    std::ifstream in(h.data / "OrvoPlenk" / "user-defaults.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("\"orvoplenk.onboarding.v1\":7"), std::string::npos) << text;
}

TEST_F(CardOnScreen, ThePracticePadOnItsCardFollowsThePointer) {
    Harness h;
    h.start({1160, 750});
    Language::activate(Language::English);  // the start-up takes the stored language
    Editor& e = *h.editor;
    e.tour.step = 7;
    h.frames(3);
    std::optional<tk::Rect> pad;
    for (const tk::AccessInfo& a : h.rt->context().access_records())
        if (a.label == "Gesture practice pad") pad = tk::Rect{a.min, a.max};
    std::string seen;
    for (const tk::AccessInfo& a : h.rt->context().access_records()) seen += a.label + "|";
    ASSERT_TRUE(pad.has_value()) << seen << " modal " << e.modal_open() << " dialogs " << e.dialogs_shown.size();
    EXPECT_EQ(pad->height(), onboarding::kPadHeight);
    // The card is centred on the window.
    EXPECT_NEAR(pad->center().x, 580, 4);
    const float y = pad->center().y;
    for (float x = pad->min.x + 10; x <= pad->max.x - 10 && e.tour.practice.stage == onboarding::PracticeStage::Move; x += 8) {
        h.rt->inject(tk::PointerMoved{{x, y}});
        h.frame();
    }
    EXPECT_EQ(e.tour.practice.stage, onboarding::PracticeStage::LeftClick);
    ASSERT_TRUE(e.tour.practice.entry_point.has_value());
    // Leaving the card and coming back keeps the stage.
    e.tour.apply(kHideTour, nullptr);
    h.frames(1);
    e.tour.step = 7;
    h.frames(1);
    EXPECT_EQ(e.tour.practice.stage, onboarding::PracticeStage::LeftClick);
}

// Every card of the tour in both languages, at the default window size and at the
// smallest: the texts of the card stay inside it (a body wraps at blanks), and each
// card goes to the contact sheet for a person to look at.
TEST_F(CardOnScreen, EveryCardKeepsItsTextsInsideItInBothLanguagesAtBothSizes) {
    static test_support::ContactSheet sheet{"tour-cards"};
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{550, 420}}) {
        Harness h;
        h.start(size);
        h.rt->set_read_back(true);
        Editor& e = *h.editor;
        for (const Language::Value language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            for (std::uint64_t step = 1; step <= 9; ++step) {
                const std::string where = fmt::format("{}x{} {} card {}", size.x, size.y,
                                                      language == Language::English ? "en" : "uk", step);
                SCOPED_TRACE(where);
                e.tour.step = step;
                h.frames(4);
                if (e.tour.step != step) continue;  // a step that needs a project moves on by itself
                sheet.add(where, h.rt->last_frame());
                for (const std::string& t : h.rt->context().cut_texts()) ADD_FAILURE() << "cut text “" << t << "”";
                // The card's right edge: its header's close button.
                std::optional<float> right;
                for (const tk::AccessInfo& a : h.rt->context().access_records())
                    if (a.label == (language == Language::English ? "Close" : "Закрити")) right = a.max.x;
                if (!right) continue;
                for (const tk::AccessInfo& a : h.rt->context().access_records()) {
                    if (a.label.size() < 24 || a.min.y < 0) continue;
                    if (a.min.x > *right) continue;  // beside the card, not in it
                    EXPECT_LE(a.max.x, *right + 1) << a.label;
                }
            }
        }
        e.tour.step = 0;
        h.frames(1);
    }
}

// The first tour as a new user meets it, from an empty storage folder (the permission guide
// closed) at the default window
// size and at the smallest the editor allows, in both languages: the three cards (welcome,
// practice pad, what to record, the last spotlighting "Record screen" in the header) each
// have their header and footer (every control outside the scrolled body) inside the window.
TEST_F(CardOnScreen, EveryCardsHeaderAndFooterLieInsideTheWindowInBothLanguagesAtBothSizes) {
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{550, 420}}) {
        for (const Language::Value language : {Language::English, Language::Ukrainian}) {
            Language::activate(language);
            Harness h;  // an empty storage folder but for the closed permission guide
            h.start(size);
            Editor& e = *h.editor;
            for (const std::uint64_t step : {1, 7, 2}) {
                const std::string where =
                    fmt::format("{}x{} {} card {}", size.x, size.y, language == Language::English ? "en" : "uk", step);
                SCOPED_TRACE(where);
                e.tour.step = step;
                h.frames(5);
                ASSERT_EQ(e.tour.step, step);
                const auto& focus = h.rt->context().keyboard_focus();
                ASSERT_FALSE(focus.sheets_now.empty()) << "the card";
                const std::uint32_t card = focus.sheets_now.back();
                int outside_body = 0;
                for (const tk::Context::Focusable& f : focus.now) {
                    if (f.surface != card || f.window != card) continue;
                    ++outside_body;
                    EXPECT_GE(f.min.x, 0);
                    EXPECT_GE(f.min.y, 0);
                    EXPECT_LE(f.max.x, size.x) << "a control past the window's right edge";
                    EXPECT_LE(f.max.y, size.y) << "a control below the window's bottom";
                }
                // The close button, the forward buttons, Back (not on the first card), Remind and Skip.
                EXPECT_GE(outside_body, step == 1 ? 4 : 5);
                if (step == 2) {
                    EXPECT_TRUE(e.tour.shown_target.has_value()) << "the record button is spotlighted";
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvo::ui::shell
