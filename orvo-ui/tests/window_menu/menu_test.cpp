// The menu bar's model without a display: its structure, the handler, the
// key equivalents from the bindings, relabelling, the per-frame states, the
// keys it takes from a frame's input and the reference groups it gives.

#include "orvo_ui/window_menu/window_menu.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvo::ui::window_menu {
namespace {

using Kind = Item::Kind;
using tk::Key;

struct English : ::testing::Test {
    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::Ukrainian); }
};

// A bar whose handler sends into a channel that counts its wake-ups.
struct Bar {
    shell::CommandChannel channel;
    int wakes = 0;
    NativeMenu menu = *NativeMenu::create(channel.sender([this] { ++wakes; }));

    std::vector<Command> received() {
        std::vector<Command> out;
        while (auto c = channel.try_receive()) out.push_back(*c);
        return out;
    }
    const Item& item(Command c) const { return *menu.model().item_of(c); }
};

std::vector<std::string> texts_of(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.kind == Kind::Separator ? "-" : i.text);
    return out;
}

TEST_F(English, MenusAndItemsInTheirOrder) {
    Bar b;
    const auto& menus = b.menu.model().menus;
    ASSERT_EQ(menus.size(), 6u);
    std::vector<std::string> titles;
    for (const Menu& m : menus) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"OrvoPlenk", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(texts_of(menus[0].items),
              (std::vector<std::string>{"About OrvoPlenk", "-", "Settings…", "-", "Hide OrvoPlenk", "-", "Quit OrvoPlenk"}));
    EXPECT_EQ(texts_of(menus[1].items),
              (std::vector<std::string>{"Record screen…", "Pause recording", "Resume recording", "Stop recording",
                                        "Import video…", "Open project…", "Save", "Export…", "Save frame as PNG…",
                                        "Back to home"}));
    EXPECT_EQ(texts_of(menus[2].items),
              (std::vector<std::string>{"Undo", "Redo", "Copy current frame", "Split at playhead"}));
    EXPECT_EQ(texts_of(menus[3].items),
              (std::vector<std::string>{"Show / hide inspector", "Command menu", "Show mini panel", "Language"}));
    EXPECT_EQ(texts_of(menus[3].items[3].items), (std::vector<std::string>{"Українська", "English"}));
    EXPECT_EQ(texts_of(menus[4].items), (std::vector<std::string>{"Minimize", "Zoom", "Enter Full Screen"}));
    EXPECT_TRUE(menus[4].window_menu);
    EXPECT_EQ(texts_of(menus[5].items), (std::vector<std::string>{"OrvoPlenk tour", "Keyboard shortcuts", "MCP setup"}));
    // Built in English: English is the checked language.
    EXPECT_FALSE(menus[3].items[3].items[0].checked);
    EXPECT_TRUE(menus[3].items[3].items[1].checked);
    // Identifiers are unique.
    std::vector<std::uint32_t> ids;
    for (const Menu& m : menus)
        for (const Item& i : m.items) {
            if (i.id) ids.push_back(i.id);
            for (const Item& s : i.items) ids.push_back(s.id);
        }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(MenuHandler, SendsTheItemsCommandOnceAndWakesTheLoop) {
    Bar b;
    EXPECT_TRUE(b.menu.menu_event(b.item(Command::Save).id));
    EXPECT_EQ(b.received(), std::vector<Command>{Command::Save});
    EXPECT_EQ(b.wakes, 1);
    // The language items send their language command.
    const Item& english = b.menu.model().menus[3].items[3].items[1];
    EXPECT_TRUE(b.menu.menu_event(english.id));
    EXPECT_EQ(b.received(), std::vector<Command>{Command::UseEnglish});
    // A standard item's identifier and an unknown one do nothing.
    EXPECT_FALSE(b.menu.menu_event(b.menu.model().item_of(Standard::About)->id));
    EXPECT_FALSE(b.menu.menu_event(99999));
    EXPECT_TRUE(b.received().empty());
    EXPECT_EQ(b.wakes, 2);
}

TEST(MenuKeys, FollowTheBindings) {
    Bar b;
    // Before the bindings are applied no command item has a key.
    EXPECT_FALSE(b.item(Command::Save).key);
    ASSERT_TRUE(b.menu.apply_bindings(Bindings{}).has_value());
    EXPECT_EQ(b.item(Command::Save).key, (Chord{kCommand, Key::S}));
    EXPECT_EQ(b.item(Command::Redo).key, (Chord{kCommand | kShift, Key::Z}));
    EXPECT_EQ(b.item(Command::Settings).key, (Chord{kCommand, Key::Comma}));
    // An action without a default chord leaves its item without key.
    EXPECT_FALSE(b.item(Command::PauseRecording).key);
    EXPECT_FALSE(b.item(Command::SavePng).key);

    Bindings changed;
    changed.commands[Action::save] = Chord{kCommand | kOption, Key::W};
    changed.commands[Action::undo] = std::nullopt;
    ASSERT_TRUE(b.menu.apply_bindings(changed).has_value());
    EXPECT_EQ(b.item(Command::Save).key, (Chord{kCommand | kOption, Key::W}));
    EXPECT_FALSE(b.item(Command::Undo).key);
    // Standard items keep their own keys.
    EXPECT_EQ(b.menu.model().item_of(Standard::Minimize)->key, (Chord{kCommand, Key::M}));
}

TEST_F(English, AKeyTheMenuCannotShowIsAnErrorAndStopsThere) {
    Bar b;
    ASSERT_TRUE(b.menu.apply_bindings(Bindings{}).has_value());
    Bindings odd;
    odd.commands[Action::record] = Chord{kCommand, Key::Insert};  // File's first item
    odd.commands[Action::save] = Chord{kCommand, Key::W};
    const auto r = b.menu.apply_bindings(odd);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().causes.front(), "Record screen…");
    EXPECT_EQ(b.item(Command::Save).key, (Chord{kCommand, Key::S}));
}

TEST_F(English, RelabelFollowsTheLanguageAndLanguageItemsKeepTheirNames) {
    Language::activate(Language::Ukrainian);
    Bar b;
    EXPECT_EQ(b.menu.model().menus[1].title, "Файл");
    EXPECT_EQ(b.item(Command::Save).text, "Зберегти");
    Language::activate(Language::English);
    b.menu.relabel();
    std::vector<std::string> titles;
    for (const Menu& m : b.menu.model().menus) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"OrvoPlenk", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(b.item(Command::Save).text, "Save");
    EXPECT_EQ(b.item(Command::Quit).text, "Quit OrvoPlenk");
    EXPECT_EQ(b.menu.model().item_of(Standard::FullScreen)->text, "Enter Full Screen");
    EXPECT_EQ(b.menu.model().menus[3].items[3].text, "Language");
    const auto& languages = b.menu.model().menus[3].items[3].items;
    EXPECT_EQ(languages[0].text, "Українська");
    EXPECT_EQ(languages[1].text, "English");
    // Only the checks move, with the frame's states.
    EXPECT_TRUE(languages[0].checked);
    b.menu.sync([](Command) { return true; }, 0);
    EXPECT_FALSE(languages[0].checked);
    EXPECT_TRUE(languages[1].checked);
}

TEST(MenuStates, FollowTheEditorAndTheTour) {
    Bar b;
    const auto enabled = [](Command c) { return c != Command::Undo; };
    b.menu.sync(enabled, 0);
    EXPECT_FALSE(b.item(Command::Undo).enabled);
    EXPECT_TRUE(b.item(Command::Redo).enabled);
    // At tour step 1 only the language, settings and quit items stay.
    b.menu.sync(enabled, 1);
    EXPECT_FALSE(b.item(Command::Redo).enabled);
    EXPECT_TRUE(b.item(Command::Settings).enabled);
    EXPECT_TRUE(b.item(Command::Quit).enabled);
    EXPECT_TRUE(b.menu.model().menus[3].items[3].items[0].enabled);
    // At step 2 the recording items too.
    b.menu.sync(enabled, 2);
    EXPECT_TRUE(b.item(Command::RecordScreen).enabled);
    EXPECT_FALSE(b.item(Command::Save).enabled);
}

tk::KeyEvent down(Key key, tk::Modifiers mods, bool repeat = false) { return tk::KeyEvent{key, true, repeat, mods}; }
constexpr tk::Modifiers kCtrl{.mac_cmd = true, .command = true};
constexpr tk::Modifiers kCtrlShift{.shift = true, .mac_cmd = true, .command = true};

TEST(MenuKeyEquivalents, TakenFromTheFrameBeforeTheWidgets) {
    struct Case {
        const char* name;
        std::vector<tk::Event> events;
        bool text_focused;
        bool save_enabled;
        std::vector<Command> sent;
        std::optional<Standard> standard;
        std::size_t left;  // events the widgets still see
    };
    const std::vector<Case> cases{
        {"Ctrl + S sends Save once", {down(Key::S, kCtrl), tk::KeyEvent{Key::S, false, false, kCtrl}}, false, true,
         {Command::Save}, {}, 1},
        {"a held key acts once", {down(Key::S, kCtrl), down(Key::S, kCtrl, true), down(Key::S, kCtrl, true)}, false,
         true, {Command::Save}, {}, 0},
        {"S alone is no chord", {down(Key::S, {})}, false, true, {}, {}, 1},
        {"a disabled item leaves its key", {down(Key::S, kCtrl)}, false, false, {}, {}, 1},
        {"Ctrl + Shift + Z is Redo", {down(Key::Z, kCtrlShift)}, false, true, {Command::Redo}, {}, 0},
        {"a text field keeps Ctrl + Z", {down(Key::Z, kCtrl), down(Key::Z, kCtrlShift)}, true, true, {}, {}, 2},
        {"a text field does not keep Ctrl + S", {down(Key::S, kCtrl)}, true, true, {Command::Save}, {}, 0},
        {"Ctrl + M is the standard Minimize", {down(Key::M, kCtrl)}, false, true, {}, Standard::Minimize, 0},
        {"Ctrl + Super + F is full screen", {down(Key::F, {.ctrl = true, .mac_cmd = true, .command = true})}, false,
         true, {}, Standard::FullScreen, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b;
        ASSERT_TRUE(b.menu.apply_bindings(Bindings{}).has_value());
        b.menu.sync([&](Command command) { return command != Command::Save || c.save_enabled; }, 0);
        tk::Context ctx;
        ctx.input_to_filter().events = c.events;
        const auto standard = b.menu.take_key_equivalents(ctx, c.text_focused);
        EXPECT_EQ(b.received(), c.sent);
        EXPECT_EQ(standard, c.standard);
        EXPECT_EQ(ctx.input().events.size(), c.left);
    }
}

TEST(MenuKeyEquivalents, ARebindingMovesTheKey) {
    Bar b;
    Bindings changed;
    changed.commands[Action::save] = Chord{kCommand | kOption, Key::W};
    ASSERT_TRUE(b.menu.apply_bindings(changed).has_value());
    tk::Context ctx;
    ctx.input_to_filter().events = {down(Key::S, kCtrl), down(Key::W, {.alt = true, .mac_cmd = true, .command = true})};
    (void)b.menu.take_key_equivalents(ctx, false);
    EXPECT_EQ(b.received(), std::vector<Command>{Command::Save});
    ASSERT_EQ(ctx.input().events.size(), 1u);
    EXPECT_EQ(std::get<tk::KeyEvent>(ctx.input().events[0]).key, Key::S);
}

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST_F(English, ShortcutGroupsReadTheModel) {
    Bar b;
    // Without key equivalents only the standard keys are there.
    auto groups = b.menu.shortcut_groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].title, "OrvoPlenk");
    EXPECT_EQ(groups[0].entries, (Rows{{"Hide OrvoPlenk", "Ctrl + H"}}));
    EXPECT_EQ(groups[1].title, "Window");
    EXPECT_EQ(groups[1].entries, (Rows{{"Minimize", "Ctrl + M"}, {"Enter Full Screen", "Ctrl + Super + F"}}));

    Bindings bindings;
    bindings.commands[Action::keys] = Chord{kCommand, Key::Slash};
    ASSERT_TRUE(b.menu.apply_bindings(bindings).has_value());
    groups = b.menu.shortcut_groups();
    std::vector<std::string> titles;
    for (const auto& g : groups) titles.push_back(g.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"OrvoPlenk", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(groups[0].entries,
              (Rows{{"Settings…", "Ctrl + ,"}, {"Hide OrvoPlenk", "Ctrl + H"}, {"Quit OrvoPlenk", "Ctrl + Q"}}));
    EXPECT_EQ(groups[1].entries, (Rows{{"Record screen…", "Ctrl + N"},
                                       {"Open project…", "Ctrl + O"},
                                       {"Save", "Ctrl + S"},
                                       {"Export…", "Ctrl + E"}}));
    EXPECT_EQ(groups[2].entries, (Rows{{"Undo", "Ctrl + Z"},
                                       {"Redo", "Ctrl + Shift + Z"},
                                       {"Copy current frame", "Ctrl + Shift + C"},
                                       {"Split at playhead", "Ctrl + B"}}));
    EXPECT_EQ(groups[5].entries, (Rows{{"Keyboard shortcuts", "Ctrl + /"}}));
    // Nothing off the main thread.
    std::vector<shortcuts::Group> elsewhere{{"x", {}}};
    std::thread([&] { elsewhere = b.menu.shortcut_groups(); }).join();
    EXPECT_TRUE(elsewhere.empty());
}

TEST_F(English, ReferenceOrderFromTheMenu) {
    Bar b;
    Bindings bindings;
    bindings.commands[Action::keys] = Chord{kCommand, Key::Slash};
    ASSERT_TRUE(b.menu.apply_bindings(bindings).has_value());
    tk::Context ctx;
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& g : shortcuts::groups(ctx, b.menu.shortcut_groups())) out.push_back(g.title);
        return out;
    };
    const std::vector<std::string> built_in{"Timeline", "Preview editing", "Recording", "Recording with drawing enabled",
                                            "Command menu", "Dialog navigation"};
    std::vector<std::string> expected{"File", "Edit", "View", "Help"};
    expected.insert(expected.end(), built_in.begin(), built_in.end());
    expected.insert(expected.end(), {"OrvoPlenk", "Window"});
    EXPECT_EQ(titles(), expected);
    // Interface scale once the bindings are installed.
    bindings.install(ctx);
    expected.insert(expected.begin() + 10, "Interface scale");
    EXPECT_EQ(titles(), expected);
}

}  // namespace
}  // namespace orvo::ui::window_menu
