#pragma once
// The keys of the toolkit: 145 identifiers, each held as its number (its
// position in the list), and the modifiers of an input event.
//
// Keys name physical positions: GLFW key tokens are US-layout positions, so a
// chord bound to "Z" is the same key in every keyboard layout.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvo::ui::tk {

enum class Key : std::uint8_t {
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End,
    PageUp, PageDown, Copy, Cut, Paste, Colon, Comma, Backslash, Slash, Pipe, Questionmark, Exclamationmark,
    OpenBracket, CloseBracket, OpenCurlyBracket, CloseCurlyBracket, Backtick, Minus, Period, Plus, Equals, Semicolon,
    Quote,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
    BrowserBack, BrowserForward, BrowserRefresh, BrowserSearch, BrowserHome, BrowserFavorites, BrowserStop,
    MediaPlayPause, MediaTrackNext, MediaTrackPrevious, MediaStop, AudioVolumeMute, AudioVolumeDown, AudioVolumeUp,
    LaunchMail, LaunchApp1, LaunchApp2, ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight,
    SuperLeft, SuperRight, IntlBackslash, CapsLock, NumLock, ScrollLock, PrintScreen, Pause, Menu, Fn, Eject, Help,
    Power, Sleep, Clear,
};

inline constexpr std::size_t kKeyCount = 145;

// The identifier as written in key-binding files ("ArrowDown", "Num0", "F35").
std::string_view key_name(Key key);
std::optional<Key> key_from_name(std::string_view name);
// The key of a GLFW key token; none for tokens without one (GLFW_KEY_UNKNOWN,
// the keypad's multiply). The keypad's digits, operators and Enter are their
// main-block keys, its + is Plus.
std::optional<Key> key_from_glfw(int glfw_key);

// The modifiers as the editor sees them. The machine is not an Apple one, and
// the keys map: physical Ctrl is the command key (`mac_cmd` and `command`),
// Alt is Option (`alt`), Super is Control (`ctrl`).
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;

    bool operator==(const Modifiers&) const = default;
    // The chord mask: 1 Command, 2 Shift, 4 Option, 8 Control.
    std::uint8_t mask() const;
};

// The editor's modifiers of a GLFW modifier bit set (GLFW_MOD_SHIFT,
// GLFW_MOD_CONTROL, GLFW_MOD_ALT, GLFW_MOD_SUPER).
Modifiers modifiers_from_glfw(int glfw_mods);

}  // namespace orvo::ui::tk
