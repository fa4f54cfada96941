#pragma once
// Test fixture for desktop services on D-Bus: a private session
// (dbus-run-session) with test-support/desktop_bus/desktop_services.py, a
// StatusNotifierWatcher whose host reads the items registered with it, a
// GlobalShortcuts portal that records its bindings and sends activations, and a
// FileChooser portal that answers with the paths it is told and records its calls.
// Dropping the fixture ends the script's input, so that it ends the session.

#include "orvo_test_support/x11_fixture.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo::test_support {

class DesktopServices {
public:
    // `services`: any of "watcher", "shortcuts" and "filechooser" (the two portals share one object).
    static std::expected<DesktopServices, std::string> start(const std::vector<std::string>& services);
    // The same on the bus of a desktop session of its own (a Wayland one), started through
    // `in_session`, which makes the request one of the session's programs.
    static std::expected<DesktopServices, std::string> start_in_session(
        const std::vector<std::string>& services, const std::function<platform::SpawnRequest(platform::SpawnRequest)>& in_session);
    DesktopServices(DesktopServices&&) = default;
    DesktopServices& operator=(DesktopServices&&) = delete;
    ~DesktopServices();

    // "unix:path=…", the session bus's address.
    const std::string& address() const { return address_; }
    // One command of the script and its JSON answer; an {"error": …} answer is an error.
    std::expected<nlohmann::json, std::string> ask(const std::string& line);

private:
    explicit DesktopServices(PipedChild child) : child_(std::move(child)) {}
    static std::expected<DesktopServices, std::string> start_request(platform::SpawnRequest request);
    std::optional<PipedChild> child_;
    std::string address_;
};

}  // namespace orvo::test_support
