#pragma once
// What the review server and the studio file server share: the random base path, the
// worker threads, the route check and the plain answers.

#include "orvo_share/error.hpp"
#include "orvo_share/http_server.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::share {

// The session's stop flag as the answers see it; a file body keeps it for as long as the
// facility thread sends it.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

// Answers one request; shared read-only by the workers.
struct Handler {
    virtual ~Handler() = default;
    virtual void dispatch(http::Request& request, const StopFlag& stop) = 0;
};

struct Listening {
    std::shared_ptr<http::Server> server;
    std::string base;  // "/r/" + token + "/"
    std::string link;  // "http://" + bound address + base
};

// Binds the server and draws the token of the base path.
std::expected<Listening, Error> listen(const http::Address& address);

// Four "orvo-review" workers serving the handler until the returned flag is set; if one
// cannot start, the flag is set and the system error returned.
std::expected<std::shared_ptr<std::atomic<bool>>, Error> start_workers(std::shared_ptr<http::Server> server,
                                                                       std::shared_ptr<Handler> handler);

// The path after the base path (query removed, not decoded) of a request whose Host header
// is exactly `host`; nullopt otherwise.
std::optional<std::string_view> route_of(const http::Request& request, std::string_view host, std::string_view base);

// An answer with Referrer-Policy "no-referrer", Cache-Control "no-store" and
// X-Content-Type-Options "nosniff"; error answers are empty "text/plain". Write errors are
// ignored.
void send(http::Request& request, int status, std::string_view content_type = "text/plain", std::string body = {});

}  // namespace orvo::share
