#pragma once
// A small HTTP/1.1 server. One facility thread owns every connection: it accepts them,
// reads and parses each request head (and a small body before anyone sees the request),
// queues the request for the caller's threads, and writes every answer, a file body as the
// socket takes it. The caller's threads take requests with receive and answer them; they
// are busy only while they build an answer. An answer carries exactly the headers it is
// given, in their order, plus Content-Length (and Connection: close when the connection ends
// after it). An answer that leaves body bytes unread by its handler, or to a request with
// Transfer-Encoding, closes the connection. The limits on connections, peers and time are
// in http_server.cpp, each with its reason.

#include "orvo_core/unique_fd.hpp"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvo::share::http {

// An IPv4 or IPv6 socket address.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;

    // A numeric address ("127.0.0.1", "::1") and a port; nullopt when it is not one.
    static std::optional<Address> parse(std::string_view ip, std::uint16_t port);
    static Address from(const sockaddr* address, socklen_t length);

    std::string ip() const;
    std::uint16_t port() const;
    // The address and port as an HTTP host: "127.0.0.1:8080", "[::1]:8080".
    std::string host_port() const;
    bool loopback() const;     // 127.0.0.0/8 or ::1
    bool unspecified() const;  // 0.0.0.0 or ::
};

struct Header {
    std::string name;
    std::string value;
};

// A body read from an open file, from its current position on, sent by the facility thread
// as the socket can take it. A set stop flag ends the answer, and its connection, at the
// next read.
struct FileBody {
    core::UniqueFd file;
    std::shared_ptr<const std::atomic<bool>> stop;
};

struct Response {
    int status = 200;
    std::vector<Header> headers;
    std::string body;               // the body when there is no file
    std::optional<FileBody> file;   // else the body: `length` bytes of the file
    std::uint64_t length = 0;
};

namespace detail {
struct Core;
}  // namespace detail

class Request {
public:
    Request(Request&&) noexcept;
    Request& operator=(Request&&) noexcept;
    // A request dropped without an answer closes its connection.
    ~Request();

    const std::string& method() const { return method_; }
    const std::string& target() const { return target_; }
    const std::vector<Header>& headers() const { return headers_; }
    // The first header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    // The declared body length; nullopt without Content-Length or with Transfer-Encoding.
    std::optional<std::uint64_t> content_length() const;

    // The body, at most `limit` bytes of the declared length. The facility has read a body of
    // up to 64 KiB before the request was queued; a longer one, or none declared, cannot be
    // read.
    std::expected<std::string, std::error_code> read_body(std::size_t limit);

    // Hands the answer to the facility thread (without body for HEAD); a request is answered
    // once. Fails when the server has ended.
    std::expected<void, std::error_code> respond(Response response);

private:
    friend struct detail::Core;
    Request();
    std::string method_, target_;
    std::vector<Header> headers_;
    std::string body_;             // the whole declared body when body_whole_
    bool body_whole_ = false;
    bool keep_alive_ = true;
    std::uint64_t body_read_ = 0;  // what the handler took
    std::uint64_t connection_ = 0; // 0 once answered
    std::shared_ptr<detail::Core> core_;
};

class Server {
public:
    static std::expected<std::shared_ptr<Server>, std::error_code> bind(const Address& address);
    // Ends the facility thread, which closes every connection.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const Address& local_address() const { return local_; }

    // The next request, waiting at most `timeout`; nullopt when none came.
    std::expected<std::optional<Request>, std::error_code> receive(std::chrono::milliseconds timeout);

private:
    Server() = default;
    Address local_;
    std::shared_ptr<detail::Core> core_;
};

}  // namespace orvo::share::http
