// The keyboard shortcut reference drawn on Xvfb: rows in two columns or
// stacked in a narrow window, and the ways the sheet closes; a contact sheet
// of the frames looked at.

#include "../design_screen.hpp"

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/bindings/reference.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

ts::ContactSheet& sheet() {
    static ts::ContactSheet s("orvo-ui-reference");
    return s;
}

struct ReferenceSheetEnglish : ::testing::Test {
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

const std::vector<shortcuts::Group> kMenu = {{"File", {{"Save", "Ctrl + S"}, {"Export…", "Ctrl + E"}}},
                                             {"Window", {{"Minimize", "Ctrl + M"}}}};

// Draws the reference each frame and counts the frames that asked to close.
struct Reference {
    std::vector<shortcuts::Group> groups;
    int closes = 0;
    void operator()(tk::Context& ctx) {
        if (shortcuts::dialog(ctx, groups)) ++closes;
    }
};

TEST_F(ReferenceSheetEnglish, WideWindowPutsTheKeysInTheRightColumn) {
    Screen s({720, 560});
    Bindings{}.install(s.ctx());
    Reference r{shortcuts::groups(s.ctx(), kMenu)};
    for (int i = 0; i < 3; ++i) s.raw_frame(std::ref(r));
    EXPECT_EQ(r.closes, 0);
    const tk::AccessInfo* save = s.find("Save");
    const tk::AccessInfo* save_keys = s.find("Ctrl + S");
    ASSERT_NE(save, nullptr);
    ASSERT_NE(save_keys, nullptr);
    // One line: the chip beside its description, in the right half of the 644-point sheet.
    EXPECT_LT(save_keys->min.y, save->max.y);
    EXPECT_GT(save_keys->max.y, save->min.y);
    const float sheet_left = (720 - 644) / 2.0f;
    EXPECT_GT(save_keys->min.x, sheet_left + 322);
    EXPECT_LT(save->min.x, sheet_left + 40);
    // Chips of one column end at the same right edge.
    const tk::AccessInfo* export_keys = s.find("Ctrl + E");
    ASSERT_NE(export_keys, nullptr);
    EXPECT_FLOAT_EQ(export_keys->max.x, save_keys->max.x);
    EXPECT_GT(export_keys->min.y, save_keys->max.y - 1);
    // The chip is filled: its middle differs from the sheet beside it.
    const tk::Vec2 chip_edge{save_keys->min.x + 3, (save_keys->min.y + save_keys->max.y) / 2};
    const tk::Vec2 beside{save_keys->min.x - 20, chip_edge.y};
    EXPECT_NE(s.at(chip_edge), s.at(beside));
    sheet().add("English, 720 wide: two columns", s.image());
}

TEST_F(ReferenceSheetEnglish, NarrowWindowStacksTheKeysBelowTheirDescriptions) {
    Screen s({340, 560});
    Reference r{shortcuts::groups(s.ctx(), kMenu)};
    for (int i = 0; i < 3; ++i) s.raw_frame(std::ref(r));
    const tk::AccessInfo* save = s.find("Save");
    const tk::AccessInfo* save_keys = s.find("Ctrl + S");
    ASSERT_NE(save, nullptr);
    ASSERT_NE(save_keys, nullptr);
    EXPECT_GE(save_keys->min.y, save->max.y - 0.5f);
    EXPECT_FLOAT_EQ(save_keys->min.x, save->min.x);
    sheet().add("English, 340 wide: stacked rows", s.image());
}

TEST(ReferenceSheet, UkrainianAndDark) {
    Screen s({720, 560});
    s.ctx().set_theme_preference(tk::ThemePreference::Dark);
    Bindings{}.install(s.ctx());
    Reference r{shortcuts::groups(s.ctx(), {})};
    for (int i = 0; i < 3; ++i) s.raw_frame(std::ref(r));
    EXPECT_NE(s.find("Відтворення / пауза"), nullptr);
    EXPECT_NE(s.find("Delete / Backspace"), nullptr);
    sheet().add("Ukrainian, dark", s.image());
    // Switching the language while it is open leaves the rows as they were built.
    Language::activate(Language::English);
    s.raw_frame(std::ref(r));
    EXPECT_NE(s.find("Відтворення / пауза"), nullptr);
    EXPECT_EQ(s.find("Play / pause"), nullptr);
    Language::activate(Language::Ukrainian);
}

TEST_F(ReferenceSheetEnglish, ClosesByEscapeBackdropAndCloseButtonOnly) {
    struct Case {
        const char* what;
        std::function<void(Screen&, Reference&)> act;
        bool closes;
    };
    const Case cases[] = {
        {"Escape",
         [](Screen& s, Reference& r) {
             s.key(tk::Key::Escape);
             s.raw_frame(std::ref(r));
             s.raw_frame(std::ref(r));
         },
         true},
        {"a click on the backdrop", [](Screen& s, Reference& r) { s.raw_click({4, 4}, std::ref(r)); }, true},
        {"the close button",
         [](Screen& s, Reference& r) {
             // The sheet's top is the first white pixel down its middle (light theme);
             // the close button sits at the header's right end.
             float top = -1;
             for (float y = 0; y < 560 && top < 0; ++y) {
                 const auto p = s.at({360, y});
                 if (p[0] > 250 && p[1] > 250 && p[2] > 250) top = y;
             }
             ASSERT_GT(top, 0);
             const float sheet_right = (720 + 644) / 2.0f;
             s.raw_click({sheet_right - 18 - 15, top + 12 + 15}, std::ref(r));
         },
         true},
        {"a click on a row",
         [](Screen& s, Reference& r) {
             const tk::AccessInfo* row = s.find("Save");
             ASSERT_NE(row, nullptr);
             s.raw_click(middle(*row), std::ref(r));
         },
         false},
        {"another key",
         [](Screen& s, Reference& r) {
             s.key(tk::Key::A);
             s.raw_frame(std::ref(r));
             s.raw_frame(std::ref(r));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s({720, 560});
        s.ctx().set_theme_preference(tk::ThemePreference::Light);
        Reference r{shortcuts::groups(s.ctx(), kMenu)};
        for (int i = 0; i < 3; ++i) s.raw_frame(std::ref(r));
        ASSERT_EQ(r.closes, 0);
        c.act(s, r);
        EXPECT_EQ(r.closes > 0, c.closes);
    }
}

}  // namespace
}  // namespace orvo::ui::testing
