// Contact sheets of the editor's sheets and inspector sections in both
// languages, at the default window size and at the smallest (550 x 420), for
// a person to look at; and what can be checked by pixel: the dimming under a
// sheet is even, without a darker band below the sheet.

#include "orvo_ui/shell/editor.hpp"

#include "editor_harness.hpp"

#include "orvo_test_support/gui_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace orvo::ui::shell {
namespace {

using testing::Harness;
using testing::TempDir;

void press_escape(Harness& h) {
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
    h.frame();
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
    h.frames(3);
}

struct Shown {
    const char* name;
    Command command;
};

constexpr Shown kSheets[] = {
    {"command menu", Command::CommandMenu},   {"export", Command::Export},
    {"settings", Command::Settings},          {"keyboard shortcuts", Command::KeyboardShortcuts},
    {"MCP set-up", Command::McpSetup},        {"stitch projects", Command::StitchProjects},
};

class Screens : public ::testing::Test {
protected:
    void TearDown() override { Language::activate(Language::Ukrainian); }
    static inline test_support::ContactSheet sheets{"editor-sheets"};
    static inline test_support::ContactSheet sections{"editor-sections"};
};

// Below a sheet, straight down to the status bar, the dimmed editor is as dark as beside it.
TEST_F(Screens, EverySheetAndSectionInBothLanguagesAtBothSizesWithAnEvenDimming) {
    for (const tk::Vec2 size : {tk::Vec2{1160, 750}, tk::Vec2{550, 420}}) {
        Harness h;
        TempDir projects;
        const auto folder = projects.path() / "Demo.orvoplenk";
        testing::write_bundle(folder);
        h.start_pictured(size, folder);
        Editor& e = *h.editor;
        for (const Language::Value language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            const std::string lang = language == Language::English ? "en" : "uk";
            for (int s = 0; s <= 8; ++s) {
                e.clip->section = inspector::Section(s);
                e.inspector_visible = true;
                h.frames(4);
                const std::string where = fmt::format("{}x{} {} section {}", size.x, size.y, lang, s);
                sections.add(where, h.rt->last_frame());
                for (const std::string& t : h.rt->context().cut_texts()) ADD_FAILURE() << where << ": cut text “" << t << "”";
            }
            e.inspector_visible = false;
            h.frames(2);
            const tk::Image plain = h.rt->last_frame();
            for (const Shown& shown : kSheets) {
                const std::string where = fmt::format("{}x{} {} {}", size.x, size.y, lang, shown.name);
                SCOPED_TRACE(where);
                ASSERT_TRUE(e.run(shown.command).has_value());
                // Only the frames the editor asks for, as its event loop draws them without input.
                h.frame();
                for (int i = 0; i < 200 && h.rt->context().repaint_deadline(); ++i) h.frame();
                const tk::Image& img = h.rt->last_frame();
                sheets.add(where, img);
                for (const std::string& t : h.rt->context().cut_texts()) ADD_FAILURE() << where << ": cut text “" << t << "”";
                ASSERT_TRUE(e.modal_open());
                // The dimming: each pixel of the bottom row of the window, below the sheet's
                // middle and at the window's left edge, is the plain one darkened alike.
                const std::uint32_t middle = img.width / 2, edge = 2;
                const auto value = [](const tk::Image& i, std::uint32_t x, std::uint32_t y) {
                    return int(i.at(x, y)[0]) + i.at(x, y)[1] + i.at(x, y)[2];
                };
                // The sheet's lower edge: the lowest row of the middle column not dimmed.
                std::uint32_t sheet_bottom = 0;
                for (std::uint32_t y = img.height - 1; y > 0 && sheet_bottom == 0; --y)
                    if (value(img, middle, y) > value(plain, middle, y) * 9 / 10) sheet_bottom = y;
                for (const std::uint32_t y : {img.height - 3, img.height - 40}) {
                    if (y < sheet_bottom + 30) continue;  // within the sheet's own shadow
                    const auto at = [&](const tk::Image& i, std::uint32_t x) { return value(i, x, y); };
                    if (std::abs(at(plain, middle) - at(plain, edge)) < 6 && at(plain, middle) > 60)
                        EXPECT_NEAR(at(img, middle) - at(plain, middle), at(img, edge) - at(plain, edge), 12)
                            << "the dimming below the sheet against the left edge, row " << y;
                }
                press_escape(h);
                if (e.modal_open()) press_escape(h);
                e.stitch.reset();
                h.frames(2);
                EXPECT_FALSE(e.modal_open());
            }
        }
    }
}

}  // namespace
}  // namespace orvo::ui::shell
