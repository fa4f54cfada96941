#pragma once
// Small helpers over xcb replies: owned replies and request errors.

#include "orvo_platform/x11.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvo::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Takes a reply and its error from an xcb *_reply call.
template <class T, class F, class Cookie>
std::expected<Reply<T>, X11Error> reply(const char* request, xcb_connection_t* c, F fetch, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> r(fetch(c, cookie, &error));
    if (error != nullptr) {
        const int code = error->error_code;
        std::free(error);
        return std::unexpected(request_error(request, code));
    }
    if (!r) return std::unexpected(X11Error{std::string("the display connection broke during ") + request});
    return r;
}

// Waits for a checked request without a reply.
std::expected<void, X11Error> check(const char* request, xcb_connection_t* c, xcb_void_cookie_t cookie);

// The visual of an id on the connection's screen, with its depth; null when unknown.
const xcb_visualtype_t* find_visual(const Connection& c, std::uint32_t visual, std::uint8_t* depth = nullptr);

}  // namespace orvo::platform::x11
