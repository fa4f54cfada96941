// The key-binding editor in the test window on Xvfb: chords composed with the
// modifier toggles and the key list, assigning and unassigning, the gesture
// keys and the validation message.

#include "design_screen.hpp"

#include "orvo_ui/bindings/editor.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
namespace be = bindings_editor;
using tk::Key;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

struct English {
    English() { Language::activate(Language::English); }
    ~English() { Language::activate(Language::Ukrainian); }
};

TEST(BindingsEditorKeys, EightyOneKeysEachWithANativeCodeAndNotInsertPlusOrF21) {
    const auto keys = be::key_list();
    EXPECT_EQ(keys.size(), 81u);
    for (const Key k : keys) EXPECT_TRUE(Chord::native_key(k).has_value()) << tk::key_name(k);
    for (const Key k : {Key::Insert, Key::Plus, Key::F21}) EXPECT_EQ(std::count(keys.begin(), keys.end(), k), 0) << tk::key_name(k);
    EXPECT_EQ(keys.front(), Key::ArrowDown);
    EXPECT_EQ(keys[13], Key::Space);
    EXPECT_EQ(keys.back(), Key::F20);
}

TEST(BindingsEditorKeys, TheProposedChordIsTheEffectiveOneElseTheDefaultElseCtrlR) {
    Bindings b;
    EXPECT_EQ(be::proposed_chord(b, Action::save_frame), (Chord{kCommand, Key::R}));
    EXPECT_EQ(be::proposed_chord(b, Action::play), (Chord{0, Key::Space}));
    b.commands[Action::undo] = std::nullopt;
    EXPECT_EQ(be::proposed_chord(b, Action::undo), *default_chord(Action::undo));
    b.commands[Action::undo] = Chord{kCommand | kShift, Key::U};
    EXPECT_EQ(be::proposed_chord(b, Action::undo), (Chord{kCommand | kShift, Key::U}));
}

struct Editor {
    Screen s{{760, 1400}};
    Bindings bindings;
    std::optional<Action> open;
    be::RecordShortcutReach reach = be::RecordShortcutReach::everywhere;
    std::optional<float> scroll_to;  // the section scrolls in the window, as in the dialog
    std::function<void(tk::Ui&)> draw = [this](tk::Ui& ui) {
        tk::Ui col = ui.child_at(ui.next_position(), 700, tk::Layout::TopDown);
        tk::ScrollArea area;
        area.id_salt = "shortcuts";
        area.max_height = 1300;
        area.scroll_to_y = std::exchange(scroll_to, std::nullopt);
        tk::scroll_area(col, area, [&](tk::Ui& inner) { be::fields(inner, bindings, open, reach); });
    };
    // The chord button of an action's row.
    const tk::AccessInfo* chord_button(const std::string& title) {
        for (const auto& a : s.ctx().access_records())
            if (a.label == title && a.role == tk::AccessRole::Button) return &a;
        return nullptr;
    }
    void click(const std::string& label) {
        s.frame(draw);
        const auto* a = s.find(label);
        ASSERT_NE(a, nullptr) << label;
        s.click(middle(*a), draw);
        s.clock().advance(1);
    }
};

TEST(BindingsEditor, TheNoteSaysWhereTheRecordShortcutWorks) {
    const std::string everywhere = "The global shortcut works in any app while OrvoPlenk is running. Recording uses your last settings.";
    const std::string own = "This desktop offers no global shortcuts: the record shortcut works while an OrvoPlenk window has the "
                            "focus. Recording uses your last settings.";
    {
        English english;
        Editor e;
        e.s.frame(e.draw);
        EXPECT_NE(e.s.find(everywhere), nullptr);
        EXPECT_EQ(e.s.find(own), nullptr);
        e.reach = be::RecordShortcutReach::own_windows;
        e.s.frame(e.draw);
        EXPECT_NE(e.s.find(own), nullptr);
        EXPECT_EQ(e.s.find(everywhere), nullptr);
        ts::ContactSheet sheet("orvo-ui-bindings-editor-reach");
        sheet.add("no global shortcuts on this desktop", e.s.image());
    }
    Editor e;
    e.reach = be::RecordShortcutReach::own_windows;
    e.s.frame(e.draw);
    EXPECT_NE(e.s.find("Цей робочий стіл не пропонує глобальних комбінацій: комбінація запису працює, поки вікно OrvoPlenk у "
                       "фокусі. Запис почнеться з останніми параметрами."),
              nullptr);
}

TEST(BindingsEditor, SaveFrameProposesCtrlRAndAssignStoresIt) {
    English english;
    Editor e;
    e.s.frame(e.draw);
    const std::string title(ui::title(Action::save_frame).get());
    const auto* b = e.chord_button(title);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->description, "Unassigned");
    e.s.click(middle(*b), e.draw);
    EXPECT_EQ(e.open, std::optional<Action>(Action::save_frame));
    e.s.frame(e.draw);
    ts::ContactSheet sheet("orvo-ui-bindings-editor");
    sheet.add("the editor open on Save frame", e.s.image());
    ASSERT_NE(e.s.find("Ctrl"), nullptr);
    EXPECT_TRUE(e.s.find("Ctrl")->selected);
    EXPECT_FALSE(e.s.find("Shift")->selected);
    EXPECT_EQ(e.s.find("Key")->description, "R");
    e.click("Assign");
    EXPECT_EQ(e.bindings.commands.at(Action::save_frame), (std::optional<Chord>(Chord{kCommand, Key::R})));
    EXPECT_TRUE(e.bindings.validate().has_value()) << "no other action uses Ctrl + R";
    e.s.frame(e.draw);
    EXPECT_EQ(e.s.find("Assign"), nullptr) << "assigned now";
    EXPECT_EQ(e.chord_button(title)->description, shortcuts::label(Chord{kCommand, Key::R}));
}

TEST(BindingsEditor, ATogglesChangeIsStoredAtOnceAndUnassignStoresNull) {
    English english;
    Editor e;
    e.open = Action::toggle;
    e.click("Shift");  // the record chord Super + Shift + R loses Shift
    EXPECT_EQ(e.bindings.commands.at(Action::toggle), (std::optional<Chord>(Chord{kControl, Key::R})));
    // The key list: choosing Tab stores it at once.
    e.click("Key");
    e.s.frame(e.draw);
    e.click("Tab");
    EXPECT_EQ(e.bindings.commands.at(Action::toggle), (std::optional<Chord>(Chord{kControl, Key::Tab})));
    // Unassign on an action without an entry inserts null and closes the editor.
    e.open = Action::save_frame;
    ASSERT_EQ(e.bindings.commands.count(Action::save_frame), 0u);
    e.click("Unassign");
    ASSERT_EQ(e.bindings.commands.count(Action::save_frame), 1u);
    EXPECT_FALSE(e.bindings.commands.at(Action::save_frame).has_value());
    EXPECT_FALSE(e.open.has_value());
    // The open action's chord button closes its editor; another's moves it.
    const std::string play(ui::title(Action::play).get()), undo(ui::title(Action::undo).get());
    e.s.frame(e.draw);
    e.s.click(middle(*e.chord_button(play)), e.draw);
    EXPECT_EQ(e.open, std::optional<Action>(Action::play));
    e.s.clock().advance(1);
    e.s.frame(e.draw);
    e.s.click(middle(*e.chord_button(undo)), e.draw);
    EXPECT_EQ(e.open, std::optional<Action>(Action::undo));
    e.s.clock().advance(1);
    e.s.frame(e.draw);
    e.s.click(middle(*e.chord_button(undo)), e.draw);
    EXPECT_FALSE(e.open.has_value());
    EXPECT_EQ(e.bindings.commands.count(Action::undo), 0u) << "opening and closing changes nothing";
}

TEST(BindingsEditor, EqualDrawAndArrowKeysShowTheValidationMessage) {
    English english;
    Editor e;
    e.scroll_to = 2000;  // down to the gesture rows
    e.s.frame(e.draw);
    e.s.frame(e.draw);
    const auto* arrow = e.s.find("Draw an arrow");
    ASSERT_NE(arrow, nullptr);
    const std::string shown(shortcuts::gesture_word(e.bindings.recording.arrow));
    // The arrow's drop-down: choose the drawing key's word.
    const tk::AccessInfo* box = nullptr;
    for (const auto& a : e.s.ctx().access_records())
        if (a.label == "Draw an arrow" && a.role == tk::AccessRole::Other && a.description == shown) box = &a;
    ASSERT_NE(box, nullptr);
    e.s.click(middle(*box), e.draw);
    e.s.frame(e.draw);
    const std::string draw_word(shortcuts::gesture_word(e.bindings.recording.draw));
    const tk::AccessInfo* entry = nullptr;
    for (const auto& a : e.s.ctx().access_records())
        if (a.label == draw_word && a.role == tk::AccessRole::Button) entry = &a;
    ASSERT_NE(entry, nullptr);
    e.s.click(middle(*entry), e.draw);
    EXPECT_EQ(e.bindings.recording.arrow, e.bindings.recording.draw);
    e.s.frame(e.draw);
    EXPECT_NE(e.s.find("Choose three different modifiers for drawing, highlighting and arrows."), nullptr);
}

}  // namespace
}  // namespace orvo::ui::testing
