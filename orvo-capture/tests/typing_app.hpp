#pragma once
// Test fixture: the GTK 3 typing window of test-support/accessibility on a private session
// bus with its own accessibility bus (dbus-run-session, Debian's /usr/bin/python3), on the
// display this process's DISPLAY names. Commands and answers are its lines; the bus address
// goes to the helpers under test through DBUS_SESSION_BUS_ADDRESS.

#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/x11_fixture.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <sstream>
#include <string>

namespace orvo::capture::testing {

class TypingApp {
public:
    static std::expected<TypingApp, std::string> start() {
        platform::SpawnRequest request;
        request.program = "/usr/bin/dbus-run-session";
        request.args = {"--", "/usr/bin/python3", ORVO_TYPING_APP};
        auto child = test_support::PipedChild::start(request);
        if (!child) return std::unexpected(child.error());
        TypingApp app(std::move(*child));
        const auto bus = app.child_->next_line(std::chrono::seconds(30));
        if (!bus || bus->rfind("bus ", 0) != 0) return std::unexpected("no bus line: " + bus.value_or("(none)"));
        app.bus_ = bus->substr(4);
        const auto ready = app.child_->next_line(std::chrono::seconds(30));
        if (!ready || ready->rfind("ready ", 0) != 0) return std::unexpected("no ready line: " + ready.value_or("(none)"));
        app.window_ = static_cast<std::uint32_t>(std::stoul(ready->substr(6)));
        return app;
    }

    TypingApp(TypingApp&& other) noexcept
        : child_(std::move(other.child_)), bus_(std::move(other.bus_)), window_(other.window_) {
        other.child_.reset();
    }
    // The end of its input ends the window, its accessibility bus and then the session.
    ~TypingApp() {
        if (!child_) return;
        child_->close_input();
        (void)child_->wait_for(std::chrono::seconds(10));
    }

    // "DBUS_SESSION_BUS_ADDRESS" of the window's session.
    const std::string& bus() const { return bus_; }
    std::uint32_t window() const { return window_; }
    pid_t session_pid() const { return child_->pid(); }

    // One command, its one answer line (empty after 10 s without one).
    std::string ask(const std::string& command) {
        if (!child_->write(command + "\n")) return {};
        return child_->next_line(std::chrono::seconds(10)).value_or("");
    }

    // The four numbers after the answer's first word ("caret X Y W H", "frame X Y W H").
    std::optional<std::array<double, 4>> rect(const std::string& command) {
        std::istringstream words(ask(command));
        std::string word;
        std::array<double, 4> r{};
        if (!(words >> word >> r[0] >> r[1] >> r[2] >> r[3])) return std::nullopt;
        return r;
    }

private:
    explicit TypingApp(test_support::PipedChild child) : child_(std::move(child)) {}
    std::optional<test_support::PipedChild> child_;
    std::string bus_;
    std::uint32_t window_ = 0;
};

// No accessibility bus for the helpers started meanwhile: neither the session's nor the one a
// running bus launcher publishes on the display.
struct NoAccessibilityBus {
    test_support::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvo-no-bus"};
    test_support::ScopedEnv accessibility{"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/orvo-no-bus"};
};

}  // namespace orvo::capture::testing
