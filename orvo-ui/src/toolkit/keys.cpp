#include "orvo_ui/toolkit/keys.hpp"

#include <GLFW/glfw3.h>

#include <array>

namespace orvo::ui::tk {

namespace {

constexpr std::array<std::string_view, kKeyCount> kNames = {
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert",
    "Delete", "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma", "Backslash", "Slash",
    "Pipe", "Questionmark", "Exclamationmark", "OpenBracket", "CloseBracket", "OpenCurlyBracket",
    "CloseCurlyBracket", "Backtick", "Minus", "Period", "Plus", "Equals", "Semicolon", "Quote",
    "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17",
    "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33",
    "F34", "F35",
    "BrowserBack", "BrowserForward", "BrowserRefresh", "BrowserSearch", "BrowserHome", "BrowserFavorites",
    "BrowserStop", "MediaPlayPause", "MediaTrackNext", "MediaTrackPrevious", "MediaStop", "AudioVolumeMute",
    "AudioVolumeDown", "AudioVolumeUp", "LaunchMail", "LaunchApp1", "LaunchApp2", "ShiftLeft", "ShiftRight",
    "ControlLeft", "ControlRight", "AltLeft", "AltRight", "SuperLeft", "SuperRight", "IntlBackslash", "CapsLock",
    "NumLock", "ScrollLock", "PrintScreen", "Pause", "Menu", "Fn", "Eject", "Help", "Power", "Sleep", "Clear",
};

static_assert(kNames.back() == "Clear" && static_cast<std::size_t>(Key::Clear) + 1 == kKeyCount);

Key offset(Key first, int by) { return static_cast<Key>(static_cast<int>(first) + by); }

}  // namespace

std::string_view key_name(Key key) { return kNames[static_cast<std::size_t>(key)]; }

std::optional<Key> key_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<Key>(i);
    return std::nullopt;
}

std::optional<Key> key_from_glfw(int k) {
    if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return offset(Key::A, k - GLFW_KEY_A);
    if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return offset(Key::Num0, k - GLFW_KEY_0);
    if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return offset(Key::Num0, k - GLFW_KEY_KP_0);
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F25) return offset(Key::F1, k - GLFW_KEY_F1);
    switch (k) {
        case GLFW_KEY_DOWN: return Key::ArrowDown;
        case GLFW_KEY_LEFT: return Key::ArrowLeft;
        case GLFW_KEY_RIGHT: return Key::ArrowRight;
        case GLFW_KEY_UP: return Key::ArrowUp;
        case GLFW_KEY_ESCAPE: return Key::Escape;
        case GLFW_KEY_TAB: return Key::Tab;
        case GLFW_KEY_BACKSPACE: return Key::Backspace;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER: return Key::Enter;
        case GLFW_KEY_SPACE: return Key::Space;
        case GLFW_KEY_INSERT: return Key::Insert;
        case GLFW_KEY_DELETE: return Key::Delete;
        case GLFW_KEY_HOME: return Key::Home;
        case GLFW_KEY_END: return Key::End;
        case GLFW_KEY_PAGE_UP: return Key::PageUp;
        case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
        case GLFW_KEY_COMMA: return Key::Comma;
        case GLFW_KEY_BACKSLASH: return Key::Backslash;
        case GLFW_KEY_SLASH:
        case GLFW_KEY_KP_DIVIDE: return Key::Slash;
        case GLFW_KEY_LEFT_BRACKET: return Key::OpenBracket;
        case GLFW_KEY_RIGHT_BRACKET: return Key::CloseBracket;
        case GLFW_KEY_GRAVE_ACCENT: return Key::Backtick;
        case GLFW_KEY_MINUS:
        case GLFW_KEY_KP_SUBTRACT: return Key::Minus;
        case GLFW_KEY_PERIOD:
        case GLFW_KEY_KP_DECIMAL: return Key::Period;
        case GLFW_KEY_KP_ADD: return Key::Plus;
        case GLFW_KEY_EQUAL:
        case GLFW_KEY_KP_EQUAL: return Key::Equals;
        case GLFW_KEY_SEMICOLON: return Key::Semicolon;
        case GLFW_KEY_APOSTROPHE: return Key::Quote;
        case GLFW_KEY_LEFT_SHIFT: return Key::ShiftLeft;
        case GLFW_KEY_RIGHT_SHIFT: return Key::ShiftRight;
        case GLFW_KEY_LEFT_CONTROL: return Key::ControlLeft;
        case GLFW_KEY_RIGHT_CONTROL: return Key::ControlRight;
        case GLFW_KEY_LEFT_ALT: return Key::AltLeft;
        case GLFW_KEY_RIGHT_ALT: return Key::AltRight;
        case GLFW_KEY_LEFT_SUPER: return Key::SuperLeft;
        case GLFW_KEY_RIGHT_SUPER: return Key::SuperRight;
        case GLFW_KEY_WORLD_1: return Key::IntlBackslash;
        case GLFW_KEY_CAPS_LOCK: return Key::CapsLock;
        case GLFW_KEY_NUM_LOCK: return Key::NumLock;
        case GLFW_KEY_SCROLL_LOCK: return Key::ScrollLock;
        case GLFW_KEY_PRINT_SCREEN: return Key::PrintScreen;
        case GLFW_KEY_PAUSE: return Key::Pause;
        case GLFW_KEY_MENU: return Key::Menu;
        default: return std::nullopt;
    }
}

std::uint8_t Modifiers::mask() const {
    return static_cast<std::uint8_t>((mac_cmd ? 1 : 0) | (shift ? 2 : 0) | (alt ? 4 : 0) | (ctrl ? 8 : 0));
}

Modifiers modifiers_from_glfw(int m) {
    Modifiers out;
    out.shift = (m & GLFW_MOD_SHIFT) != 0;
    out.mac_cmd = out.command = (m & GLFW_MOD_CONTROL) != 0;
    out.alt = (m & GLFW_MOD_ALT) != 0;
    out.ctrl = (m & GLFW_MOD_SUPER) != 0;
    return out;
}

}  // namespace orvo::ui::tk
