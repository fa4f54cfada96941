// The key-binding records: the default table, the JSON form, the checks, the
// installed copy, recognising presses and the dialog navigation keys.

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/settings/settings_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace orvo::ui;
namespace json = orvo::core::json;
using tk::Key;

class Languages : public ::testing::Test {
protected:
    void TearDown() override { orvo::Language::activate(orvo::Language::Ukrainian); }
    static std::pair<std::string, std::string> both(const Bindings& b) {
        orvo::Language::activate(orvo::Language::English);
        auto en = b.validate();
        orvo::Language::activate(orvo::Language::Ukrainian);
        auto uk = b.validate();
        return {en ? "ok" : en.error(), uk ? "ok" : uk.error()};
    }
};

Bindings with(Action action, std::optional<Chord> chord) {
    Bindings b;
    b.commands[action] = chord;
    return b;
}

std::string shortcuts_error(const std::string& shortcuts) {
    auto r = settings_json::read_file("{\"shortcuts\": " + shortcuts + "}");
    return r ? "ok" : r.error().message;
}

TEST(Keys, TheIdentifiersInTheirOrder) {
    const std::vector<std::string> expected = [] {
        std::vector<std::string> names{"ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab",
                                       "Backspace", "Enter", "Space", "Insert", "Delete", "Home", "End", "PageUp",
                                       "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma", "Backslash", "Slash",
                                       "Pipe", "Questionmark", "Exclamationmark", "OpenBracket", "CloseBracket",
                                       "OpenCurlyBracket", "CloseCurlyBracket", "Backtick", "Minus", "Period", "Plus",
                                       "Equals", "Semicolon", "Quote"};
        auto numbered = [&](std::string_view prefix, int i) {
            std::string name(prefix);
            name += std::to_string(i);
            names.push_back(std::move(name));
        };
        for (int i = 0; i < 10; ++i) numbered("Num", i);
        for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(1, c));
        for (int i = 1; i <= 35; ++i) numbered("F", i);
        for (const char* n : {"BrowserBack", "BrowserForward", "BrowserRefresh", "BrowserSearch", "BrowserHome",
                              "BrowserFavorites", "BrowserStop", "MediaPlayPause", "MediaTrackNext",
                              "MediaTrackPrevious", "MediaStop", "AudioVolumeMute", "AudioVolumeDown",
                              "AudioVolumeUp", "LaunchMail", "LaunchApp1", "LaunchApp2", "ShiftLeft", "ShiftRight",
                              "ControlLeft", "ControlRight", "AltLeft", "AltRight", "SuperLeft", "SuperRight",
                              "IntlBackslash", "CapsLock", "NumLock", "ScrollLock", "PrintScreen", "Pause", "Menu",
                              "Fn", "Eject", "Help", "Power", "Sleep", "Clear"})
            names.push_back(n);
        return names;
    }();
    ASSERT_EQ(expected.size(), 145U);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto key = static_cast<Key>(i);
        EXPECT_EQ(tk::key_name(key), expected[i]);
        const auto chord = json::from_text<Chord>(R"({"mods": 0, "key": ")" + expected[i] + "\"}");
        ASSERT_TRUE(chord.has_value()) << expected[i];
        EXPECT_EQ(chord->key, key);
        EXPECT_EQ(json::to_text(*chord).value(), R"({"mods":0,"key":")" + expected[i] + "\"}");
    }
    EXPECT_EQ(static_cast<int>(json::from_text<Chord>(R"([0, "A"])")->key), 46);
    EXPECT_EQ(static_cast<int>(json::from_text<Chord>(R"([0, "F1"])")->key), 72);
}

TEST(Keys, NativeCodes) {
    const std::vector<std::pair<Key, const char*>> codes{
        {Key::A, "KeyA"}, {Key::Z, "KeyZ"}, {Key::Num0, "Digit0"}, {Key::Num9, "Digit9"},
        {Key::ArrowLeft, "ArrowLeft"}, {Key::Escape, "Escape"}, {Key::PageDown, "PageDown"}, {Key::Comma, "Comma"},
        {Key::Quote, "Quote"}, {Key::OpenBracket, "BracketLeft"}, {Key::CloseBracket, "BracketRight"},
        {Key::Backtick, "Backquote"}, {Key::Equals, "Equal"}, {Key::F1, "F1"}, {Key::F20, "F20"}};
    for (const auto& [key, code] : codes) EXPECT_EQ(Chord::native_key(key), std::optional<std::string_view>(code));
    for (const Key key : {Key::Insert, Key::Copy, Key::Colon, Key::Pipe, Key::OpenCurlyBracket, Key::Plus, Key::F21,
                          Key::F35, Key::BrowserBack, Key::Clear}) {
        EXPECT_FALSE(Chord::native_key(key).has_value()) << tk::key_name(key);
    }
}

TEST(DefaultTable, EffectiveChords) {
    const Bindings b;
    EXPECT_EQ(b.get(Action::toggle), (Chord{10, Key::R}));
    EXPECT_EQ(b.get(Action::redo), (Chord{3, Key::Z}));
    EXPECT_EQ(b.get(Action::reset_scale), (Chord{1, Key::Num0}));
    EXPECT_EQ(b.get(Action::previous_control), (Chord{2, Key::Tab}));
    EXPECT_EQ(b.get(Action::quit), (Chord{1, Key::Q}));
    for (const Action a : {Action::save_frame, Action::pause, Action::resume, Action::stop, Action::import_,
                           Action::home, Action::mini, Action::guide, Action::keys, Action::mcp}) {
        EXPECT_FALSE(b.get(a).has_value()) << action_name(a);
        orvo::Language::activate(orvo::Language::English);
        EXPECT_EQ(b.name(a), "Unassigned");
        orvo::Language::activate(orvo::Language::Ukrainian);
        EXPECT_EQ(b.name(a), "Не призначено");
    }
    EXPECT_EQ(b.name(Action::toggle), "Super + Shift + R");
    EXPECT_EQ(b.name(Action::redo), "Ctrl + Shift + Z");
    EXPECT_TRUE(b.validate().has_value());
    EXPECT_EQ(action_name(Action::export_), "export");
    EXPECT_EQ(action_from_name("larger_alternate"), Action::larger_alternate);
    EXPECT_EQ(title(Action::palette).en, "Command menu");
}

TEST(DefaultTable, PlusCountsAsEquals) {
    EXPECT_EQ(action_for_default(Chord{1, Key::Plus}), Action::larger);
    EXPECT_EQ(action_for_default(Chord{3, Key::Plus}), Action::larger_alternate);
    EXPECT_EQ(action_for_default(Chord{1, Key::Equals}), Action::larger);
    EXPECT_EQ(action_for_default(Chord{0, Key::Space}), Action::play);
    EXPECT_FALSE(action_for_default(Chord{0, Key::Home}).has_value());
    EXPECT_FALSE(action_for_default(Chord{4, Key::R}).has_value());
}

TEST(BindingsJson, ReadingAndItsErrors) {
    EXPECT_EQ(shortcuts_error(R"({"commands": {"toggle": {"mods": 300, "key": "R"}}})"),
              "invalid value: integer `300`, expected u8");
    EXPECT_EQ(shortcuts_error(R"({"commands": {"toggle": {"mods": -1, "key": "R"}}})"),
              "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(shortcuts_error(R"({"commands": {"toggle": {"mods": 1}}})"), "missing field `key`");
    EXPECT_EQ(shortcuts_error(R"({"commands": {"toggle": {"key": "R"}}})"), "missing field `mods`");
    EXPECT_EQ(shortcuts_error(R"({"commands": {"toggle": {"mods": 1, "mods": 1, "key": "R"}}})"),
              "duplicate field `mods`");
    EXPECT_NE(shortcuts_error(R"({"commands": {"toggle": {"mods": 1, "key": "Hyper"}}})").find("unknown variant `Hyper`"),
              std::string::npos);
    EXPECT_EQ(shortcuts_error(R"({"commands": {"toggle": [1]}})"), "invalid length 1, expected struct Chord with 2 elements");
    EXPECT_EQ(shortcuts_error(R"({"recording": {"draw": "hyper"}})"),
              "unknown variant `hyper`, expected one of `option`, `shift`, `command`, `control`");
    EXPECT_EQ(shortcuts_error(R"({"shape": "alt"})"),
              "unknown variant `alt`, expected one of `option`, `shift`, `command`, `control`");
    EXPECT_EQ(shortcuts_error(R"({"shape": "shift", "shape": "shift"})"), "duplicate field `shape`");
    EXPECT_EQ(shortcuts_error(R"([{}, {}, "shift", "shift", 1])"),
              "invalid length 5, expected struct Bindings with 0 to 4 elements");
    EXPECT_EQ(shortcuts_error(R"({"commands": []})"), "invalid type: sequence, expected a map");
    EXPECT_EQ(shortcuts_error(R"({"commands": {"toggle": {"mods": 2, "key": "R", "note": [1]}}, "later": 0})"), "ok");

    const auto capital = shortcuts_error(R"({"commands": {"Toggle": null}})");
    EXPECT_TRUE(capital.starts_with("unknown variant `Toggle`, expected one of `toggle`, `record`, ")) << capital;
    EXPECT_NE(capital.find("`keys`, `mcp`"), std::string::npos) << capital;
    EXPECT_NE(shortcuts_error(R"({"commands": {"zoom": null}})").find("unknown variant `zoom`"), std::string::npos);
}

TEST(BindingsJson, TheLaterOfARepeatedActionWins) {
    auto d = settings_json::read_file(
        R"({"shortcuts": {"commands": {"play": null, "play": {"mods": 1, "key": "P"}}}})").value();
    EXPECT_EQ(d.shortcuts.get(Action::play), (Chord{1, Key::P}));
}

TEST(BindingsJson, MaskSixteenReadsButTheFileIsRefused) {
    auto d = settings_json::read_file(R"({"shortcuts": {"commands": {"play": {"mods": 16, "key": "P"}}}})");
    ASSERT_TRUE(d.has_value());
    orvo::Language::activate(orvo::Language::English);
    EXPECT_EQ(d->validate().error().message, "Unsupported key combination.");
    orvo::Language::activate(orvo::Language::Ukrainian);
}

TEST(BindingsJson, WritingAndReadingBack) {
    EXPECT_EQ(json::to_text(Bindings{}).value(),
              R"({"commands":{},"recording":{"draw":"option","marker":"shift","arrow":"command","presenter":"shift"},)"
              R"("shape":"shift","zoom_area":"shift"})");
    Bindings b;
    b.commands[Action::export_] = std::nullopt;
    b.commands[Action::toggle] = Chord{3, Key::R};
    b.commands[Action::mcp] = Chord{9, Key::F5};
    b.recording.draw = GestureKey::control;
    b.shape = GestureKey::option;
    b.zoom_area = GestureKey::command;
    const auto text = json::to_text(b).value();
    EXPECT_TRUE(text.starts_with(R"({"commands":{"toggle":{"mods":3,"key":"R"},"export":null,"mcp":{"mods":9,"key":"F5"}},)"
                                 R"("recording":{"draw":"control",)"))
        << text;
    EXPECT_EQ(json::from_text<Bindings>(text).value(), b);
    EXPECT_EQ(json::from_text<Bindings>(json::to_text(b, json::Layout::Pretty).value()).value(), b);
}

struct ValidationCase {
    const char* what;
    Bindings bindings;
    const char* en;
    const char* uk;
};

class Validation : public Languages, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(Validation, Messages) {
    const auto& c = GetParam();
    const auto [en, uk] = both(c.bindings);
    EXPECT_EQ(en, c.en) << c.what;
    EXPECT_EQ(uk, c.uk) << c.what;
}

Bindings gestures(GestureKey draw, GestureKey marker, GestureKey arrow) {
    Bindings b;
    b.recording.draw = draw;
    b.recording.marker = marker;
    b.recording.arrow = arrow;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(
        ValidationCase{"play unbound", with(Action::play, std::nullopt), "ok", "ok"},
        ValidationCase{"draw and arrow the same", gestures(GestureKey::command, GestureKey::shift, GestureKey::command),
                       "Choose three different modifiers for drawing, highlighting and arrows.",
                       "Для малювання, маркера та стрілки виберіть три різні клавіші."},
        ValidationCase{"presenter is not checked", [] {
                           Bindings b;
                           b.recording.presenter = GestureKey::option;
                           b.shape = GestureKey::option;
                           return b;
                       }(), "ok", "ok"},
        ValidationCase{"mask 16", with(Action::play, Chord{16, Key::P}), "Unsupported key combination.",
                       "Непідтримувана комбінація клавіш."},
        ValidationCase{"Plus has no code", with(Action::larger, Chord{1, Key::Plus}), "Unsupported key combination.",
                       "Непідтримувана комбінація клавіш."},
        ValidationCase{"F21 has no code", with(Action::mcp, Chord{0, Key::F21}), "Unsupported key combination.",
                       "Непідтримувана комбінація клавіш."},
        ValidationCase{"save on plain S", with(Action::save, Chord{0, Key::S}),
                       "Save · Add Ctrl, Alt or Super, or choose a function key.",
                       "Зберегти · Додайте Ctrl, Alt або Super чи виберіть функціональну клавішу."},
        ValidationCase{"save on Shift + S", with(Action::save, Chord{2, Key::S}),
                       "Save · Add Ctrl, Alt or Super, or choose a function key.",
                       "Зберегти · Додайте Ctrl, Alt або Super чи виберіть функціональну клавішу."},
        ValidationCase{"save on F5", with(Action::save, Chord{0, Key::F5}), "ok", "ok"},
        ValidationCase{"select on Shift + V", with(Action::select, Chord{2, Key::V}), "ok", "ok"},
        ValidationCase{"confirm on Space", with(Action::confirm, Chord{0, Key::Space}),
                       "For navigation, choose Tab, Enter, Esc, a function key or a combination with Super or Ctrl.",
                       "Для навігації виберіть Tab, Enter, Esc, функціональну клавішу або комбінацію з Super чи Ctrl."},
        ValidationCase{"confirm on Alt + Space", with(Action::confirm, Chord{4, Key::Space}),
                       "For navigation, choose Tab, Enter, Esc, a function key or a combination with Super or Ctrl.",
                       "Для навігації виберіть Tab, Enter, Esc, функціональну клавішу або комбінацію з Super чи Ctrl."},
        ValidationCase{"confirm on Super + Space", with(Action::confirm, Chord{8, Key::Space}), "ok", "ok"},
        ValidationCase{"next_result on J", with(Action::next_result, Chord{0, Key::J}),
                       "Choose an up or down arrow, a function key, or a shortcut with Super or Ctrl.",
                       "Виберіть стрілку вгору або вниз, функціональну клавішу чи комбінацію з Super або Ctrl."},
        ValidationCase{"next_result on ArrowDown", with(Action::next_result, Chord{0, Key::ArrowDown}), "ok", "ok"},
        ValidationCase{"export on save's chord", with(Action::export_, Chord{1, Key::S}), "Ctrl + S · Save / Export…",
                       "Ctrl + S · Зберегти / Експортувати…"},
        ValidationCase{"mcp on toggle's chord", with(Action::mcp, Chord{10, Key::R}),
                       "Super + Shift + R · Start / stop recording / MCP setup",
                       "Super + Shift + R · Почати / зупинити запис / Підключення MCP"},
        ValidationCase{"many unassigned", [] {
                           Bindings b;
                           for (const Action a : {Action::save, Action::open, Action::export_, Action::quit})
                               b.commands[a] = std::nullopt;
                           return b;
                       }(), "ok", "ok"}));

TEST(Installed, CopyFlagAndDefaults) {
    tk::Context ctx;
    EXPECT_EQ(Bindings::active(ctx, Action::play), (Chord{0, Key::Space}));
    EXPECT_EQ(Bindings::installed(ctx)->recording, GestureKeys{});
    EXPECT_FALSE(ctx.temp_flag(kCustomZoomFlag));

    Bindings first = with(Action::play, Chord{1, Key::P});
    first.recording.draw = GestureKey::control;
    first.install(ctx);
    EXPECT_TRUE(ctx.temp_flag("custom-zoom"));
    const auto held = ctx.temp<Bindings>("orvoplenk-shortcuts");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, first);
    EXPECT_EQ(Bindings::active(ctx, Action::play), (Chord{1, Key::P}));

    with(Action::play, std::nullopt).install(ctx);
    EXPECT_FALSE(Bindings::active(ctx, Action::play).has_value());
    // The reader that took the first copy still holds it, unchanged.
    EXPECT_EQ(*held, first);
    EXPECT_EQ(held->recording.draw, GestureKey::control);
}

TEST(Installed, AValueOfAnotherTypeCountsAsNothing) {
    tk::Context ctx;
    ctx.set_temp<int>(kInstalledId, std::make_shared<const int>(5));
    EXPECT_EQ(Bindings::active(ctx, Action::undo), (Chord{1, Key::Z}));
}

tk::Event key_event(Key key, tk::Modifiers m, bool pressed = true, bool repeat = false) {
    return tk::KeyEvent{key, pressed, repeat, m};
}
tk::Modifiers mods(std::uint8_t mask) {
    tk::Modifiers m;
    m.mac_cmd = m.command = (mask & kCommand) != 0;
    m.shift = (mask & kShift) != 0;
    m.alt = (mask & kOption) != 0;
    m.ctrl = (mask & kControl) != 0;
    return m;
}

TEST(Pressed, ConsumesMatchingKeyDownsAndCountsRepeatsOnlyWhenAsked) {
    tk::Context ctx;
    auto& events = ctx.input_to_filter().events;
    const tk::Event text = tk::TextEvent{"="};
    events = {key_event(Key::Equals, mods(1), true, true), text, key_event(Key::Equals, mods(1), false),
              key_event(Key::Equals, mods(3)), key_event(Key::Plus, mods(1), true, true)};
    EXPECT_FALSE(Bindings::pressed(ctx, Action::larger, false));  // repeats only, which do not count
    // Both repeats were taken out all the same; the release and the other chord stay.
    EXPECT_EQ(events, (std::vector<tk::Event>{text, key_event(Key::Equals, mods(1), false), key_event(Key::Equals, mods(3))}));

    events = {key_event(Key::Plus, mods(1), true, true)};
    EXPECT_TRUE(Bindings::pressed(ctx, Action::larger, true));
    EXPECT_TRUE(events.empty());

    events = {key_event(Key::Equals, mods(3))};
    EXPECT_FALSE(Bindings::pressed(ctx, Action::larger, true));
    EXPECT_TRUE(Bindings::pressed(ctx, Action::larger_alternate, false));
}

TEST(Pressed, BothCommandFlagsMustMatchTheCommandBit) {
    tk::Context ctx;
    auto& events = ctx.input_to_filter().events;
    tk::Modifiers only_platform;
    only_platform.command = true;
    events = {key_event(Key::S, only_platform)};
    EXPECT_FALSE(Bindings::pressed(ctx, Action::save, false));
    EXPECT_EQ(events.size(), 1U);
    with(Action::play, std::nullopt).install(ctx);
    events = {key_event(Key::Space, {})};
    EXPECT_FALSE(Bindings::pressed(ctx, Action::play, true));
    EXPECT_EQ(events.size(), 1U);  // an action without a chord leaves the input alone
}

struct NavigationCase {
    const char* what;
    Overrides commands;
    bool text_focused;
    std::vector<tk::Event> in, out;
};

class DialogInput : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(DialogInput, Rewrites) {
    const auto& c = GetParam();
    auto events = c.in;
    Bindings::dialog_input(c.commands, events, c.text_focused);
    EXPECT_EQ(events, c.out) << c.what;
}

const tk::Event kMouse = tk::ButtonEvent{{4, 5}, tk::PointerButton::Primary, true, {}};
const tk::Event kText = tk::TextEvent{"n"};
const tk::Event kScroll = tk::WheelEvent{tk::WheelUnit::Line, {0, 1}, {}};

std::vector<NavigationCase> navigation_cases() {
    const std::vector<tk::Event> standard{key_event(Key::Tab, {}), key_event(Key::Enter, {}), key_event(Key::Escape, {}),
                                          key_event(Key::Tab, mods(kShift)), kMouse, kText, kScroll};
    const auto repeat_release = key_event(Key::N, mods(kControl), false, true);
    return {
        {"no navigation override", Overrides{{Action::play, std::nullopt}}, false, standard, standard},
        {"confirm on Enter itself", Overrides{{Action::confirm, Chord{0, Key::Enter}}}, false, standard, standard},
        {"next_control on Super + N, no text field", Overrides{{Action::next_control, Chord{8, Key::N}}}, false,
         {key_event(Key::N, mods(kControl)), repeat_release, key_event(Key::Tab, {}), kMouse,
          key_event(Key::Tab, mods(kShift)), key_event(Key::Enter, {})},
         {key_event(Key::Tab, {}), key_event(Key::Tab, {}, false, true), kMouse, key_event(Key::Tab, mods(kShift)),
          key_event(Key::Enter, {})}},
        {"next_control on Super + N, a text field focused", Overrides{{Action::next_control, Chord{8, Key::N}}}, true,
         {key_event(Key::Tab, {}), key_event(Key::N, mods(kControl))},
         {key_event(Key::Tab, {}), key_event(Key::Tab, {})}},
        {"previous_control on Ctrl + =, Plus matches", Overrides{{Action::previous_control, Chord{1, Key::Equals}}},
         false, {key_event(Key::Plus, mods(kCommand)), key_event(Key::Tab, mods(kShift)), key_event(Key::Tab, {})},
         {key_event(Key::Tab, mods(kShift)), key_event(Key::Tab, {})}},
        {"two actions on one chord: the earlier wins",
         Overrides{{Action::confirm, Chord{8, Key::J}}, {Action::dismiss, Chord{8, Key::J}}}, false,
         {key_event(Key::J, mods(kControl)), key_event(Key::Escape, {}), key_event(Key::Enter, {})},
         {key_event(Key::Enter, {})}},
        {"dismiss on Super + W", Overrides{{Action::dismiss, Chord{8, Key::W}}}, false,
         {key_event(Key::Escape, {}), key_event(Key::W, mods(kControl)), key_event(Key::Escape, mods(kShift))},
         {key_event(Key::Escape, {}), key_event(Key::Escape, mods(kShift))}},
        {"dismiss on Super + W, a text field focused", Overrides{{Action::dismiss, Chord{8, Key::W}}}, true,
         {key_event(Key::Escape, {}), key_event(Key::W, mods(kControl))},
         {key_event(Key::Escape, {}), key_event(Key::Escape, {})}},
        {"dismiss unassigned", Overrides{{Action::dismiss, std::nullopt}}, false,
         {key_event(Key::Escape, {}), key_event(Key::Tab, {}), key_event(Key::Enter, {}), kText},
         {key_event(Key::Tab, {}), key_event(Key::Enter, {}), kText}},
        {"Alt and both command flags make the mask", Overrides{{Action::confirm, Chord{5, Key::K}}}, false,
         {key_event(Key::K, mods(kCommand | kOption)), key_event(Key::K, mods(kOption))},
         {key_event(Key::Enter, {}), key_event(Key::K, mods(kOption))}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogInput, ::testing::ValuesIn(navigation_cases()));

}  // namespace
