#pragma once
// The bindable actions, their key chords and the user's key bindings: the
// built-in default table, the overrides kept in the settings file, their
// checks, and the copy installed in the toolkit's context that every screen
// reads its chords and gesture keys from.

#include "orvo_capture/gesture_keys.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_ui/toolkit/app.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::ui {

using capture::gesture_keys::GestureKey;
using capture::gesture_keys::GestureKeys;

// The 39 actions in their fixed order: the order of the JSON names, of the
// overrides map and of every list of actions.
enum class Action : std::uint8_t {
    toggle, record, open, save, export_, palette, settings, inspector, undo, redo, split, save_frame, copy_frame,
    play, previous, next, delete_, backspace, select, larger, larger_alternate, smaller, reset_scale,
    next_control, previous_control, confirm, dismiss, next_result, previous_result, quit, pause, resume, stop,
    import_, home, mini, guide, keys, mcp,
};

inline constexpr std::size_t kActionCount = 39;

// The action's JSON name ("toggle", "save_frame", "export").
std::string_view action_name(Action action);
std::optional<Action> action_from_name(std::string_view name);
// The action's two-language title.
Text title(Action action);

// The chord mask bits.
inline constexpr std::uint8_t kCommand = 1, kShift = 2, kOption = 4, kControl = 8;

// One key with a set of modifiers (the mask of kCommand, kShift, kOption
// and kControl; any value 0..255 is read, validation refuses more than 15).
struct Chord {
    std::uint8_t mods = 0;
    tk::Key key{};

    friend bool operator==(const Chord&, const Chord&) = default;

    // The W3C UI Events "code" of the key that menu accelerators and the
    // global shortcut use ("KeyA", "Digit0", "BracketLeft", "F20"); none for
    // keys without one (Insert, Plus, F21 and above and the rest).
    static std::optional<std::string_view> native_key(tk::Key key);
};

// Plus and Equals are the same key wherever chords are matched.
constexpr tk::Key matching_key(tk::Key key) { return key == tk::Key::Plus ? tk::Key::Equals : key; }

// The built-in chord of an action, none for actions without one.
std::optional<Chord> default_chord(Action action);

// The first action in action order whose built-in chord is this chord
// (Plus compared as Equals); none when no default matches.
std::optional<Action> action_for_default(Chord chord);

// The chord mask of an input event's modifiers: Command when either command flag is set.
std::uint8_t chord_mask(const tk::Modifiers& modifiers);

using Overrides = std::map<Action, std::optional<Chord>>;

inline constexpr std::string_view kInstalledId = "orvoplenk-shortcuts";
inline constexpr std::string_view kCustomZoomFlag = "custom-zoom";

struct Bindings {
    // The user's overrides: a chord replaces the default, none unbinds the
    // action, an action without an entry keeps its default.
    Overrides commands;
    GestureKeys recording;                    // the live-drawing gestures while recording
    GestureKey shape = GestureKey::shift;     // square, circle or straight line in the preview
    GestureKey zoom_area = GestureKey::shift; // zoom to a selected area in the preview

    friend bool operator==(const Bindings&, const Bindings&) = default;

    // The action's effective chord: its override when there is one, else the default.
    std::optional<Chord> get(Action action) const;
    // The effective chord's label, or "Unassigned" in the current language.
    std::string name(Action action) const;
    // Nothing when the bindings are usable; otherwise the first failed rule's
    // message in the current language.
    std::expected<void, std::string> validate() const;

    // Sets the context's flag "custom-zoom" and stores a shared read-only
    // copy of these bindings under "orvoplenk-shortcuts", replacing any
    // earlier copy.
    void install(tk::Context& ctx) const;
    // The installed copy; the built-in bindings when nothing (or something
    // of another type) is installed.
    static std::shared_ptr<const Bindings> installed(const tk::Context& ctx);
    // The effective chord of the action in the installed copy.
    static std::optional<Chord> active(const tk::Context& ctx, Action action);

    // Whether the frame's input holds a press of the action's active chord.
    // Every matching key-down is taken out of the input, so no other widget
    // sees it; the result counts repeats only when asked to. False, with the
    // input untouched, when the action has no chord.
    static bool pressed(tk::Context& ctx, Action action, bool repeats);

    // Inside dialogs, menus and other modal surfaces: rewrites the frame's
    // events so that the user's chords of next_control, previous_control,
    // confirm and dismiss act as Tab, Shift + Tab, Enter and Escape, and the
    // standard keys they replaced stop acting (unless a text field has the
    // focus). Leaves the events alone while none of the four has an override.
    static void dialog_input(const Overrides& commands, std::vector<tk::Event>& events, bool text_focused);
};

ORVO_JSON_CODEC(Chord);
// Read from an object (unknown keys skipped, a repeated key refused) or an
// array of at most four values; written with all four members.
ORVO_JSON_CODEC(Bindings);

}  // namespace orvo::ui
