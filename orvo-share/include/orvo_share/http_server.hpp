#pragma once
// A small blocking HTTP/1.1 server. One facility thread accepts connections (at most 64),
// reads each request head (at most 16 KiB, within 10 s) and queues it; the caller's threads
// take requests with receive and answer them. An answer carries exactly the headers it is
// given, in their order, plus Content-Length (and Connection: close when the connection
// ends after it). Bodies are read only when the handler asks, up to its limit; an answer
// that leaves body bytes unread, or to a request with Transfer-Encoding, closes the
// connection. Writes give up after 10 s.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// Gives the next bytes of a body into the buffer: their count, or an error that ends the
// answer and its connection.
using BodySource = std::function<std::expected<std::size_t, std::error_code>(std::span<char>)>;

struct Response {
    int status = 200;
    std::vector<Header> headers;
    std::string body;     // the body when there is no source
    BodySource source;    // else the body, giving exactly `length` bytes
    std::uint64_t length = 0;
};

namespace detail {
struct Core;
struct Connection;
}  // namespace detail

class Request {
public:
    Request(Request&&) noexcept;
    Request& operator=(Request&&) noexcept;
    ~Request();

    const std::string& method() const { return method_; }
    const std::string& target() const { return target_; }
    const std::vector<Header>& headers() const { return headers_; }
    // The first header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    // The declared body length; nullopt without Content-Length or with Transfer-Encoding.
    std::optional<std::uint64_t> content_length() const;

    // Reads the body, at most `limit` bytes of the declared length (answering an
    // "Expect: 100-continue" first). Without a declared length nothing can be read.
    std::expected<std::string, std::error_code> read_body(std::size_t limit);

    // Writes the answer (without body for HEAD); a request is answered once.
    std::expected<void, std::error_code> respond(Response response);

private:
    friend struct detail::Core;
    Request();
    std::string method_, target_;
    std::vector<Header> headers_;
    bool keep_alive_ = true;
    std::uint64_t body_read_ = 0;
    bool continue_sent_ = false;
    std::unique_ptr<detail::Connection> connection_;
    std::shared_ptr<detail::Core> core_;
};

class Server {
public:
    static std::expected<std::shared_ptr<Server>, std::error_code> bind(const Address& address);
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
