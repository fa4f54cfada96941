// Hot keys through the GlobalShortcuts portal, over GDBus.

#include "orvo_platform/global_shortcuts.hpp"

#include "portal_request.hpp"
#include "session_bus.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace orvo::platform::global_shortcuts {

namespace {

using portal_request::kPortal;
using portal_request::kPortalPath;
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

std::string shortcut_id(std::uint32_t id) { return std::to_string(id); }

std::optional<std::uint32_t> id_of(const char* text) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Keys that reach only the program's own windows: nothing is registered with the
// desktop, and nothing is reported (the windows see those keys themselves).
class OwnWindowsManager final : public hot_keys::Manager {
public:
    std::expected<void, std::string> register_key(std::uint32_t, std::uint16_t, std::uint32_t) override { return {}; }
    std::expected<void, std::string> unregister_key(std::uint32_t) override { return {}; }
    hot_keys::Reach reach() const override { return hot_keys::Reach::own_windows; }
};

class PortalManager final : public hot_keys::Manager {
public:
    PortalManager(std::function<void(hot_keys::Event)> handler, Options options)
        : handler_(std::move(handler)), options_(std::move(options)) {}

    ~PortalManager() override {
        close_session();
        loop_.reset();
    }

    std::expected<void, std::string> start() {
        auto loop = session_bus::Loop::start([this](GDBusConnection* bus) { return listen(bus); },
                                             [this](GDBusConnection* bus) {
                                                 g_dbus_connection_signal_unsubscribe(bus, activated_);
                                                 g_dbus_connection_signal_unsubscribe(bus, deactivated_);
                                             });
        if (!loop) return std::unexpected(loop.error());
        loop_ = std::move(*loop);
        return {};
    }

    std::expected<void, std::string> register_key(std::uint32_t keysym, std::uint16_t modifiers, std::uint32_t id) override {
        if (trigger(keysym, modifiers).empty()) return std::unexpected(std::string("the key has no name the desktop knows"));
        auto wanted = keys_;
        wanted[id] = {keysym, modifiers};
        if (auto r = bind(wanted); !r) {
            (void)bind(keys_);  // the keys bound before stay bound
            return r;
        }
        keys_ = std::move(wanted);
        return {};
    }

    std::expected<void, std::string> unregister_key(std::uint32_t id) override {
        if (!keys_.contains(id)) return {};
        auto wanted = keys_;
        wanted.erase(id);
        if (auto r = bind(wanted); !r) return r;
        keys_ = std::move(wanted);
        return {};
    }

    hot_keys::Reach reach() const override { return hot_keys::Reach::desktop_portal; }

private:
    using Keys = std::map<std::uint32_t, std::pair<std::uint32_t, std::uint16_t>>;

    std::expected<void, std::string> listen(GDBusConnection* bus) {
        const auto subscribe = [&](const char* member, bool released) {
            return g_dbus_connection_signal_subscribe(
                bus, kPortal, kInterface, member, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                released ? &PortalManager::on_released : &PortalManager::on_pressed, this, nullptr);
        };
        activated_ = subscribe("Activated", false);
        deactivated_ = subscribe("Deactivated", true);
        return {};
    }

    static void on_signal(gpointer data, GVariant* args, bool released) {
        auto* self = static_cast<PortalManager*>(data);
        const gchar* session = nullptr;
        const gchar* shortcut = nullptr;
        guint64 time = 0;
        GVariant* options = nullptr;
        g_variant_get(args, "(&o&st@a{sv})", &session, &shortcut, &time, &options);
        g_variant_unref(options);
        {
            std::lock_guard lock(self->mutex_);
            if (self->session_ != session) return;
        }
        const auto id = id_of(shortcut);
        if (id && self->handler_) self->handler_(hot_keys::Event{*id, released});
    }
    static void on_pressed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer data) {
        on_signal(data, args, false);
    }
    static void on_released(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer data) {
        on_signal(data, args, true);
    }

    std::string next_token() { return "orvoplenk" + std::to_string(++token_); }

    // One portal request, its answer waited for as long as the options allow.
    std::expected<GVariant*, std::string> request(const char* method, GVariant* args, const std::string& token) {
        auto answered =
            portal_request::call(loop_->connection(), kInterface, method, args, token, {options_.answer_limit, nullptr});
        if (!answered) {
            if (answered.error().kind == portal_request::Failure::Kind::no_answer)
                return std::unexpected(std::string("the GlobalShortcuts portal did not answer ") + method);
            return std::unexpected(std::string("the GlobalShortcuts portal's ") + method + " failed: " + answered.error().text);
        }
        if (answered->code != portal_request::kResponseSuccess)
            return std::unexpected(std::string("the GlobalShortcuts portal's ") + method + " ended with response " +
                                   std::to_string(answered->code) +
                                   (answered->code == portal_request::kResponseCancelled ? " (cancelled)" : ""));
        return std::exchange(answered->results.v, nullptr);
    }

    void close_session() {
        std::string session;
        {
            std::lock_guard lock(mutex_);
            session = std::exchange(session_, {});
        }
        if (session.empty() || !loop_) return;
        GVariant* r = g_dbus_connection_call_sync(loop_->connection(), kPortal, session.c_str(), "org.freedesktop.portal.Session",
                                                  "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (r != nullptr) g_variant_unref(r);
    }

    // A fresh session with exactly these keys bound.
    std::expected<void, std::string> bind(const Keys& keys) {
        close_session();
        if (keys.empty()) return {};
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        const std::string token = next_token();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
        auto created = request("CreateSession", g_variant_new("(@a{sv})", g_variant_builder_end(&options)), token);
        if (!created) return std::unexpected(created.error());
        const gchar* handle = nullptr;
        std::string session;
        if (g_variant_lookup(*created, "session_handle", "&s", &handle) || g_variant_lookup(*created, "session_handle", "&o", &handle))
            session = handle;
        g_variant_unref(*created);
        if (session.empty()) return std::unexpected(std::string("the GlobalShortcuts portal gave no session"));
        {
            std::lock_guard lock(mutex_);
            session_ = session;
        }
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& [id, key] : keys) {
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
            const std::string description = options_.describe ? options_.describe(id) : shortcut_id(id);
            g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(description.c_str()));
            g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(trigger(key.first, key.second).c_str()));
            g_variant_builder_add(&shortcuts, "(s@a{sv})", shortcut_id(id).c_str(), g_variant_builder_end(&props));
        }
        GVariantBuilder bind_options;
        g_variant_builder_init(&bind_options, G_VARIANT_TYPE("a{sv}"));
        const std::string bind_token = next_token();
        g_variant_builder_add(&bind_options, "{sv}", "handle_token", g_variant_new_string(bind_token.c_str()));
        auto bound = request("BindShortcuts",
                             g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), g_variant_builder_end(&shortcuts), "",
                                           g_variant_builder_end(&bind_options)),
                             bind_token);
        if (!bound) {
            close_session();
            return std::unexpected(bound.error());
        }
        // The desktop may leave some out: each key asked for must be among the bound ones.
        std::map<std::string, bool> given;
        if (GVariant* list = g_variant_lookup_value(*bound, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
            GVariantIter it;
            g_variant_iter_init(&it, list);
            const gchar* id = nullptr;
            GVariant* props = nullptr;
            while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
                given[id] = true;
                g_variant_unref(props);
            }
            g_variant_unref(list);
        }
        g_variant_unref(*bound);
        for (const auto& [id, key] : keys) {
            if (given.contains(shortcut_id(id))) continue;
            close_session();
            return std::unexpected("the desktop did not bind " + trigger(key.first, key.second));
        }
        return {};
    }

    std::function<void(hot_keys::Event)> handler_;
    Options options_;
    std::unique_ptr<session_bus::Loop> loop_;
    guint activated_ = 0, deactivated_ = 0;
    std::mutex mutex_;
    std::string session_;
    Keys keys_;
    int token_ = 0;
};

}  // namespace

std::string trigger(std::uint32_t keysym, std::uint16_t modifiers) {
    const char* name = XKeysymToString(keysym);
    if (name == nullptr) return {};
    std::string out;
    if (modifiers & hot_keys::kControl) out += "CTRL+";
    if (modifiers & hot_keys::kAlt) out += "ALT+";
    if (modifiers & hot_keys::kShift) out += "SHIFT+";
    if (modifiers & hot_keys::kSuper) out += "LOGO+";
    return out + name;
}

bool offered() {
    auto bus = session_bus::open();
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus->get(), kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

std::expected<std::unique_ptr<hot_keys::Manager>, std::string> open(std::function<void(hot_keys::Event)> handler,
                                                                    Options options) {
    auto m = std::make_unique<PortalManager>(std::move(handler), std::move(options));
    if (auto r = m->start(); !r) return std::unexpected(r.error());
    return m;
}

std::expected<std::unique_ptr<hot_keys::Manager>, std::string> open_for_session(std::function<void(hot_keys::Event)> handler,
                                                                                Options options) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland == nullptr || *wayland == '\0') return hot_keys::Manager::open(std::move(handler));
    if (offered()) return open(std::move(handler), std::move(options));
    return std::make_unique<OwnWindowsManager>();
}

}  // namespace orvo::platform::global_shortcuts
