#include "portal_request.hpp"

namespace orvo::platform::portal_request {
namespace {

constexpr int kCallTimeoutMs = 10'000;  // the call itself; its Response comes when it comes
constexpr guint kTickMs = 20;          // how often a wait looks at its limit and its stop flag

// The Request object the portal makes for a handle token of this connection.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the colon
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

struct Answer {
    bool done = false;
    std::uint32_t code = 0;
    GVariant* results = nullptr;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
    auto* a = static_cast<Answer*>(data);
    if (a->done) return;
    g_variant_get(params, "(u@a{sv})", &a->code, &a->results);
    a->done = true;
}

}  // namespace

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

std::expected<Response, Failure> call(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                                      const std::string& token, const Wait& wait) {
    const std::string path = request_path(bus, token);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Answer answer;
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_response, &answer, nullptr);
    // The subscription's match rule reaches the bus ahead of the call.
    GError* error = nullptr;
    VariantRef handle(g_dbus_connection_call_sync(bus, kPortal, kPortalPath, interface, method, args,
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  nullptr, &error));
    std::expected<Response, Failure> out = std::unexpected(Failure{});
    if (!handle.v) {
        out = std::unexpected(Failure{Failure::Kind::call, take_error(error)});
    } else {
        const gint64 end = wait.limit ? g_get_monotonic_time() + gint64(wait.limit->count()) * 1000 : G_MAXINT64;
        GSource* tick = g_timeout_source_new(kTickMs);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        while (!answer.done && g_get_monotonic_time() < end && !(wait.stop && wait.stop->load()))
            g_main_context_iteration(context, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
        if (answer.done) {
            out = Response{answer.code, VariantRef(std::exchange(answer.results, nullptr))};
        } else {
            // Ours to end: the portal drops the request and closes its dialog.
            VariantRef closed(g_dbus_connection_call_sync(bus, kPortal, path.c_str(), "org.freedesktop.portal.Request",
                                                          "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                          kCallTimeoutMs, nullptr, nullptr));
            out = std::unexpected(Failure{Failure::Kind::no_answer, {}});
        }
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_context_pop_thread_default(context);
    // Whatever the context still holds for the subscription runs now, while `answer` lives.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
    if (answer.results) g_variant_unref(answer.results);
    return out;
}

}  // namespace orvo::platform::portal_request
