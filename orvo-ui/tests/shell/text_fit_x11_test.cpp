// The text fit of the editor's screens, in both languages, at the default
// window size and at the smallest (550 x 420): every label, button and field
// text laid out in a scene of the table below either fits its widget, wraps,
// or ends in an ellipsis; none is cut at an edge or drawn over. Each scene
// names texts it must show, so the check is known to cover them; a contact
// sheet of those texts, cut out of the window at full size, is written for a
// person to look at.

#include "orvo_ui/shell/editor.hpp"

#include "text_fit.hpp"

#include "orvo_core/graphics.hpp"

#include "orvo_test_support/gui_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

namespace orvo::ui::shell {
namespace {

using testing::FitEditor;
using testing::Harness;
using testing::Scene;
using testing::TempDir;
using testing::fixture_captions;

// A scene's show of the editor alone.
std::function<void(FitEditor&)> on(std::function<void(Editor&)> show) {
    return [show = std::move(show)](FitEditor& f) { show(f.e()); };
}

void section(Editor& e, inspector::Section s) {
    e.clip->section = s;
    e.inspector_visible = true;
}

std::vector<Scene> every_page() {
    std::vector<Scene> out;
    for (int s = 0; s <= 8; ++s)
        out.push_back({"inspector section", on([s](Editor& e) { section(e, inspector::Section(s)); }), {}, true, true,
                       [](FitEditor& f) { return f.e().editor_geometry.inspector.center(); }});
    for (std::size_t g = 1; g < 4; ++g)
        out.push_back({"element", on([g](Editor& e) {
                           e.clip->selected_graphic = g;
                           section(e, inspector::Section::ElementProperties);
                       }),
                       {}});
    for (const Command c : {Command::CommandMenu, Command::Export, Command::KeyboardShortcuts, Command::McpSetup,
                            Command::StitchProjects})
        out.push_back({"sheet", on([c](Editor& e) { ASSERT_TRUE(e.run(c).has_value()); }), {}, true, true});
    // The question before leaving with unsaved edits (Escape stays), after an edit: a
    // caption's text that no earlier scene wrote.
    out.push_back({"unsaved edits", on([](Editor& e) {
                       static int edits = 0;
                       ASSERT_TRUE(e.clip);
                       auto captions = fixture_captions();
                       captions[1].text = fmt::format("and goodbye {}", ++edits);
                       ASSERT_TRUE(e.clip->captions(std::move(captions), false).has_value());
                       ASSERT_TRUE(e.clip->dirty);
                       ASSERT_TRUE(e.navigate(Destination::home()).has_value());
                   }),
                   {}});
    for (const settings::Section page : settings::kSections)
        out.push_back({"settings page", on([page](Editor& e) {
                           ASSERT_TRUE(e.run(Command::Settings).has_value());
                           ASSERT_TRUE(e.settings_dialog.has_value());
                           e.settings_dialog->section = page;
                       }),
                       {settings::title(page)},
                       false,
                       true});
    return out;
}

const std::vector<Scene>& scenes() {
    static std::vector<Scene> table = {
        {"captions section",
         on([](Editor& e) {
             ASSERT_TRUE(e.clip->captions(fixture_captions(), false).has_value());
             section(e, inspector::Section::Captions);
         }),
         {{"Розділити за курсором", "Split at text cursor"},
          {"Для цієї репліки немає звукової хвилі.", "No audio waveform for this caption."}}},
        {"captions section without captions",
         on([](Editor& e) {
             ASSERT_TRUE(e.clip->captions({}, false).has_value());
             section(e, inspector::Section::Captions);
         }),
         {{"Додайте доріжку з мовленням у розділі «Звук».", "Add a track with speech in the Audio panel."}}},
        {"element section",
         on([](Editor& e) {
             e.clip->selected_graphic = 0;
             section(e, inspector::Section::ElementProperties);
         }),
         {{"Розмір шрифту", "Font size"}}},
        {"settings", on([](Editor& e) { ASSERT_TRUE(e.run(Command::Settings).has_value()); }),
         {{"Клавіатурні скорочення", "Keyboard shortcuts"}}},
    };
    static const bool pages = [] {
        for (Scene& s : every_page()) table.push_back(std::move(s));
        for (Scene& s : testing::screen_scenes()) table.push_back(std::move(s));
        // Last: the home screen, after saving (the next language opens the project again).
        table.push_back({"home screen", on([](Editor& e) {
                             ASSERT_TRUE(e.run(Command::Save).has_value());
                             ASSERT_TRUE(e.navigate(Destination::home()).has_value());
                         }),
                         {}});
        return true;
    }();
    (void)pages;
    return table;
}

TEST(TextFit, EveryTextOfEveryScenePlacedWholeWrappedOrEllipsizedInBothLanguagesAtBothSizes) {
    testing::check_scenes("scenes", scenes());
}

}  // namespace
}  // namespace orvo::ui::shell
