// orvoplenk serve-review: one review folder published by the review server
// until the process is ended (Ctrl+C ends it by the default action).

#include "subcommands.hpp"

#include "orvo_share/review_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace orvo::cli {
namespace {

share::http::Address listener_of(const SocketAddress& a) {
    if (a.family == SocketAddress::Family::v4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(a.port);
        std::memcpy(&in.sin_addr, a.address.data(), 4);
        return share::http::Address::from(reinterpret_cast<const sockaddr*>(&in), sizeof in);
    }
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(a.port);
    std::memcpy(&in6.sin6_addr, a.address.data(), 16);
    in6.sin6_scope_id = a.scope_id;
    return share::http::Address::from(reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
}

}  // namespace

std::expected<std::optional<std::string>, AppError> run_serve_review(const ServeReview& serve) {
    std::optional<std::string_view> origin;
    if (serve.public_origin) origin = *serve.public_origin;
    auto session = share::Session::with_origin(serve.folder, listener_of(serve.listen), origin);
    if (!session) return std::unexpected(share::app_error(session.error()));
    std::fputs((session->link() + "\n").c_str(), stdout);
    std::fflush(stdout);
    // The server's threads serve; this one only waits for the end of the process.
    for (;;) ::pause();
}

}  // namespace orvo::cli
