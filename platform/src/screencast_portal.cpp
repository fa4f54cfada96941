#include "orvo_platform/screencast_portal.hpp"

#include "portal_request.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <fmt/format.h>

#include <unistd.h>

#include <utility>

namespace orvo::platform::portal {
namespace {

using portal_request::kPortal;
using portal_request::kPortalPath;
using portal_request::VariantRef;
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr int kCallTimeoutMs = 10'000;  // a call itself; its Response may take as long as the user does
constexpr std::uint32_t kPersistUntilRevoked = 2;

template <class T>
struct GFree {
    void operator()(T* p) const { g_object_unref(p); }
};
using Connection = std::unique_ptr<GDBusConnection, GFree<GDBusConnection>>;
using portal_request::take_error;

PortalError failed(std::string text) { return {PortalError::Kind::failed, std::move(text)}; }

// A private connection to the session bus: it is ours alone, so closing it ends what we
// made on it, and its signals go to the main context that subscribed.
std::expected<Connection, PortalError> connect() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return std::unexpected(PortalError{PortalError::Kind::unavailable, "no session bus: " + take_error(error)});
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!c) return std::unexpected(PortalError{PortalError::Kind::unavailable, "the session bus: " + take_error(error)});
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return Connection(c);
}

std::uint32_t property(GDBusConnection* c, const char* name, std::string* failure) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(c, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        *failure = take_error(error);
        return 0;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const std::uint32_t n = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return n;
}

std::expected<Offer, PortalError> offer_on(GDBusConnection* c) {
    std::string failure;
    Offer offer;
    offer.version = property(c, "version", &failure);
    if (!failure.empty())
        return std::unexpected(PortalError{PortalError::Kind::unavailable, "no ScreenCast portal: " + failure});
    offer.source_types = property(c, "AvailableSourceTypes", &failure);
    offer.cursor_modes = property(c, "AvailableCursorModes", &failure);
    if (!failure.empty()) return std::unexpected(failed("ScreenCast properties: " + failure));
    return offer;
}

// The requests of one cast's start: tokens of their own, answered while the user takes,
// unless `cancel` is set first.
class Requests {
public:
    Requests(GDBusConnection* c, const std::atomic<bool>& cancel) : c_(c), cancel_(&cancel) {}

    std::string token() { return fmt::format("orvo{}_{}", ::getpid(), ++counter_); }

    // Calls `method` with `args` (whose last member is the options, handle_token included
    // under `token`) and waits for its Response; the results, or why there are none.
    // `limit`: how long the portal may take to answer; none while the user is asked.
    std::expected<VariantRef, PortalError> call(const char* method, const std::string& token, GVariant* args,
                                                std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        auto answered = portal_request::call(c_, kScreenCast, method, args, token, {limit, cancel_});
        if (!answered) {
            if (answered.error().kind == portal_request::Failure::Kind::no_answer && !cancel_->load() && limit)
                return std::unexpected(failed(fmt::format("ScreenCast {}: the portal did not answer within {:g} s", method,
                                                          double(limit->count()) / 1000)));
            if (answered.error().kind == portal_request::Failure::Kind::no_answer)
                return std::unexpected(PortalError{PortalError::Kind::cancelled, fmt::format("ScreenCast {} cancelled", method)});
            return std::unexpected(failed(fmt::format("ScreenCast {} failed: {}", method, answered.error().text)));
        }
        if (answered->code == portal_request::kResponseCancelled)
            return std::unexpected(PortalError{PortalError::Kind::cancelled,
                                               fmt::format("ScreenCast {}: the user cancelled (response 1)", method)});
        if (answered->code != portal_request::kResponseSuccess)
            return std::unexpected(failed(fmt::format("ScreenCast {} failed (response {})", method, answered->code)));
        return std::move(answered->results);
    }

private:
    GDBusConnection* c_;
    const std::atomic<bool>* cancel_;
    unsigned counter_ = 0;
};

// Whether the name has an owner on the bus (false when the bus does not say).
bool has_owner(GDBusConnection* c, const char* name) {
    VariantRef reply(g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                 "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply.v) g_variant_get(reply.v, "(b)", &owned);
    return owned != FALSE;
}

// The wlroots backend of the portal gives every output the position (0, 0): where it runs,
// a stream's position says nothing of which output it is.
constexpr const char* kWlrootsBackend = "org.freedesktop.impl.portal.desktop.wlr";

GVariant* options_with_token(GVariantBuilder* b, const std::string& token) {
    g_variant_builder_add(b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return g_variant_builder_end(b);
}

}  // namespace

struct CastSession::State {
    Connection connection;
    std::string session_path;
    int fd = -1;
    std::uint32_t node = 0;
    std::uint32_t width = 0, height = 0;
    std::optional<CastSession::Position> position;
    SourceType source_type = SourceType::monitor;
    CursorMode cursor_mode = CursorMode::embedded;
    std::string restore_token;

    ~State() {
        if (fd >= 0) ::close(fd);
        if (connection && !session_path.empty()) {
            VariantRef closed(g_dbus_connection_call_sync(connection.get(), kPortal, session_path.c_str(), kSession,
                                                          "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                          kCallTimeoutMs, nullptr, nullptr));
        }
        if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    }
};

CastSession::CastSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
CastSession::CastSession(CastSession&&) noexcept = default;
CastSession& CastSession::operator=(CastSession&&) noexcept = default;
CastSession::~CastSession() = default;
std::uint32_t CastSession::node() const { return state_->node; }
int CastSession::remote_fd() const { return state_->fd; }
std::uint32_t CastSession::width() const { return state_->width; }
std::uint32_t CastSession::height() const { return state_->height; }
const std::optional<CastSession::Position>& CastSession::position() const { return state_->position; }
SourceType CastSession::source_type() const { return state_->source_type; }
CursorMode CastSession::cursor_mode() const { return state_->cursor_mode; }
const std::string& CastSession::restore_token() const { return state_->restore_token; }

std::expected<Offer, PortalError> query_offer() {
    auto c = connect();
    if (!c) return std::unexpected(c.error());
    auto offer = offer_on(c->get());
    g_dbus_connection_close_sync(c->get(), nullptr, nullptr);
    return offer;
}

std::expected<CastSession, PortalError> start_cast(const CastRequest& request, const std::atomic<bool>& cancel) {
    auto c = connect();
    if (!c) return std::unexpected(c.error());
    auto offer = offer_on(c->get());
    if (!offer) return std::unexpected(offer.error());
    const auto type = static_cast<std::uint32_t>(request.type);
    // A portal without a screen-cast back-end answers, but has nothing to share.
    if (offer->source_types == 0)
        return std::unexpected(PortalError{PortalError::Kind::unavailable, "the ScreenCast portal offers no sources"});
    if ((offer->source_types & type) == 0)
        return std::unexpected(failed(fmt::format("the ScreenCast portal offers no {} sources (AvailableSourceTypes {})",
                                                  request.type == SourceType::window ? "window" : "monitor",
                                                  offer->source_types)));
    auto state = std::make_unique<CastSession::State>();
    state->cursor_mode = request.cursor_metadata && (offer->cursor_modes & static_cast<std::uint32_t>(CursorMode::metadata))
                             ? CursorMode::metadata
                             : CursorMode::embedded;
    GDBusConnection* conn = c->get();
    state->connection = std::move(*c);
    Requests requests(conn, cancel);

    // CreateSession.
    {
        const std::string token = requests.token();
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "session_handle_token", g_variant_new_string(requests.token().c_str()));
        auto results = requests.call("CreateSession", token, g_variant_new("(@a{sv})", options_with_token(&b, token)),
                                     request.answer_limit);
        if (!results) return std::unexpected(results.error());
        const gchar* path = nullptr;
        if (!g_variant_lookup(results->v, "session_handle", "&s", &path))
            return std::unexpected(failed("ScreenCast CreateSession gave no session handle"));
        state->session_path = path;
    }
    // SelectSources.
    {
        const std::string token = requests.token();
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(type));
        g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&b, "{sv}", "cursor_mode", g_variant_new_uint32(static_cast<std::uint32_t>(state->cursor_mode)));
        if (offer->version >= 4) {
            g_variant_builder_add(&b, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
            if (request.restore_token && !request.restore_token->empty())
                g_variant_builder_add(&b, "{sv}", "restore_token", g_variant_new_string(request.restore_token->c_str()));
        }
        auto results = requests.call("SelectSources", token,
                                     g_variant_new("(o@a{sv})", state->session_path.c_str(), options_with_token(&b, token)),
                                     request.answer_limit);
        if (!results) return std::unexpected(results.error());
    }
    // Start: the dialog, unless the token restored the source.
    {
        const std::string token = requests.token();
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        auto results = requests.call("Start", token,
                                     g_variant_new("(os@a{sv})", state->session_path.c_str(), "", options_with_token(&b, token)));
        if (!results) return std::unexpected(results.error());
        GVariant* streams = g_variant_lookup_value(results->v, "streams", G_VARIANT_TYPE("a(ua{sv})"));
        if (!streams || g_variant_n_children(streams) == 0) {
            if (streams) g_variant_unref(streams);
            return std::unexpected(failed("ScreenCast Start gave no stream"));
        }
        GVariant* props = nullptr;
        g_variant_get_child(streams, 0, "(u@a{sv})", &state->node, &props);
        gint32 a = 0, bb = 0;
        if (g_variant_lookup(props, "size", "(ii)", &a, &bb)) {
            state->width = static_cast<std::uint32_t>(std::max(a, 0));
            state->height = static_cast<std::uint32_t>(std::max(bb, 0));
        }
        if (g_variant_lookup(props, "position", "(ii)", &a, &bb) && !has_owner(conn, kWlrootsBackend))
            state->position = CastSession::Position{a, bb};
        state->source_type = request.type;  // what was asked: some backends report it wrongly
        g_variant_unref(props);
        g_variant_unref(streams);
        const gchar* restore = nullptr;
        if (g_variant_lookup(results->v, "restore_token", "&s", &restore)) state->restore_token = restore;
    }
    // OpenPipeWireRemote.
    {
        GError* error = nullptr;
        GUnixFDList* fds = nullptr;
        VariantRef reply(g_dbus_connection_call_with_unix_fd_list_sync(
            conn, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote",
            g_variant_new("(oa{sv})", state->session_path.c_str(), nullptr), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error));
        if (!reply.v) return std::unexpected(failed("ScreenCast OpenPipeWireRemote failed: " + take_error(error)));
        gint32 index = -1;
        g_variant_get(reply.v, "(h)", &index);
        state->fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
        if (fds) g_object_unref(fds);
        if (state->fd < 0) return std::unexpected(failed("ScreenCast OpenPipeWireRemote gave no descriptor"));
    }
    return CastSession(std::move(state));
}

}  // namespace orvo::platform::portal
