#pragma once
// A private connection to the session bus of the environment, read afresh
// (never GIO's shared one, which keeps the first address it saw), and the
// small helpers the desktop services over D-Bus share.

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace orvo::platform::session_bus {

struct Unref {
    void operator()(GDBusConnection* c) const;
};
using Connection = std::unique_ptr<GDBusConnection, Unref>;

// Connects to $DBUS_SESSION_BUS_ADDRESS (or the desktop's default); the error names the bus.
std::expected<Connection, std::string> open();

// Whether a bus name has an owner now.
bool has_owner(GDBusConnection* bus, const char* name);

// The text of a GError, freed.
std::string take_error(GError* error);

// A thread with a main context of its own and a connection made on it: the
// objects, names and signals set up there are served there. `setup` runs
// first on the thread (its error is `start`'s); `teardown` runs there last.
class Loop {
public:
    using Setup = std::function<std::expected<void, std::string>(GDBusConnection*)>;
    using Teardown = std::function<void(GDBusConnection*)>;
    static std::expected<std::unique_ptr<Loop>, std::string> start(Setup setup, Teardown teardown);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    GDBusConnection* connection() const { return connection_.get(); }

private:
    Loop() = default;
    void run(Setup setup, std::promise<std::expected<void, std::string>>& ready);
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    Connection connection_;
    Teardown teardown_;
    std::thread thread_;
};

}  // namespace orvo::platform::session_bus
