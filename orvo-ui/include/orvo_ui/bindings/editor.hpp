#pragma once
// The shortcuts section of the settings dialog: every bindable action under
// its group heading with its chord, one action at a time edited in place
// with four modifier toggles and a key list, and the drawing gestures'
// modifier keys. It edits the dialog's copy of the bindings directly.

#include "orvo_ui/bindings/bindings.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace orvo::ui::bindings_editor {

// The keys the editor offers, in the order it offers them (81 keys, each with a native key code).
std::span<const tk::Key> key_list();
// The chord the editor starts from for an action: its effective chord, else its default, else Command + R.
Chord proposed_chord(const Bindings& bindings, Action action);

// Where the record shortcut reaches: every program, or only the editor's own windows.
enum class RecordShortcutReach : std::uint8_t { everywhere, own_windows };

// Draws the section; `open` is the action being edited, kept by the caller across frames.
void fields(tk::Ui& ui, Bindings& bindings, std::optional<Action>& open,
            RecordShortcutReach reach = RecordShortcutReach::everywhere);

}  // namespace orvo::ui::bindings_editor
