#pragma once
// Test fixture for the accessibility bus: a private D-Bus session
// (dbus-run-session) in which the GTK 3 window of
// test-support/accessibility/typing_app.py starts the accessibility bus and
// shows an entry, a text view, a password entry, a text-role element without
// text ("bare") and a button. The window answers commands about itself (its
// caret, its widgets' frames, further windows) in root pixels. Dropping the
// fixture ends the window's input, so that it ends its bus and the session.

#include "orvo_test_support/x11_fixture.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo::test_support {

class TypingApp {
public:
    struct Box {
        double x = 0, y = 0, width = 0, height = 0;
    };

    // Starts the session on the server's display and waits for the window.
    static std::expected<TypingApp, std::string> start(const X11Server& server);
    // Starts the window full-screen (or at its own size where the desktop places it) in a
    // desktop session of its own (a Wayland one, whose windows all sit at the screen's origin
    // as far as they know), through `in_session`, which makes the request one of the
    // session's programs; its bus is the session's. Its window number is 0 there.
    static std::expected<TypingApp, std::string> start_in_session(
        const std::function<platform::SpawnRequest(platform::SpawnRequest)>& in_session, bool fullscreen = true);
    TypingApp(TypingApp&&) = default;
    TypingApp& operator=(TypingApp&&) = delete;
    ~TypingApp();

    // "DBUS_SESSION_BUS_ADDRESS=…", for the environment of a program that is to reach the bus.
    const std::string& bus_env() const { return bus_env_; }
    std::uint32_t window() const { return window_; }
    // The window's process (the GTK program itself, not the session around it).
    pid_t pid() const { return pid_; }

    // Moves the keyboard focus to a widget: entry, text, password, bare or button.
    std::expected<void, std::string> focus(const std::string& widget);
    // The caret of the focused text to a character offset, or a selection in it.
    std::expected<void, std::string> position(int offset);
    std::expected<void, std::string> select(int start, int end);
    // The focused text's caret rectangle (no width), and a widget's allocation.
    std::expected<Box, std::string> caret();
    std::expected<Box, std::string> frame(const std::string& widget);
    // Opens another window of the program with that title; its X window, once mapped.
    std::expected<std::uint32_t, std::string> open(const std::string& title);
    // Unmaps one of the windows `open` gave.
    std::expected<void, std::string> hide(std::uint32_t window);

private:
    TypingApp(PipedChild child) : child_(std::move(child)) {}
    static std::expected<TypingApp, std::string> start_request(platform::SpawnRequest request);
    // Writes a command and gives the words of its answer after the expected first word.
    std::expected<std::vector<std::string>, std::string> ask(const std::string& line, const std::string& answer);

    std::optional<PipedChild> child_;
    std::string bus_env_;
    std::uint32_t window_ = 0;
    pid_t pid_ = -1;
};

}  // namespace orvo::test_support
