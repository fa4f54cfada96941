#include "orvo_ui/bindings/shortcuts.hpp"

#include "texts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <array>

namespace orvo::ui::shortcuts {

namespace {

using tk::Key;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string with_chord(std::string_view text, std::string_view chord) { return fmt::format("{} ({})", text, chord); }

}  // namespace

Shortcut shortcut_of(Chord chord) {
    Shortcut s;
    s.key = chord.key;
    s.modifiers.mac_cmd = s.modifiers.command = (chord.mods & kCommand) != 0;
    s.modifiers.shift = (chord.mods & kShift) != 0;
    s.modifiers.alt = (chord.mods & kOption) != 0;
    s.modifiers.ctrl = (chord.mods & kControl) != 0;
    return s;
}

std::optional<Action> for_default(const Shortcut& shortcut) {
    return action_for_default(Chord{chord_mask(shortcut.modifiers), shortcut.key});
}

std::string_view key_label(Key key) {
    static constexpr std::array<std::string_view, 10> kDigits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    if (key >= Key::Num0 && key <= Key::Num9) {
        return kDigits[static_cast<std::size_t>(key) - static_cast<std::size_t>(Key::Num0)];
    }
    switch (key) {
        case Key::ArrowDown: return "↓";
        case Key::ArrowLeft: return "←";
        case Key::ArrowRight: return "→";
        case Key::ArrowUp: return "↑";
        case Key::Escape: return "Esc";
        case Key::Comma: return ",";
        case Key::Backslash: return "\\";
        case Key::Slash: return "/";
        case Key::Quote: return "'";
        case Key::OpenBracket: return "[";
        case Key::CloseBracket: return "]";
        case Key::Backtick: return "`";
        case Key::Minus: return "-";
        case Key::Period: return ".";
        case Key::Plus: return "+";
        case Key::Equals: return "=";
        case Key::Semicolon: return ";";
        default: return tk::key_name(key);
    }
}

std::string label(const Shortcut& shortcut) {
    const tk::Modifiers& m = shortcut.modifiers;
    std::string out;
    auto word = [&](std::string_view w) {
        if (!out.empty()) out.append(" + ");
        out.append(w);
    };
    if (m.mac_cmd || m.command) word("Ctrl");
    if (m.ctrl) word("Super");
    if (m.alt) word("Alt");
    if (m.shift) word("Shift");
    word(key_label(shortcut.key));
    return out;
}

std::string label(Chord chord) { return label(shortcut_of(chord)); }

std::string_view gesture_word(GestureKey key) {
    switch (key) {
        case GestureKey::option: return "Alt";
        case GestureKey::shift: return "Shift";
        case GestureKey::command: return "Ctrl";
        case GestureKey::control: return "Super";
    }
    return "Shift";
}

std::string control_hint(const tk::Context& ctx, std::string_view text, std::optional<Shortcut> shortcut) {
    if (!shortcut) return std::string(text);
    if (const auto action = for_default(*shortcut)) {
        const auto chord = Bindings::active(ctx, *action);
        return chord ? with_chord(text, label(*chord)) : std::string(text);
    }
    return with_chord(text, label(*shortcut));
}

std::string delete_label(const tk::Context& ctx) {
    std::string out;
    for (const Key key : {Key::Delete, Key::Backspace}) {
        const auto action = action_for_default(Chord{0, key});
        if (!action) continue;
        const auto chord = Bindings::active(ctx, *action);
        if (!chord) continue;
        if (!out.empty()) out.append(" / ");
        out.append(label(*chord));
    }
    if (out.empty()) out = bindings_texts::unassigned.get();
    return out;
}

tk::Modifiers gesture_modifier(GestureKey key) {
    tk::Modifiers m;
    switch (key) {
        case GestureKey::option: m.alt = true; break;
        case GestureKey::shift: m.shift = true; break;
        case GestureKey::command: m.mac_cmd = true; break;
        case GestureKey::control: m.ctrl = true; break;
    }
    return m;
}

tk::Modifiers preview_modifier(const tk::Context& ctx, PreviewGesture gesture) {
    const auto bindings = Bindings::installed(ctx);
    return gesture_modifier(gesture == PreviewGesture::shape ? bindings->shape : bindings->zoom_area);
}

tk::Modifiers held_modifiers() {
    const ImGuiIO& io = ImGui::GetIO();
    tk::Modifiers m;
    m.shift = io.KeyShift;
    m.alt = io.KeyAlt;
    m.mac_cmd = m.command = io.KeyCtrl;
    m.ctrl = io.KeySuper;
    return m;
}

bool holds(const tk::Modifiers& held, const tk::Modifiers& wanted) {
    return (held.mask() & wanted.mask()) == wanted.mask() && wanted.mask() != 0;
}

bool key(tk::Context& ctx, Key key, bool repeats) {
    if (const auto action = action_for_default(Chord{0, key})) {
        if (!Bindings::active(ctx, *action)) return false;
        return Bindings::pressed(ctx, *action, repeats);
    }
    auto& events = ctx.input_to_filter().events;
    const auto removed = std::erase_if(events, [&](const tk::Event& event) {
        const auto* e = std::get_if<tk::KeyEvent>(&event);
        return e != nullptr && e->pressed && e->key == key && !e->modifiers.mac_cmd && !e->modifiers.command &&
               !e->modifiers.ctrl;
    });
    return removed > 0;
}

std::string ink_text(const tk::Context& ctx, const Text& text) {
    const auto bindings = Bindings::installed(ctx);
    std::string out(text.get());
    replace_all(out, "Option", "{draw}");
    replace_all(out, "Shift", "{marker}");
    replace_all(out, "Command", "{arrow}");
    replace_all(out, "{draw}", gesture_word(bindings->recording.draw));
    replace_all(out, "{marker}", gesture_word(bindings->recording.marker));
    replace_all(out, "{arrow}", gesture_word(bindings->recording.arrow));
    return out;
}

}  // namespace orvo::ui::shortcuts
