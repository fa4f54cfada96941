#include "session_bus.hpp"

#include <cstdlib>
#include <filesystem>

namespace orvo::platform::session_bus {

void Unref::operator()(GDBusConnection* c) const {
    if (c == nullptr) return;
    // Queued signals reach the bus before it closes.
    g_dbus_connection_flush_sync(c, nullptr, nullptr);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
}

std::string take_error(GError* error) {
    if (error == nullptr) return "unknown error";
    std::string text = error->message != nullptr ? error->message : "unknown error";
    g_error_free(error);
    return text;
}

std::expected<Connection, std::string> open() {
    GError* error = nullptr;
    // The environment's bus, else the user's bus in the runtime folder; never one started on
    // demand (GIO's autolaunch would leave a daemon of its own behind).
    gchar* address = nullptr;
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (named != nullptr && *named != '\0') {
        address = g_strdup(named);
    } else if (runtime != nullptr && *runtime != '\0' &&
               std::filesystem::exists(std::filesystem::path(runtime) / "bus")) {
        gchar* escaped = g_dbus_address_escape_value((std::filesystem::path(runtime) / "bus").c_str());
        address = g_strconcat("unix:path=", escaped, nullptr);
        g_free(escaped);
    }
    if (address == nullptr) return std::unexpected("no session bus: DBUS_SESSION_BUS_ADDRESS is not set");
    const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    const std::string where = address;
    g_free(address);
    if (c == nullptr) return std::unexpected("the session bus at " + where + " cannot be reached: " + take_error(error));
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return Connection(c);
}

bool has_owner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

}  // namespace orvo::platform::session_bus

namespace orvo::platform::session_bus {

std::expected<std::unique_ptr<Loop>, std::string> Loop::start(Setup setup, Teardown teardown) {
    std::unique_ptr<Loop> loop(new Loop());
    loop->context_ = g_main_context_new();
    loop->loop_ = g_main_loop_new(loop->context_, FALSE);
    loop->teardown_ = std::move(teardown);
    std::promise<std::expected<void, std::string>> ready;
    auto answer = ready.get_future();
    loop->thread_ = std::thread([l = loop.get(), &ready, setup = std::move(setup)]() mutable { l->run(std::move(setup), ready); });
    auto started = answer.get();
    if (!started) return std::unexpected(started.error());
    return loop;
}

void Loop::run(Setup setup, std::promise<std::expected<void, std::string>>& ready) {
    g_main_context_push_thread_default(context_);
    auto bus = open();
    std::expected<void, std::string> made = bus ? std::expected<void, std::string>{} : std::unexpected(bus.error());
    if (bus) {
        connection_ = std::move(*bus);
        made = setup(connection_.get());
    }
    const bool ok = made.has_value();
    ready.set_value(std::move(made));
    if (ok) {
        g_main_loop_run(loop_);
        if (teardown_) teardown_(connection_.get());
    }
    connection_.reset();
    // Sources the teardown left behind end with the context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

Loop::~Loop() {
    if (thread_.joinable()) {
        g_main_context_invoke(
            context_, [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

}  // namespace orvo::platform::session_bus
