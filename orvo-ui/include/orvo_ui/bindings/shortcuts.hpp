#pragma once
// The one place where key chords become the texts users read, and where
// screens ask whether a bindable key was pressed. Every text follows the
// installed key bindings.
//
// Labels name the keys of this machine: the command key is Ctrl, Option is
// Alt and Control is Super, in the order Ctrl, Super, Alt, Shift, key,
// joined by " + " ("Super + Shift + R", "Ctrl + Shift + Z").

#include "orvo_ui/bindings/bindings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orvo::ui::shortcuts {

// A toolkit keyboard shortcut: modifier flags and one key.
struct Shortcut {
    tk::Modifiers modifiers;
    tk::Key key{};

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// A chord as a shortcut: its Command bit sets both command flags.
Shortcut shortcut_of(Chord chord);

// The first action whose built-in chord is the shortcut: its Command bit
// set when either command flag is, Plus compared as Equals.
std::optional<Action> for_default(const Shortcut& shortcut);

// The key's symbol ("↓", "Esc", "=", the backtick) or display name ("Tab",
// "5" for Num5, "F13").
std::string_view key_label(tk::Key key);
std::string label(const Shortcut& shortcut);
std::string label(Chord chord);

// The word of a gesture key: Alt, Shift, Ctrl or Super for option, shift,
// command and control (the same in both languages).
std::string_view gesture_word(GestureKey key);

// A button's hover text: the text and, in parentheses, the chord in effect
// for the action whose built-in chord is the shortcut (the text alone when
// the user unassigned it), or the shortcut's own label when it is no
// action's default.
std::string control_hint(const tk::Context& ctx, std::string_view text, std::optional<Shortcut> shortcut);

// The keys that delete the selected timeline item ("Delete / Backspace"),
// or "Unassigned" when neither action has a chord.
std::string delete_label(const tk::Context& ctx);

// The toolkit's modifier flag of a gesture key.
tk::Modifiers gesture_modifier(GestureKey key);

enum class PreviewGesture : std::uint8_t { shape, zoom_area };
// The one modifier flag that the installed bindings give the preview gesture.
tk::Modifiers preview_modifier(const tk::Context& ctx, PreviewGesture gesture);
// The modifiers the interface sees held now (it follows the frame's key events).
tk::Modifiers held_modifiers();
// Whether `held` includes every flag of `wanted` (and `wanted` is one at all).
bool holds(const tk::Modifiers& held, const tk::Modifiers& wanted);

// Whether the key, as the user has bound it, was pressed in this frame; the
// matching key-downs are taken out of the input. A key that is an action's
// plain default follows that action's chord; any other key counts when
// pressed without Ctrl and Super (repeats included).
bool key(tk::Context& ctx, tk::Key key, bool repeats);

// The text in the current language with the installed drawing gesture keys
// put in place of the words Option, Shift and Command (draw, marker, arrow).
std::string ink_text(const tk::Context& ctx, const Text& text);

}  // namespace orvo::ui::shortcuts
