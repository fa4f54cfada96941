#pragma once
// One request to the desktop portal (org.freedesktop.portal.Desktop): the method call, whose
// reply is a Request object, and the Response signal of that object, which carries the
// request's outcome. The signal is subscribed before the call, on a main context of the
// waiting thread's own, so that a quick answer is not missed.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace orvo::platform::portal_request {

inline constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The Response codes of the Request interface.
inline constexpr std::uint32_t kResponseSuccess = 0;
inline constexpr std::uint32_t kResponseCancelled = 1;

// A reference to a GVariant, dropped with it.
struct VariantRef {
    GVariant* v = nullptr;
    VariantRef() = default;
    explicit VariantRef(GVariant* value) : v(value) {}
    VariantRef(VariantRef&& o) noexcept : v(std::exchange(o.v, nullptr)) {}
    VariantRef& operator=(VariantRef&& o) noexcept {
        std::swap(v, o.v);
        return *this;
    }
    ~VariantRef() {
        if (v) g_variant_unref(v);
    }
};

// How long to wait for the Response: until a time limit, or until `stop` is set (the user's
// dialog may take as long as the user does). When the wait ends without an answer the
// request is closed, which closes any dialog it opened.
struct Wait {
    std::optional<std::chrono::milliseconds> limit;
    const std::atomic<bool>* stop = nullptr;
};

struct Response {
    std::uint32_t code = kResponseSuccess;
    VariantRef results;  // a{sv}
};

struct Failure {
    enum class Kind : std::uint8_t {
        call,       // the method call itself failed: `text` is the bus's error
        no_answer,  // the wait ended (its limit, or `stop`) before the Response came
    };
    Kind kind = Kind::call;
    std::string text;
};

// The error's message, the error freed.
std::string take_error(GError* error);

// Calls `method` of `interface` on the portal with `args` (floating; consumed), whose options
// carry `token` as their handle_token, and waits for the Response as `wait` says.
std::expected<Response, Failure> call(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                                      const std::string& token, const Wait& wait);

}  // namespace orvo::platform::portal_request
