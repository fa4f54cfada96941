// The texts of key chords, hover hints, delete keys, gesture modifiers and
// drawing hints, and the bindable key press.

#include "orvo_ui/bindings/shortcuts.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvo::ui;
using namespace orvo::ui::shortcuts;
using tk::Key;

tk::Modifiers flags(bool ctrl, bool alt, bool shift, bool mac_cmd, bool command) {
    tk::Modifiers m;
    m.ctrl = ctrl;
    m.alt = alt;
    m.shift = shift;
    m.mac_cmd = mac_cmd;
    m.command = command;
    return m;
}

class English : public ::testing::Test {
protected:
    void SetUp() override { orvo::Language::activate(orvo::Language::English); }
    void TearDown() override { orvo::Language::activate(orvo::Language::Ukrainian); }
    tk::Context ctx;
};

TEST(Label, WordsAndKeys) {
    struct Case {
        Shortcut shortcut;
        const char* label;
    };
    const Case cases[] = {
        {{flags(true, true, true, true, true), Key::K}, "Ctrl + Super + Alt + Shift + K"},
        {{flags(false, false, false, false, true), Key::S}, "Ctrl + S"},
        {{flags(false, false, false, true, false), Key::S}, "Ctrl + S"},
        {{flags(false, false, false, true, true), Key::S}, "Ctrl + S"},
        {{flags(true, false, false, false, true), Key::W}, "Ctrl + Super + W"},
        {{flags(true, false, true, false, false), Key::R}, "Super + Shift + R"},
        {{flags(false, true, false, false, false), Key::F5}, "Alt + F5"},
        {{{}, Key::Num5}, "5"},
        {{{}, Key::Escape}, "Esc"},
        {{{}, Key::Space}, "Space"},
        {{{}, Key::Equals}, "="},
        {{{}, Key::Plus}, "+"},
        {{flags(false, false, false, true, true), Key::Plus}, "Ctrl + +"},
        {{{}, Key::F13}, "F13"},
        {{{}, Key::Backtick}, "`"},
        {{{}, Key::Quote}, "'"},
        {{{}, Key::Backslash}, "\\"},
        {{{}, Key::ArrowUp}, "↑"},
        {{{}, Key::ArrowDown}, "↓"},
        {{{}, Key::OpenBracket}, "["},
        {{{}, Key::Semicolon}, ";"},
        {{{}, Key::PageUp}, "PageUp"},
        {{{}, Key::OpenCurlyBracket}, "OpenCurlyBracket"},
    };
    for (const auto& c : cases) EXPECT_EQ(label(c.shortcut), c.label);
    EXPECT_EQ(label(Chord{10, Key::R}), "Super + Shift + R");
    EXPECT_EQ(label(Chord{3, Key::Z}), "Ctrl + Shift + Z");
    EXPECT_EQ(label(Chord{1, Key::Comma}), "Ctrl + ,");
    EXPECT_EQ(shortcut_of(Chord{1, Key::S}), (Shortcut{flags(false, false, false, true, true), Key::S}));
}

TEST(ForDefault, EitherCommandFlagIsTheCommandBit) {
    EXPECT_EQ(for_default({flags(false, false, false, false, true), Key::S}), Action::save);
    EXPECT_EQ(for_default({flags(false, false, false, true, false), Key::S}), Action::save);
    EXPECT_EQ(for_default({flags(false, false, true, true, true), Key::Plus}), Action::larger_alternate);
    EXPECT_EQ(for_default({flags(true, false, true, false, false), Key::R}), Action::toggle);
    EXPECT_EQ(for_default({{}, Key::Escape}), Action::dismiss);
    EXPECT_FALSE(for_default({flags(true, false, false, false, false), Key::S}).has_value());
    EXPECT_FALSE(for_default({{}, Key::S}).has_value());
}

TEST_F(English, ControlHint) {
    const Shortcut space{{}, Key::Space};
    EXPECT_EQ(control_hint(ctx, "Play / pause", space), "Play / pause (Space)");
    Bindings b;
    b.commands[Action::play] = Chord{1, Key::P};
    b.install(ctx);
    EXPECT_EQ(control_hint(ctx, "Play / pause", space), "Play / pause (Ctrl + P)");
    b.commands[Action::play] = std::nullopt;
    b.install(ctx);
    EXPECT_EQ(control_hint(ctx, "Play / pause", space), "Play / pause");
    EXPECT_EQ(control_hint(ctx, "Go to start", Shortcut{{}, Key::Home}), "Go to start (Home)");
    EXPECT_EQ(control_hint(ctx, "Zoom", Shortcut{flags(false, false, false, true, true), Key::Plus}), "Zoom (Ctrl + =)");
    EXPECT_EQ(control_hint(ctx, "Crop", std::nullopt), "Crop");
}

TEST_F(English, DeleteLabel) {
    EXPECT_EQ(delete_label(ctx), "Delete / Backspace");
    Bindings b;
    b.commands[Action::delete_] = Chord{1, Key::D};
    b.install(ctx);
    EXPECT_EQ(delete_label(ctx), "Ctrl + D / Backspace");
    b.commands[Action::delete_] = std::nullopt;
    b.install(ctx);
    EXPECT_EQ(delete_label(ctx), "Backspace");
    b.commands[Action::backspace] = std::nullopt;
    b.install(ctx);
    EXPECT_EQ(delete_label(ctx), "Unassigned");
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(delete_label(ctx), "Не призначено");
}

TEST_F(English, PreviewModifier) {
    EXPECT_EQ(preview_modifier(ctx, PreviewGesture::shape), flags(false, false, true, false, false));
    EXPECT_EQ(preview_modifier(ctx, PreviewGesture::zoom_area), flags(false, false, true, false, false));
    Bindings b;
    b.shape = GestureKey::option;
    b.zoom_area = GestureKey::command;
    b.install(ctx);
    EXPECT_EQ(preview_modifier(ctx, PreviewGesture::shape), flags(false, true, false, false, false));
    EXPECT_EQ(preview_modifier(ctx, PreviewGesture::zoom_area), flags(false, false, false, true, false));
    b.shape = GestureKey::control;
    b.install(ctx);
    EXPECT_EQ(preview_modifier(ctx, PreviewGesture::shape), flags(true, false, false, false, false));
}

tk::Event down(Key key, tk::Modifiers m = {}, bool repeat = false) { return tk::KeyEvent{key, true, repeat, m}; }

TEST_F(English, BindableKeyFollowsTheUsersChord) {
    auto& events = ctx.input_to_filter().events;
    events = {down(Key::ArrowDown)};
    EXPECT_TRUE(key(ctx, Key::ArrowDown, false));
    EXPECT_TRUE(events.empty());

    Bindings b;
    b.commands[Action::next_result] = Chord{8, Key::N};
    b.install(ctx);
    events = {down(Key::ArrowDown)};
    EXPECT_FALSE(key(ctx, Key::ArrowDown, false));
    EXPECT_EQ(events.size(), 1U);  // not consumed
    events = {down(Key::N, flags(true, false, false, false, false))};
    EXPECT_TRUE(key(ctx, Key::ArrowDown, false));
    EXPECT_TRUE(events.empty());

    b.commands[Action::next_result] = std::nullopt;
    b.install(ctx);
    events = {down(Key::ArrowDown)};
    EXPECT_FALSE(key(ctx, Key::ArrowDown, true));
    EXPECT_EQ(events.size(), 1U);
}

TEST_F(English, AKeyOfNoActionCountsWithoutCtrlAndSuper) {
    auto& events = ctx.input_to_filter().events;
    events = {down(Key::Home), down(Key::Home, flags(false, false, true, false, false), true),
              down(Key::Home, flags(false, true, false, false, false))};
    EXPECT_TRUE(key(ctx, Key::Home, false));
    EXPECT_TRUE(events.empty());
    for (const auto m : {flags(false, false, false, true, true), flags(true, false, false, false, false),
                         flags(false, false, false, false, true)}) {
        events = {down(Key::Home, m)};
        EXPECT_FALSE(key(ctx, Key::Home, false));
        EXPECT_EQ(events.size(), 1U);
    }
}

TEST_F(English, InkText) {
    const orvo::Text hold{"Утримувати Option", "Hold Option"};
    const orvo::Text highlight{"Option + Shift + перетягування", "Option + Shift + drag"};
    const orvo::Text arrow{"Option + Command + перетягування", "Option + Command + drag"};
    const orvo::Text plain{"Перетягніть рамку", "Drag the frame"};
    EXPECT_EQ(ink_text(ctx, hold), "Hold Alt");
    EXPECT_EQ(ink_text(ctx, highlight), "Alt + Shift + drag");
    EXPECT_EQ(ink_text(ctx, arrow), "Alt + Ctrl + drag");
    EXPECT_EQ(ink_text(ctx, plain), "Drag the frame");

    Bindings b;
    b.recording.draw = GestureKey::command;
    b.recording.arrow = GestureKey::option;
    b.install(ctx);
    EXPECT_EQ(ink_text(ctx, hold), "Hold Ctrl");
    EXPECT_EQ(ink_text(ctx, arrow), "Ctrl + Alt + drag");

    b.recording = GestureKeys{};
    b.recording.draw = GestureKey::shift;
    b.recording.marker = GestureKey::option;
    b.install(ctx);
    EXPECT_EQ(ink_text(ctx, highlight), "Shift + Alt + drag");
    b.recording.draw = GestureKey::control;
    b.install(ctx);
    orvo::Language::activate(orvo::Language::Ukrainian);
    EXPECT_EQ(ink_text(ctx, hold), "Утримувати Super");
    EXPECT_EQ(ink_text(ctx, plain), "Перетягніть рамку");
}

TEST(GestureWords, LinuxNames) {
    EXPECT_EQ(gesture_word(GestureKey::option), "Alt");
    EXPECT_EQ(gesture_word(GestureKey::shift), "Shift");
    EXPECT_EQ(gesture_word(GestureKey::command), "Ctrl");
    EXPECT_EQ(gesture_word(GestureKey::control), "Super");
}

}  // namespace
