#pragma once
// System-wide hot keys on a Wayland desktop through the GlobalShortcuts
// portal (org.freedesktop.portal.GlobalShortcuts): the keys asked for are
// bound in a session of the portal, each key as the preferred trigger of one
// shortcut; the desktop may confirm them with the user and chooses the final
// keys. Activated and Deactivated come as presses and releases. Every change
// binds the whole set again in a fresh session, as a portal binds a session's
// shortcuts once. The portal's signals are read on a thread of the manager's
// own; the handler runs there.

#include "orvo_platform/hot_keys.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvo::platform::global_shortcuts {

// Whether the session bus has a portal that offers GlobalShortcuts.
bool offered();

// The portal's trigger text of a key ("CTRL+SHIFT+r"); empty for a keysym without a name.
std::string trigger(std::uint32_t keysym, std::uint16_t modifiers);

struct Options {
    // What the desktop shows for a shortcut, by its id.
    std::function<std::string(std::uint32_t id)> describe;
    // How long a portal request may take to answer (the desktop may ask the user).
    std::chrono::milliseconds answer_limit = std::chrono::seconds(30);
};

// A manager over the portal; fails when the portal does not answer.
std::expected<std::unique_ptr<hot_keys::Manager>, std::string> open(std::function<void(hot_keys::Event)> handler,
                                                                    Options options = {});

// The hot keys of this session: on Wayland (WAYLAND_DISPLAY) the portal where it
// is offered, else a manager whose keys reach only the program's own windows;
// elsewhere the X server's key grabs.
std::expected<std::unique_ptr<hot_keys::Manager>, std::string> open_for_session(std::function<void(hot_keys::Event)> handler,
                                                                                Options options = {});

}  // namespace orvo::platform::global_shortcuts
