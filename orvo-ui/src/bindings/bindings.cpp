#include "orvo_ui/bindings/bindings.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace orvo::ui {

namespace {

using tk::Key;

constexpr std::array<std::string_view, kActionCount> kNames{
    "toggle", "record", "open", "save", "export", "palette", "settings", "inspector", "undo", "redo", "split",
    "save_frame", "copy_frame", "play", "previous", "next", "delete", "backspace", "select", "larger",
    "larger_alternate", "smaller", "reset_scale", "next_control", "previous_control", "confirm", "dismiss",
    "next_result", "previous_result", "quit", "pause", "resume", "stop", "import", "home", "mini", "guide", "keys",
    "mcp"};

// The built-in table: the masks, then the keys (kNone: no chord), in action order.
constexpr std::uint8_t kNone = 255;
constexpr std::array<std::uint8_t, kActionCount> kDefaultMods{
    10, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 0, 3, 0, 0, 0, 0, 0, 0, 1, 3, 1, 1, 0, 2, 0, 0, 0, 0, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t k(Key key) { return static_cast<std::uint8_t>(key); }
constexpr std::array<std::uint8_t, kActionCount> kDefaultKeys{
    k(Key::R), k(Key::N), k(Key::O), k(Key::S), k(Key::E), k(Key::K), k(Key::Comma), k(Key::I), k(Key::Z),
    k(Key::Z), k(Key::B), kNone, k(Key::C), k(Key::Space), k(Key::ArrowLeft), k(Key::ArrowRight), k(Key::Delete),
    k(Key::Backspace), k(Key::V), k(Key::Equals), k(Key::Equals), k(Key::Minus), k(Key::Num0), k(Key::Tab),
    k(Key::Tab), k(Key::Enter), k(Key::Escape), k(Key::ArrowDown), k(Key::ArrowUp), k(Key::Q),
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};

std::size_t index(Action a) { return static_cast<std::size_t>(a); }
constexpr std::size_t index_of(Key key) { return static_cast<std::size_t>(key); }

bool is_function_key(Key key) { return key >= Key::F1 && key <= Key::F20; }

std::string resolved(const Text& text) { return std::string(text.get()); }

// The four navigation actions and the standard key each one stands for.
struct Navigation {
    Action action;
    Key key;
    bool shift;
};
constexpr std::array<Navigation, 4> kNavigation{{
    {Action::next_control, Key::Tab, false},
    {Action::previous_control, Key::Tab, true},
    {Action::confirm, Key::Enter, false},
    {Action::dismiss, Key::Escape, false},
}};

std::optional<Chord> effective(const Overrides& commands, Action action) {
    const auto it = commands.find(action);
    if (it != commands.end()) return it->second;
    return default_chord(action);
}

std::expected<void, std::string> check_chord(Action action, Chord chord) {
    if (chord.mods > 15 || !Chord::native_key(chord.key)) return std::unexpected(resolved(bindings_texts::unsupported));
    const std::size_t i = index(action);
    const bool function_key = is_function_key(chord.key);
    if (!function_key && (chord.mods & (kCommand | kOption | kControl)) == 0 &&
        (i < index(Action::play) || i > index(Action::previous_result))) {
        return std::unexpected(fmt::format("{} · {}", title(action).get(), bindings_texts::needs_modifier.get()));
    }
    const bool plain = !function_key && (chord.mods & (kCommand | kControl)) == 0;
    if (plain && i >= index(Action::next_control) && i <= index(Action::dismiss) && chord.key != Key::Escape &&
        chord.key != Key::Tab && chord.key != Key::Enter) {
        return std::unexpected(resolved(bindings_texts::navigation_key));
    }
    if (plain && (action == Action::next_result || action == Action::previous_result) && chord.key != Key::ArrowUp &&
        chord.key != Key::ArrowDown) {
        return std::unexpected(resolved(bindings_texts::result_key));
    }
    return {};
}

}  // namespace

std::string_view action_name(Action action) { return kNames[index(action)]; }

std::optional<Action> action_from_name(std::string_view name) {
    const auto it = std::find(kNames.begin(), kNames.end(), name);
    if (it == kNames.end()) return std::nullopt;
    return static_cast<Action>(it - kNames.begin());
}

Text title(Action action) { return bindings_texts::titles[index(action)]; }

std::optional<Chord> default_chord(Action action) {
    const std::size_t i = index(action);
    if (kDefaultKeys[i] == kNone) return std::nullopt;
    return Chord{kDefaultMods[i], static_cast<Key>(kDefaultKeys[i])};
}

std::optional<Action> action_for_default(Chord chord) {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const auto d = default_chord(static_cast<Action>(i));
        if (d && d->mods == chord.mods && matching_key(d->key) == matching_key(chord.key)) return static_cast<Action>(i);
    }
    return std::nullopt;
}

std::uint8_t chord_mask(const tk::Modifiers& m) {
    return static_cast<std::uint8_t>((m.ctrl ? kControl : 0) | (m.mac_cmd || m.command ? kCommand : 0) |
                                     (m.shift ? kShift : 0) | (m.alt ? kOption : 0));
}

std::optional<std::string_view> Chord::native_key(Key key) {
    static constexpr std::array<std::string_view, 26> kLetters{
        "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
        "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
    static constexpr std::array<std::string_view, 10> kDigits{"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                                              "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
    static constexpr std::array<std::string_view, 20> kFunctions{
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
        "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"};
    if (key >= Key::A && key <= Key::Z) return kLetters[index_of(key) - index_of(Key::A)];
    if (key >= Key::Num0 && key <= Key::Num9) return kDigits[index_of(key) - index_of(Key::Num0)];
    if (is_function_key(key)) return kFunctions[index_of(key) - index_of(Key::F1)];
    switch (key) {
        case Key::ArrowDown: return "ArrowDown";
        case Key::ArrowLeft: return "ArrowLeft";
        case Key::ArrowRight: return "ArrowRight";
        case Key::ArrowUp: return "ArrowUp";
        case Key::Escape: return "Escape";
        case Key::Tab: return "Tab";
        case Key::Backspace: return "Backspace";
        case Key::Enter: return "Enter";
        case Key::Space: return "Space";
        case Key::Delete: return "Delete";
        case Key::Home: return "Home";
        case Key::End: return "End";
        case Key::PageUp: return "PageUp";
        case Key::PageDown: return "PageDown";
        case Key::Comma: return "Comma";
        case Key::Backslash: return "Backslash";
        case Key::Slash: return "Slash";
        case Key::Minus: return "Minus";
        case Key::Period: return "Period";
        case Key::Semicolon: return "Semicolon";
        case Key::Quote: return "Quote";
        case Key::OpenBracket: return "BracketLeft";
        case Key::CloseBracket: return "BracketRight";
        case Key::Backtick: return "Backquote";
        case Key::Equals: return "Equal";
        default: return std::nullopt;
    }
}

std::optional<Chord> Bindings::get(Action action) const { return effective(commands, action); }

std::string Bindings::name(Action action) const {
    const auto chord = get(action);
    return chord ? shortcuts::label(*chord) : resolved(bindings_texts::unassigned);
}

std::expected<void, std::string> Bindings::validate() const {
    if (recording.draw == recording.marker || recording.draw == recording.arrow ||
        recording.marker == recording.arrow) {
        return std::unexpected(resolved(bindings_texts::distinct_gestures));
    }
    std::array<std::optional<Chord>, kActionCount> chords;
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const auto action = static_cast<Action>(i);
        chords[i] = get(action);
        if (!chords[i]) continue;
        if (auto r = check_chord(action, *chords[i]); !r) return r;
        for (std::size_t j = 0; j < i; ++j) {
            if (chords[j] == chords[i]) {
                return std::unexpected(fmt::format("{} · {} / {}", shortcuts::label(*chords[i]),
                                                   title(static_cast<Action>(j)).get(), title(action).get()));
            }
        }
    }
    return {};
}

void Bindings::install(tk::Context& ctx) const {
    ctx.set_temp_flag(kCustomZoomFlag, true);
    ctx.set_temp<Bindings>(kInstalledId, std::make_shared<const Bindings>(*this));
}

std::shared_ptr<const Bindings> Bindings::installed(const tk::Context& ctx) {
    if (auto copy = ctx.temp<Bindings>(kInstalledId)) return copy;
    static const auto builtin = std::make_shared<const Bindings>();
    return builtin;
}

std::optional<Chord> Bindings::active(const tk::Context& ctx, Action action) { return installed(ctx)->get(action); }

bool Bindings::pressed(tk::Context& ctx, Action action, bool repeats) {
    const auto chord = active(ctx, action);
    if (!chord) return false;
    const bool command = (chord->mods & kCommand) != 0;
    auto matches = [&](const tk::KeyEvent& e) {
        const tk::Modifiers& m = e.modifiers;
        return e.pressed && matching_key(e.key) == matching_key(chord->key) && m.alt == ((chord->mods & kOption) != 0) &&
               m.ctrl == ((chord->mods & kControl) != 0) && m.shift == ((chord->mods & kShift) != 0) &&
               m.mac_cmd == command && m.command == command;
    };
    bool counted = false;
    auto& events = ctx.input_to_filter().events;
    std::erase_if(events, [&](const tk::Event& event) {
        const auto* key = std::get_if<tk::KeyEvent>(&event);
        if (key == nullptr || !matches(*key)) return false;
        if (!key->repeat || repeats) counted = true;
        return true;
    });
    return counted;
}

void Bindings::dialog_input(const Overrides& commands, std::vector<tk::Event>& events, bool text_focused) {
    const bool remapped = std::any_of(kNavigation.begin(), kNavigation.end(),
                                      [&](const Navigation& n) { return commands.contains(n.action); });
    if (!remapped) return;
    std::array<std::optional<Chord>, kNavigation.size()> chords;
    for (std::size_t i = 0; i < kNavigation.size(); ++i) chords[i] = effective(commands, kNavigation[i].action);
    // Rewrites each key event in place or drops it; kept events keep their order.
    auto rewrite = [&](tk::KeyEvent& key) {
        const Chord chord{chord_mask(key.modifiers), matching_key(key.key)};
        for (std::size_t i = 0; i < kNavigation.size(); ++i) {
            if (!chords[i] || chords[i]->mods != chord.mods || matching_key(chords[i]->key) != chord.key) continue;
            key.key = kNavigation[i].key;
            key.modifiers = tk::Modifiers{};
            key.modifiers.shift = kNavigation[i].shift;
            return true;
        }
        if (text_focused) return true;
        const bool standard = (chord.mods == 0 && (chord.key == Key::Enter || chord.key == Key::Tab ||
                                                   chord.key == Key::Escape)) ||
                              (chord.mods == kShift && chord.key == Key::Tab);
        return !standard;
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto* key = std::get_if<tk::KeyEvent>(&events[i]);
        if (key != nullptr && !rewrite(*key)) continue;
        if (kept != i) events[kept] = std::move(events[i]);
        ++kept;
    }
    events.resize(kept);
}

}  // namespace orvo::ui
