#pragma once
// System-wide hot keys on X11: key grabs on the root window of a connection
// of their own (with the Num Lock and Caps Lock variants of each), their
// presses and releases read on a thread of their own and handed to a
// handler. The server's auto-repeat is made detectable, so a held key gives
// one press and one release.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvo::platform::hot_keys {

// The modifiers of a hot key.
inline constexpr std::uint16_t kShift = 1, kControl = 4, kAlt = 8, kSuper = 64;  // X modifier masks

struct Event {
    std::uint32_t id = 0;
    bool released = false;
};

// The keysym of a W3C UI Events key code ("KeyA", "Digit0", "F20", "ArrowUp",
// "BracketLeft"); 0 for codes without one.
std::uint32_t keysym_of(std::string_view code);

// How far a manager's hot keys reach: grabbed from the X server, bound through
// the desktop's GlobalShortcuts portal (the desktop chooses the final keys), or
// nowhere beyond the program's own windows (a Wayland desktop without that
// portal: the program's windows see the keys themselves).
enum class Reach : std::uint8_t { key_grab, desktop_portal, own_windows };

class Manager {
public:
    // Connects to $DISPLAY; `handler` runs on the manager's thread.
    static std::expected<std::unique_ptr<Manager>, std::string> open(std::function<void(Event)> handler);
    virtual ~Manager() = default;

    // Grabs the key system-wide; the X server's refusal (another client holds
    // it) or an unknown key is an error and leaves nothing grabbed.
    virtual std::expected<void, std::string> register_key(std::uint32_t keysym, std::uint16_t modifiers, std::uint32_t id) = 0;
    virtual std::expected<void, std::string> unregister_key(std::uint32_t id) = 0;
    virtual Reach reach() const { return Reach::key_grab; }
};

}  // namespace orvo::platform::hot_keys
