#pragma once
// Test fixture: which accessibility bus the helpers started meanwhile reach, by their
// environment. The typing window's session bus (where the window's bus launcher answers), or
// none at all: neither a session bus nor the address a running launcher publishes on the display.

#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/typing_app.hpp"

#include <string>

namespace orvo::capture::testing {

struct OnAccessibilityBus {
    explicit OnAccessibilityBus(const test_support::TypingApp& app)
        : session("DBUS_SESSION_BUS_ADDRESS", app.bus_env().substr(app.bus_env().find('=') + 1)) {}
    test_support::ScopedEnv session;
    test_support::ScopedEnv accessibility{"AT_SPI_BUS_ADDRESS", nullptr};
};

struct NoAccessibilityBus {
    test_support::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvo-no-bus"};
    test_support::ScopedEnv accessibility{"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/orvo-no-bus"};
};

}  // namespace orvo::capture::testing
